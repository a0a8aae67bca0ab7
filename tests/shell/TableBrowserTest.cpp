// The table browser over a real SQLite file: its table list, refreshing
// with the frame's toggles, running a statement, Enter in the editor, that
// the repository stays as it was, and that a row typed into the grid is
// asked about before the window drops it (also on PostgreSQL).
#include <gtest/gtest.h>

#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "ServiceRecords.h"
#include "SqlUn.h"
#include "TableBrowserUn.h"
#include "TestSupport.h"
#include "gui/Prompt.h"
#include "impDMun.h"
#include "settings/IniStorage.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <memory>

namespace {

// Fixture for every test here: each test gets its own temporary directory holding the config
// directory and a SQLite file with `items` (three rows, a, b and c) and a table whose name has a
// space in it. The record `c` points at that file.
class TableBrowser : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Points LUMIVANE_CONFIG_DIR into the temporary directory for the length of the test.
        // TearDown removes the variable again, so no test reads another's settings.
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(path("config")));
        // `Order Lines` needs quoting because of its space. The first test expects both names to
        // come back quoted from the listing, as "\"Order Lines\"" and "\"items\"".
        run(path("data.sqlite"),
            {"create table items (id integer primary key autoincrement, name text)",
             "insert into items (name) values ('a'), ('b'), ('c')",
             "create table \"Order Lines\" (id integer)"});
        c.ConnectionType = dsSqLite;
        c.DataBase = path("data.sqlite");
        // The first test checks that setConnection stores ttTable in place of this value.
        c.TableType = ttStoredProcedure; // the browser always lists tables
    }
    void TearDown() override { qunsetenv("LUMIVANE_CONFIG_DIR"); }

    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    static void run(const QString &file, const QStringList &statements)
    {
        lv::test::runSqlite(file, statements);
    }

    static QStringList items(const QListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }

    // What the import module itself answers for the record.
    QStringList expected(bool system, bool hideSchema) const
    {
        TimpDM dm;
        QStringList out;
        // A copy with ttTable, the same table type the browser keeps, so the browser's list and
        // this answer come from equal records.
        TReaderConnection r = c;
        r.TableType = ttTable;
        dm.GetTablesListR(r, out, system, false, hideSchema);
        return out;
    }

    // Used to show the repository file is byte for byte the same after the browser ran. It uses
    // EXPECT_TRUE because gtest's ASSERT macros only work in functions returning void.
    static QByteArray digest(const QString &file)
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

    // Every prompt's text, in the order shown; said() reads and clears it.
    QStringList messages;
    // What the user answers a Yes/No/Cancel question with.
    QMessageBox::StandardButton answer = QMessageBox::Cancel;
    // Takes every prompt for the fixture's lifetime, so no dialog ever blocks. Only a prompt
    // offering Yes counts as a question and gets `answer`; any other prompt is answered Ok.
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        messages << r.text;
        const bool question = r.buttons.testFlag(QMessageBox::Yes);
        return lv::PromptAnswer{question ? answer : QMessageBox::Ok, {}, false};
    }};
    TReaderConnection c;

private:
    QTemporaryDir m_dir;
};

TEST_F(TableBrowser, ListsTablesAndRunsAStatementWithoutTheRepository)
{
    // A repository with its history table, as the program would have open.
    QFile schemaFile(QStringLiteral(LUMIVANE_SOURCE_DIR "/resources/repository/schema.sql"));
    ASSERT_TRUE(schemaFile.open(QIODevice::ReadOnly));
    QStringList schema;
    // run takes one statement per entry, so the schema script is split at each ';'. Lines starting
    // with "--" are dropped, and pieces left empty (such as the text after the last ';') are
    // skipped.
    for (const QString &sql : QString::fromUtf8(schemaFile.readAll()).split(u';')) {
        QStringList lines;
        for (const QString &line : sql.split(u'\n'))
            if (!line.trimmed().startsWith(QStringLiteral("--")))
                lines << line;
        if (!lines.join(u'\n').trimmed().isEmpty())
            schema << lines.join(u'\n');
    }
    QDir().mkpath(path("repo"));
    run(path("repo/db.sqlite"), schema);
    // The repository directory is passed in the same form as a command-line argument to the
    // program.
    const QString argument = QStringLiteral("REPOSITORY,") + path("repo");
    auto mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), argument},
                                      QStringLiteral("/nonexistent"));
    ASSERT_TRUE(mdm->LastError().isEmpty()) << mdm->LastError().toStdString();
    // Taken once the repository is open and before the browser exists, so the later comparison
    // covers only what the browser did.
    const QByteArray before = digest(path("repo/db.sqlite"));

    TTableBrowserFrm browser;
    browser.setConnection(c);
    EXPECT_EQ(browser.connection().TableType, ttTable);
    EXPECT_EQ(browser.windowTitle(), QStringLiteral("Table Browser"));
    EXPECT_TRUE(browser.sql->ConnectionsGrid->isHidden());

    browser.UpdateTablesList();
    // The browser's list must equal, item for item and in order, what the import module answers
    // with system tables and schemas both left as they are.
    const QStringList tables = expected(false, false);
    EXPECT_TRUE(tables.contains(QStringLiteral("\"Order Lines\"")))
        << tables.join('|').toStdString();
    EXPECT_TRUE(tables.contains(QStringLiteral("\"items\"")));
    EXPECT_EQ(items(browser.sql->lbTablesList), tables);
    // A second listing replaces the items.
    browser.UpdateTablesList();
    EXPECT_EQ(items(browser.sql->lbTablesList), tables);

    // isVisible is false for child widgets of a window that is not shown, so the visibility checks
    // need show() first.
    browser.show();
    EXPECT_FALSE(browser.sql->tbAddTab->isVisible());
    EXPECT_FALSE(browser.sql->ConnectionsCaption->isVisible());
    EXPECT_TRUE(browser.sql->lbTablesList->isVisible());
    browser.sql->se->setText(QStringLiteral("select name from items order by id"));
    browser.sql->tbRunSQL->click();
    QAbstractItemModel *grid = browser.sql->DBGridEh1->model();
    // An empty `messages` also shows the statement ran without an error prompt.
    ASSERT_EQ(grid->rowCount(), 3) << messages.join('|').toStdString();
    EXPECT_EQ(grid->index(2, 0).data().toString(), QStringLiteral("c"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    browser.CancelBtn->click();

    // No row in SQL_EXECUTION_HISTORY means running the statement in the browser wrote no history
    // to the repository.
    QSqlQuery q(mdm->adc->database());
    ASSERT_TRUE(q.exec("select count(*) from SQL_EXECUTION_HISTORY"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    // Closing the repository first means anything it still held would have reached the file before
    // the second digest.
    mdm.reset();
    EXPECT_EQ(digest(path("repo/db.sqlite")), before);
}

TEST_F(TableBrowser, EmptyDatabaseAndRefreshWithTheToggles)
{
    TReaderConnection empty = c;
    empty.DataBase = path("empty.sqlite");
    // A zero-byte file, which SQLite opens as a database with no tables.
    QFile file(empty.DataBase);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    {
        TTableBrowserFrm browser;
        browser.setConnection(empty);
        // A leftover item that the empty listing must still remove.
        browser.sql->lbTablesList->addItem(QStringLiteral("stale"));
        browser.UpdateTablesList();
        EXPECT_EQ(browser.sql->lbTablesList->count(), 0);
    }

    TTableBrowserFrm browser;
    browser.setConnection(c);
    browser.UpdateTablesList();
    // The refresh item lists again, through the browser, with the toggles
    // as they stand now.
    browser.sql->RefreshItm->trigger();
    // Clearing between the two triggers shows the second trigger fills the list by itself. The
    // result matches the import module asked for system tables with schemas not hidden.
    browser.sql->lbTablesList->clear();
    browser.sql->RefreshItm->trigger();
    EXPECT_EQ(items(browser.sql->lbTablesList), expected(true, false));

    // A listing that fails leaves the list empty and says why.
    TReaderConnection missing = c;
    // The directory does not exist, so the database cannot be opened and the listing fails.
    missing.DataBase = path("no/such/dir/x.sqlite");
    browser.setConnection(missing);
    // Called directly, UpdateTablesList throws and shows nothing. Triggered from the refresh item
    // below, the failure becomes exactly one prompt and an empty list.
    EXPECT_ANY_THROW(browser.UpdateTablesList());
    ASSERT_TRUE(messages.isEmpty());
    browser.sql->RefreshItm->trigger();
    EXPECT_EQ(browser.sql->lbTablesList->count(), 0);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(TableBrowser, EnterStaysInTheEditorAndSettingsKeepToTheirOwnFile)
{
    {
        TTableBrowserFrm browser;
        browser.setConnection(c);
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        browser.sql->se->setText(QStringLiteral("select 1"));
        browser.sql->se->setFocus();
        // Column 8 is the end of "select 1", so Return adds a line break there. The window staying
        // visible shows Enter did not reach the dialog's default button.
        browser.sql->se->setCursorPosition(0, 8);
        QTest::keyClick(browser.sql->se, Qt::Key_Return);
        EXPECT_TRUE(browser.isVisible());
        EXPECT_EQ(browser.sql->se->lines(), 2);
        browser.OKBtn->click();
        EXPECT_FALSE(browser.isVisible());
        EXPECT_EQ(browser.result(), QDialog::Accepted);
    }
    // The OK close above wrote the editor text to this file, under key se.Lines in section
    // "SQL\\".
    const QString file = TTableBrowserFrm::settingsPath();
    ASSERT_TRUE(QFile::exists(file));
    lv::IniStorage stored(file);
    EXPECT_TRUE(stored.value(QStringLiteral("SQL\\"), QStringLiteral("se.Lines")).has_value());

    // The next window takes the stored editor text back.
    TTableBrowserFrm again;
    again.show();
    EXPECT_EQ(again.sql->se->lines(), 2);
}

// A fresh connection of its own, as another program reaches the server:
// runs `statements`, then answers the first column of `query`.
QStringList onServer(const TReaderConnection &r, const QStringList &statements,
                     const QString &query = {})
{
    // One fixed connection name, added and removed on each call. The inner block destroys `db` and
    // `q` before removeDatabase, as Qt requires that no handle to the connection is still alive
    // then.
    const QString name = QStringLiteral("browser-server");
    QStringList out;
    {
        // Only two drivers are used: QSQLITE for SQLite records, QPSQL for everything else.
        const bool lite = r.ConnectionType == dsSqLite;
        QSqlDatabase db = QSqlDatabase::addDatabase(
            lite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), name);
        db.setDatabaseName(r.DataBase);
        if (!lite) {
            db.setHostName(r.Server);
            db.setPort(r.Port);
            db.setUserName(r.UserName);
            db.setPassword(r.Password);
            // The server certificate is checked against the record's CA file, and the host name
            // must match it.
            db.setConnectOptions(QStringLiteral("sslmode=verify-full;sslrootcert=") + r.SSLCACert);
        }
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        for (const QString &sql : statements)
            EXPECT_TRUE(q.exec(sql))
                << sql.toStdString() << ": " << q.lastError().text().toStdString();
        if (!query.isEmpty()) {
            EXPECT_TRUE(q.exec(query)) << q.lastError().text().toStdString();
            while (q.next())
                out << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

// The browser with a table of two keyed rows open in its grid, the way the
// user gets there: a click on the table in the list.
class BrowserRow : public TableBrowser {
protected:
    // Builds the table afresh each time. For example, table("rows", "name <> 'refused'") creates
    // `rows` with check (name <> 'refused') and inserts rows 1 'one' and 2 'two'.
    static QStringList table(const QString &name, const QString &check = {})
    {
        return {
            QStringLiteral("drop table if exists %1").arg(name),
            QStringLiteral("create table %1 (id integer primary key, name text%2)")
                .arg(name, check.isEmpty() ? QString() : QStringLiteral(" check (%1)").arg(check)),
            QStringLiteral("insert into %1 (id, name) values (1, 'one'), (2, 'two')").arg(name)};
    }
    // The names of the table, read back by a connection of their own.
    static std::string stored(const TReaderConnection &r, const QString &name)
    {
        // The names joined by '|', ordered by id; for the fresh table this gives "one|two".
        return onServer(r, {}, QStringLiteral("select name from %1 order by id").arg(name))
            .join(u'|')
            .toStdString();
    }

    // The window must be active, because press() sends keys to QApplication::focusWidget, which is
    // null while no window of the application has focus.
    static void open(TTableBrowserFrm &browser, const TReaderConnection &r)
    {
        browser.setConnection(r);
        browser.UpdateTablesList();
        browser.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&browser));
        browser.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    }

    static void clickTable(TTableBrowserFrm &browser, const QString &name)
    {
        QListWidget *list = browser.sql->lbTablesList;
        QListWidgetItem *found = nullptr;
        QStringList listed;
        for (int i = 0; i < list->count(); ++i) {
            const QString text = list->item(i)->text();
            listed << text;
            // Accepts the plain name, the quoted name, or a qualified name ending in ".name". If
            // several items match, the last one wins.
            if (text == name || text == u'"' + name + u'"' || text.endsWith(u'.' + name))
                found = list->item(i);
        }
        ASSERT_NE(found, nullptr) << name.toStdString() << " among "
                                  << listed.join(u',').toStdString();
        list->scrollToItem(found);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(found).center());
        // Lets the click's handlers finish, so the grid holds the table before the caller looks at
        // it.
        QCoreApplication::processEvents();
    }

    // A key pressed where the focus is.
    static void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget *focus = QApplication::focusWidget();
        // A null focus widget ends the test here rather than sending a key nowhere.
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(key), modifiers);
    }

    // A click on the cell, F2, its text selected and `text` typed over it:
    // the cell's editor is still open.
    static void typeInto(TTableBrowserFrm &browser, int row, int column, const QString &text)
    {
        QTableView *grid = browser.sql->DBGridEh1;
        const QModelIndex cell = grid->model()->index(row, column);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        // F2 opens the cell's editor and Ctrl+A selects its text. The typed text then replaces it,
        // since the editor now has the focus.
        press(Qt::Key_F2);
        press(Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), text);
    }

    // What was said since the last call, one text per prompt.
    std::string said()
    {
        // Joined with '|', so a single prompt comes back as its own text and an empty result means
        // nothing was asked.
        const std::string out = messages.join(u'|').toStdString();
        messages.clear();
        return out;
    }

    static QString cell(const TTableBrowserFrm &browser, int row, int column)
    {
        return browser.sql->DBGridEh1->model()->index(row, column).data().toString();
    }

    // Closing the window while a cell is being typed in, answered each way.
    void closeWhileTyping(const TReaderConnection &r, const QString &name)
    {
        const QString asked =
            QStringLiteral("Save changes to the edited row in \"Table Browser\"?");
        // Each reply gets a freshly made table and a new window, so a write from an earlier round
        // cannot carry over.
        for (auto reply : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Yes}) {
            SCOPED_TRACE("answered " + std::to_string(int(reply)));
            onServer(r, table(name));
            TTableBrowserFrm browser;
            open(browser, r);
            clickTable(browser, name);
            ASSERT_EQ(browser.sql->DBGridEh1->model()->rowCount(), 2)
                << messages.join(u'|').toStdString();
            ASSERT_EQ(cell(browser, 0, 0), QStringLiteral("1"));
            typeInto(browser, 0, 1, QStringLiteral("typed"));
            ASSERT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
            // The text is still in the cell's editor, not in the row.
            QTableView *grid = browser.sql->DBGridEh1;
            // The cell's editor is still open and the model still holds "one", so the typed text
            // has not reached the row yet.
            ASSERT_NE(grid->indexWidget(grid->currentIndex()), nullptr);
            ASSERT_EQ(cell(browser, 0, 1), QStringLiteral("one"));

            answer = reply;
            // close() returns false when the close was refused.
            const bool closed = browser.close();
            EXPECT_EQ(said(), asked.toStdString());
            if (reply == QMessageBox::Cancel) {
                // Everything as it was: the window, and the row with the
                // typed text in it.
                EXPECT_FALSE(closed);
                EXPECT_TRUE(browser.isVisible());
                // After Cancel the typed text has moved from the editor into the row, which is
                // still being edited, while the stored data is unchanged.
                EXPECT_TRUE(browser.sql->mds->inEditMode());
                EXPECT_EQ(cell(browser, 0, 1), QStringLiteral("typed"));
                EXPECT_EQ(stored(r, name), "one|two");
                // Answering No afterwards must ask the same question once more and then let the
                // window close.
                answer = QMessageBox::No;
                EXPECT_TRUE(browser.close());
                EXPECT_EQ(said(), asked.toStdString());
            } else {
                EXPECT_TRUE(closed);
                EXPECT_FALSE(browser.isVisible());
            }
            // Only Yes writes the row; Cancel followed by No, and No on its own, both leave
            // "one|two".
            EXPECT_EQ(stored(r, name), reply == QMessageBox::Yes ? "typed|two" : "one|two");
        }
    }
};

TEST_F(BrowserRow, ClosingWhileACellIsTypedInAsksAboutTheRowOnSqlite)
{
    closeWhileTyping(c, QStringLiteral("rows"));
}

TEST_F(BrowserRow, ClosingWhileACellIsTypedInAsksAboutTheRowOnPostgres)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    closeWhileTyping(lv::test::postgresRecord(), QStringLiteral("browser_rows"));
}

TEST_F(BrowserRow, TheButtonsAskToo)
{
    const QString name = QStringLiteral("rows");
    struct Way {
        const char *name;
        bool inserted;
        std::function<QPushButton *(TTableBrowserFrm &)> button;
    };
    // Cancel and OK each with an edited row, plus OK with an inserted row; the question names
    // which kind of row it is.
    const Way ways[] = {
        {"Cancel", false, [](TTableBrowserFrm &b) { return b.CancelBtn; }},
        {"OK", false, [](TTableBrowserFrm &b) { return b.OKBtn; }},
        {"OK on a new row", true, [](TTableBrowserFrm &b) { return b.OKBtn; }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        onServer(c, table(name));
        TTableBrowserFrm browser;
        open(browser, c);
        clickTable(browser, name);
        ASSERT_EQ(browser.sql->DBGridEh1->model()->rowCount(), 2);
        if (way.inserted) {
            // Selects a cell in row 1, then Insert starts a new row. The id 3 and the name "three"
            // are typed into it, with Tab moving to the name column.
            QTest::mouseClick(
                browser.sql->DBGridEh1->viewport(), Qt::LeftButton, {},
                browser.sql->DBGridEh1->visualRect(browser.sql->DBGridEh1->model()->index(1, 1))
                    .center());
            press(Qt::Key_Insert);
            ASSERT_EQ(browser.sql->mds->state(), lv::DataSet::State::Insert);
            const int row = browser.sql->DBGridEh1->currentIndex().row();
            typeInto(browser, row, 0, QStringLiteral("3"));
            press(Qt::Key_Tab);
            press(Qt::Key_F2);
            press(Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("three"));
        } else {
            typeInto(browser, 1, 1, QStringLiteral("typed"));
        }
        // Enter puts the text into the row (and does not close the window).
        press(Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_TRUE(browser.isVisible());
        ASSERT_TRUE(browser.sql->mds->inEditMode());

        answer = QMessageBox::Cancel;
        // With Cancel the window and the pending row both stay.
        QTest::mouseClick(way.button(browser), Qt::LeftButton);
        const QString asked = QStringLiteral("Save changes to the %1 in \"Table Browser\"?")
                                  .arg(way.inserted ? "new row" : "edited row");
        EXPECT_EQ(said(), asked.toStdString());
        EXPECT_TRUE(browser.isVisible());
        EXPECT_TRUE(browser.sql->mds->inEditMode());

        answer = QMessageBox::Yes;
        QTest::mouseClick(way.button(browser), Qt::LeftButton);
        EXPECT_EQ(said(), asked.toStdString());
        EXPECT_FALSE(browser.isVisible());
        // OK accepts the dialog and Cancel rejects it; with Yes, either one writes the row first.
        EXPECT_EQ(browser.result(),
                  way.button(browser) == browser.OKBtn ? QDialog::Accepted : QDialog::Rejected);
        // The edited case changes row 1, giving "one|typed"; the inserted case adds "three" after
        // the two rows.
        EXPECT_EQ(stored(c, name), way.inserted ? "one|two|three" : "one|typed");
    }
}

TEST_F(BrowserRow, ARowTheServerRefusesKeepsTheWindowAndTheRow)
{
    const QString name = QStringLiteral("rows");
    // The check constraint makes the server reject the name "refused" when the row is written.
    onServer(c, table(name, QStringLiteral("name <> 'refused'")));
    TTableBrowserFrm browser;
    open(browser, c);
    clickTable(browser, name);
    ASSERT_EQ(browser.sql->DBGridEh1->model()->rowCount(), 2);
    typeInto(browser, 0, 1, QStringLiteral("refused"));

    answer = QMessageBox::Yes;
    // Yes tries the write and the server refuses it. That gives a second prompt with the server's
    // error, and the window stays open with the row still pending.
    EXPECT_FALSE(browser.close());
    ASSERT_EQ(messages.size(), 2) << messages.join(u'|').toStdString();
    EXPECT_EQ(messages[0], QStringLiteral("Save changes to the edited row in \"Table Browser\"?"));
    EXPECT_TRUE(messages[1].contains(QStringLiteral("constraint"), Qt::CaseInsensitive))
        << messages[1].toStdString();
    messages.clear();
    EXPECT_TRUE(browser.isVisible());
    EXPECT_TRUE(browser.sql->mds->inEditMode());
    EXPECT_EQ(cell(browser, 0, 1), QStringLiteral("refused"));
    EXPECT_EQ(stored(c, name), "one|two");
}

TEST_F(BrowserRow, SwitchingTableAndRefreshingAsk)
{
    const QString name = QStringLiteral("rows");
    onServer(c, table(name));
    TTableBrowserFrm browser;
    open(browser, c);
    clickTable(browser, name);
    typeInto(browser, 0, 1, QStringLiteral("typed"));
    const QString asked = QStringLiteral("Save changes to the edited row in \"Table Browser\"?");

    // Cancel keeps the row, whichever way it was to be dropped.
    answer = QMessageBox::Cancel;
    // Clicking another table with Cancel keeps the table and the typed row.
    clickTable(browser, QStringLiteral("items"));
    EXPECT_EQ(said(), asked.toStdString());
    EXPECT_TRUE(browser.sql->mds->inEditMode());
    EXPECT_EQ(cell(browser, 0, 1), QStringLiteral("typed"));
    // A click on a grid cell puts the focus in the grid, so the F5 press reaches it.
    QTest::mouseClick(
        browser.sql->DBGridEh1->viewport(), Qt::LeftButton, {},
        browser.sql->DBGridEh1->visualRect(browser.sql->DBGridEh1->model()->index(0, 0)).center());
    press(Qt::Key_F5);
    EXPECT_EQ(said(), asked.toStdString());
    EXPECT_TRUE(browser.sql->mds->inEditMode());
    EXPECT_EQ(cell(browser, 0, 1), QStringLiteral("typed"));
    // Listing the tables again leaves the grid alone.
    browser.sql->RefreshItm->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
    EXPECT_TRUE(browser.sql->mds->inEditMode());
    EXPECT_EQ(cell(browser, 0, 1), QStringLiteral("typed"));

    // Yes on the next table: the row is written, and the table opens.
    answer = QMessageBox::Yes;
    clickTable(browser, QStringLiteral("items"));
    EXPECT_EQ(said(), asked.toStdString());
    EXPECT_EQ(stored(c, name), "typed|two");
    // After Yes the row is stored and `items` is open with its three rows.
    EXPECT_EQ(browser.sql->DBGridEh1->model()->rowCount(), 3);
    // Nothing is pending any more, so closing asks nothing.
    EXPECT_TRUE(browser.close());
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'|').toStdString();
}

} // namespace
