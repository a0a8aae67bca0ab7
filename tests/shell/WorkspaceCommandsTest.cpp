// The workspace's connection and table lists and its commands, over the
// repository and demo database that the build delivers.
#include <gtest/gtest.h>

#include "DBConnectionDialogUn.h"
#include "MUn.h"
#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "SqlUn.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"
#include "impDMun.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <memory>

namespace {

// The name of the single connection in the delivered repository. Tests locate it in the grid and
// expect it in prompts, editor fields and tab captions.
const QString DemoName = QStringLiteral("Demo database (SQLite)");

// A connection editor that answers as a user would.
struct ScriptedEditor : lv::ConnectionEditor {
    // Shared between a test and every editor the factory makes, so it records what the program
    // passed in across several showings. Tests reset it with `script = {}` between phases so the
    // counters and received values start fresh.
    struct Script {
        QList<bool> answers; // one per showing
        QString name;
        QString comments;
        // Handed back by GetConnection when the program reads the editor's result after OK.
        TReaderConnection record;
        // Counts calls to execute and is also the index into answers for the next showing.
        int shown = 0;
        // Filled by SetConnection, so a test can check that the editor was loaded from the current
        // row.
        TReaderConnection received;
        QString receivedName;
        // Set only when the program calls setRepositoryMode on the editor.
        bool repositoryMode = false;
    };
    // Holds a reference, so the Script must outlive the editor. Tests keep it on their stack, and
    // the factory lambda captures it by reference.
    explicit ScriptedEditor(Script &s) : script(s) {}
    void setStamps(const QString &, const QString &, const QString &, const QString &) override {}
    void setConnectionName(const QString &n) override { script.receivedName = n; }
    // Returns the scripted name rather than what setConnectionName received, so the test decides
    // which name is stored on OK.
    QString connectionName() const override { return script.name; }
    void setComments(const QString &) override {}
    QString comments() const override { return script.comments; }
    void setRepositoryMode() override { script.repositoryMode = true; }
    void SetConnection(const TReaderConnection &c) override { script.received = c; }
    TReaderConnection GetConnection() const override { return script.record; }
    // Each showing takes the next answer. When the list runs out, value() gives false, so any
    // extra showing acts as Cancel and a loop that shows the editor again ends. Example: answers
    // {true, false} give OK, then Cancel, and shown ends at 2.
    bool execute() override { return script.answers.value(script.shown++, false); }
    Script &script;
};

// Each test gets its own temporary workspace folder. start() builds the data module and main
// window over that folder, and TearDown takes them apart before the folder goes.
class WorkspaceCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Fills the folder before any test body runs. The tests then read db.sqlite and
        // demo.sqlite from it.
        lv::test::prepareWorkspaceFolder(folder());
        // Points the global import module at the fixture's own instance. TearDown nulls it again
        // so it never refers to a destroyed member.
        impDM = &m_import;
    }
    void TearDown() override
    {
        // Drops the editor factory, because its lambda captures a test's local Script by reference
        // and must not outlive that test.
        lv::setConnectionEditorFactory({});
        // The window goes before the data module whose datasets its grids show. Both are reset
        // here because m_dir is declared after them and would otherwise be destroyed, removing the
        // folder, while they still exist.
        window.reset();
        mdm.reset();
        impDM = nullptr;
        // Clears the config-folder variable so a later test does not inherit it.
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    QString folder() const { return m_dir.path(); }
    QString repository() const { return QDir(folder()).filePath(QStringLiteral("db.sqlite")); }
    QString demo() const { return QDir(folder()).filePath(QStringLiteral("demo.sqlite")); }

    // The command-line argument names the temporary folder as the repository. The window's ini
    // file also sits in that folder, so each test starts from its own settings.
    void start()
    {
        const QString argument = QStringLiteral("REPOSITORY,") + folder();
        mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), argument},
                                     QStringLiteral("/nonexistent"));
        window = std::make_unique<TMFrm>(argument, m_dir.filePath(QStringLiteral("Lumivane.ini")));
        window->FormShow();
        // Checked only after FormShow has run, so errors raised while the window opens are caught
        // as well.
        ASSERT_TRUE(mdm->LastError().isEmpty()) << mdm->LastError().toStdString();
        // The first tab's SQL frame. AddPage changes window->SqlFrm1 to the newest tab's frame, so
        // this pointer keeps naming the first tab.
        frame = window->SqlFrm1;
    }

    // Stores a connection the way the program does; returns its id.
    int addConnection(const QString &name, const TReaderConnection &c)
    {
        // The type code comes from the same function the program uses, so rows added here match
        // rows the program writes.
        return lv::test::storeConnection(repository(), name, c,
                                         TSqlFrm::ConnectionTypeCode(c.ConnectionType));
    }

    // Clicks the named connection in the tab's grid.
    void click(const QString &name)
    {
        // locate moves the dataset cursor to the named row. recNo is 1-based, so subtracting 1
        // gives the grid's row. The grid's clicked signal is emitted directly instead of
        // simulating a mouse click.
        ASSERT_TRUE(mdm->adsConnections->locate({QStringLiteral("CONNECTION_NAME")}, {name}));
        const QModelIndex cell = frame->ConnectionsGrid->model()->index(
            mdm->adsConnections->recNo() - 1,
            mdm->adsConnections->fieldIndex(QStringLiteral("CONNECTION_NAME")));
        emit frame->ConnectionsGrid->clicked(cell);
        QCoreApplication::processEvents(); // the status text is posted
    }

    // Counts only text prompts, such as a password ask, among the message boxes and choosers
    // recorded in the same list.
    int textRequests() const
    {
        int n = 0;
        for (const auto &r : requests)
            n += r.kind == lv::PromptRequest::Kind::Text;
        return n;
    }

    // Answers every box with `answer` and remembers what was asked.
    QList<lv::PromptRequest> requests;
    // Message boxes get `answer`; every other prompt kind gets chooserAnswer. A default-built
    // chooserAnswer is what the tests use for a cancelled chooser.
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    lv::PromptAnswer chooserAnswer;
    // Routes every prompt raised during a test here instead of showing a dialog. It is declared
    // after requests, answer and chooserAnswer, so those members are already built when the
    // handler is, since members are initialised in declaration order.
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        requests.append(r);
        if (r.kind == lv::PromptRequest::Kind::Message)
            return lv::PromptAnswer{answer, {}, false};
        return chooserAnswer;
    }};

    std::unique_ptr<TMdm> mdm;
    std::unique_ptr<TMFrm> window;
    TSqlFrm *frame = nullptr;

private:
    QTemporaryDir m_dir;
    TimpDM m_import;
};

// The filter hides items rather than removing them, so count() stays the same. Only the items that
// are not hidden are the filter's result.
QStringList visibleTables(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        if (!list->item(i)->isHidden())
            names.append(list->item(i)->text());
    return names;
}

} // namespace

// Checks the code stored for each connection kind. JDBC, Access and None have no code of their own
// and share ODBC's 341.
TEST(WorkspaceConnectionTypes, CodesStoredForEachKind)
{
    const std::pair<TDataSourceType, int> cases[] = {
        {dsODBC, 341},        {dsOracle, 331},    {dsSqlServer, 321}, {dsMySql, 343},
        {dsPostgreSQL, 345},  {dsInterbase, 347}, {dsOleDb, 339},     {dsSqLite, 349},
        {dsSqlServerCE, 323}, {dsBDE, 335},       {dsMongoDB, 904},   {dsJDBC, 341},
        {dsAccess, 341},      {dsNone, 341},
    };
    // On a failure, the kind's display name is printed so the failing case can be told apart.
    for (const auto &[type, code] : cases)
        EXPECT_EQ(TSqlFrm::ConnectionTypeCode(type), code)
            << DataSourceTypeName(type).toStdString();
}

// Reads the delivered files straight from disk, without starting the program.
TEST_F(WorkspaceCommands, DeliveredRepositoryHoldsTheDemoConnection)
{
    const auto rows = lv::test::sqliteRows(
        repository(), QStringLiteral("select CONNECTION_ID, CONNECTION_NAME, "
                                     "CONNECTION_TYPE, CONNECTION_PARAMETERS, CREATED_BY "
                                     "from CONNECTIONS"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toInt(), 1);
    EXPECT_EQ(rows[0][1].toString(), DemoName);
    EXPECT_EQ(rows[0][2].toInt(), 349);
    // The creator must be filled in; its value is not checked.
    EXPECT_FALSE(rows[0][4].toString().isEmpty());
    // The stored text is the program's own and reads back into the record.
    TReaderConnection c;
    // The parameters column holds a blob. It is decoded to text, then parsed back into a
    // connection record.
    OptionStringToConnection(lv::decodeBlobText(rows[0][3].toByteArray()), c);
    EXPECT_EQ(c.ConnectionType, dsSqLite);
    EXPECT_EQ(c.Description, DemoName);
    // The delivered connection points at demo.sqlite inside this workspace, by its absolute path.
    EXPECT_EQ(c.DataBase, QFileInfo(demo()).absoluteFilePath());
    // The generator moved past the row's id.
    EXPECT_EQ(lv::test::sqliteRows(repository(),
                                   QStringLiteral("select ID from ID_GENERATOR where ID_TYPE = 1"))
                  .value(0)
                  .value(0)
                  .toInt(),
              1);
    // The demo database has an order_totals table with five rows. A later test also expects it in
    // the listing.
    EXPECT_EQ(lv::test::sqliteRows(demo(), QStringLiteral("select count(*) from order_totals"))
                  .value(0)
                  .value(0),
              5);

    // A repository that is already there is never touched again.
    const QByteArray before = [&] {
        // Takes a snapshot of the repository bytes before delivering into the same folder again.
        QFile f(repository());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // Runs delivery a second time over a folder that already has a repository. The byte-for-byte
    // comparison below shows the file was left alone.
    lv::test::deliverRepository(folder());
    QFile f(repository());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(WorkspaceCommands, CloneStoresACopyOnlyOnOk)
{
    start();
    ScriptedEditor::Script script;
    lv::setConnectionEditorFactory([&script](QWidget *) -> std::unique_ptr<lv::ConnectionEditor> {
        return std::make_unique<ScriptedEditor>(script);
    });
    lv::DataSet *connections = mdm->adsConnections;
    // Baseline: only the demo connection exists.
    ASSERT_EQ(connections->recordCount(), 1);

    // First phase: the editor is cancelled.
    script.answers = {false};
    frame->CloneConnectionItemClick();
    EXPECT_EQ(script.shown, 1);
    EXPECT_EQ(script.received.Description, DemoName) << "the editor shows the copied record";
    EXPECT_EQ(connections->recordCount(), 1);
    // Browse state means the appended copy was cancelled, not left pending as an insert.
    EXPECT_EQ(connections->state(), lv::DataSet::State::Browse);
    EXPECT_EQ(lv::test::sqliteRows(repository(),
                                   QStringLiteral("select count(*) from CONNECTIONS"))[0][0],
              1);

    script = {};
    script.answers = {true};
    QTest::qWait(1100); // so the copy's stamp differs from the original's
    frame->CloneConnectionItemClick();
    script.name = script.receivedName;
    const auto rows = lv::test::sqliteRows(
        repository(), QStringLiteral("select CONNECTION_ID, CONNECTION_NAME, "
                                     "CONNECTION_PARAMETERS, CREATED, CONNECTION_TYPE from "
                                     "CONNECTIONS order by CONNECTION_ID"));
    ASSERT_EQ(rows.size(), 2);
    // The generator stood at 1 after delivery, so the clone takes 2.
    EXPECT_EQ(rows[1][0].toInt(), 2) << "a new id from the generator";
    EXPECT_NE(rows[1][3], rows[0][3]) << "new stamps";
    TReaderConnection copy;
    OptionStringToConnection(lv::decodeBlobText(rows[1][2].toByteArray()), copy);
    EXPECT_EQ(copy.ConnectionType, script.record.ConnectionType);
    EXPECT_EQ(lv::test::sqliteRows(repository(),
                                   QStringLiteral("select ID from ID_GENERATOR where ID_TYPE = 1"))
                  .value(0)
                  .value(0)
                  .toInt(),
              2);
    // Cloning with OK raises no message box or chooser.
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(WorkspaceCommands, DeleteAsksFirstAndEveryTabFollows)
{
    start();
    // Opens a second tab, so the test can check that both tabs' grids show the same connection
    // list.
    window->AddPage();
    TSqlFrm *second = window->SqlFrm1;
    ASSERT_NE(second, frame);
    ASSERT_EQ(mdm->adsConnections->recordCount(), 1);

    answer = QMessageBox::No;
    // Deletes through the window-level action while the answer is No.
    window->DeleteConnectionActExecute();
    ASSERT_FALSE(requests.isEmpty());
    // No is the preselected button, so a stray Enter keeps the connection.
    EXPECT_EQ(requests.last().defaultButton, QMessageBox::No);
    EXPECT_TRUE(requests.last().text.contains(DemoName));
    EXPECT_EQ(mdm->adsConnections->recordCount(), 1);
    EXPECT_EQ(lv::test::sqliteRows(repository(),
                                   QStringLiteral("select count(*) from CONNECTIONS"))[0][0],
              1);

    answer = QMessageBox::Yes;
    // Deletes from the second tab with Yes. Both grids then read zero rows, so the first tab
    // follows the deletion too.
    second->DeleteConnectionClick();
    EXPECT_EQ(lv::test::sqliteRows(repository(),
                                   QStringLiteral("select count(*) from CONNECTIONS"))[0][0],
              0);
    EXPECT_EQ(frame->ConnectionsGrid->model()->rowCount(), 0);
    EXPECT_EQ(second->ConnectionsGrid->model()->rowCount(), 0);

    // Nothing left: deleting again asks nothing.
    const int asked = requests.size();
    // With no connection left, the delete returns without prompting, so no request is added.
    frame->DeleteConnectionClick();
    EXPECT_EQ(requests.size(), asked);
}

TEST_F(WorkspaceCommands, EditorStoresTheConnectionOnOkOnly)
{
    start();
    ScriptedEditor::Script script;
    lv::setConnectionEditorFactory([&script](QWidget *) -> std::unique_ptr<lv::ConnectionEditor> {
        return std::make_unique<ScriptedEditor>(script);
    });
    lv::DataSet *connections = mdm->adsConnections;

    // Cancel leaves everything as it was.
    script.answers = {false};
    window->AddConnectionActExecute();
    EXPECT_EQ(script.shown, 1);
    // Adding marks the editor as editing a repository connection.
    EXPECT_TRUE(script.repositoryMode);
    EXPECT_EQ(connections->recordCount(), 1);
    EXPECT_EQ(connections->state(), lv::DataSet::State::Browse);

    // OK stores name, comments, stored text and the kind's code.
    script = {};
    script.answers = {true};
    script.name = QStringLiteral("Mongo here");
    // The leading and trailing spaces are trimmed before storing; the row below reads "notes".
    script.comments = QStringLiteral("  notes  ");
    script.record.ConnectionType = dsMongoDB;
    script.record.Server = QStringLiteral("127.0.0.1");
    window->AddConnectionActExecute();
    auto rows = lv::test::sqliteRows(
        repository(), QStringLiteral("select CONNECTION_NAME, CONNECTION_COMMENTS, "
                                     "CONNECTION_TYPE, CONNECTION_PARAMETERS from CONNECTIONS "
                                     "where CONNECTION_ID = 2"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("Mongo here"));
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("notes"));
    // 904 is MongoDB's code from the table in CodesStoredForEachKind.
    EXPECT_EQ(rows[0][2].toInt(), 904);
    TReaderConnection stored;
    OptionStringToConnection(lv::decodeBlobText(rows[0][3].toByteArray()), stored);
    EXPECT_EQ(stored.ConnectionType, dsMongoDB);
    EXPECT_EQ(stored.Server, QStringLiteral("127.0.0.1"));
    // Refresh went back to the new row.
    EXPECT_EQ(connections->fieldByName(QStringLiteral("CONNECTION_ID")).asInteger(), 2);

    // Properties fill the editor from the row; a kind outside the code table
    // is stored as 341.
    script = {};
    script.answers = {true};
    script.name = QStringLiteral("Renamed");
    script.record.ConnectionType = dsJDBC;
    // Properties acts on the current row, which the refresh left on id 2. The editor therefore
    // receives "Mongo here" and its MongoDB record.
    window->PropertiesActExecute();
    EXPECT_EQ(script.receivedName, QStringLiteral("Mongo here"));
    EXPECT_EQ(script.received.ConnectionType, dsMongoDB);
    rows = lv::test::sqliteRows(repository(),
                                QStringLiteral("select CONNECTION_NAME, CONNECTION_TYPE from "
                                               "CONNECTIONS where CONNECTION_ID = 2"));
    EXPECT_EQ(rows.value(0).value(0).toString(), QStringLiteral("Renamed"));
    // JDBC has no code of its own, so the renamed row is stored as 341.
    EXPECT_EQ(rows.value(0).value(1).toInt(), 341);
}

TEST_F(WorkspaceCommands, RowThatCannotBeStoredGoesBackToTheEditor)
{
    start();
    // Without its id generator row the repository refuses new rows.
    lv::test::sqliteRows(repository(),
                         QStringLiteral("delete from ID_GENERATOR where ID_TYPE = 1"));
    ScriptedEditor::Script script;
    // The first OK leads to the failed post, and the program shows the editor again. The second
    // answer cancels, so the test ends instead of looping.
    script.answers = {true, false};
    script.name = QStringLiteral("new one");
    script.record.ConnectionType = dsPostgreSQL;
    lv::setConnectionEditorFactory([&script](QWidget *) -> std::unique_ptr<lv::ConnectionEditor> {
        return std::make_unique<ScriptedEditor>(script);
    });
    frame->AddConnectionItemClick();
    EXPECT_EQ(script.shown, 2) << "shown again after the failed post";
    ASSERT_FALSE(requests.isEmpty());
    // The failure is reported in a critical box whose text names the generator table.
    EXPECT_EQ(requests[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(requests[0].text.contains(QStringLiteral("ID_GENERATOR")))
        << requests[0].text.toStdString();
    // After the cancel, the pending insert is gone: the dataset is back in Browse and holds only
    // the demo row.
    EXPECT_EQ(mdm->adsConnections->state(), lv::DataSet::State::Browse);
    EXPECT_EQ(mdm->adsConnections->recordCount(), 1);
    EXPECT_EQ(lv::test::sqliteRows(repository(),
                                   QStringLiteral("select count(*) from CONNECTIONS"))[0][0],
              1);
}

TEST_F(WorkspaceCommands, PropertiesEditInTheConnectionDialog)
{
    start();
    bool checked = false;
    // The dialog is modal: answer it once it shows.
    QTimer answerer;
    // Polls every 20 ms for the modal dialog, because the call that shows it does not return until
    // the dialog closes.
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *dialog = frame->findChild<TDBConnectionDlgFrm *>();
        // Only once the dialog's own loop runs: showing it may process
        // events, and an answer given then would leave its loop waiting.
        if (!dialog || !dialog->isVisible() || QThread::currentThread()->loopLevel() < 1)
            return;
        // Stopped first, so the checks and the answer run only once.
        answerer.stop();
        EXPECT_EQ(dialog->NameEdt->text(), DemoName);
        // JDBC is not offered as a kind in this dialog.
        EXPECT_EQ(dialog->ConnectionTypeCombo->findText(QStringLiteral("JDBC")), -1);
        // The user-fields tab is hidden for this connection.
        EXPECT_FALSE(dialog->PC->isTabVisible(dialog->PC->indexOf(dialog->tsUserFields)));
        EXPECT_FALSE(dialog->CreatedBy->text().isEmpty());
        // The comments delivered with the demo connection.
        EXPECT_EQ(dialog->Comments(), QStringLiteral("A small database to try the program on."));
        dialog->NameEdt->setText(QStringLiteral("Renamed demo"));
        // The leading space and trailing newline are trimmed on store; the row later reads "new
        // notes".
        dialog->setComments(QStringLiteral(" new notes\n"));
        checked = true;
        dialog->OKBtnClick();
        if (dialog->isVisible()) // refused: leave the test instead of hanging
            dialog->reject();
    });
    answerer.start();
    // Runs the modal dialog and returns once the timer has accepted or rejected it.
    window->PropertiesActExecute();
    // If checked is still false, the dialog never showed. The message prints the first prompt, if
    // any, to explain why.
    ASSERT_TRUE(checked) << requests.value(0).text.toStdString();
    const auto rows = lv::test::sqliteRows(
        repository(), QStringLiteral("select CONNECTION_NAME, "
                                     "CONNECTION_COMMENTS, CONNECTION_TYPE, "
                                     "CONNECTION_PARAMETERS from CONNECTIONS"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("Renamed demo"));
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("new notes"));
    EXPECT_EQ(rows[0][2].toInt(), 349);
    TReaderConnection stored;
    OptionStringToConnection(lv::decodeBlobText(rows[0][3].toByteArray()), stored);
    EXPECT_EQ(stored.Description, QStringLiteral("Renamed demo"));
    EXPECT_EQ(stored.DataBase, QFileInfo(demo()).absoluteFilePath());
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
}

TEST_F(WorkspaceCommands, FilterAppliesOnceTypingPauses)
{
    start();
    // Fills the list directly, so the filter can be tested without a connection.
    FillTablesListBox({QStringLiteral("customers"), QStringLiteral("orders"),
                       QStringLiteral("order_items"), QStringLiteral("products")},
                      frame->lbTablesList);
    // Records each time the debounce timer fires.
    QSignalSpy fired(frame->SearchTimer, &QTimer::timeout);
    // Three edits 100 ms apart, each restarting the timer. Because nothing fired within these 300
    // ms, the timer's interval is longer than 100 ms.
    for (const char *typed : {"O", "OR", "ORD"}) {
        frame->JvIncSearch->setText(QLatin1String(typed));
        QTest::qWait(100);
    }
    EXPECT_EQ(fired.count(), 0);
    EXPECT_EQ(visibleTables(frame->lbTablesList).size(), 4) << "nothing filtered while typing";
    QTest::qWait(400);
    EXPECT_EQ(fired.count(), 1);
    // After firing once, the timer does not run again on its own.
    EXPECT_FALSE(frame->SearchTimer->isActive());
    // Upper-case "ORD" matches the lower-case names, so the match ignores case.
    EXPECT_EQ(visibleTables(frame->lbTablesList),
              QStringList({QStringLiteral("orders"), QStringLiteral("order_items")}));

    // Clearing the text and waiting shows all four tables again.
    frame->JvIncSearch->clear();
    QTest::qWait(400);
    EXPECT_EQ(visibleTables(frame->lbTablesList).size(), 4);

    // The filter used is offered again.
    QAbstractItemModel *offered = frame->JvIncSearch->completer()->model();
    // Only the text in place when the filter applied is offered. The intermediate "O" and "OR" and
    // the empty filter after clearing are not.
    ASSERT_EQ(offered->rowCount(), 1);
    EXPECT_EQ(offered->index(0, 0).data().toString(), QStringLiteral("ORD"));
}

TEST_F(WorkspaceCommands, TablePopupWritesStatementsWithoutRunningThem)
{
    start();
    FillTablesListBox({QStringLiteral("customers"), QStringLiteral("orders")}, frame->lbTablesList);
    // Baseline for the SQL history, to show later that writing statements adds nothing to it.
    const int historyRows = mdm->adsSqlBuffer->recordCount();

    // No table selected: an error, and the editor keeps its text.
    frame->se->setText(QStringLiteral("keep"));
    // With no table selected, the command reports an error and leaves the editor as it was.
    frame->Deletefromtable1->trigger();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].icon, QMessageBox::Critical);
    EXPECT_EQ(frame->se->text(), QStringLiteral("keep"));

    // Selects "orders", the second item.
    frame->lbTablesList->setCurrentRow(1);
    // Set directly, because no connection was chosen and the written statements depend on the
    // kind, such as the SQLite limit clause.
    frame->FConnection.ConnectionType = dsSqLite;
    const std::pair<QAction *, QString> cases[] = {
        {frame->Selectfromtable1, QStringLiteral("select * from orders limit 0,1000")},
        {frame->Selectfromtable2, QStringLiteral("select count(*) as rec_count from orders")},
        {frame->Deletefromtable1, QStringLiteral("delete from orders")},
        {frame->runcatetable1, QStringLiteral("truncate table orders")},
    };
    for (const auto &[item, text] : cases) {
        item->trigger();
        EXPECT_EQ(frame->se->text(), text);
    }
    // The demo's orders table still holds five rows, so the delete and truncate were only written,
    // not run.
    EXPECT_EQ(lv::test::sqliteRows(demo(), QStringLiteral("select count(*) from orders"))[0][0], 5);
    EXPECT_EQ(mdm->adsSqlBuffer->recordCount(), historyRows);

    // A MongoDB connection offers only the listing and the find.
    frame->FConnection.ConnectionType = dsMongoDB;
    // Showing the popup sets each item's visibility from the current connection kind.
    frame->pmTablesPopup();
    EXPECT_TRUE(frame->RefreshItm->isVisible());
    EXPECT_TRUE(frame->Selectfromtable1->isVisible());
    for (QAction *a : {frame->Selectfromtable2, frame->Deletefromtable1, frame->runcatetable1})
        EXPECT_FALSE(a->isVisible());
    frame->FConnection.ConnectionType = dsSqLite;
    frame->pmTablesPopup();
    for (QAction *a : {frame->Selectfromtable2, frame->Deletefromtable1, frame->runcatetable1})
        EXPECT_TRUE(a->isVisible());
}

TEST_F(WorkspaceCommands, PreviousAndNextWalkTheHistoryAndStopAtItsEnds)
{
    start();
    // Empty history: the editor keeps its text.
    frame->se->setText(QStringLiteral("mine"));
    // With an empty history, neither step changes the editor.
    window->PrevSqlActExecute();
    window->NextSqlActExecute();
    EXPECT_EQ(frame->se->text(), QStringLiteral("mine"));

    lv::DataSet *history = mdm->adsSqlBuffer;
    // Appends three statements. After the last post, the cursor rests on "select 3".
    for (const char *sql : {"select 1", "select 2", "select 3"}) {
        history->append();
        history->fieldByName(QStringLiteral("EXECUTED_SQL")).setValue(QLatin1String(sql));
        history->post();
    }
    QStringList seen;
    // Trace: Prev moves to 2, then 1, then stays on 1 at the start. Next then moves to 2, then 3,
    // then stays on 3 at the end.
    for (int i = 0; i < 3; ++i) {
        window->PrevSqlActExecute();
        seen.append(frame->se->text());
    }
    for (int i = 0; i < 3; ++i) {
        window->NextSqlActExecute();
        seen.append(frame->se->text());
    }
    EXPECT_EQ(seen, QStringList(
                        {"select 2", "select 1", "select 1", "select 2", "select 3", "select 3"}));
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(WorkspaceCommands, EditorFileCommands)
{
    start();
    const QString script = QDir(folder()).filePath(QStringLiteral("script.sql"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A UTF-8 byte-order mark, then two lines. The opened text excludes the mark.
        f.write("\xEF\xBB\xBFselect 'é'\nfrom t");
    }
    // A chooser answer carrying the script's path.
    chooserAnswer = {QMessageBox::NoButton, script, true};
    frame->tbOpenClick();
    EXPECT_EQ(frame->se->text(), QStringLiteral("select 'é'\nfrom t"));
    // The opened path is remembered and becomes Save's starting path.
    EXPECT_EQ(frame->SaveFileName, script);

    // Save offers the opened file and replaces it, in the encoding it was
    // read in (its byte-order mark kept).
    frame->se->setText(QStringLiteral("select 2"));
    frame->tbSaveClick();
    EXPECT_EQ(requests.last().kind, lv::PromptRequest::Kind::SaveFile);
    EXPECT_EQ(requests.last().initialPath, script);
    QFile saved(script);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The byte-order mark from the original file is written back before the new text.
    EXPECT_EQ(saved.readAll(), QByteArray("\xEF\xBB\xBFselect 2"));

    // Content and names go in at the caret, which moves past them.
    frame->se->setText(QStringLiteral("ab"));
    // Puts the caret between "a" and "b".
    frame->se->setCursorPosition(0, 1);
    frame->InsertFileContentClick();
    EXPECT_EQ(frame->se->text(), QStringLiteral("aselect 2b"));
    int line = 0, index = 0;
    frame->se->getCursorPosition(&line, &index);
    // 1 + 8 characters of "select 2" = 9, so the caret ends just after the inserted text.
    EXPECT_EQ(index, 9);
    frame->se->setText(QString());
    // The chooser still answers with the script's path, and that path is inserted as text.
    frame->InsertFileNameClick();
    EXPECT_EQ(frame->se->text(), script);
    chooserAnswer = {QMessageBox::NoButton, folder(), true};
    frame->se->setText(QString());
    frame->InsertFolderNameClick();
    EXPECT_EQ(requests.last().kind, lv::PromptRequest::Kind::Folder);
    EXPECT_EQ(frame->se->text(), folder());

    // A file that cannot be read is reported; the editor is unchanged.
    chooserAnswer = {QMessageBox::NoButton, QDir(folder()).filePath(QStringLiteral("missing")),
                     true};
    // Opening a missing file raises a critical box.
    frame->tbOpenClick();
    EXPECT_EQ(requests.last().icon, QMessageBox::Critical);
    EXPECT_EQ(frame->se->text(), folder());
    // A failed open keeps the previously remembered file name.
    EXPECT_EQ(frame->SaveFileName, script);

    // Cancelled choosers change nothing.
    chooserAnswer = {};
    frame->tbOpenClick();
    frame->tbSaveClick();
    EXPECT_EQ(frame->se->text(), folder());

    // Open then save keeps a zero byte and what follows it.
    const QString binary = QDir(folder()).filePath(QStringLiteral("nul.sql"));
    // The length is given explicitly (8 + 1 + 9 = 18 bytes), because a plain char-pointer
    // constructor would stop at the zero byte.
    const QByteArray bytes("select 1\0-- after", 18);
    {
        QFile f(binary);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    chooserAnswer = {QMessageBox::NoButton, binary, true};
    frame->tbOpenClick();
    frame->tbSaveClick();
    QFile back(binary);
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // Open followed by save round-trips all 18 bytes.
    EXPECT_EQ(back.readAll(), bytes);
}

TEST_F(WorkspaceCommands, ChoosingAConnectionListsItsTablesAndCaptionsTheTab)
{
    start();
    // A filter typed before the listing applies to the new list too.
    frame->JvIncSearch->setText(QStringLiteral("ORDER"));
    // Waits for the filter to apply to the still-empty list before the connection is chosen.
    QTest::qWait(400);
    click(DemoName);
    EXPECT_EQ(window->StatusText(0), QStringLiteral("OK."));
    // The first tab's caption names the chosen connection.
    EXPECT_EQ(window->PC->tabText(window->PC->indexOf(frame->parentWidget())),
              QStringLiteral("SQL Editor [") + DemoName + QStringLiteral("]"));
    QStringList all;
    for (int i = 0; i < frame->lbTablesList->count(); ++i)
        all.append(frame->lbTablesList->item(i)->text());
    // Sorted, because the test does not rely on the listing's order.
    all.sort();
    // Names come ready for SQL.
    EXPECT_EQ(all, QStringList({"\"customers\"", "\"order_items\"", "\"order_totals\"",
                                "\"orders\"", "\"products\""}));
    EXPECT_TRUE(frame->SearchTimer->isActive()) << "the filter restarts for the new list";
    QTest::qWait(400);
    QStringList shown = visibleTables(frame->lbTablesList);
    shown.sort();
    // The filter's result after the restart also includes order_totals, which was not in the
    // earlier fixed list.
    EXPECT_EQ(shown, QStringList({"\"order_items\"", "\"order_totals\"", "\"orders\""}));
    EXPECT_EQ(frame->FConnection.ConnectionType, dsSqLite);
    // The SQL builder is enabled once a connection is listed.
    EXPECT_TRUE(frame->tbSqlBuilder->isEnabled());
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
}

TEST_F(WorkspaceCommands, FailedListingShowsTheDriverMessageAndEmptiesTheList)
{
    TReaderConnection missing;
    missing.ConnectionType = dsSqLite;
    missing.Description = QStringLiteral("gone");
    missing.DataBase = QStringLiteral("/nonexistent/folder/x.sqlite");
    // Added before start, so the data module loads it with the demo row.
    addConnection(QStringLiteral("gone"), missing);
    start();
    // Lists the demo first, so the list is not empty and its emptying can be seen.
    click(DemoName);
    ASSERT_GT(frame->lbTablesList->count(), 0);
    click(QStringLiteral("gone"));
    // The driver's message goes to the status bar instead of a box, so it is neither "OK." nor
    // empty.
    EXPECT_NE(window->StatusText(0), QStringLiteral("OK."));
    EXPECT_FALSE(window->StatusText(0).isEmpty());
    EXPECT_EQ(frame->lbTablesList->count(), 0);
    EXPECT_TRUE(requests.isEmpty()) << "no message box";
}

TEST_F(WorkspaceCommands, FailedListingForgetsTheTypedPassword)
{
    // Needs a configured PG_PORT service value. The other values are read with serviceValue,
    // falling back to an empty string.
    LV_REQUIRE_SERVICE("PG_PORT");
    auto sv = [](const char *n) { return lv::test::serviceValue(n).value_or(QString()); };
    TReaderConnection pg;
    pg.ConnectionType = dsPostgreSQL;
    pg.Description = QStringLiteral("pg");
    pg.Server = sv("PG_HOST");
    pg.Port = sv("PG_PORT").toInt();
    pg.DataBase = sv("PG_DATABASE");
    pg.UserName = sv("PG_USER");
    pg.TLS = 1;
    pg.SSLCACert = sv("PG_CA");
    // Makes the program ask for the password with a text prompt when listing.
    pg.AskForPassword = true;
    addConnection(QStringLiteral("pg"), pg);
    start();
    click(DemoName);
    ASSERT_GT(frame->lbTablesList->count(), 0);

    chooserAnswer = {QMessageBox::NoButton, QStringLiteral("wrong password"), true};
    click(QStringLiteral("pg"));
    // One text prompt was raised for the password.
    EXPECT_EQ(textRequests(), 1);
    EXPECT_TRUE(window->StatusText(0).contains(QStringLiteral("password"), Qt::CaseInsensitive))
        << window->StatusText(0).toStdString();
    // The failed listing empties the table list.
    EXPECT_EQ(frame->lbTablesList->count(), 0);

    // The next click asks again; the right password lists, and is kept.
    chooserAnswer = {QMessageBox::NoButton, sv("PG_PASSWORD"), true};
    // A second prompt appears because the wrong password was not kept.
    click(QStringLiteral("pg"));
    EXPECT_EQ(textRequests(), 2);
    EXPECT_EQ(window->StatusText(0), QStringLiteral("OK."));
    EXPECT_EQ(window->PC->tabText(window->PC->indexOf(frame->parentWidget())),
              QStringLiteral("SQL Editor [pg]"));
    // The right password was kept, so a third click asks nothing.
    click(QStringLiteral("pg"));
    EXPECT_EQ(textRequests(), 2);
}

TEST_F(WorkspaceCommands, PropertiesOnAnEmptyListStartsANewConnection)
{
    // Empties the repository before start, so the connection dataset opens with no rows.
    lv::test::sqliteRows(repository(), QStringLiteral("delete from CONNECTIONS"));
    start();
    ASSERT_TRUE(mdm->adsConnections->isEmpty());
    ScriptedEditor::Script script;
    script.answers = {true};
    script.name = QStringLiteral("first");
    script.record.ConnectionType = dsSqLite;
    lv::setConnectionEditorFactory([&script](QWidget *) -> std::unique_ptr<lv::ConnectionEditor> {
        return std::make_unique<ScriptedEditor>(script);
    });
    // On an empty list, Properties adds a new connection instead of editing one.
    window->PropertiesActExecute();
    const auto rows =
        lv::test::sqliteRows(repository(), QStringLiteral("select CONNECTION_NAME, "
                                                          "CONNECTION_TYPE from CONNECTIONS"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), QStringLiteral("first"));
    // The scripted SQLite kind is stored as 349.
    EXPECT_EQ(rows[0][1].toInt(), 349);
}

TEST_F(WorkspaceCommands, RefreshReopensTheLastResultNotTheLastStatement)
{
    start();
    // With nothing opened yet, Refresh leaves the result dataset inactive.
    frame->Refresh1->trigger(); // nothing opened yet: nothing happens
    EXPECT_FALSE(frame->mds->active());
    click(DemoName);
    frame->se->setText(QStringLiteral("select * from customers"));
    frame->ToolButton7Click();
    ASSERT_TRUE(frame->mds->active());
    // The demo's customers table holds five rows.
    EXPECT_EQ(frame->mds->recordCount(), 5);

    frame->se->setText(QStringLiteral("update products set unit_price = unit_price + 1"));
    // The update runs once. The price read right after is the baseline that Refresh must not
    // change.
    frame->ToolButton7Click();
    const auto price = [&] {
        return lv::test::sqliteRows(
                   demo(), QStringLiteral("select unit_price from products where product_id = 1"))
            .value(0)
            .value(0)
            .toDouble();
    };
    EXPECT_DOUBLE_EQ(price(), 4.5);

    // Refresh reopens the last result set, the customers query, rather than running the editor's
    // update again.
    frame->Refresh1->trigger();
    EXPECT_DOUBLE_EQ(price(), 4.5) << "the update did not run again";
    ASSERT_TRUE(frame->mds->active());
    EXPECT_EQ(frame->mds->recordCount(), 5);
    // The result has a city column, so it is the customers query.
    EXPECT_GE(frame->mds->fieldIndex(QStringLiteral("city")), 0) << "the customers again";
    EXPECT_TRUE(requests.isEmpty()) << requests.value(0).text.toStdString();
}
