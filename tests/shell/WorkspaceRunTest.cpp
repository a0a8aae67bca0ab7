// Run SQL, Run as Script and a table click in a real workspace tab over a
// real repository and an SQLite database: the editor, the result grid, the
// log, the status line and the shared history.
#include <gtest/gtest.h>

#include "MUn.h"
#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "StatusMessage.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"
#include "widgets/StatusRecorder.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSpinBox>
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

using lv::test::StatusRecorder;

// Fixture giving each test a fresh temporary directory with a config folder, a repository database
// built from the schema, and a data database whose items table holds 'a', 'b' and 'c'. It also
// opens a main window and keeps its first workspace tab in tab.
class WorkspaceRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The config variable is set before TMdm and TMFrm are constructed, so anything they read
        // from it while being built sees the temporary folder.
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(path("config")));
        QDir().mkpath(path("config"));
        // The schema must be in place before the CONNECTIONS insert further down, which needs that
        // table.
        run(path("db.sqlite"), schema());
        // Ids 1 to 3 get 'a', 'b' and 'c'; the tests count on these three rows (a limit of 2 gives
        // 2 rows, a table click gives 3).
        run(path("data.sqlite"), {"create table items (id integer primary key, name text)",
                                  "insert into items (name) values ('a'), ('b'), ('c')"});
        // The connection points at data.sqlite; its option string is encoded by lv::encodeBlobText
        // and written as a hex blob literal X'…' in CONNECTION_PARAMETERS.
        TReaderConnection c;
        c.ConnectionType = dsSqLite;
        c.DataBase = path("data.sqlite");
        run(path("db.sqlite"),
            {QStringLiteral("insert into CONNECTIONS (CONNECTION_ID, CONNECTION_NAME, "
                            "CONNECTION_TYPE, CONNECTION_PARAMETERS) values (1, 'data', %1, X'%2')")
                 .arg(int(dsSqLite))
                 .arg(QString::fromLatin1(
                     lv::encodeBlobText(ConnectionToOptionString(c)).toHex()))});

        // TMdm and TMFrm get the same "REPOSITORY,<dir>" argument; TMdm is also given a path that
        // does not exist.
        const QString argument = QStringLiteral("REPOSITORY,") + m_dir.path();
        mdm = std::make_unique<TMdm>(nullptr, QStringList{QStringLiteral("lumivane"), argument},
                                     QStringLiteral("/nonexistent"));
        // Stops the test at once if the repository reported an error, printing it.
        ASSERT_TRUE(mdm->LastError().isEmpty()) << mdm->LastError().toStdString();
        window = std::make_unique<TMFrm>(argument, path("Lumivane.ini"));
        window->FormShow();
        tab = window->SqlFrm1;
        // Every status text the tab reports is captured by status, which the tests read with
        // take().
        tab->MHandle = &status;
        // The ';' separator lets scripts split into statements. With auto-clear off, log rows pile
        // up across runs within a test; FailingSelectStopsTheScriptAndIsShown turns it back on.
        tab->peSeparator->setCurrentText(QStringLiteral(";"));
        tab->cbAutoClearLog->setChecked(false);
        // Drops whatever setup recorded, so a test's first take() holds only its own messages.
        status.take();
    }
    void TearDown() override
    {
        // Window first, then repository, the reverse of creation; the environment variable is
        // removed last.
        window.reset();
        mdm.reset();
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    QString path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }

    // Drops lines starting with "--", rejoins the rest and splits on ';', keeping non-blank
    // pieces; "create a;\n\ncreate b;" gives "create a" and "\n\ncreate b". EXPECT rather than
    // ASSERT, because the function returns a value: a missing file fails the test and yields an
    // empty list.
    static QStringList schema()
    {
        QFile f(QStringLiteral(LUMIVANE_SOURCE_DIR "/resources/repository/schema.sql"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QStringList lines, out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split(u'\n'))
            if (!line.trimmed().startsWith(QStringLiteral("--")))
                lines << line;
        for (const QString &sql : lines.join(u'\n').split(u';'))
            if (!sql.trimmed().isEmpty())
                out << sql;
        return out;
    }

    static void run(const QString &file, const QStringList &statements)
    {
        lv::test::runSqlite(file, statements);
    }

    // Statements in the repository's shared history, in the order lv::test::historyStatements
    // returns them.
    QStringList history() const { return lv::test::historyStatements(mdm->adc->database()); }

    int gridRows() const { return tab->DBGridEh1->model()->rowCount(); }
    const lv::SqlLogRow &logRow(int i) const { return tab->LogPanel->md->row(i); }
    int logRows() const { return tab->LogPanel->md->rowCount(); }

    QStringList messages;
    // Records each prompt's text and answers Ok, so no dialog waits for a user; tests check
    // messages to see what would have been shown.
    lv::ScopedPromptHandler prompts{[this](const lv::PromptRequest &r) {
        messages << r.text;
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};
    StatusRecorder status;
    std::unique_ptr<TMdm> mdm;
    std::unique_ptr<TMFrm> window;
    TSqlFrm *tab = nullptr;

private:
    // Declared after window and mdm, so it is destroyed before them; TearDown resets both
    // explicitly first.
    QTemporaryDir m_dir;
};

// With a table selected, the text "x" is replaced by a default SELECT of that table, while "abcd"
// runs unchanged and fails.
TEST_F(WorkspaceRun, ShortTextBecomesTheTablesDefaultSelect)
{
    tab->lbTablesList->addItem(QStringLiteral("items"));
    tab->lbTablesList->setCurrentRow(0);
    // The records value 2 becomes the "limit 0,2" count, so the grid shows 2 of the 3 rows.
    tab->seRecords->setValue(2);
    tab->se->setText(QStringLiteral("x"));
    tab->tbRunSQL->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).toStdString();
    EXPECT_EQ(tab->se->text(), QStringLiteral("select * from items limit 0,2"));
    EXPECT_FALSE(tab->se->hasSelectedText());
    EXPECT_EQ(gridRows(), 2);
    EXPECT_EQ(status.take(), (QStringList{"Connecting to " + path("data.sqlite") + "…",
                                          "Connected!", "Executing", "OK."}));
    EXPECT_FALSE(tab->DBGridEh1->property("loading").toBool());
    EXPECT_EQ(history(), QStringList{"select * from items limit 0,2"});

    // Four characters run as they stand.
    tab->se->setText(QStringLiteral("abcd"));
    tab->tbRunSQL->click();
    // One log row for the default select, one for "abcd".
    ASSERT_EQ(logRows(), 2);
    EXPECT_EQ(logRow(1).SQL, QStringLiteral("abcd"));
    // Status 2 is what a failed statement records here; the last test expects 0 after a successful
    // drop.
    EXPECT_EQ(logRow(1).Status, 2);
    // The status line gives the reason's first line.
    EXPECT_EQ(status.take().last(),
              QStringLiteral("Error: ") + logRow(1).Message.section(u'\n', 0, 0).trimmed());
    EXPECT_TRUE(logRow(1).Message.contains(QStringLiteral("syntax error")))
        << logRow(1).Message.toStdString();
}

// Run SQL runs only the first statement of the selection; Run as Script runs every statement in
// the editor.
TEST_F(WorkspaceRun, RunSqlTakesTheFirstStatementRunScriptTakesAll)
{
    tab->se->setText(QStringLiteral("insert into items (name) values ('d'); select 2;\n"
                                    "select name from items order by id"));
    // Columns 0 to 47 cover exactly "insert into items (name) values ('d'); select 2".
    tab->se->setSelection(0, 0, 0, 47); // "insert …; select 2"
    tab->tbRunSQL->click();
    EXPECT_EQ(history(), QStringList{"insert into items (name) values ('d')"});
    ASSERT_EQ(logRows(), 1);
    EXPECT_EQ(logRow(0).Message, QStringLiteral("OK."));

    tab->se->setSelection(0, 0, 0, 47); // a selection does not matter to a script
    window->RunScriptAct->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).toStdString();
    EXPECT_EQ(history(), (QStringList{"insert into items (name) values ('d')", "select 2",
                                      "select name from items order by id"}));
    ASSERT_EQ(logRows(), 4);
    // 'd' is inserted once by Run SQL and once by the script, so the final select returns a, b, c,
    // d, d and row 4 is 'd'.
    EXPECT_EQ(gridRows(), 5);
    EXPECT_EQ(tab->DBGridEh1->model()->index(4, 0).data().toString(), QStringLiteral("d"));
}

TEST_F(WorkspaceRun, HistoryRowsAcrossRepeatsAndStepping)
{
    // The second "select 2" equals the newest history row, so it is not added again.
    for (const char *sql : {"select 1", "select 2", "select 2"}) {
        tab->se->setText(QString::fromLatin1(sql));
        tab->tbRunSQL->click();
    }
    EXPECT_EQ(history(), (QStringList{"select 1", "select 2"}));
    window->PrevSqlAct->trigger(); // F11
    ASSERT_EQ(tab->se->text(), QStringLiteral("select 1"));
    tab->tbRunSQL->click(); // the history's current row: nothing added
    EXPECT_EQ(history().size(), 2);
    tab->se->setText(QStringLiteral("select 2"));
    // The current history row is now "select 1", so "select 2" is added even though it equals the
    // newest stored row.
    tab->tbRunSQL->click(); // differs from the older row now current
    EXPECT_EQ(history(), (QStringList{"select 1", "select 2", "select 2"}));
}

// A click on a table name runs "select * from items" into the grid and the log, but leaves the
// editor and the history untouched.
TEST_F(WorkspaceRun, TableClickOpensWithoutHistory)
{
    tab->lbTablesList->addItem(QStringLiteral("items"));
    tab->tbLoadAll->setChecked(true);
    // The tab is shown so the list lays out its item and the click lands inside the item's
    // rectangle.
    tab->show();
    QListWidgetItem *item = tab->lbTablesList->item(0);
    QTest::mouseClick(tab->lbTablesList->viewport(), Qt::LeftButton, {},
                      tab->lbTablesList->visualItemRect(item).center());
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).toStdString();
    EXPECT_EQ(gridRows(), 3);
    ASSERT_EQ(logRows(), 1);
    EXPECT_EQ(logRow(0).SQL, QStringLiteral("select * from items"));
    EXPECT_EQ(logRow(0).Message, QStringLiteral("OK"));
    // The run's "OK." is followed by the table click's own "OK", which also becomes the log
    // message.
    EXPECT_EQ(status.take(), (QStringList{"Connecting to " + path("data.sqlite") + "…",
                                          "Connected!", "Executing", "OK.", "OK"}));
    EXPECT_TRUE(history().isEmpty());
    EXPECT_TRUE(tab->se->text().isEmpty());
}

// Whitespace-only text is refused by both buttons, and a script with no separator is refused too;
// none of these refusals writes to the log or the status line.
TEST_F(WorkspaceRun, MessagesForNothingToRun)
{
    tab->se->setText(QStringLiteral("  \n\t"));
    tab->tbRunSQL->click();
    tab->tbRunScript->click();
    tab->se->setText(QStringLiteral("select 1"));
    tab->peSeparator->setCurrentText(QString());
    tab->tbRunScript->click();
    EXPECT_EQ(messages, (QStringList{"Nothing to execute!", "Nothing to execute!",
                                     "Select Sql Statements Delimiter first!"}));
    EXPECT_EQ(logRows(), 0);
    EXPECT_TRUE(status.take().isEmpty());

    // No table selected where a default SELECT is needed.
    tab->se->setText(QStringLiteral("x"));
    tab->tbRunSQL->click();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages.last(), QStringLiteral("Select a table first."));
    EXPECT_FALSE(tab->DBGridEh1->property("loading").toBool());
}

// The failing middle select stops the script: the first insert runs, the third never does, and
// only the successful insert reaches the history.
TEST_F(WorkspaceRun, FailingSelectStopsTheScriptAndIsShown)
{
    tab->cbAutoClearLog->setChecked(true);
    tab->se->setText(QStringLiteral("insert into items (name) values ('e');\n"
                                    "select nothing from items;\n"
                                    "insert into items (name) values ('f')"));
    tab->tbRunScript->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("nothing"))) << messages[0].toStdString();
    ASSERT_EQ(logRows(), 2);
    EXPECT_EQ(logRow(1).Status, 2);
    EXPECT_EQ(history(), QStringList{"insert into items (name) values ('e')"});
    // The log is cleared before the next run.
    tab->se->setText(QStringLiteral("select 1"));
    tab->tbRunSQL->click();
    EXPECT_EQ(logRows(), 1);
}

// Rows read by Run SQL before and after the grid scrolls to its end.
std::pair<int, int> readRows(TSqlFrm &f, const QString &sql, bool loadAll)
{
    f.seRecords->setValue(1000);
    f.tbLoadAll->setChecked(loadAll);
    f.se->setText(sql);
    f.ToolButton7Click();
    QAbstractItemModel *grid = f.DBGridEh1->model();
    const int first = grid->rowCount();
    while (grid->canFetchMore({}))
        grid->fetchMore({});
    return {first, grid->rowCount()};
}

// Checks that the grid shows the first rows before the rest are read, and that the status line
// counts rows as they arrive.
TEST_F(WorkspaceRun, LoadAllPaintsTheFirstRowsBeforeReadingTheRest)
{
    // Twice a block of the universal stack (65,535 rows).
    const QString sql = QStringLiteral(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 131070) "
        "select i, 'row ' || i from n");
    window->resize(1000, 600);
    window->show();
    // A real click is used only when the button is unchecked, so the test holds whichever state
    // the window starts in.
    if (!tab->tbLoadAll->isChecked())
        QTest::mouseClick(tab->tbLoadAll, Qt::LeftButton);
    ASSERT_TRUE(tab->tbLoadAll->isChecked());
    tab->se->setFocus();
    // The SQL is typed key by key; the next line checks the editor ended up holding exactly that
    // text.
    QTest::keyClicks(tab->se, sql);
    ASSERT_EQ(tab->se->text(), sql);

    struct Paints : QObject {
        QAbstractItemView *grid = nullptr;
        QVector<int> rows; // rows in the grid at each paint of its rows
        // On each viewport paint with rows present, notes the row count; returning false lets the
        // paint go ahead.
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint && grid->model()->rowCount() > 0)
                rows << grid->model()->rowCount();
            return false;
        }
    } paints;
    paints.grid = tab->DBGridEh1;
    tab->DBGridEh1->viewport()->installEventFilter(&paints);
    QTest::mouseClick(tab->tbRunSQL, Qt::LeftButton);
    // Removed as soon as the click returns, so only paints made during the run are counted.
    tab->DBGridEh1->viewport()->removeEventFilter(&paints);

    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).toStdString();
    ASSERT_EQ(gridRows(), 131070);
    EXPECT_FALSE(tab->DBGridEh1->model()->canFetchMore(QModelIndex()));
    EXPECT_EQ(tab->DBGridEh1->model()->index(131069, 1).data().toString(),
              QStringLiteral("row 131070"));
    // The first rows were on screen before the rest were read, and the
    // status line counted the rows as they came.
    ASSERT_FALSE(paints.rows.isEmpty());
    // The first paint came while at most 4096 rows had been read, well before all 131070.
    EXPECT_LE(paints.rows.first(), 4096);
    const QStringList said = status.take();
    // A "N rows read" status must match the row count at that first paint.
    EXPECT_TRUE(said.contains(QStringLiteral("%1 rows read").arg(paints.rows.first())))
        << said.join(u'|').toStdString();
    EXPECT_EQ(said.last(), QStringLiteral("OK."));
}

// Creates lv_run_limits and fills it with 1 to 2500 through a recursive CTE; both limit tests use
// it.
const char *const rowsScript = "create table lv_run_limits (a integer);\n"
                               "insert into lv_run_limits with recursive n(i) as (select 1 union "
                               "all select i + 1 from n where i < 2500) select i from n";

// For the SQLite connection, records 1000 gives a first read of 1000 and fetching brings in the
// rest; with Load All set, all 2500 rows are read up front.
TEST(WorkspaceRunLimits, UniversalResultsReadRecordsToFetchARoundTrip)
{
    QTemporaryDir dir;
    // Any prompt fails the test, because no step here is expected to ask anything.
    lv::ScopedPromptHandler prompts{[](const lv::PromptRequest &r) {
        ADD_FAILURE() << r.text.toStdString();
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};
    TReaderConnection c;
    c.ConnectionType = dsSqLite;
    c.DataBase = dir.filePath(QStringLiteral("limits.sqlite"));
    QFile empty(c.DataBase); // an empty file is an empty database
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    TSqlFrm f;
    f.SetConnection(c);
    f.peSeparator->setCurrentText(QStringLiteral(";"));
    f.se->setText(QString::fromLatin1(rowsScript));
    f.tbRunScriptClick();
    const QString sql = QStringLiteral("select a from lv_run_limits");
    EXPECT_EQ(readRows(f, sql, false), std::make_pair(1000, 2500));
    EXPECT_EQ(readRows(f, sql, true), std::make_pair(2500, 2500));
}

TEST(WorkspaceRunLimits, AdoResultsStopAtRecordsToFetch)
{
    // Depends on a configured ODBC_SQLITE_DSN service value, which becomes the connection's Server
    // at 336; if the value is missing, an empty string is used.
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    lv::ScopedPromptHandler prompts{[](const lv::PromptRequest &r) {
        ADD_FAILURE() << r.text.toStdString();
        return lv::PromptAnswer{QMessageBox::Ok, {}, false};
    }};
    TReaderConnection c;
    c.ConnectionType = dsODBC;
    c.Server = lv::test::serviceValue("ODBC_SQLITE_DSN").value_or(QString());
    TSqlFrm f;
    f.SetConnection(c);
    f.peSeparator->setCurrentText(QStringLiteral(";"));
    // Drops a leftover table first, since the database behind the DSN keeps its tables between
    // runs.
    f.se->setText(QStringLiteral("drop table if exists lv_run_limits;\n") +
                  QString::fromLatin1(rowsScript));
    f.tbRunScriptClick();
    const QString sql = QStringLiteral("select a from lv_run_limits");
    // Through ODBC the result stops at the records limit: further fetches add no rows, so the
    // result is (1000, 1000).
    EXPECT_EQ(readRows(f, sql, false), std::make_pair(1000, 1000));
    // "Load All" reads every row before the run ends.
    EXPECT_EQ(readRows(f, sql, true), std::make_pair(2500, 2500));
    // Removes the table; Status 0 on the last log row confirms the drop succeeded.
    f.se->setText(QStringLiteral("drop table lv_run_limits"));
    f.ToolButton7Click();
    EXPECT_EQ(f.LogPanel->md->row(f.LogPanel->md->rowCount() - 1).Status, 0);
}

} // namespace
