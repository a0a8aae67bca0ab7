// Running statements and scripts: comment stripping, splitting, the default
// SELECT, the statement kinds and the history rule, against
// real SQLite, PostgreSQL, MariaDB and Firebird servers.
#include <gtest/gtest.h>

#include "MdmUn.h"
#include "RepositoryFiles.h"
#include "ServiceRecords.h"
#include "SqlLogFrameUn.h"
#include "SqlStatements.h"
#include "TestSupport.h"
#include "dataset/DataSet.h"
#include "uni/DbError.h"
#include "uni/UniConnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using lv::StatementRunner;

namespace {

// Value of the named test service, or an empty string when none is configured.
QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

// --- text work, no server needed

TEST(RunText, StripsLineCommentsOutsideQuotedText)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // As the cases show, a "--" comment is cut up to, not including, the line end, but a line
    // whose quoted text holds "--" keeps its trailing comment too (the first case and the 'last--'
    // line); a block comment is not quoted text, so "-- d" after one still goes.
    const Case cases[] = {
        {"select 'a--b' from t -- note", "select 'a--b' from t -- note"},
        {"x = 1 -- it's", "x = 1 "},
        {"-- a whole line", ""},
        {"   -- indented", ""},
        {"select 1 -- c", "select 1 "},
        {"select 'a--b'", "select 'a--b'"},
        {"select \"a--b\"", "select \"a--b\""},
        {"select `a--b` from t", "select `a--b` from t"},
        {"select 'it''s--' from t", "select 'it''s--' from t"},
        {"select 1 - -1", "select 1 - -1"},
        // quoted text and block comments spanning lines
        {"select 'first\n-- not a comment\nlast--' from t -- c\nselect 2 -- d",
         "select 'first\n-- not a comment\nlast--' from t -- c\nselect 2 "},
        {"select \"a\n--b\" x", "select \"a\n--b\" x"},
        {"/* a -- b\n-- c */ select 1 -- d", "/* a -- b\n-- c */ select 1 "},
        {"select 1 -- a\r\nselect 2", "select 1 \r\nselect 2"},
        // a comment's own quote opens nothing
        {"select 1 -- it's\nselect '--' -- x", "select 1 \nselect '--' -- x"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lv::sql::stripLineComments(QString::fromUtf8(c.in), lv::sql::Dialect::Generic),
                  QString::fromUtf8(c.out))
            << c.in;
}

TEST(RunText, DefaultSelectForEachKind)
{
    struct Case {
        TDataSourceType type;
        const char *table;
        int records;
        bool loadAll;
        const char *expected;
    };
    // Each kind has its own limit: top N for dsSqlServer, first N for dsInterbase, "limit 0,N" for
    // MySQL and SQLite, "limit N" for PostgreSQL, none for dsODBC and dsAccess. Zero records or
    // loadAll drops it; dsOracle always adds rowid and never limits. dsMongoDB gets a JSON find
    // command, the name escaped as a JSON string.
    const Case cases[] = {
        {dsSqlServer, "Orders", 1000, false, "select top 1000 Orders.* from Orders"},
        {dsSqlServer, "Orders", 1000, true, "select * from Orders"},
        {dsSqlServer, "Orders", 0, false, "select * from Orders"},
        {dsOracle, "EMP", 10, false, "select rowid,EMP.* from EMP"},
        {dsOracle, "EMP", 10, true, "select rowid,EMP.* from EMP"},
        {dsMySql, "t", 50, false, "select * from t limit 0,50"},
        {dsSqLite, "t", 50, false, "select * from t limit 0,50"},
        {dsSqLite, "t", 50, true, "select * from t"},
        {dsPostgreSQL, "public.t", 7, false, "select * from public.t limit 7"},
        {dsInterbase, "T", 5, false, "select first 5 T.* from T"},
        {dsInterbase, "T", 0, false, "select * from T"},
        {dsODBC, "t", 50, false, "select * from t"},
        {dsAccess, "t", 50, false, "select * from t"},
        {dsMongoDB, "c", 50, false, "{\"find\":\"c\", \"filter\":{}, \"limit\":50}"},
        {dsMongoDB, "c", 50, true, "{\"find\":\"c\", \"filter\":{}}"},
        {dsMongoDB, "a\"b\\c\n", 3, false,
         "{\"find\":\"a\\\"b\\\\c\\n\", \"filter\":{}, \"limit\":3}"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lv::DefaultSelect(c.type, QString::fromUtf8(c.table), c.records, c.loadAll),
                  QString::fromUtf8(c.expected))
            << c.expected;
    // An empty table name is refused with DbError instead of yielding a select without a table.
    EXPECT_THROW(lv::DefaultSelect(dsPostgreSQL, QString(), 10, false), lv::DbError);
}

TEST(RunText, StatementKinds)
{
    struct Case {
        const char *sql;
        TDataSourceType type;
        bool opens;
    };
    // Leading whitespace and letter case are ignored; WITH and, for MySQL, HANDLER open a result;
    // for dsMongoDB find and aggregate commands open one and insert does not; JSON under a SQL
    // kind opens none.
    const Case cases[] = {
        {"select 1", dsPostgreSQL, true},
        {"  \n\tSeLeCt 1", dsPostgreSQL, true},
        {"  with cte as (select 1) select * from cte", dsPostgreSQL, true},
        {"handler t read first", dsMySql, true},
        {"update t set a = 1", dsMySql, false},
        {"insert into t select 1", dsSqLite, false},
        {"{\"find\":\"c\", \"filter\":{}}", dsMongoDB, true},
        {" { \"aggregate\" : \"c\", \"pipeline\":[]}", dsMongoDB, true},
        {"{\"insert\":\"c\", \"documents\":[{}]}", dsMongoDB, false},
        {"{\"find\":\"c\"}", dsPostgreSQL, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lv::OpensResultSet(QString::fromUtf8(c.sql), c.type), c.opens) << c.sql;
}

// A runner whose statements are only recorded: how a run cuts its text.
struct RecordingRunner {
    StatementRunner runner;
    QStringList opened, executed, statuses;
    QString pending;
    RecordingRunner()
    {
        runner.setStatementText = [this](const QString &sql) { pending = sql; };
        runner.openResult = [this] { opened << pending; };
        runner.executeSql = [this](const QString &sql) { executed << sql; };
        runner.postStatus = [this](const QString &s) { statuses << s; };
    }
    QStringList all() const { return opened + executed; }
};

TEST(RunText, ScriptsSplitAtTheDelimiterOnly)
{
    struct Case {
        const char *delimiter;
        const char *text;
        QStringList statements;
    };
    // The delimiter splits only where it ends a statement: "GO" and "/" on a line of their own, in
    // any case and with blanks around, and ";" outside quotes and comments; "ago", "go_on", "4 /
    // 2" and a quoted ';' are left alone.
    const Case cases[] = {
        {"GO", "update logo set ago = 1\nGO\nupdate goods set go_on = 2\n  go  \n", {}},
        {"/", "update t set a = 4 / 2\n/\nupdate t set b = 1/2", {}},
        {";", "update t set a = ';' ; update t set b = 2 -- a;b\n; ;", {}},
        {";", "-- x; y\nupdate t set a = 1", {}},
        {";", "insert into t values ('a;\n-- b;');update t set c = 3", {}},
        {";", ";;  ;\n-- only a comment\n", {}},
    };
    // Statements are trimmed; a comment inside one stays ("-- a;b"), one before it goes ("-- x;
    // y"), and empty or comment-only pieces are dropped, so the last script runs nothing.
    const QStringList expected[] = {
        {"update logo set ago = 1", "update goods set go_on = 2"},
        {"update t set a = 4 / 2", "update t set b = 1/2"},
        {"update t set a = ';'", "update t set b = 2 -- a;b"},
        {"update t set a = 1"},
        {"insert into t values ('a;\n-- b;')", "update t set c = 3"},
        {},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        RecordingRunner r;
        // RunScript returns how many statements it ran.
        EXPECT_EQ(r.runner.RunScript(QString::fromUtf8(cases[i].text),
                                     QString::fromUtf8(cases[i].delimiter)),
                  expected[i].size());
        EXPECT_EQ(r.executed, expected[i]) << cases[i].text;

        // Run SQL takes the first statement only.
        RecordingRunner first;
        // RunFirst returns whether there was a statement to run, and runs only the first one.
        EXPECT_EQ(first.runner.RunFirst(QString::fromUtf8(cases[i].text),
                                        QString::fromUtf8(cases[i].delimiter)),
                  !expected[i].isEmpty());
        EXPECT_EQ(first.executed, expected[i].mid(0, 1)) << cases[i].text;
    }
}

// --- against real servers

struct Server {
    const char *label;
    const char *service; // null: needs none
    TDataSourceType type;
    // Fills in a connection for this server; dir is the test's temporary folder, which only the
    // SQLite entry uses, for its database file.
    std::function<void(lv::UniConnection &, const QString &dir)> configure;
};

// GoogleTest prints the parameter through this, by its label.
void PrintTo(const Server &s, std::ostream *os)
{
    *os << s.label;
}

const Server sqlite{"SQLite", nullptr, dsSqLite, [](lv::UniConnection &c, const QString &dir) {
                        c.setProviderName("SQLITE");
                        c.setDatabase(dir + "/run.sqlite");
                        c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
                    }};
const Server postgres{
    "PostgreSQL", "PG_PORT", dsPostgreSQL,
    [](lv::UniConnection &c, const QString &) { lv::test::configurePostgres(c); }};
const Server mariadb{"MariaDB", "MARIADB_PORT", dsMySql,
                     [](lv::UniConnection &c, const QString &) { lv::test::configureMariadb(c); }};
const Server firebird{"Firebird", "FIREBIRD_DSN", dsInterbase,
                      [](lv::UniConnection &c, const QString &) {
                          c.setProviderName("INTERBASE");
                          c.setDatabase(sv("FIREBIRD_DSN"));
                          c.setUsername(sv("FIREBIRD_USER"));
                          c.setPassword(sv("FIREBIRD_PASSWORD"));
                      }};

using lv::test::makeRepository;

// A tab's run reduced to its parts: a connection, a result data set, the
// real log frame, the status line and the shared history.
class RunFixture {
public:
    // Wires the runner to real parts: each statement text is logged as a new row, results open on
    // the connection, outcomes go to the log frame and statuses to a list; history stays off until
    // withHistory.
    explicit RunFixture(const Server &server)
    {
        EXPECT_TRUE(m_dir.isValid());
        server.configure(connection, m_dir.path());
        connection.setLoginPrompt(false);
        runner.type = server.type;
        runner.setStatementText = [this](const QString &sql) {
            m_statement = sql;
            log.SetSQL(sql);
        };
        // The previous result is closed first; the opener captures a copy of the statement, so it
        // keeps this text after m_statement moves on to the next one.
        runner.openResult = [this] {
            result.close();
            const QString sql = m_statement;
            result.setOpener([this, sql] { return connection.openQuery(sql); });
            result.open();
        };
        runner.executeSql = [this](const QString &sql) { connection.execSQL(sql); };
        runner.logMessage = [this](const QString &text, int status) {
            log.SetMessage(text, status);
        };
        runner.postStatus = [this](const QString &s) { statuses << s; };
        // Until withHistory builds the data module the runner gets null as its history.
        runner.history = [this] { return mdm ? mdm->adsSqlBuffer : nullptr; };
    }

    // Builds a repository in the same temporary folder and a data module over it, whose SQL buffer
    // then serves as the runner's history; a load error fails the test with its text.
    void withHistory()
    {
        makeRepository(m_dir.path());
        mdm = std::make_unique<TMdm>(
            nullptr,
            QStringList{QStringLiteral("lumivane"), QStringLiteral("REPOSITORY,") + m_dir.path()},
            QStringLiteral("/nonexistent"));
        ASSERT_TRUE(mdm->LastError().isEmpty()) << mdm->LastError().toStdString();
    }

    QString dir() const { return m_dir.path(); }

    // Valid only after withHistory, since it reads the data module's database.
    QStringList historyTexts() const { return lv::test::historyStatements(mdm->adc->database()); }

    QVector<int> logStatuses() const
    {
        QVector<int> out;
        for (int i = 0; i < log.md->rowCount(); ++i)
            out << log.md->row(i).Status;
        return out;
    }

    // Reads the first value of the first row; with no row fetched, value(0) is an invalid QVariant
    // and the count is 0.
    int count(const QString &table)
    {
        auto rows = connection.openQuery(QStringLiteral("select count(*) from ") + table);
        QVector<QVariant> values;
        rows->fetch(1, values);
        return values.value(0).toInt();
    }

    lv::UniConnection connection;
    lv::DataSet result;
    TSqlLogFrame log;
    QStringList statuses;
    StatementRunner runner;
    std::unique_ptr<TMdm> mdm;

private:
    QTemporaryDir m_dir;
    QString m_statement;
};

class RunServer : public ::testing::TestWithParam<Server> {
protected:
    void SetUp() override
    {
        // Only servers with a service name go through LV_REQUIRE_SERVICE; SQLite has none.
        if (GetParam().service)
            LV_REQUIRE_SERVICE(GetParam().service);
        f = std::make_unique<RunFixture>(GetParam());
    }
    // Each test has a table of its own: tests run side by side on one server.
    void dropTable(const char *table)
    {
        // Dropping first gives each test a fresh table of its own.
        try {
            f->connection.execSQL(QStringLiteral("drop table ") + table);
        } catch (const lv::DbError &) {
            // not there
        }
    }
    std::unique_ptr<RunFixture> f;
};

TEST_P(RunServer, ScriptGoesOnAfterAFailingExecute)
{
    f->withHistory();
    dropTable("lv_run_script");
    const QString script = "create table lv_run_script (a integer);\n"
                           "insert into lv_run_script values (1); -- first\n"
                           "insert into lv_run_missing values (2);\n"
                           "insert into lv_run_script values (3);\n"
                           "select a from lv_run_script order by a";
    // All five statements run although the third, an execute, fails.
    EXPECT_EQ(f->runner.RunScript(script, ";"), 5);
    EXPECT_EQ(f->logStatuses(), (QVector<int>{0, 0, 2, 0, 0}));
    // Row 1 is the first insert, logged without its delimiter or the "-- first" comment after it.
    EXPECT_EQ(f->log.md->row(1).SQL, QStringLiteral("insert into lv_run_script values (1)"));
    EXPECT_EQ(f->log.md->row(0).Message, QStringLiteral("OK."));
    EXPECT_NE(f->log.md->row(2).Message, QStringLiteral("OK."));
    EXPECT_FALSE(f->log.md->row(2).Message.isEmpty());
    // The table holds rows 1 and 3; the closing select's result is open with both, 3 in the second
    // record.
    EXPECT_EQ(f->count("lv_run_script"), 2);
    ASSERT_TRUE(f->result.active());
    EXPECT_EQ(f->result.recordCount(), 2);
    EXPECT_EQ(f->result.value(1, 0).toInt(), 3);
    // every statement is remembered, the failed one too
    const QStringList history = f->historyTexts();
    ASSERT_EQ(history.size(), 5);
    EXPECT_EQ(history.at(2), QStringLiteral("insert into lv_run_missing values (2)"));
    // The last status says that a statement failed, not the last "OK.".
    EXPECT_EQ(f->statuses, (QStringList{"Executing", "OK.", "Executing", "OK.", "Executing",
                                        "Error", "Executing", "OK.", "OK.",
                                        "Errors occurred: 1 of 5 statements failed"}));
}

TEST_P(RunServer, FailingSelectStopsTheScript)
{
    f->withHistory();
    dropTable("lv_run_stop");
    f->connection.execSQL("create table lv_run_stop (a integer)");
    const QString script = "insert into lv_run_stop values (1);\n"
                           "select nothing_here from lv_run_stop;\n"
                           "insert into lv_run_stop values (2)";
    // A failing select ends the script with LoggedStatementError: the third insert never runs, and
    // the history holds only the insert that succeeded.
    EXPECT_THROW(f->runner.RunScript(script, ";"), lv::LoggedStatementError);
    EXPECT_EQ(f->logStatuses(), (QVector<int>{0, 2}));
    EXPECT_FALSE(f->log.md->row(1).Message.isEmpty());
    EXPECT_EQ(f->statuses.last(), QStringLiteral("Error"));
    EXPECT_EQ(f->count("lv_run_stop"), 1);
    EXPECT_EQ(f->historyTexts(), QStringList{"insert into lv_run_stop values (1)"});

    // Run SQL logs the same failure and does not throw.
    f->statuses.clear();
    // RunFirst returns true, as a statement was run; the failure shows only as a third log row
    // with status 2.
    EXPECT_TRUE(f->runner.RunFirst("select nothing_here from lv_run_stop", ";"));
    EXPECT_EQ(f->logStatuses(), (QVector<int>{0, 2, 2}));
    EXPECT_EQ(f->statuses, (QStringList{"Executing", "Error"}));
}

TEST_P(RunServer, WithOpensAResult)
{
    // The servers differ in how a one-row SELECT is written; a table all share.
    dropTable("lv_run_with");
    f->connection.execSQL("create table lv_run_with (a integer)");
    f->connection.execSQL("insert into lv_run_with values (42)");
    // The leading newline and blanks before WITH still lead to a result, as for a plain select.
    EXPECT_TRUE(
        f->runner.RunFirst("\n  with c (x) as (select a from lv_run_with) select x from c", ";"));
    EXPECT_EQ(f->logStatuses(), QVector<int>{0});
    ASSERT_TRUE(f->result.active());
    EXPECT_EQ(f->result.value(0, 0).toInt(), 42);
    EXPECT_EQ(f->statuses, (QStringList{"Executing", "OK."}));
}

// Firebird joins for its "first N" form only: its metadata changes do not
// mix well with tests creating tables side by side.
class RunDefaultSelect : public RunServer {};

TEST_P(RunDefaultSelect, ReadsTheLimitedRows)
{
    dropTable("lv_run_default");
    f->connection.execSQL("create table lv_run_default (a integer)");
    for (int i = 1; i <= 5; ++i)
        f->connection.execSQL(QStringLiteral("insert into lv_run_default values (%1)").arg(i));
    for (const bool loadAll : {false, true}) {
        const QString sql = lv::DefaultSelect(GetParam().type, "lv_run_default", 3, loadAll);
        // The fixture's openResult opens whatever setStatementText last stored, so the text is set
        // first.
        f->runner.setStatementText(sql);
        ASSERT_NO_THROW(f->runner.OpenResult()) << sql.toStdString();
        // Reads every row first, so recordCount is what the select returned: 3 of the 5 rows when
        // limited, all 5 with loadAll.
        f->result.fetchAll();
        EXPECT_EQ(f->result.recordCount(), loadAll ? 5 : 3) << sql.toStdString();
    }
}

// Test names come from each server's label.
INSTANTIATE_TEST_SUITE_P(Servers, RunDefaultSelect,
                         ::testing::Values(sqlite, postgres, mariadb, firebird),
                         [](const auto &test) { return std::string(test.param.label); });

INSTANTIATE_TEST_SUITE_P(Servers, RunServer, ::testing::Values(sqlite, postgres, mariadb),
                         [](const auto &test) { return std::string(test.param.label); });

// A trigger's body runs as the trigger's and is not cut into statements of
// its own: the script leaves table u as it was, and the trigger is whole.
TEST(RunSqlite, ScriptKeepsATriggerBodyWhole)
{
    RunFixture f(sqlite);
    f.connection.execSQL("create table t (a integer)");
    f.connection.execSQL("create table u (b integer)");
    f.connection.execSQL("insert into u values (7)");
    const QString script =
        "create trigger tr after insert on t begin\n"
        "  update t set a = case when new.a > 0 then 1 else 0 end; delete from u;\nend;\n"
        "select count(*) from u";
    // Two statements: the whole trigger, body included, and the count.
    EXPECT_EQ(f.runner.RunScript(script, ";"), 2);
    EXPECT_EQ(f.logStatuses(), (QVector<int>{0, 0}));
    // Closed before the external client opens the same file.
    f.connection.close();
    // read back with the server's own client
    const auto sqlite3 = [&](const QString &sql) {
        QProcess client;
        // Runs the sqlite3 command-line client on the test's file; a non-zero exit fails the test
        // with the client's error output.
        client.start(QStringLiteral("sqlite3"), {f.dir() + "/run.sqlite", sql});
        EXPECT_TRUE(client.waitForFinished(30000));
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
    };
    // The delete ran only as part of the trigger body, never on its own, so u still has its 7.
    EXPECT_EQ(sqlite3("select b from u"), QStringLiteral("7"));
    // the trigger holds both statements
    EXPECT_EQ(sqlite3("insert into t values (5); select a from t; select count(*) from u"),
              QStringLiteral("1\n0"));
}

// Texts whose quoting or comments only the server's own reading gets right,
// run the way the workspace runs them.
struct ScanProbe {
    const Server *server;
    const char *setup; // statements run first, one per line
    const char *text;
    bool script;          // Run Script, else Run SQL
    const char *expected; // the first value of the last result
};

void PrintTo(const ScanProbe &p, std::ostream *os)
{
    *os << p.server->label << ": " << p.text;
}

class RunScanning : public ::testing::TestWithParam<ScanProbe> {};

TEST_P(RunScanning, TheServerGetsTheWholeStatement)
{
    const ScanProbe &p = GetParam();
    if (p.server->service)
        LV_REQUIRE_SERVICE(p.server->service);
    RunFixture f(*p.server);
    // Setup statements, one per line, go straight to the connection, outside the runner and its
    // log.
    for (const QString &sql : QString::fromUtf8(p.setup).split(u'\n', Qt::SkipEmptyParts))
        f.connection.execSQL(sql);
    if (p.script)
        f.runner.RunScript(QString::fromUtf8(p.text), ";");
    else
        EXPECT_TRUE(f.runner.RunFirst(QString::fromUtf8(p.text), ";"));
    // Every logged statement must have succeeded; a failure prints its text and the server's
    // message.
    for (int i = 0; i < f.log.md->rowCount(); ++i)
        EXPECT_EQ(f.log.md->row(i).Status, 0)
            << f.log.md->row(i).SQL.toStdString() << ": " << f.log.md->row(i).Message.toStdString();
    ASSERT_TRUE(f.result.active());
    ASSERT_EQ(f.result.recordCount(), 1);
    EXPECT_EQ(f.result.value(0, 0).toString(), QString::fromUtf8(p.expected));
}

// Names are taken by position, so this list must follow the order of the probes listed below.
std::string scanProbeName(const ::testing::TestParamInfo<ScanProbe> &info)
{
    static const char *const names[] = {"PgDollarQuote",     "PgNestedComment",
                                        "SqliteBrackets",    "SqliteBracketsScript",
                                        "MariaDbMinusMinus", "MariaDbExecutableComment"};
    return names[info.index];
}

// In PostgreSQL two string literals separated by a newline join into one, so the second probe's
// last value is "ab".
INSTANTIATE_TEST_SUITE_P(
    Servers, RunScanning,
    ::testing::Values(
        ScanProbe{&postgres, "", "SELECT $$a--b$$ AS x", false, "a--b"},
        // a nested comment holding ";", a string continued on the next line
        ScanProbe{&postgres, "", "SELECT 1 /* a /* ; */ ; */ AS x;\nSELECT 'a'\n'b' AS y", true,
                  "ab"},
        ScanProbe{&sqlite,
                  "create table lv_run_scan ([a--b] text)\ninsert into lv_run_scan values ('v')",
                  "SELECT [a--b] FROM lv_run_scan", false, "v"},
        ScanProbe{&sqlite, "", "SELECT 2 AS [a--b;c];\nSELECT 3", true, "3"},
        // "--" without a blank after it is two minus signs
        ScanProbe{&mariadb, "", "SELECT 5--1 AS x", false, "6"},
        // an executable comment is a statement of its own
        ScanProbe{&mariadb, "", "/*!40101 SET @lv_scan = 7 */;\nSELECT @lv_scan AS x", true, "7"}),
    scanProbeName);

TEST(RunMariaDb, HandlerReadOpensAResult)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    RunFixture f(mariadb);
    f.connection.execSQL("drop table if exists lv_run_h");
    f.connection.execSQL("create table lv_run_h (a integer)");
    f.connection.execSQL("insert into lv_run_h values (7), (8)");
    // Every HANDLER statement goes the result way; the last one opened stays.
    EXPECT_EQ(f.runner.RunScript("handler lv_run_h open;\nhandler lv_run_h read first", ";"), 2);
    // Both HANDLER statements were logged as succeeded; the result kept open is the read, whose
    // one row holds the first value, 7.
    EXPECT_EQ(f.logStatuses(), (QVector<int>{0, 0}));
    ASSERT_TRUE(f.result.active());
    ASSERT_EQ(f.result.recordCount(), 1);
    EXPECT_EQ(f.result.value(0, 0).toInt(), 7);
    // Closing the handler through RunFirst logs a third successful row.
    EXPECT_TRUE(f.runner.RunFirst("handler lv_run_h close", ";"));
    EXPECT_EQ(f.logStatuses(), (QVector<int>{0, 0, 0}));
    f.connection.execSQL("drop table lv_run_h");
}

// Firebird builds an index or a unique constraint when the statement
// commits: a commit that fails is the statement's failure.
TEST(RunFirebird, AFailedCommitIsLoggedAsAnError)
{
    LV_REQUIRE_SERVICE("FIREBIRD_DSN");
    RunFixture f(firebird);
    try {
        f.connection.execSQL("drop table lv_run_dup");
    } catch (const lv::DbError &) {
        // not there
    }
    f.connection.execSQL("create table lv_run_dup (v integer)");
    f.connection.execSQL("insert into lv_run_dup values (1)");
    // Two equal values, so a unique index or constraint on v cannot be built.
    f.connection.execSQL("insert into lv_run_dup values (1)");
    auto objects = [&](const char *sql) {
        auto rows = f.connection.openQuery(QString::fromLatin1(sql));
        QVector<QVariant> values;
        rows->fetch(1, values);
        return values.value(0).toInt();
    };

    // RunFirst still returns true: the statement was run and its failed commit is logged with
    // status 2.
    EXPECT_TRUE(f.runner.RunFirst("create unique index lv_run_dup_v on lv_run_dup (v)", ";"));
    EXPECT_EQ(f.logStatuses(), QVector<int>{2});
    EXPECT_TRUE(f.log.md->row(0).Message.contains("duplicate", Qt::CaseInsensitive))
        << f.log.md->row(0).Message.toStdString();
    EXPECT_EQ(f.statuses.last(), QStringLiteral("Error"));
    // Firebird stores unquoted names in upper case, hence the upper-case names in its system
    // tables.
    EXPECT_EQ(objects("select count(*) from rdb$indices where rdb$index_name = 'LV_RUN_DUP_V'"), 0);

    // A script goes on after the failed step; the next one really runs.
    EXPECT_EQ(f.runner.RunScript("alter table lv_run_dup add constraint lv_run_dup_u unique (v);\n"
                                 "insert into lv_run_dup values (1)",
                                 ";"),
              2);
    // The first 2 is the earlier index; the script adds 2 for the constraint and 0 for the insert.
    EXPECT_EQ(f.logStatuses(), (QVector<int>{2, 2, 0}));
    EXPECT_TRUE(f.log.md->row(1).Message.contains("LV_RUN_DUP_U"))
        << f.log.md->row(1).Message.toStdString();
    EXPECT_EQ(objects("select count(*) from rdb$relation_constraints "
                      "where rdb$constraint_name = 'LV_RUN_DUP_U'"),
              0);
    // Three rows: the two equal ones and the insert that ran after the failure.
    EXPECT_EQ(f.count("lv_run_dup"), 3);
    f.connection.execSQL("drop table lv_run_dup");
}

// Another session that changes a row of `table` and holds the change
// uncommitted until release() (or for a while, should nobody release it).
class LockHolder {
public:
    // The thread opens its own connection through Qt's QIBASE driver, creating, using and removing
    // it in that thread, and changes row 1 inside an open transaction. The constructor waits until
    // the thread has reached that point, whether or not the change succeeded.
    explicit LockHolder(const QString &table)
    {
        m_thread = std::thread([this, table] {
            const QString name = QStringLiteral("run-lock-holder");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
                db.setDatabaseName(sv("FIREBIRD_DSN"));
                db.setUserName(sv("FIREBIRD_USER"));
                db.setPassword(sv("FIREBIRD_PASSWORD"));
                if (!db.open() || !db.transaction() ||
                    !QSqlQuery(db).exec("update " + table + " set v = 10 where id = 1"))
                    error = db.lastError().text() + QStringLiteral(" (holder)");
                // error is written before the lock is taken and m_holding set, so the constructor,
                // which returns only after seeing m_holding under the mutex, reads it complete.
                std::unique_lock lock(m_mutex);
                m_holding = true;
                m_changed.notify_all();
                // Holds the change until release() or thirty seconds, whichever comes first; the
                // rollback then undoes it.
                m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_release; });
                db.rollback();
                db.close();
            }
            // The handle went out of scope with the block, so the connection is removed while
            // nothing uses it.
            QSqlDatabase::removeDatabase(name);
        });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_holding; });
    }
    ~LockHolder() { release(); }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
            m_changed.notify_all();
        }
        // joinable() keeps a second call, from the destructor after an explicit release, from
        // joining again.
        if (m_thread.joinable())
            m_thread.join();
    }
    QString error;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false, m_release = false;
    std::thread m_thread;
};

// Qt's warnings while it lives (the drivers write their own failures there).
class QtWarnings {
public:
    // Installs collect as Qt's message handler and remembers the previous one; messages of every
    // type are collected and none is passed on while this lives. Instances share s_current, so
    // only the newest collects.
    QtWarnings() : m_previous(qInstallMessageHandler(&QtWarnings::collect)) { s_current = this; }
    ~QtWarnings()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    // Copying is deleted: a copy's destructor would restore the handler and clear s_current while
    // the original still lives.
    QtWarnings(const QtWarnings &) = delete;
    QtWarnings &operator=(const QtWarnings &) = delete;
    QStringList texts;

private:
    static void collect(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        if (s_current)
            s_current->texts << text;
    }
    static inline QtWarnings *s_current = nullptr;
    QtMessageHandler m_previous;
};

// `grid` on the rows of `sql`, written back through `connection`, with its
// first row in edit and `field` set to `value`.
void editFirstRow(lv::DataSet &grid, lv::UniConnection &connection, const QString &sql,
                  const char *field, int value)
{
    // The opener captures grid and connection by reference, so both must outlive any open through
    // it; each open also gives the grid a resolver from the query, through which post() writes.
    grid.setOpener([&grid, &connection, sql] {
        auto source = connection.openQuery(sql);
        grid.setResolver(source->makeResolver({}));
        return source;
    });
    grid.open();
    grid.edit();
    // The field name is matched as the server reports it: "V" for Firebird, "v" for the others in
    // these tests.
    grid.fieldByName(QString::fromLatin1(field)).setValue(value);
}

// A row locked by another session: a statement, and a grid's write, give up
// after the connection's time-out and say why.
TEST(RunFirebird, ARowLockedElsewhereEndsInTheTimeOut)
{
    LV_REQUIRE_SERVICE("FIREBIRD_DSN");
    RunFixture f(firebird);
    // The server checks waits by whole seconds: this one ends after 2-3 s.
    f.connection.specificOptions().setValue("InterBase.ConnectionTimeout", "3");
    try {
        f.connection.execSQL("drop table lv_run_lock");
    } catch (const lv::DbError &) {
        // not there
    }
    f.connection.execSQL("create table lv_run_lock (id integer primary key, v integer)");
    f.connection.execSQL("insert into lv_run_lock values (1, 1)");

    auto holder = std::make_unique<LockHolder>("lv_run_lock");
    ASSERT_TRUE(holder->error.isEmpty()) << holder->error.toStdString();
    QElapsedTimer timer;
    timer.start();
    // The update waits on the held row until the time-out, then fails with a message naming the
    // lock.
    EXPECT_TRUE(f.runner.RunFirst("update lv_run_lock set v = 2 where id = 1", ";"));
    qint64 waited = timer.elapsed();
    EXPECT_EQ(f.logStatuses(), QVector<int>{2});
    EXPECT_TRUE(f.log.md->row(0).Message.contains("lock", Qt::CaseInsensitive))
        << f.log.md->row(0).Message.toStdString();
    EXPECT_GE(waited, 1500);
    EXPECT_LT(waited, 10000);

    // The grid writes through Qt's driver.
    lv::DataSet grid;
    editFirstRow(grid, f.connection, "select id, v from lv_run_lock", "V", 5);
    ASSERT_NE(grid.resolver(), nullptr);
    timer.restart();
    try {
        grid.post();
        ADD_FAILURE() << "the write went through a locked row";
    } catch (const lv::DbError &e) {
        // The grid's write fails with the server's own row-lock message, after a wait in the same
        // window.
        EXPECT_TRUE(
            e.text().contains("row of table \"LV_RUN_LOCK\" is locked", Qt::CaseInsensitive))
            << e.text().toStdString();
    }
    waited = timer.elapsed();
    EXPECT_GE(waited, 1500);
    EXPECT_LT(waited, 10000);
    // release() ends the holder's transaction by rollback and joins its thread; the reset that
    // follows finds nothing left to join.
    holder->release();
    holder.reset();
    // Once the lock is gone the same write goes through, and the session
    // keeps working.
    ASSERT_NO_THROW(grid.post());
    grid.close();

    auto rows = f.connection.openQuery("select v from lv_run_lock where id = 1");
    QVector<QVariant> values;
    rows->fetch(1, values);
    // The write that first failed went through once the lock was gone.
    EXPECT_EQ(values.value(0).toInt(), 5);
    rows.reset();
    f.connection.execSQL("drop table lv_run_lock");
}

// PostgreSQL waits for a row lock without end unless told, MariaDB 50
// seconds: a grid's write on a row another session holds gives up after the
// connection's time-out, and the session's own setting is the same after.
class RunLockServer : public RunServer {};

TEST_P(RunLockServer, AGridWriteOnARowLockedElsewhereEndsInTheTimeOut)
{
    // PostgreSQL and MariaDB take the time-out from differently named options; 2 seconds here.
    const bool pg = GetParam().type == dsPostgreSQL;
    f->connection.specificOptions().setValue(
        pg ? "PostgreSQL.ConnectionTimeout" : "MySQL.ConnectionTimeout", "2");
    dropTable("lv_run_rowlock");
    f->connection.execSQL("create table lv_run_rowlock (id integer primary key, v integer)");
    f->connection.execSQL("insert into lv_run_rowlock values (1, 1)");
    // The user's own setting for the session, which the write must leave.
    const QString own = pg ? "set lock_timeout = '60s'" : "set innodb_lock_wait_timeout = 45";
    const QString ownNow =
        pg ? "select current_setting('lock_timeout')" : "select @@session.innodb_lock_wait_timeout";
    f->connection.execSQL(own);
    auto setting = [&] {
        auto rows = f->connection.openQuery(ownNow);
        QVector<QVariant> values;
        rows->fetch(1, values);
        return values.value(0).toString();
    };
    const QString before = setting();
    // PostgreSQL reports 60s as "1min"; MariaDB reports the number of seconds.
    ASSERT_EQ(before, pg ? "1min" : "45");

    lv::UniConnection holder;
    // A second session on the same server; its open transaction holds row 1 changed until rolled
    // back below.
    GetParam().configure(holder, {});
    holder.setLoginPrompt(false);
    holder.execSQL(pg ? "begin" : "start transaction");
    holder.execSQL("update lv_run_rowlock set v = 10 where id = 1");

    lv::DataSet grid;
    editFirstRow(grid, f->connection, "select id, v from lv_run_rowlock", "v", 5);
    ASSERT_NE(grid.resolver(), nullptr);
    QElapsedTimer timer;
    timer.start();
    {
        // The failed write is rolled back before its statement is freed, so
        // freeing it does not fail.
        const QtWarnings warnings;
        try {
            grid.post();
            ADD_FAILURE() << "the write went through a locked row";
        } catch (const std::exception &e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains("lock", Qt::CaseInsensitive))
                << e.what();
        }
        // The driver reports failing to free a statement as a Qt message; none may appear.
        EXPECT_FALSE(warnings.texts.join('\n').contains("Unable to free statement"))
            << warnings.texts.join('\n').toStdString();
    }
    const qint64 waited = timer.elapsed();
    EXPECT_GE(waited, 1500);
    EXPECT_LT(waited, 10000);
    // The session's own lock setting is back to its value after the failed write.
    EXPECT_EQ(setting(), before);

    // Once the lock is gone the same write goes through.
    holder.execSQL("rollback");
    ASSERT_NO_THROW(grid.post());
    grid.close();
    // Read back through the server's own client, outside this session.
    EXPECT_EQ(lv::test::serverClientRows(pg, "select v from lv_run_rowlock where id = 1"),
              QStringList{"5"});
    // And still unchanged after a successful write.
    EXPECT_EQ(setting(), before);
    dropTable("lv_run_rowlock");
}

INSTANTIATE_TEST_SUITE_P(Servers, RunLockServer, ::testing::Values(postgres, mariadb),
                         [](const auto &test) { return std::string(test.param.label); });

// The server ends the session under a grid in edit: the write says that the
// connection was lost, with the server's reason, and that running the
// statement again reconnects, which it then does.
TEST(RunPostgres, AWriteAfterTheServerEndedTheSessionTellsWhyAndARunReconnects)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    RunFixture f(postgres);
    f.connection.execSQL("drop table if exists lv_run_ended");
    f.connection.execSQL("create table lv_run_ended (id integer primary key, v integer)");
    f.connection.execSQL("insert into lv_run_ended values (1, 1)");
    lv::DataSet grid;
    editFirstRow(grid, f.connection, "select id, v from lv_run_ended", "v", 5);
    ASSERT_NE(grid.resolver(), nullptr);
    QString pid;
    {
        // The backend process id of this connection's session, ended below from outside through
        // the server's client; "t" is PostgreSQL's true.
        auto rows = f.connection.openQuery("select pg_backend_pid()");
        QVector<QVariant> values;
        ASSERT_EQ(rows->fetch(1, values), 1);
        pid = values.value(0).toString();
    }
    ASSERT_EQ(lv::test::serverClientRows(true, "select pg_terminate_backend(" + pid + ")"),
              QStringList{"t"});
    QStringList messages;
    // The write is tried twice: neither attempt may report a failed transaction start, and the
    // second must give the connection-lost message with the client's reason.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            grid.post();
            ADD_FAILURE() << "a write went through a session the server ended";
        } catch (const std::exception &e) {
            messages << QString::fromUtf8(e.what());
        }
    }
    ASSERT_EQ(messages.size(), 2);
    for (const QString &message : messages)
        EXPECT_FALSE(message.contains("could not begin a transaction")) << message.toStdString();
    // The client's own reason, in brackets.
    EXPECT_TRUE(
        messages.last().startsWith("The connection to the server was lost (") &&
        messages.last().contains("connection") &&
        messages.last().endsWith("). Nothing was changed; running the statement again reconnects."))
        << messages.last().toStdString();
    // The edit is cancelled and the grid closed before the runner uses the connection again.
    grid.cancel();
    grid.close();

    // Running a statement reconnects: it succeeds with status 0 and the change reaches the server.
    EXPECT_TRUE(f.runner.RunFirst("update lv_run_ended set v = 7 where id = 1", ";"));
    EXPECT_EQ(f.logStatuses().last(), 0) << f.log.md->row(0).Message.toStdString();
    EXPECT_EQ(lv::test::serverClientRows(true, "select v from lv_run_ended"), QStringList{"7"});
    f.connection.execSQL("drop table lv_run_ended");
}

TEST(RunHistory, RepeatsAddOneRowAndAnOlderRowAddsAgain)
{
    RunFixture f(sqlite);
    f.withHistory();
    // Running the same text twice in a row adds one history row.
    f.runner.RunFirst("select 1", ";");
    f.runner.RunFirst("select 1", ";");
    EXPECT_EQ(f.historyTexts(), QStringList{"select 1"});
    // RunFirst remembers only the first statement, "select 2".
    f.runner.RunFirst("select 2; select 3", ";");
    f.runner.RunFirst("SELECT 2", ";"); // case counts
    EXPECT_EQ(f.historyTexts(), (QStringList{"select 1", "select 2", "SELECT 2"}));

    // Stepping back in the history (F11) and running the newest text again.
    lv::DataSet *history = f.mdm->adsSqlBuffer;
    history->last();
    history->prior();
    ASSERT_EQ(history->fieldByName("EXECUTED_SQL").asString(), QStringLiteral("select 2"));
    f.runner.RunFirst("SELECT 2", ";");
    // The current record is "select 2", not the newest "SELECT 2", so running "SELECT 2" adds a
    // fourth row; the data set moves to it and ends in Browse state.
    EXPECT_EQ(f.historyTexts().size(), 4);
    EXPECT_EQ(history->fieldByName("EXECUTED_SQL").asString(), QStringLiteral("SELECT 2"));
    EXPECT_EQ(history->state(), lv::DataSet::State::Browse);

    // A history that cannot hand out an id keeps no half-added row.
    QSqlQuery(f.mdm->adc->database()).exec("delete from ID_GENERATOR where ID_TYPE = 10");
    const int rows = history->recordCount();
    EXPECT_THROW(lv::RememberStatement(history, "select 99"), std::exception);
    EXPECT_EQ(history->recordCount(), rows);
    EXPECT_EQ(history->state(), lv::DataSet::State::Browse);
}

} // namespace
