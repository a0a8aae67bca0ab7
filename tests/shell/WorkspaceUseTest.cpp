// The workspace as a user meets it: the main window on a delivered
// repository with its demo connection, keys typed into the focused widget,
// shortcuts pressed where the focus is, clicks on the grids.
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "MUn.h"
#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "ServiceRecords.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "StatusMessage.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "dataset/DataSetModel.h"
#include "gui/DataSource.h"
#include "gui/GridDelegate.h"
#include "gui/Prompt.h"
#include "impDMun.h"
#include "os/ResponsiveWait.h"
#include "settings/IniStorage.h"
#include "uni/UniConnection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>
#include <memory>
#include <optional>

namespace {

// Runs the whole main window, shown and active, on a temporary workspace and drives it only
// through mouse clicks and keys sent to the focused widget. It then checks the grids, editor,
// status line, log and the databases behind them. The WorkspaceUse fixture stores connection
// records before start builds the data module and the window; helpers such as clickConnection,
// clickEditor, editCell and press stand for user actions and need start first. Prompts are
// answered from the answer field and recorded, and every connection editor the program opens is an
// EditorCalls, so tests count both. DemoName is the list entry for the demo connection of the
// delivered repository.
const QString DemoName = QStringLiteral("Demo database (SQLite)");

// The connection editor as a user fills it: cancelled, unless the test
// gave a connection to enter (its Description is the name typed).
struct EditorCalls : lv::ConnectionEditor {
    // Both members are references, so the counter and the optional record must outlive the editor;
    // they are fixture members, and the factory is cleared in TearDown.
    EditorCalls(int &shown, const std::optional<TReaderConnection> &entered)
        : m_shown(shown), m_entered(entered)
    {}
    void setStamps(const QString &, const QString &, const QString &, const QString &) override {}
    void setConnectionName(const QString &) override {}
    QString connectionName() const override
    {
        // With no record entered, the name read back is empty.
        return m_entered ? m_entered->Description : QString();
    }
    void setComments(const QString &) override {}
    QString comments() const override { return {}; }
    void setRepositoryMode() override {}
    void SetConnection(const TReaderConnection &) override {}
    TReaderConnection GetConnection() const override
    {
        // A cancelled editor gives back a default record.
        return m_entered.value_or(TReaderConnection());
    }
    bool execute() override
    {
        // Each showing is counted, even a cancelled one; returning false stands for the user
        // pressing Cancel.
        ++m_shown;
        return m_entered.has_value();
    }
    int &m_shown;
    const std::optional<TReaderConnection> &m_entered;
};

class WorkspaceUse : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        lv::test::prepareWorkspaceFolder(m_dir.path());
        impDM = &m_import;
        tools = std::make_unique<TdmTools>();
        // Every editor the program asks for is bound to this fixture's counter and entered record,
        // so a test sets entered before the key that opens the editor.
        lv::setConnectionEditorFactory([this](QWidget *) -> std::unique_ptr<lv::ConnectionEditor> {
            return std::make_unique<EditorCalls>(editorShown, entered);
        });
    }
    void TearDown() override
    {
        // The factory is cleared first, so no editor made from it refers to this fixture once it
        // is torn down.
        lv::setConnectionEditorFactory({});
        window.reset();
        mdm.reset();
        impDM = nullptr;
        tools.reset();
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    void start(const QString &argument = {})
    {
        // With no argument the temporary repository is used;
        // RepositoryFirstNeverMeansOneConnection passes a command line of its own.
        const QString arg =
            argument.isEmpty() ? QStringLiteral("REPOSITORY,") + m_dir.path() : argument;
        mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), arg},
                                     m_dir.path());
        window = std::make_unique<TMFrm>(arg, path(QStringLiteral("Lumivane.ini")));
        // The window gets a fixed size so the computed click points land inside grid cells and
        // tool bar buttons.
        window->resize(1200, 800);
        window->show();
        // QTest mouse and key events only reach the widgets the way a user's would once the window
        // is exposed and active; either wait failing stops the test.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // SqlFrm1 is the current tab's frame, so tab is refreshed wherever the current tab
        // changes.
        tab = window->SqlFrm1;
        // The separator is set to a semicolon so the scripts typed in these tests split at ";".
        tab->peSeparator->setCurrentText(QStringLiteral(";"));
    }

    // Returns whatever storeConnection returns; no test here reads it.
    int addConnection(const QString &name, TReaderConnection c)
    {
        c.Description = name; // as the connection editor stores it
        return lv::test::storeConnection(path(QStringLiteral("db.sqlite")), name, c,
                                         TSqlFrm::ConnectionTypeCode(c.ConnectionType));
    }

    // An SQLite file with one table t holding `values`.
    TReaderConnection sqliteWith(const QString &file, const QStringList &values)
    {
        // A named Qt connection used only inside the block below, so removeDatabase finds no
        // handle still alive.
        const QString db = QStringLiteral("use-test-data");
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), db);
            d.setDatabaseName(path(file));
            EXPECT_TRUE(d.open());
            QSqlQuery q(d);
            EXPECT_TRUE(q.exec(QStringLiteral("create table t (a integer, b text)")));
            for (const QString &v : values)
                EXPECT_TRUE(q.exec(QStringLiteral("insert into t (b) values ('%1')").arg(v)));
        }
        QSqlDatabase::removeDatabase(db);
        TReaderConnection c;
        c.ConnectionType = dsSqLite;
        c.DataBase = path(file);
        return c;
    }

    // A mouse click on the named connection in the tab's list.
    void clickConnection(const QString &name)
    {
        // The row is found by the text shown in the CONNECTION_NAME column, not by dataset
        // position. The cell is scrolled into view and clicked at its centre, as a mouse would.
        QAbstractItemModel *m = tab->ConnectionsGrid->model();
        const int column = mdm->adsConnections->fieldIndex(QStringLiteral("CONNECTION_NAME"));
        for (int r = 0; r < m->rowCount(); ++r) {
            const QModelIndex cell = m->index(r, column);
            if (cell.data().toString() == name) {
                tab->ConnectionsGrid->scrollTo(cell);
                QTest::mouseClick(tab->ConnectionsGrid->viewport(), Qt::LeftButton, {},
                                  tab->ConnectionsGrid->visualRect(cell).center());
                QCoreApplication::processEvents();
                return;
            }
        }
        // A non-fatal failure: the caller goes on, and its later checks usually fail too.
        ADD_FAILURE() << "no connection " << name.toStdString();
    }

    // An SQLite file with a keyed table items (id, name, note): rows 1 and 2.
    TReaderConnection sqliteKeyed(const QString &file)
    {
        const QString db = QStringLiteral("use-test-keyed");
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), db);
            d.setDatabaseName(path(file));
            EXPECT_TRUE(d.open());
            QSqlQuery q(d);
            EXPECT_TRUE(q.exec(QStringLiteral(
                "create table items (id integer primary key, name text, note text)")));
            EXPECT_TRUE(q.exec(
                QStringLiteral("insert into items values (1, 'one', 'n1'), (2, 'two', 'n2')")));
        }
        QSqlDatabase::removeDatabase(db);
        TReaderConnection c;
        c.ConnectionType = dsSqLite;
        c.DataBase = path(file);
        return c;
    }

    // Reads the file directly rather than through the program, so it shows what reached the disk;
    // rows come in id order, so index 0 is id 1.
    QStringList names(const QString &file)
    {
        QStringList out;
        for (const QVariantList &row :
             lv::test::sqliteRows(path(file), QStringLiteral("select name from items order by id")))
            out << row.value(0).toString();
        return out;
    }

    // Types a new value into a cell of the result grid, as a user does:
    // click, F2, select the old text, type, Enter. The row is not posted.
    void editCell(int row, int column, const QString &text)
    {
        // The cell is clicked first so F2 opens the editor on it; Ctrl+A then selects the old
        // text, so the typed text replaces it.
        const QModelIndex cell = grid()->index(row, column);
        tab->DBGridEh1->scrollTo(cell);
        QTest::mouseClick(tab->DBGridEh1->viewport(), Qt::LeftButton, {},
                          tab->DBGridEh1->visualRect(cell).center());
        press(Qt::Key_F2);
        press(Qt::Key_A, Qt::ControlModifier);
        // After F2 the focus is on the cell's editor, so the keys go there.
        QTest::keyClicks(QApplication::focusWidget(), text);
        press(Qt::Key_Return);
        // The editor hands its text over when the event loop runs.
        QCoreApplication::processEvents();
    }

    void clickTab(int index)
    {
        // Clicks the tab's caption on the tab bar, then re-reads tab because SqlFrm1 follows the
        // current tab.
        QTabBar *bar = window->PC->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        QCoreApplication::processEvents();
        tab = window->SqlFrm1;
    }

    void clickTable(const QString &name)
    {
        // Every listed name is collected so a miss can report what was there. The ASSERT returns
        // from this helper only, which is why the Firebird test wraps it in
        // ASSERT_NO_FATAL_FAILURE.
        QListWidgetItem *found = nullptr;
        QStringList listed;
        for (int i = 0; i < tab->lbTablesList->count(); ++i) {
            listed << tab->lbTablesList->item(i)->text();
            // A name that is also a key word is listed quoted.
            const QString text = tab->lbTablesList->item(i)->text();
            if (text == name || text == u'"' + name + u'"')
                found = tab->lbTablesList->item(i);
        }
        ASSERT_NE(found, nullptr) << name.toStdString() << " among "
                                  << listed.join(u',').toStdString();
        tab->lbTablesList->scrollToItem(found);
        QTest::mouseClick(tab->lbTablesList->viewport(), Qt::LeftButton, {},
                          tab->lbTablesList->visualItemRect(found).center());
        QCoreApplication::processEvents();
    }

    // The questions asked since the last call, by their text.
    QStringList questions()
    {
        // Clears requests, so each call sees only the prompts asked since the previous call.
        QStringList out;
        for (const lv::PromptRequest &r : requests)
            out << r.text;
        requests.clear();
        return out;
    }

    // Starts on a new connection "pg" (the PostgreSQL test server) and, typed
    // into the editor, (re)makes the table `prefix`_<process id> with a key id
    // and a text name holding rows (1, 'a') and (2, 'b'), run with F4, then
    // selects its rows with F3. Returns the table's name.
    QString startOnNewPostgresTable(const QString &prefix)
    {
        // The process id in the table name keeps runs sharing one server apart, and the drop at
        // the start of the script removes a table left by an earlier run.
        addConnection(QStringLiteral("pg"), lv::test::postgresRecord());
        start();
        const QString table =
            prefix + QStringLiteral("_%1").arg(QCoreApplication::applicationPid());
        clickConnection(QStringLiteral("pg"));
        clickEditor();
        QTest::keyClicks(tab->se, QStringLiteral("drop table if exists %1; create table %1 (id int "
                                                 "primary key, name text); insert into %1 values "
                                                 "(1, 'a'), (2, 'b')")
                                      .arg(table));
        // F4 runs the three statements as a script; Ctrl+A then selects everything, so the select
        // replaces them.
        press(Qt::Key_F4);
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(tab->se, QStringLiteral("select id, name from %1 order by id").arg(table));
        press(Qt::Key_F3);
        EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
        return table;
    }

    void clickEditor()
    {
        // Clicks 30 pixels from the editor's right edge and 5 below its top. The assertion fails
        // the test if the focus did not land on the editor.
        QTest::mouseClick(tab->se->viewport(), Qt::LeftButton, {},
                          QPoint(tab->se->viewport()->width() - 30, 5));
        ASSERT_EQ(QApplication::focusWidget(), tab->se);
    }

    // A key pressed where the focus is.
    static void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        // press is static so capture-less lambdas in the tests can call it. Its ASSERT returns
        // only from press, so a missing focus fails the test while the caller carries on.
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }

    QAbstractItemModel *grid() const { return tab->DBGridEh1->model(); }
    QStringList gridTitles() const
    {
        QStringList out;
        for (int c = 0; c < grid()->columnCount(); ++c)
            out << grid()->headerData(c, Qt::Horizontal).toString();
        return out;
    }

    QList<lv::PromptRequest> requests;
    // The reply given to every prompt; tests set it before the action that asks.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        requests.append(r);
        return lv::PromptAnswer{answer, {}, false};
    }};
    // Counts the showings of the connection editor; 0 means the program never opened it.
    int editorShown = 0;
    // While empty, the connection editor acts as cancelled; when set, its Description is the name
    // the user types.
    std::optional<TReaderConnection> entered;
    std::unique_ptr<TdmTools> tools;
    std::unique_ptr<TMdm> mdm;
    std::unique_ptr<TMFrm> window;
    TSqlFrm *tab = nullptr;

    // Tab 1 with a result from the SQLite file "lite" and an edit not posted
    // yet, and tab 2 on the PostgreSQL server "pg" with a result of its own.
    void openTwoTabs(TSqlFrm *&first, TSqlFrm *&second)
    {
        // first and second are out-parameters. An assertion in here returns from this helper only,
        // so the caller checks HasFatalFailure before relying on them.
        first = tab;
        // Tab 1: a result from the SQLite file, and an edit not posted yet.
        clickConnection(QStringLiteral("lite"));
        clickEditor();
        QTest::keyClicks(tab->se, QStringLiteral("select id, name, note from items order by id"));
        press(Qt::Key_F3);
        ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
        ASSERT_EQ(grid()->rowCount(), 2);
        editCell(0, 1, QStringLiteral("edited"));
        // The edit stays unposted in tab 1's dataset while tab 2 is opened and used.
        ASSERT_TRUE(first->mds->inEditMode());

        // Tab 2 on the PostgreSQL server, with a result of its own.
        press(Qt::Key_T, Qt::ControlModifier);
        // Ctrl+T opened a second tab and made it current, so SqlFrm1 now names the new frame.
        ASSERT_EQ(window->PC->count(), 2);
        tab = window->SqlFrm1;
        ASSERT_NE(tab, first);
        clickConnection(QStringLiteral("pg"));
        clickEditor();
        // Ctrl+A comes first because a new tab starts with the text the last tab left.
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(tab->se, QStringLiteral("select 42 as answer"));
        press(Qt::Key_F3);
        ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
        ASSERT_EQ(grid()->rowCount(), 1);
        second = tab;
    }

private:
    QTemporaryDir m_dir;
    TimpDM m_import;
};

TEST_F(WorkspaceUse, TypingOverTheSelectionRunsTheNewStatement)
{
    start();
    // The demo connection comes with the delivered repository; no addConnection is needed, and the
    // tab's caption takes its name.
    clickConnection(DemoName);
    EXPECT_TRUE(window->PC->tabText(0).contains(DemoName));
    clickEditor();
    QTest::keyClicks(tab->se, QStringLiteral("select * from customers"));
    press(Qt::Key_F3);
    ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    ASSERT_GT(grid()->rowCount(), 0);
    EXPECT_EQ(gridTitles().value(0), QStringLiteral("customer_id"));
    EXPECT_FALSE(tab->se->selectedText().isEmpty()); // the run selected the text

    // Typing replaces the selection; so do Ctrl+A and Shift+Home first.
    struct Way {
        const char *name;
        std::function<void()> select;
    };
    // The first way needs no keys, because the F3 before it left the whole statement selected;
    // each later way selects the text itself.
    const Way ways[] = {
        {"over the run's selection", [] {}},
        {"after Ctrl+A", [] { press(Qt::Key_A, Qt::ControlModifier); }},
        {"after Shift+Home", [] { press(Qt::Key_Home, Qt::ShiftModifier); }},
    };
    const QStringList statements = {QStringLiteral("select name from products"),
                                    QStringLiteral("select city, country from customers"),
                                    QStringLiteral("select order_id from orders")};
    const QStringList firstTitles = {QStringLiteral("name"), QStringLiteral("city"),
                                     QStringLiteral("order_id")};
    // Each round types over what the previous round left, runs it, and expects the first column
    // title of that statement.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(ways[i].name);
        ways[i].select();
        QTest::keyClicks(tab->se, statements[i]);
        // The whole editor text is compared, so any leftover of the old statement fails here,
        // before the run.
        ASSERT_EQ(tab->se->text(), statements[i]);
        press(Qt::Key_F3);
        EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
        EXPECT_EQ(gridTitles().value(0), firstTitles[i]);
        EXPECT_GT(grid()->rowCount(), 0);
    }
}

// Presses F3 again when the first run says "Executing", as a user who
// double-presses does while the statement runs.
class SecondPress : public QObject {
public:
    // window receives every status message this object has seen, so the status line still updates
    // while the messages are intercepted.
    explicit SecondPress(QObject *window) : m_window(window) {}
    int presses = 0;

protected:
    // Stands in as the frame's message handler. It intercepts status message events; on the first
    // "Executing" it sends one more F3 to the focused widget while the run is still going.
    bool event(QEvent *e) override
    {
        if (e->type() != lv::StatusMessageEvent::type())
            return QObject::event(e);
        const QString text = static_cast<lv::StatusMessageEvent *>(e)->text();
        if (text == QLatin1String("Executing") && presses == 0) {
            ++presses;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        }
        // The message is posted, not sent, so the window handles it when the event loop next runs.
        QCoreApplication::postEvent(m_window, new lv::StatusMessageEvent(text));
        return true;
    }

private:
    QObject *m_window;
};

TEST_F(WorkspaceUse, ASecondF3DuringARunDoesNotRunItAgain)
{
    addConnection(QStringLiteral("data"), sqliteWith(QStringLiteral("data.sqlite"), {}));
    start();
    clickConnection(QStringLiteral("data"));
    SecondPress recorder(window.get());
    // The frame's status messages now go to the recorder before they reach the window.
    tab->MHandle = &recorder;
    clickEditor();
    QTest::keyClicks(tab->se, QStringLiteral("insert into t (b) values ('once')"));
    press(Qt::Key_F3);
    // presses == 1 shows the second F3 was given during the run; the single row in t shows it did
    // not start a second insert.
    EXPECT_EQ(recorder.presses, 1);
    EXPECT_EQ(lv::test::sqliteRows(path(QStringLiteral("data.sqlite")),
                                   QStringLiteral("select count(*) from t"))
                  .value(0)
                  .value(0)
                  .toInt(),
              1);
    // Once the run is over the commands work again.
    EXPECT_TRUE(tab->tbRunSQL->isEnabled());
    EXPECT_TRUE(window->RunSqlAct->isEnabled());
    // After the run a new F3 inserts again, raising the count from 1 to 2.
    press(Qt::Key_F3);
    EXPECT_EQ(lv::test::sqliteRows(path(QStringLiteral("data.sqlite")),
                                   QStringLiteral("select count(*) from t"))
                  .value(0)
                  .value(0)
                  .toInt(),
              2);
}

TEST_F(WorkspaceUse, BackslashesInStandardStringsEndNothing)
{
    addConnection(QStringLiteral("data"), sqliteWith(QStringLiteral("data.sqlite"), {}));
    start();
    clickConnection(QStringLiteral("data"));
    clickEditor();
    // One key at a time: the editor would take a backslash as typed.
    QTest::keyClicks(tab->se, QStringLiteral("select 'C:\\' as p; insert into t (b) values ('x')"));
    press(Qt::Key_F3);
    // F3 ran only the first statement: the grid shows 'C:\' and t is still empty.
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    ASSERT_EQ(grid()->rowCount(), 1);
    EXPECT_EQ(grid()->index(0, 0).data().toString(), QStringLiteral("C:\\"));
    EXPECT_TRUE(
        lv::test::sqliteRows(path(QStringLiteral("data.sqlite")), QStringLiteral("select * from t"))
            .isEmpty());
    // The script runs both statements, each on its own.
    press(Qt::Key_F4);
    // The log then has three rows, the F3 run and the script's two statements; row 2, the insert,
    // must have status 0.
    ASSERT_EQ(tab->LogPanel->md->rowCount(), 3);
    EXPECT_EQ(tab->LogPanel->md->row(2).Status, 0);
    EXPECT_EQ(lv::test::sqliteRows(path(QStringLiteral("data.sqlite")),
                                   QStringLiteral("select b from t")),
              QList<QVariantList>{QVariantList{QStringLiteral("x")}});
}

TEST_F(WorkspaceUse, BackslashesOnPostgreSqlAndMariaDb)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    addConnection(QStringLiteral("pg"), lv::test::postgresRecord());
    addConnection(QStringLiteral("maria"), lv::test::mariadbRecord());
    start();
    struct Case {
        const char *connection;
        const char *typed;
        const char *shown;
    };
    // A PostgreSQL string ends at its quote; E'' and MariaDB strings take
    // escapes. The statement after the first never runs.
    const Case cases[] = {
        {"pg", "select 'C:\\' as p; select 2 as q", "C:\\"},
        {"pg", "select E'it\\'s; one' as p; select 2 as q", "it's; one"},
        {"maria", "select 'it\\'s; one' as p; select 2 as q", "it's; one"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        clickConnection(QString::fromLatin1(c.connection));
        clickEditor();
        // Ctrl+A makes each case replace the previous case's text.
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(tab->se, QString::fromLatin1(c.typed));
        press(Qt::Key_F3);
        EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
        // Prompts are cleared so one case's prompt is not counted against the next.
        requests.clear();
        // A single title p shows the statement ended at the right semicolon; a split inside the
        // string would have yielded other columns or an error.
        ASSERT_EQ(gridTitles(), QStringList{QStringLiteral("p")});
        EXPECT_EQ(grid()->index(0, 0).data().toString(), QString::fromUtf8(c.shown));
    }
}

TEST_F(WorkspaceUse, ValuesShowAsTheServerHoldsThem)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    addConnection(QStringLiteral("pg"), lv::test::postgresRecord());
    start();
    clickConnection(QStringLiteral("pg"));
    clickEditor();
    QTest::keyClicks(
        tab->se,
        QStringLiteral("select null::int as i, null::boolean as b, 123456789.125::float8 "
                       "as d, 0.1::float8 as f, 1e-7::float8 as g, 7 as k, ''::text as e"));
    press(Qt::Key_F3);
    ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    ASSERT_EQ(grid()->rowCount(), 1);

    // What the grid draws in each cell, and where.
    auto drawn = [](QTableView *view, const QModelIndex &index) {
        QStyleOptionViewItem option;
        option.initFrom(view);
        static_cast<lv::GridDelegate *>(view->itemDelegateForIndex(index))
            ->initStyleOption(&option, index);
        return std::make_pair(option.text, option.displayAlignment & Qt::AlignHorizontal_Mask);
    };
    struct Cell {
        const char *text;
        Qt::Alignment alignment;
    };
    // The expected cell per column: the integer, float and numeric nulls align right like numbers,
    // while the boolean null and the empty text align left.
    const Cell cells[] = {
        {"(null)", Qt::AlignRight}, {"(null)", Qt::AlignLeft}, {"123456789.125", Qt::AlignRight},
        {"0.1", Qt::AlignRight},    {"1e-07", Qt::AlignRight}, {"7", Qt::AlignRight},
        {"", Qt::AlignLeft}};
    for (int c = 0; c < 7; ++c) {
        SCOPED_TRACE(gridTitles().value(c).toStdString());
        const auto [text, alignment] = drawn(tab->DBGridEh1, grid()->index(0, c));
        EXPECT_EQ(text, QString::fromLatin1(cells[c].text));
        EXPECT_EQ(alignment, cells[c].alignment);
        // The vertical grid shows the current row the same way.
        const auto [vgText, vgAlignment] = drawn(tab->VG, tab->VG->model()->index(c, 0));
        EXPECT_EQ(vgText, text);
        EXPECT_EQ(vgAlignment, alignment);
    }
    // The null that reads "(null)" is an empty text nowhere but in the view;
    // the empty text is no null.
    EXPECT_TRUE(grid()->index(0, 0).data().toString().isEmpty());
    // Column 6 is the empty text; the NullRole data tells it apart from the null in column 0.
    EXPECT_FALSE(grid()->index(0, 6).data(lv::DataSetModel::NullRole).toBool());

    // An export of the grid as shown carries the same digits.
    const QString html = QString::fromUtf8(TdmTools::GridToHtml(tab->DBGridEh1));
    EXPECT_TRUE(html.contains(QStringLiteral("123456789.125"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("e+08")));
}

TEST_F(WorkspaceUse, WindowShortcutsWinAndConnectionKeysStayInTheList)
{
    addConnection(QStringLiteral("data"), sqliteWith(QStringLiteral("data.sqlite"), {"r"}));
    start();
    clickConnection(QStringLiteral("data"));
    clickEditor();
    QTest::keyClicks(tab->se, QStringLiteral("select *"));
    // Return in the editor starts a new line, so the statement spans two lines.
    press(Qt::Key_Return);
    QTest::keyClicks(tab->se, QStringLiteral("from t"));
    // Ctrl+T is taken by the window even with the focus in the editor: a second tab opens and the
    // editor text is unchanged.
    press(Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(tab->se->text(), QStringLiteral("select *\nfrom t")); // lines not swapped
    EXPECT_EQ(window->PC->count(), 2);
    // Back to the first tab by index; processEvents lets the tab switch finish before the next
    // click.
    window->PC->setCurrentIndex(0);
    QCoreApplication::processEvents();

    // F2 in the result grid edits the cell, not the connection.
    clickEditor();
    // Runs select * from t on data.sqlite, which holds one row.
    press(Qt::Key_F3);
    ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    ASSERT_EQ(grid()->rowCount(), 1);
    const QModelIndex cell = grid()->index(0, 1);
    QTest::mouseClick(tab->DBGridEh1->viewport(), Qt::LeftButton, {},
                      tab->DBGridEh1->visualRect(cell).center());
    press(Qt::Key_F2);
    // F2 opened the cell editor; the connection editor counter did not move.
    EXPECT_EQ(editorShown, 0);
    // The cell's editor has the focus.
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && focus != tab->DBGridEh1 && tab->DBGridEh1->isAncestorOf(focus));
    press(Qt::Key_Escape);

    // In the connection list F2 edits the connection.
    clickConnection(QStringLiteral("data"));
    // A click in the connection list moves the focus there, so the next F2 goes to the list.
    ASSERT_EQ(QApplication::focusWidget(), tab->ConnectionsGrid);
    press(Qt::Key_F2);
    EXPECT_EQ(editorShown, 1);
}

TEST_F(WorkspaceUse, AResultBelongsToTheTabsConnection)
{
    addConnection(QStringLiteral("first"), sqliteWith(QStringLiteral("a.sqlite"), {"a1", "a2"}));
    addConnection(QStringLiteral("second"), sqliteWith(QStringLiteral("b.sqlite"), {"b1"}));
    start();
    clickConnection(QStringLiteral("first"));
    clickEditor();
    QTest::keyClicks(tab->se, QStringLiteral("select b from t"));
    press(Qt::Key_F3);
    // a.sqlite holds two rows, a1 and a2.
    ASSERT_EQ(grid()->rowCount(), 2);

    // Another connection: the old result goes, nothing can be written to
    // the first database through it.
    clickConnection(QStringLiteral("second"));
    EXPECT_EQ(grid()->rowCount(), 0);
    EXPECT_FALSE(tab->mds->active());
    EXPECT_EQ(window->PC->tabText(0), QStringLiteral("SQL Editor [second]"));

    // Deleting the tab's connection leaves no trace of it in the tab.
    press(Qt::Key_F3); // the editor text, on the second connection
    // After the first F3 a click on the editor and another F3 run the statement on the second
    // connection, whose file holds one row.
    clickEditor();
    press(Qt::Key_F3);
    ASSERT_EQ(grid()->rowCount(), 1);
    // Yes answers the delete confirmation asked by the key below.
    answer = QMessageBox::Yes;
    clickConnection(QStringLiteral("second"));
    // Ctrl+Delete in the connection list deletes the selected connection.
    press(Qt::Key_Delete, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab->mds->active());
    EXPECT_EQ(tab->lbTablesList->count(), 0);
    EXPECT_EQ(window->PC->tabText(0), QStringLiteral("Sql Editor"));
}

TEST_F(WorkspaceUse, ANewRowShowsTheKeyTheDatabaseHolds)
{
    // A key column that is no row id: SQLite keeps a null there and still
    // numbers the row.
    TReaderConnection c = sqliteWith(QStringLiteral("keys.sqlite"), {});
    addConnection(QStringLiteral("keys"), c);
    start();
    clickConnection(QStringLiteral("keys"));
    clickEditor();
    // Return puts the insert on a line of its own; F4 then runs both lines as a script.
    QTest::keyClicks(tab->se, QStringLiteral("create table k (a int primary key, b text);"));
    press(Qt::Key_Return);
    QTest::keyClicks(tab->se, QStringLiteral("insert into k values (1, 'x'), (2, 'y')"));
    press(Qt::Key_F4);
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral("select * from k"));
    press(Qt::Key_F3);
    ASSERT_EQ(grid()->rowCount(), 2);

    // Insert in the grid, type the text, post.
    QTest::mouseClick(tab->DBGridEh1->viewport(), Qt::LeftButton, {},
                      tab->DBGridEh1->visualRect(grid()->index(0, 1)).center());
    press(Qt::Key_Insert);
    ASSERT_EQ(grid()->rowCount(), 3);
    // The text goes straight into the model at the new current row; recNo counts from 1, hence the
    // minus one.
    ASSERT_TRUE(grid()->setData(grid()->index(tab->mds->recNo() - 1, 1), QStringLiteral("new")));
    QWidget *post = tab->GridToolBar->widgetForAction(tab->tbPost);
    ASSERT_NE(post, nullptr);
    QTest::mouseClick(post, Qt::LeftButton);
    ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();

    // "a is null" yields 1 when the new row's key is stored as null, which this check requires.
    EXPECT_EQ(lv::test::sqliteRows(path(QStringLiteral("keys.sqlite")),
                                   QStringLiteral("select a is null from k where b = 'new'")),
              QList<QVariantList>{QVariantList{1}});
    // The new row is found by its text, so the check does not depend on where the grid placed it.
    int row = -1;
    for (int r = 0; r < grid()->rowCount(); ++r)
        if (grid()->index(r, 1).data().toString() == QLatin1String("new"))
            row = r;
    ASSERT_GE(row, 0);
    // The key cell must report null, matching what the database holds.
    EXPECT_TRUE(grid()->index(row, 0).data(lv::DataSetModel::NullRole).toBool())
        << grid()->index(row, 0).data().toString().toStdString();
}

TEST_F(WorkspaceUse, FailuresStayInSightAndTheLogFollows)
{
    TReaderConnection missing;
    missing.ConnectionType = dsSqLite;
    // The file lies under folders that do not exist, so opening it fails.
    missing.DataBase = path(QStringLiteral("no/such/folder/x.sqlite"));
    addConnection(QStringLiteral("missing"), missing);
    addConnection(QStringLiteral("data"), sqliteWith(QStringLiteral("data.sqlite"), {}));
    start();

    // A failed connect leaves its message, whole on hover.
    clickConnection(QStringLiteral("missing"));
    clickEditor();
    QTest::keyClicks(tab->se, QStringLiteral("select 1"));
    press(Qt::Key_F3);
    QCoreApplication::processEvents();
    // The failed connect asks exactly one question.
    ASSERT_EQ(requests.size(), 1);
    requests.clear();
    const QString status = window->StatusText(0);
    // The status must have moved past "Connecting" to a message, and the panel's tooltip must
    // carry that message whole.
    EXPECT_FALSE(status.startsWith(QStringLiteral("Connecting")));
    EXPECT_FALSE(status.isEmpty());
    EXPECT_EQ(window->spPanel0->toolTip(), status);

    // A script with a failed statement does not end in "OK.".
    clickConnection(QStringLiteral("data"));
    clickEditor();
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral("insert into nothing values (1); "
                                             "insert into t (b) values ('y')"));
    press(Qt::Key_F4);
    QCoreApplication::processEvents();
    // One of the two statements fails on the missing table "nothing", and the status counts it.
    EXPECT_EQ(window->StatusText(0), QStringLiteral("Errors occurred: 1 of 2 statements failed"));

    // The log shows its newest row.
    tab->LogPanel->resize(600, 150);
    for (int i = 0; i < 30; ++i)
        press(Qt::Key_F3);
    QCoreApplication::processEvents();
    QTableView *log = tab->LogPanel->gLog;
    const QModelIndex last = log->model()->index(log->model()->rowCount() - 1, 0);
    // The last row's rectangle lies inside the viewport only if the view scrolled down to it.
    EXPECT_TRUE(log->viewport()->rect().contains(log->visualRect(last)));
}

TEST_F(WorkspaceUse, ToolbarsShowPictures)
{
    start();
    // Collects the buttons of the visible actions on the four tool bars; a hidden action's button
    // is left out.
    auto buttons = [this] {
        QList<QToolButton *> out;
        for (QToolBar *bar : {tab->tb1, tab->tb2, tab->tbSql, tab->GridToolBar})
            for (QAction *a : bar->actions())
                if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a));
                    b && a->isVisible())
                    out << b;
        return out;
    };
    ASSERT_GT(buttons().size(), 20);
    for (QToolButton *b : buttons()) {
        SCOPED_TRACE(b->objectName().toStdString() + " " + b->text().toStdString());
        EXPECT_FALSE(b->icon().isNull());
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_FALSE(b->toolTip().isEmpty());
    }
    // A double click near the right end of tb1 toggles large icons, as the following assertion
    // requires.
    QTest::mouseDClick(tab->tb1, Qt::LeftButton, {}, QPoint(tab->tb1->width() - 2, 2));
    ASSERT_TRUE(tab->UseLargeIcons());
    // With large icons, every button shows its caption under its picture.
    for (QToolButton *b : buttons())
        EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << b->text().toStdString();
}

TEST_F(WorkspaceUse, LargeIconsKeepCaptionsWholeAndTheEditorItsHeight)
{
    start();
    QCoreApplication::processEvents();
    const int editorHeight = tab->se->height();
    // The editor's height before the toggle is kept for comparison; above 60 pixels, it has room
    // to shrink if the bars took its space.
    ASSERT_GT(editorHeight, 60);
    QTest::mouseDClick(tab->tb1, Qt::LeftButton, {}, QPoint(tab->tb1->width() - 2, 2));
    ASSERT_TRUE(tab->UseLargeIcons());
    // The wait lets the layouts settle after the tool bars change size.
    QTest::qWait(100);
    // The SQL panel grew by as much as its tool bars did.
    EXPECT_EQ(tab->se->height(), editorHeight);

    // Every caption is whole, also after a theme brings another style.
    const QList<QToolButton *> captioned = {tab->tbShowConnections, tab->tbSqlBuilder,
                                            tab->tbAutoComplete, tab->tbRunScript};
    ASSERT_NE(dmTools, nullptr);
    // A handful of theme indices; each is applied to the shared tools module and to the tab.
    for (int theme : {0, 5, 11, 17, 22}) {
        SCOPED_TRACE(lv::themeDisplayName(theme).toStdString());
        dmTools->SetTheme(theme);
        tab->SetTheme(theme);
        QCoreApplication::processEvents();
        for (QToolButton *b : captioned) {
            SCOPED_TRACE(b->text().toStdString());
            // A width at least the size hint and at least the text's advance means the caption is
            // not cut.
            EXPECT_GE(b->width(), b->sizeHint().width());
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()));
        }
    }
    // Theme 0 is set back before the bars are switched back.
    dmTools->SetTheme(0);
    tab->SetTheme(0);

    // Small bars again: the editor still keeps its height.
    QTest::mouseDClick(tab->tb1, Qt::LeftButton, {}, QPoint(tab->tb1->width() - 2, 2));
    ASSERT_FALSE(tab->UseLargeIcons());
    QTest::qWait(100);
    EXPECT_EQ(tab->se->height(), editorHeight);
}

// Relative luminance of an sRGB colour: each channel is scaled to 0..1 and linearised, then
// weighted. For example, 255 gives 1.0 and 0 gives 0, so white is 1 and black is 0.
double luminance(const QColor &c)
{
    auto channel = [](double v) {
        v /= 255.0;
        // A scaled value at or below 0.03928 is divided by 12.92; above that the power curve
        // applies.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Contrast ratio from 1 to 21: white on black gives (1 + 0.05) / (0 + 0.05) = 21, and any colour
// on itself gives 1. The order of the arguments does not matter.
double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST_F(WorkspaceUse, EveryThemeKeepsTextReadable)
{
    start();
    ASSERT_NE(dmTools, nullptr);
    // The five item views whose text and background colours are checked.
    const QList<QAbstractItemView *> views = {tab->DBGridEh1, tab->VG, tab->ConnectionsGrid,
                                              tab->lbTablesList, tab->LogPanel->gLog};
    // Every theme index from 0 through 22.
    for (int theme = 0; theme < 23; ++theme) {
        SCOPED_TRACE(lv::themeDisplayName(theme).toStdString());
        dmTools->SetTheme(theme);
        tab->SetTheme(theme);
        for (QAbstractItemView *v : views) {
            const QPalette p = v->palette();
            // Text must reach a ratio of 4.5 against both the plain and the alternate row
            // background.
            EXPECT_GE(contrast(p.color(QPalette::Text), p.color(QPalette::Base)), 4.5)
                << v->objectName().toStdString();
            EXPECT_GE(contrast(p.color(QPalette::Text), p.color(QPalette::AlternateBase)), 4.5)
                << v->objectName().toStdString();
        }
        // Makes sure the log's editor has its lexer before its colours are read.
        tab->LogPanel->ensureHighlighter();
        for (QsciScintilla *e : {tab->se, tab->LogPanel->seLog}) {
            QsciLexer *lexer = e->lexer();
            ASSERT_NE(lexer, nullptr);
            // Style numbers 0 to 15; a style with an empty description is skipped.
            for (int style = 0; style < 16; ++style) {
                if (lexer->description(style).isEmpty())
                    continue;
                // Each described style needs a ratio of at least 3.0 between its text and paper
                // colours.
                EXPECT_GE(contrast(lexer->color(style), lexer->paper(style)), 3.0)
                    << e->objectName().toStdString() << " style " << style;
            }
        }
    }
}

TEST_F(WorkspaceUse, RepositoryFirstNeverMeansOneConnection)
{
    // A command line that begins with REPOSITORY, followed by further fields, must still open the
    // full workspace: list shown, second connection panel present, exit code 0.
    start(QStringLiteral("REPOSITORY,a,b,c,d,1"));
    EXPECT_FALSE(window->SingleConnectionMode());
    EXPECT_NE(window->Connections2, nullptr);
    EXPECT_FALSE(tab->ConnectionsGrid->isHidden());
    EXPECT_EQ(window->ExitCode(), 0);
}

TEST_F(WorkspaceUse, OnlyClosableTabsShowACloseButton)
{
    start();
    // The close button sits on the right or the left of a tab depending on the style, so both
    // sides are tried.
    auto closeButton = [this](int i) {
        QTabBar *bar = window->PC->tabBar();
        QWidget *b = bar->tabButton(i, QTabBar::RightSide);
        return b ? b : bar->tabButton(i, QTabBar::LeftSide);
    };
    ASSERT_NE(closeButton(0), nullptr);
    // With only one tab, its close button is hidden.
    EXPECT_TRUE(closeButton(0)->isHidden());
    QTest::mouseClick(tab->tbAddTab, Qt::LeftButton);
    ASSERT_EQ(window->PC->count(), 2);
    EXPECT_FALSE(closeButton(0)->isHidden());
    EXPECT_FALSE(closeButton(1)->isHidden());
    // Closing tab 1 hides it rather than removing it, so the remaining visible tab loses its close
    // button again.
    QTest::mouseClick(closeButton(1), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->PC->isTabVisible(1));
    EXPECT_TRUE(closeButton(0)->isHidden());
}

} // namespace

namespace {

// Opens a menu of the window's menu bar with a click and clicks one item.
void chooseFromMenu(TMFrm &window, QMenu *menu, QAction *item)
{
    // Clicks the menu's title on the menu bar, waits up to two seconds for the menu to open, then
    // clicks the item's centre. The ASSERT returns from this helper only.
    QTest::mouseClick(window.MM, Qt::LeftButton, {},
                      window.MM->actionGeometry(menu->menuAction()).center());
    ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 2000));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    QCoreApplication::processEvents();
}

// The exact question asked before an edited row of the lite tab is dropped; several tests compare
// prompt texts with it.
const QString SaveLiteRow =
    QStringLiteral("Save changes to the edited row in \"SQL Editor [lite]\"?");

} // namespace

TEST_F(WorkspaceUse, ADayOfWorkStaysWhereTheUserLeftIt)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    addConnection(QStringLiteral("lite"), sqliteKeyed(QStringLiteral("day.sqlite")));
    addConnection(QStringLiteral("pg"), lv::test::postgresRecord());
    start();
    TSqlFrm *first = nullptr;
    TSqlFrm *second = nullptr;
    openTwoTabs(first, second);
    // openTwoTabs stops at its first failed assertion without stopping the test, so the test
    // returns here instead.
    if (HasFatalFailure())
        return;

    // Back to tab 1: its connection, caption, result and edit are there.
    clickTab(0);
    ASSERT_EQ(tab, first);
    EXPECT_EQ(window->PC->tabText(0), QStringLiteral("SQL Editor [lite]"));
    EXPECT_EQ(window->PC->tabText(1), QStringLiteral("SQL Editor [pg]"));
    ASSERT_TRUE(tab->mds->active());
    EXPECT_TRUE(tab->mds->inEditMode());
    EXPECT_EQ(grid()->index(0, 1).data().toString(), QStringLiteral("edited"));
    EXPECT_GT(tab->lbTablesList->count(), 0);
    EXPECT_EQ(tab->FConnection.Description, QStringLiteral("lite"));
    // The shared list shows the tab's own connection again.
    EXPECT_EQ(mdm->adsConnections->fieldByName(QStringLiteral("CONNECTION_NAME")).asString(),
              QStringLiteral("lite"));

    // Add a connection from the list (Insert), then look at both tabs.
    entered = sqliteWith(QStringLiteral("third.sqlite"), {});
    entered->Description = QStringLiteral("third");
    clickConnection(QStringLiteral("lite"));
    // Insert in the connection list opens the editor once; adding the connection must not touch
    // either tab's connection, result or pending edit.
    press(Qt::Key_Insert);
    EXPECT_EQ(editorShown, 1);
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    EXPECT_EQ(window->PC->tabText(0), QStringLiteral("SQL Editor [lite]"));
    EXPECT_TRUE(first->mds->inEditMode());
    EXPECT_EQ(grid()->index(0, 1).data().toString(), QStringLiteral("edited"));
    clickTab(1);
    EXPECT_EQ(window->PC->tabText(1), QStringLiteral("SQL Editor [pg]"));
    EXPECT_EQ(second->DBGridEh1->model()->rowCount(), 1);
    clickTab(0);

    // F11 puts an older statement in the editor; Ctrl+Z brings the text back.
    clickEditor();
    // Ctrl+End moves the caret to the end of the text, so the typed comment is appended.
    press(Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral(" -- mine"));
    const QString script = tab->se->text();
    // F11 replaces the editor text with an older statement; Ctrl+Z must bring back the script
    // whole in one step.
    press(Qt::Key_F11);
    EXPECT_NE(tab->se->text(), script);
    EXPECT_FALSE(tab->se->text().isEmpty());
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tab->se->text(), script);

    // A click on a table: the edit is asked about (saved here), the table
    // opens, and what is typed next goes to the list, not to the delimiter.
    answer = QMessageBox::Yes;
    clickTable(QStringLiteral("items"));
    EXPECT_EQ(questions(), QStringList{SaveLiteRow});
    EXPECT_EQ(names(QStringLiteral("day.sqlite")), QStringList({"edited", "two"}));
    ASSERT_EQ(grid()->rowCount(), 2);
    EXPECT_EQ(QApplication::focusWidget(), tab->lbTablesList);
    // These keys would change the delimiter box if it had the focus; the unchanged ";" shows they
    // went to the list.
    press(Qt::Key_Z);
    press(Qt::Key_Z);
    press(Qt::Key_Down);
    EXPECT_EQ(tab->peSeparator->currentText(), QStringLiteral(";"));

    // Exit with another edit pending: Cancel keeps everything, No ends the
    // program without writing the row.
    editCell(1, 1, QStringLiteral("unsaved"));
    ASSERT_TRUE(tab->mds->inEditMode());
    answer = QMessageBox::Cancel;
    // Cancel keeps the program open with the edit, the grid value and the editor text as they
    // were.
    chooseFromMenu(*window, window->File1, window->ExitAct);
    EXPECT_EQ(questions(), QStringList{SaveLiteRow});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(tab->mds->inEditMode());
    EXPECT_EQ(grid()->index(1, 1).data().toString(), QStringLiteral("unsaved"));
    EXPECT_EQ(tab->se->text(), script);

    // No leaves the program without writing row 2, so the file still reads "edited", "two".
    answer = QMessageBox::No;
    chooseFromMenu(*window, window->File1, window->ExitAct);
    EXPECT_EQ(questions(), QStringList{SaveLiteRow});
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(names(QStringLiteral("day.sqlite")), QStringList({"edited", "two"}));
    // The script of the tab the user ended in waits for the next start.
    window.reset();
    lv::IniStorage ini(path(QStringLiteral("Lumivane.ini")));
    EXPECT_EQ(ini.readString(QStringLiteral("SQL\\"), QStringLiteral("se.Lines")), script);
}

TEST_F(WorkspaceUse, AnUnpostedRowIsAskedAboutBeforeAnythingDropsIt)
{
    addConnection(QStringLiteral("lite"), sqliteKeyed(QStringLiteral("rows.sqlite")));
    addConnection(QStringLiteral("other"), sqliteWith(QStringLiteral("other.sqlite"), {"o"}));
    start();
    // The close button sits on the right or the left of a tab depending on the style, so both
    // sides are tried.
    auto closeButton = [this](int i) {
        QTabBar *bar = window->PC->tabBar();
        QWidget *b = bar->tabButton(i, QTabBar::RightSide);
        return b ? b : bar->tabButton(i, QTabBar::LeftSide);
    };
    struct Way {
        const char *name;
        std::function<void(int index)> act;
    };
    // The four actions that would drop the unposted row: a new run, a refresh, a click on another
    // connection, and closing the tab.
    const Way ways[] = {
        {"Run SQL",
         [this](int) {
             clickEditor();
             press(Qt::Key_F3);
         }},
        {"Refresh", [](int) { press(Qt::Key_F5); }},
        {"another connection", [this](int) { clickConnection(QStringLiteral("other")); }},
        {"closing the tab",
         [&](int index) {
             QTest::mouseClick(closeButton(index), Qt::LeftButton);
             QCoreApplication::processEvents();
         }},
    };
    // Counts the cases so each writes a different value: "value 1" up to "value 12" for the four
    // actions times three replies.
    int n = 0;
    for (const Way &way : ways)
        for (auto reply : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes}) {
            SCOPED_TRACE(std::string(way.name) + " answered " + std::to_string(int(reply)));
            // A tab of its own for each case, so that closing one is no loss.
            QTest::mouseClick(tab->tbAddTab, Qt::LeftButton);
            tab = window->SqlFrm1;
            const int index = window->PC->currentIndex();
            clickConnection(QStringLiteral("lite"));
            clickEditor();
            // A new tab starts with the text the last tab left.
            press(Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(tab->se,
                             QStringLiteral("select id, name, note from items order by id"));
            press(Qt::Key_F3);
            // On failure the message shows the prompts, the tab count, the current tab and the
            // editor text.
            ASSERT_EQ(grid()->rowCount(), 2)
                << questions().join(u'|').toStdString() << " " << window->PC->count() << " "
                << window->PC->currentIndex() << " " << tab->se->text().toStdString();
            // The first row's name as stored before the edit, used to check that No and Cancel
            // write nothing.
            const QString before = names(QStringLiteral("rows.sqlite")).value(0);
            const QString value = QStringLiteral("value %1").arg(++n);
            editCell(0, 1, value);
            ASSERT_TRUE(tab->mds->inEditMode());
            // Earlier prompts are cleared so only the action's own question is counted.
            requests.clear();

            answer = reply;
            way.act(index);
            // Every action, whatever the reply, asks exactly this question once.
            EXPECT_EQ(questions(), QStringList{SaveLiteRow});
            if (reply == QMessageBox::Cancel) {
                // Everything as it was: the tab, its connection, the row.
                EXPECT_TRUE(window->PC->isTabVisible(index));
                EXPECT_EQ(window->PC->tabText(index), QStringLiteral("SQL Editor [lite]"));
                EXPECT_EQ(tab->FConnection.Description, QStringLiteral("lite"));
                EXPECT_EQ(
                    mdm->adsConnections->fieldByName(QStringLiteral("CONNECTION_NAME")).asString(),
                    QStringLiteral("lite"));
                EXPECT_TRUE(tab->mds->inEditMode());
                EXPECT_EQ(grid()->index(0, 1).data().toString(), value);
                EXPECT_EQ(names(QStringLiteral("rows.sqlite")).value(0), before);
                // The user drops the edit with Escape in the grid.
                QTest::mouseClick(tab->DBGridEh1->viewport(), Qt::LeftButton, {},
                                  tab->DBGridEh1->visualRect(grid()->index(0, 0)).center());
                // Escape in the grid drops the edit, so the next case starts with no row pending.
                press(Qt::Key_Escape);
                ASSERT_FALSE(tab->mds->inEditMode());
            } else {
                EXPECT_FALSE(tab->mds->inEditMode());
                // Yes writes the typed value to the file; No leaves the previous name.
                EXPECT_EQ(names(QStringLiteral("rows.sqlite")).value(0),
                          reply == QMessageBox::Yes ? value : before);
            }
            // No second question follows the answer.
            EXPECT_TRUE(questions().isEmpty());
        }
}

TEST_F(WorkspaceUse, TextTheProgramPutsInTheEditorIsOneUndoStep)
{
    addConnection(QStringLiteral("data"), sqliteWith(QStringLiteral("data.sqlite"), {"r"}));
    start();
    clickConnection(QStringLiteral("data"));
    clickEditor();
    // Three runs put three statements in the history.
    for (const char *statement : {"select 1 as a", "select 2 as b", "select 3 as c"}) {
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(tab->se, QLatin1String(statement));
        press(Qt::Key_F3);
    }
    ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    press(Qt::Key_A, Qt::ControlModifier);
    // Ctrl+A then typing replaces the last statement with text that was never run.
    QTest::keyClicks(tab->se, QStringLiteral("-- my script"));

    // F11 and F12 walk the history; Ctrl+Z takes each step back.
    press(Qt::Key_F11);
    EXPECT_EQ(tab->se->text(), QStringLiteral("select 2 as b"));
    press(Qt::Key_F11);
    EXPECT_EQ(tab->se->text(), QStringLiteral("select 1 as a"));
    press(Qt::Key_F12);
    EXPECT_EQ(tab->se->text(), QStringLiteral("select 2 as b"));
    // F11, F11 and F12 put text in the editor three times, and each is one undo step: one Ctrl+Z
    // goes from select 2 back to select 1, and two more reach the typed script.
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tab->se->text(), QStringLiteral("select 1 as a"));
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tab->se->text(), QStringLiteral("-- my script"));

    // A table's statement from the list's popup, the same.
    clickTable(QStringLiteral("t"));
    clickEditor();
    // The table list's popup action puts a statement for table t in the editor, and one Ctrl+Z
    // removes it.
    tab->Selectfromtable2->trigger();
    EXPECT_TRUE(tab->se->text().startsWith(QStringLiteral("select count(*)")));
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tab->se->text(), QStringLiteral("-- my script"));

    // After a restart the way back starts at the newest statement, as after
    // a run, not at the oldest; Ctrl+Z brings back the text the editor was
    // left with.
    window.reset();
    mdm.reset();
    start();
    ASSERT_EQ(tab->se->text(), QStringLiteral("-- my script"));
    lv::DataSet *history = mdm->adsSqlBuffer;
    ASSERT_GE(history->recordCount(), 3);
    const int sql = history->fieldIndex(QStringLiteral("EXECUTED_SQL"));
    // After the restart the history stands on its last record; recNo counts from 1.
    EXPECT_EQ(history->recNo(), history->recordCount());
    clickEditor();
    press(Qt::Key_F11);
    // With three records, recNo is 3 and F11 shows the record at index 1, the second-newest.
    EXPECT_EQ(tab->se->text(), history->value(history->recordCount() - 2, sql).toString());
    press(Qt::Key_F12);
    EXPECT_EQ(tab->se->text(), history->value(history->recordCount() - 1, sql).toString());
    press(Qt::Key_Z, Qt::ControlModifier);
    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(tab->se->text(), QStringLiteral("-- my script"));
}

TEST_F(WorkspaceUse, AfterATableClickKeysGoToTheTableList)
{
    addConnection(QStringLiteral("data"), sqliteWith(QStringLiteral("data.sqlite"), {"r"}));
    start();
    clickConnection(QStringLiteral("data"));
    // A second click on the same table must behave like the first.
    for (int round = 0; round < 2; ++round) {
        clickTable(QStringLiteral("t"));
        ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
        EXPECT_EQ(grid()->rowCount(), 1);
        EXPECT_EQ(QApplication::focusWidget(), tab->lbTablesList);
        press(Qt::Key_Z);
        press(Qt::Key_Z);
        press(Qt::Key_Down);
        EXPECT_EQ(tab->peSeparator->currentText(), QStringLiteral(";"));
    }
    // The delimiter box takes keys once the user puts the focus there.
    QWidget *delimiter = tab->peSeparator->lineEdit();
    // A click in the delimiter box's line edit gives it the focus, so typed keys change the
    // delimiter.
    QTest::mouseClick(delimiter, Qt::LeftButton);
    ASSERT_TRUE(delimiter->hasFocus());
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("GO"));
    EXPECT_EQ(tab->peSeparator->currentText(), QStringLiteral("GO"));
}

// Moving off an edited row whose write waits for another session's lock:
// the window stays drawn (timers fire, the grid paints) while it waits, and
// once the other session lets go the value is written and nothing is asked.
TEST_F(WorkspaceUse, ARowWriteWaitingForALockKeepsTheWindowDrawn)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    const QString table = startOnNewPostgresTable(QStringLiteral("lv_waitwrite"));
    ASSERT_EQ(grid()->rowCount(), 2);

    // A second session on the same server, used to hold the lock on row 1.
    lv::UniConnection holder;
    lv::test::configurePostgres(holder);
    holder.setLoginPrompt(false);
    // On every exit the holder's transaction is rolled back and the table dropped.
    const auto dropped = qScopeGuard([&] {
        holder.execSQL(QStringLiteral("rollback"));
        holder.execSQL(QStringLiteral("drop table if exists %1").arg(table));
    });
    holder.execSQL(QStringLiteral("begin"));
    // The uncommitted update locks row 1 (id 1), the grid's first row.
    holder.execSQL(QStringLiteral("update %1 set name = 'held' where id = 1").arg(table));

    editCell(0, 1, QStringLiteral("typed"));
    ASSERT_TRUE(tab->mds->inEditMode());
    // Counts the paint events the grid's viewport receives.
    struct Watch : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } watch;
    tab->DBGridEh1->viewport()->installEventFilter(&watch);
    int ticks = 0;
    QString statusDuring;
    QTimer timer;
    timer.setInterval(20);
    // Acts only while the program reports a wait in progress. The 15th tick, about 300 ms at 20 ms
    // each, records the status and rolls back the holder, which releases the lock and lets the
    // write finish.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!lv::os::waitInProgress())
            return;
        // The viewport is asked to repaint on each tick, so a paint counted here shows that events
        // were processed during the wait.
        tab->DBGridEh1->viewport()->update();
        if (++ticks == 15) {
            statusDuring = window->StatusText(0);
            holder.execSQL(QStringLiteral("rollback"));
        }
    });
    timer.start();
    // Down leaves the edited row, which writes it; the write blocks on the held lock until the
    // timer rolls back.
    press(Qt::Key_Down);
    timer.stop();
    tab->DBGridEh1->viewport()->removeEventFilter(&watch);
    EXPECT_GE(ticks, 15) << "the window was held while the write waited";
    EXPECT_GT(watch.paints, 0) << "the grid was not drawn during the wait";
    EXPECT_EQ(statusDuring, QStringLiteral("Writing the row to the server"));
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    EXPECT_FALSE(tab->mds->inEditMode());
    QCoreApplication::processEvents();
    EXPECT_EQ(window->StatusText(0), QStringLiteral("OK."));
    // serverClientRows reads through its own client, so "typed" shows that the write was
    // committed.
    EXPECT_EQ(lv::test::serverClientRows(
                  true, QStringLiteral("select name from %1 where id = 1").arg(table)),
              QStringList{QStringLiteral("typed")});
}

// A grid row posted while the user's own transaction is open goes into that
// transaction: the status line says it waits for the user's COMMIT, no other
// session sees it, and the user's ROLLBACK takes it back.
TEST_F(WorkspaceUse, APostInsideTheUsersTransactionWaitsForTheirCommit)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    const QString table = startOnNewPostgresTable(QStringLiteral("lv_usertx"));
    ASSERT_EQ(grid()->rowCount(), 2);
    clickEditor();
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral("begin; update %1 set name = 'x' where id = 2; "
                                             "select id, name from %1 order by id")
                                  .arg(table));
    // F4 runs the script: the begin leaves a transaction open in the program's session, and the
    // select fills the grid again.
    press(Qt::Key_F4);
    ASSERT_EQ(grid()->rowCount(), 2);

    editCell(0, 1, QStringLiteral("typed"));
    // The post goes into the user's open transaction rather than committing on its own.
    QTest::mouseClick(tab->GridToolBar->widgetForAction(tab->tbPost), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    EXPECT_TRUE(window->StatusText(0).contains(QStringLiteral("waits for your COMMIT")))
        << window->StatusText(0).toStdString();
    const QString read = QStringLiteral("select id, name from %1 order by id").arg(table);
    // Another session still sees the original rows while the transaction is open.
    EXPECT_EQ(lv::test::serverClientRows(true, read),
              (QStringList{QStringLiteral("1\ta"), QStringLiteral("2\tb")}));

    clickEditor();
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral("rollback"));
    // The user's rollback takes back both the script's update and the posted row, so the other
    // session still reads a and b.
    press(Qt::Key_F4);
    EXPECT_EQ(lv::test::serverClientRows(true, read),
              (QStringList{QStringLiteral("1\ta"), QStringLiteral("2\tb")}));
    // The table is dropped through the separate client.
    lv::test::serverClientRows(true, QStringLiteral("drop table ") + table);
}

TEST_F(WorkspaceUse, ServerErrorsReadFirstAndWhole)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    const QString table = startOnNewPostgresTable(QStringLiteral("lv_errors"));
    ASSERT_EQ(grid()->rowCount(), 2);

    // A key that is taken: the server's words come first, whole, with no
    // names of the driver's statements.
    editCell(1, 0, QStringLiteral("1"));
    ASSERT_TRUE(tab->mds->inEditMode());
    QTest::mouseClick(tab->GridToolBar->widgetForAction(tab->tbPost), Qt::LeftButton);
    // The failure is shown in exactly one prompt, which is taken from the list.
    ASSERT_EQ(requests.size(), 1);
    const QString shown = requests.takeFirst().text;
    EXPECT_TRUE(shown.startsWith(QStringLiteral("duplicate key value violates unique constraint")))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("Key (id)=(1) already exists")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("qpsqlpstmt"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("QPSQL"))) << shown.toStdString();
    // Escape drops the failed edit, so the next run is not asked about it.
    press(Qt::Key_Escape);
    ASSERT_FALSE(tab->mds->inEditMode());

    // A failed statement: the log and the status line start with the server.
    clickEditor();
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral("select * from %1_missing").arg(table));
    press(Qt::Key_F3);
    QCoreApplication::processEvents();
    const lv::SqlLogModel *log = tab->LogPanel->md;
    const lv::SqlLogRow &last = log->row(log->rowCount() - 1);
    // The failed statement is logged with status 2.
    EXPECT_EQ(last.Status, 2);
    EXPECT_TRUE(last.Message.startsWith(
        QStringLiteral("relation \"%1_missing\" does not exist").arg(table)))
        << last.Message.toStdString();
    EXPECT_FALSE(last.Message.contains(QStringLiteral("QPSQL")));

    // The log's Message cell shows a one-line server message whole, a short
    // one and one longer than the column's room alike; a message of several
    // lines shows its first.
    QTableView *logGrid = tab->LogPanel->gLog;
    ASSERT_TRUE(logGrid->isVisible());
    // Checks the last log row's Message cell: its text must be the message and its width must
    // cover the text's advance plus 4 pixels, so nothing is elided.
    const auto shownWhole = [&](const QString &expected) {
        const int r = logGrid->model()->rowCount() - 1;
        const QModelIndex cell = logGrid->model()->index(r, lv::SqlLogModel::ColMessage);
        const QString cellText = cell.data().toString();
        EXPECT_EQ(cellText, expected);
        EXPECT_GE(logGrid->visualRect(cell).width(),
                  logGrid->fontMetrics().horizontalAdvance(cellText) + 4)
            << cellText.toStdString();
    };
    shownWhole(QStringLiteral("relation \"%1_missing\" does not exist").arg(table));
    // A message of 5 + 260 + 4 = 269 characters, longer than the column's initial room.
    const QString longMessage =
        QStringLiteral("long ") + QString(260, u'w') + QStringLiteral(" end");
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se,
                     QStringLiteral("do $$ begin raise exception '%1'; end $$").arg(longMessage));
    press(Qt::Key_F3);
    QCoreApplication::processEvents();
    ASSERT_EQ(log->row(log->rowCount() - 1).Status, 2);
    shownWhole(longMessage);

    // Prompts from the failed runs are cleared before the drop, which must ask nothing.
    requests.clear();
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral("drop table %1").arg(table));
    press(Qt::Key_F3);
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
}

TEST_F(WorkspaceUse, DeletingTheTabsConnectionAsksAboutItsUnpostedRowFirst)
{
    addConnection(QStringLiteral("lite"), sqliteKeyed(QStringLiteral("gone.sqlite")));
    start();
    clickConnection(QStringLiteral("lite"));
    clickEditor();
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral("select id, name, note from items order by id"));
    press(Qt::Key_F3);
    ASSERT_EQ(grid()->rowCount(), 2);
    editCell(0, 1, QStringLiteral("kept"));
    ASSERT_TRUE(tab->mds->inEditMode());
    requests.clear();

    // Yes answers every question of the delete, the save question included, so the edited row is
    // written before the connection goes.
    answer = QMessageBox::Yes;
    clickConnection(QStringLiteral("lite"));
    press(Qt::Key_Delete, Qt::ControlModifier);
    QCoreApplication::processEvents();
    // contains rather than equality, since the delete may ask its own question as well.
    EXPECT_TRUE(questions().contains(SaveLiteRow));
    EXPECT_EQ(names(QStringLiteral("gone.sqlite")), QStringList({"kept", "two"}));
    EXPECT_FALSE(tab->mds->active());
    // The caption falls back to "Sql Editor" once the tab's connection is gone.
    EXPECT_EQ(window->PC->tabText(0), QStringLiteral("Sql Editor"));
}

namespace {

// Runs `sql` with Firebird's own command-line client and returns what it
// printed (SET LIST ON: "NAME value" lines).
QString firebirdClient(const QString &sql)
{
    // Runs isql-fb quietly with UTF8 as the client character set, the service's user and password,
    // and its DSN as the database.
    QProcess p;
    p.start(QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
             QStringLiteral("-user"), *lv::test::serviceValue("FIREBIRD_USER"),
             QStringLiteral("-password"), *lv::test::serviceValue("FIREBIRD_PASSWORD"),
             *lv::test::serviceValue("FIREBIRD_DSN")});
    p.waitForStarted();
    // SET LIST ON prints each column as a "NAME value" line.
    p.write(QStringLiteral("SET LIST ON;\n%1\n").arg(sql).toUtf8());
    // Closing standard input ends the client's session once the statements are read.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(30000));
    // Standard error is appended so the caller can look for "Statement failed".
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

} // namespace

// Firebird tables named by key words of its third version and by letters
// beyond ASCII are listed so that they open, and an edit in the grid goes
// back to the table that was read, with the connection in UTF-8 or in the
// server's plain character set alike.
TEST_F(WorkspaceUse, FirebirdTablesNamedByKeyWordsAndNonAsciiLettersAreWrittenBack)
{
    LV_REQUIRE_SERVICE("FIREBIRD_DSN");
    // The process id tags the two non-ASCII table names; the two key-word names carry no tag and
    // are shared between runs.
    const QString tag = QString::number(QCoreApplication::applicationPid());
    const QStringList tables = {QStringLiteral("LOCALTIME"), QStringLiteral("LOCALTIMESTAMP"),
                                QStringLiteral("Größe_") + tag, QStringLiteral("日本語_") + tag};
    QString setup;
    for (const QString &t : tables)
        setup += QStringLiteral("CREATE TABLE \"%1\" (ID INTEGER PRIMARY KEY, V VARCHAR(20));\n"
                                "INSERT INTO \"%1\" VALUES (1, 'first');\n")
                     .arg(t);
    // Left over from a run that was cut short.
    QString drop;
    for (const QString &t : tables)
        drop += QStringLiteral("DROP TABLE \"%1\";\n").arg(t);
    // Drops tables a cut-short run may have left; errors for tables that do not exist are ignored.
    firebirdClient(drop + QStringLiteral("COMMIT;"));
    const QString created = firebirdClient(setup + QStringLiteral("COMMIT;"));
    ASSERT_FALSE(created.contains(QStringLiteral("Statement failed"))) << created.toStdString();
    const auto dropped = qScopeGuard([&] { firebirdClient(drop + QStringLiteral("COMMIT;")); });

    // Two connections to the same server, one with UseUnicode and one without.
    for (const bool unicode : {true, false}) {
        TReaderConnection c = lv::test::firebirdRecord();
        c.UseUnicode = unicode;
        addConnection(unicode ? QStringLiteral("fb utf8") : QStringLiteral("fb plain"), c);
    }
    start();
    for (const bool unicode : {true, false}) {
        SCOPED_TRACE(unicode ? "UTF-8" : "plain");
        clickConnection(unicode ? QStringLiteral("fb utf8") : QStringLiteral("fb plain"));
        for (const QString &t : tables) {
            SCOPED_TRACE(t.toStdString());
            // clickTable asserts internally, so its fatal failure is turned into one here.
            ASSERT_NO_FATAL_FAILURE(clickTable(t));
            ASSERT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
            ASSERT_EQ(grid()->rowCount(), 1);
            // The table must open editable for the edit to be tried.
            ASSERT_FALSE(tab->mds->readOnly());
            const QString value = unicode ? QStringLiteral("utf8") : QStringLiteral("plain");
            editCell(0, 1, value);
            QTest::mouseClick(tab->GridToolBar->widgetForAction(tab->tbPost), Qt::LeftButton);
            EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
            requests.clear();
            EXPECT_FALSE(tab->mds->inEditMode());
            const QString read =
                firebirdClient(QStringLiteral("SELECT V FROM \"%1\" WHERE ID = 1;").arg(t));
            // simplified collapses the list output's spaces and line ends, so the check reads "V
            // utf8" or "V plain".
            EXPECT_EQ(read.simplified(), QStringLiteral("V ") + value) << read.toStdString();
        }
    }
}

// Clicks and keys given while a script waits for the server act on nothing:
// not on the result shown when they were given, not on the one shown by the
// time the wait ends, and not on the editor whose text Run selected. The
// pointer says the program is busy meanwhile.
TEST_F(WorkspaceUse, InputGivenDuringAWaitLandsNowhere)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString lockme = QStringLiteral("lockme_") + pid;
    const QString staff = QStringLiteral("staff_") + pid;
    lv::UniConnection setup;
    lv::test::configurePostgres(setup);
    setup.setLoginPrompt(false);
    setup.execSQL(QStringLiteral("drop table if exists %1, %2").arg(lockme, staff));
    setup.execSQL(QStringLiteral("create table %1 (id int primary key, v text)").arg(lockme));
    setup.execSQL(QStringLiteral("create table %1 (id int primary key, name text)").arg(staff));
    setup.execSQL(
        QStringLiteral("insert into %1 values (1, 'l1'), (2, 'l2'), (3, 'l3')").arg(lockme));
    setup.execSQL(
        QStringLiteral("insert into %1 values (1, 's1'), (2, 's2'), (3, 's3')").arg(staff));
    const auto dropped = qScopeGuard(
        [&] { setup.execSQL(QStringLiteral("drop table if exists %1, %2").arg(lockme, staff)); });

    addConnection(QStringLiteral("pg"), lv::test::postgresRecord());
    start();
    clickConnection(QStringLiteral("pg"));
    // With GO as the separator, each GO line below ends a statement, giving three: the lockme
    // select, a three-second sleep, and the staff select.
    tab->peSeparator->setCurrentText(QStringLiteral("GO"));
    clickEditor();
    press(Qt::Key_A, Qt::ControlModifier);
    for (const QString &line :
         {QStringLiteral("select * from %1 order by id").arg(lockme), QStringLiteral("GO"),
          QStringLiteral("do $$ begin perform pg_sleep(3); end $$"), QStringLiteral("GO"),
          QStringLiteral("select * from %1 order by id").arg(staff), QStringLiteral("GO")}) {
        QTest::keyClicks(tab->se, line);
        press(Qt::Key_Return);
    }
    const QString typed = tab->se->text();
    ASSERT_TRUE(typed.contains(QLatin1String("pg_sleep(3)"))) << typed.toStdString();

    // What the user does while the grid shows lockme and the status line
    // says "Executing": row 2's v double-clicked, its text replaced, Down.
    auto aimAtRowTwo = [&] {
        const QModelIndex cell = grid()->index(1, 1);
        QTest::mouseDClick(tab->DBGridEh1->viewport(), Qt::LeftButton, {},
                           tab->DBGridEh1->visualRect(cell).center());
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("AIMED_AT_LOCKME"));
        press(Qt::Key_Down);
    };
    int ticks = 0;
    bool aimed = false, busyPointer = false;
    QString shownDuring;
    QTimer timer;
    timer.setInterval(20);
    // Acts only during a wait while the status reads "Executing" and the grid shows lockme's
    // columns, that is during the sleep after the first result.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!lv::os::waitInProgress() || window->StatusText(0) != QLatin1String("Executing") ||
            gridTitles() != QStringList{QStringLiteral("id"), QStringLiteral("v")})
            return;
        // On the 15th such tick, about 300 ms in, it records the pointer shape and row 2's shown
        // value, then gives the input.
        if (++ticks == 15) {
            const QCursor *pointer = QGuiApplication::overrideCursor();
            busyPointer = pointer && pointer->shape() == Qt::BusyCursor;
            shownDuring = grid()->index(1, 1).data().toString();
            aimAtRowTwo();
            aimed = true;
        }
    });
    timer.start();
    press(Qt::Key_F4);
    timer.stop();
    // aimed stays false if the timer never saw the wait with lockme shown.
    ASSERT_TRUE(aimed) << "the script never waited with lockme shown";
    EXPECT_EQ(shownDuring, QStringLiteral("l2"));
    EXPECT_TRUE(busyPointer) << "the pointer did not show the wait";
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy pointer stayed";
    // By the end the grid shows staff, the script's last result, with no edit pending.
    EXPECT_EQ(gridTitles(), (QStringList{QStringLiteral("id"), QStringLiteral("name")}));
    EXPECT_FALSE(tab->mds->inEditMode());
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
    EXPECT_EQ(tab->se->text(), typed);
    // Neither table changed: the input reached neither the result shown when it was given nor the
    // one shown later.
    EXPECT_EQ(lv::test::serverClientRows(
                  true, QStringLiteral("select id, v from %1 order by id").arg(lockme)),
              (QStringList{"1\tl1", "2\tl2", "3\tl3"}));
    EXPECT_EQ(lv::test::serverClientRows(
                  true, QStringLiteral("select id, name from %1 order by id").arg(staff)),
              (QStringList{"1\ts1", "2\ts2", "3\ts3"}));

    // Run SQL selects the whole text when nothing is selected; keys typed
    // during its wait never replace it.
    clickEditor();
    press(Qt::Key_A, Qt::ControlModifier);
    // select 7 from pg_sleep(2) keeps the run waiting for about two seconds.
    QTest::keyClicks(tab->se, QStringLiteral("select 7 from pg_sleep(2)"));
    // A second click leaves the caret in the text with nothing selected, so the run selects the
    // whole text itself.
    clickEditor();
    const QString statement = tab->se->text();
    bool typedDuring = false;
    // The first timer handler is removed before the second one is connected.
    QObject::disconnect(&timer, nullptr, nullptr, nullptr);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Types once, during the wait, as soon as the run has selected the editor text.
        if (!typedDuring && lv::os::waitInProgress() && tab->se->hasSelectedText()) {
            typedDuring = true;
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("oops"));
            press(Qt::Key_Return);
        }
    });
    timer.start();
    press(Qt::Key_F3);
    timer.stop();
    ASSERT_TRUE(typedDuring);
    // The typed keys did not replace the selected statement, and the run still produced 7.
    EXPECT_EQ(tab->se->text(), statement);
    EXPECT_EQ(grid()->index(0, 0).data().toInt(), 7);
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();

    // Once the wait is over the grid takes input again: the edit reaches
    // the row it was aimed at.
    press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(tab->se, QStringLiteral("select id, name from %1 order by id").arg(staff));
    press(Qt::Key_F3);
    // After the wait the grid takes an edit again, and Down writes it to staff's row 2.
    editCell(1, 1, QStringLiteral("AIMED_AT_STAFF"));
    press(Qt::Key_Down);
    EXPECT_EQ(lv::test::serverClientRows(
                  true, QStringLiteral("select name from %1 where id = 2").arg(staff)),
              QStringList{QStringLiteral("AIMED_AT_STAFF")});
}

// A Load All that fails half-way keeps the rows it read, and the status line
// says how many they are and that the rest could not be read.
TEST_F(WorkspaceUse, ALoadAllFailingHalfWaySaysWhatWasRead)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    addConnection(QStringLiteral("pg"), lv::test::postgresRecord());
    start();
    clickConnection(QStringLiteral("pg"));
    // Load All is switched on only if it is off, so the run reads every row.
    if (!tab->tbLoadAll->isChecked())
        QTest::mouseClick(tab->tbLoadAll, Qt::LeftButton);
    ASSERT_TRUE(tab->tbLoadAll->isChecked());
    clickEditor();
    press(Qt::Key_A, Qt::ControlModifier);
    // q divides by zero at n = 20000, so the server can deliver at most the rows before that one.
    QTest::keyClicks(tab->se, QStringLiteral("select n, 1 / (20000 - n) as q from "
                                             "generate_series(1, 30000) n"));
    press(Qt::Key_F3);
    QCoreApplication::processEvents();
    // The error may be shown in a prompt or in the log, so both are searched.
    QStringList told;
    for (const lv::PromptRequest &r : requests)
        told << r.text;
    for (int i = 0; i < tab->LogPanel->md->rowCount(); ++i)
        told << tab->LogPanel->md->row(i).Message;
    EXPECT_TRUE(told.join(u'\n').contains(QLatin1String("division by zero")))
        << told.join(u'\n').toStdString();
    const QString status = window->StatusText(0);
    // The status must read "<n> rows read; the rest of the rows could not be read", with n
    // captured.
    static const QRegularExpression said(
        QStringLiteral("^(\\d+) rows read; the rest of the rows could not be read$"));
    const QRegularExpressionMatch m = said.match(status);
    ASSERT_TRUE(m.hasMatch()) << status.toStdString();
    const int rows = m.captured(1).toInt();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 20000);
    EXPECT_EQ(grid()->rowCount(), rows);
    // n counts up from 1, so the last kept row holds n equal to the row count.
    EXPECT_EQ(grid()->index(rows - 1, 0).data().toInt(), rows);
}
