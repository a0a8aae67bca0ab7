/*
 * Exercises the ODBC layer's library loading, source and driver listing, connecting, and table,
 * procedure, database and server listing against run-local ini files, a scriptable fake driver, a
 * SQLite file and, when their settings are present, PostgreSQL and MariaDB servers. Before each
 * test the fixture rewrites the ini files, clears the scripted driver's state, and points the SQL
 * Server driver part at the scripted driver so server-style calls reach it. Tests script the
 * driver's replies through its exported control functions, run a layer call, then compare the
 * returned list, the error text and the driver's call log. Most scripted tests end by checking
 * that live() reports no connection, statement or session left open.
 */
#include <gtest/gtest.h>

#include "LockedSqliteFile.h"
#include "TestSupport.h"
#include "VelOdbc.h"
#include "VelTools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <memory>

// gtest prints a value with a matching PrintTo overload, so failed QString comparisons show the
// text in quotes instead of raw bytes.
static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
// Entries are joined with "|", so a list of "a" and "b" prints as [a|b].
static void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}

namespace {

// Folder the system SQLite, PostgreSQL and MariaDB driver libraries are taken from; writeDefaults
// appends each library's file name to it in odbcinst.ini.
const QString kOdbcDir = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/");
// Driver name the scripted driver is registered under in odbcinst.ini; tests use it in
// DRIVER={...} strings and in the expected driver list.
const QString kScripted = QStringLiteral("LumivaneScripted");

// The control functions of the scripted driver, from the very copy of it that
// the driver manager loads.
struct ScriptedDriver {
    // Every pointer stays null when the library can't be opened; SetUp checks only reset before
    // any test runs.
    void (*reset)() = nullptr;
    // Takes a key and a value; keys used below are fail.<call>, rows.<call>, info.<number>,
    // browse, browse.rc and fetchfail.after.
    void (*set)(const char *, const char *) = nullptr;
    // Returns the driver's record of calls as one text with a line per call.
    const char *(*log)() = nullptr;
    // Takes a handle kind: "dbc", "stmt" or "connected".
    int (*count)(const char *) = nullptr;

    ScriptedDriver()
    {
        // Holding our own reference keeps its state alive between the
        // driver manager's loads and unloads.
        void *module = dlopen(LV_SCRIPTED_ODBC_DRIVER, RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return;
        // A symbol that is not found leaves just that pointer null.
        reset = reinterpret_cast<decltype(reset)>(dlsym(module, "scripted_odbc_reset"));
        set = reinterpret_cast<decltype(set)>(dlsym(module, "scripted_odbc_set"));
        log = reinterpret_cast<decltype(log)>(dlsym(module, "scripted_odbc_log"));
        count = reinterpret_cast<decltype(count)>(dlsym(module, "scripted_odbc_count"));
    }
    // The UTF-8 buffer is a temporary that lives until set returns, so the driver must take its
    // own copy if it keeps the value.
    void script(const char *key, const QString &value) { set(key, value.toUtf8().constData()); }
    QStringList lines() const
    {
        // Empty lines are dropped, so an empty log gives an empty list and the last newline adds
        // no entry.
        return QString::fromUtf8(log()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Handles the driver still holds: connections, statements, open sessions.
    std::tuple<int, int, int> live() const
    {
        // A result of (0, 0, 0) shows every handle was freed and every session disconnected.
        return {count("dbc"), count("stmt"), count("connected")};
    }
};

// Function-local static: the library is opened on the first call and shared by all tests, so each
// test clears the driver's state with reset in SetUp.
ScriptedDriver &scripted()
{
    static ScriptedDriver driver;
    return driver;
}

// The run's own driver and data source files; the machine's are never read.
class OdbcFiles {
public:
    // One instance, and so one temporary folder, for the whole run.
    static OdbcFiles &instance()
    {
        static OdbcFiles files;
        return files;
    }
    // The driver and data source files live in the run's shared ODBC folder
    // (the driver manager keeps the first one it reads); the rest here.
    QString path(const QString &name) const
    {
        // Only these two names are redirected to the shared folder; user-odbc.ini, config and
        // test.db stay in the temporary folder.
        if (name == QLatin1String("odbcinst.ini") || name == QLatin1String("odbc.ini"))
            return QDir(lv::test::odbcSystemFolder()).filePath(name);
        return m_dir.filePath(name);
    }

    void write(const QString &name, const QString &text) const
    {
        // Truncate replaces any earlier content, so writing an empty text leaves an empty file.
        QFile f(path(name));
        // A failed open ends only this helper, not the calling test, which goes on with a fatal
        // failure recorded.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

    // Called from SetUp, so files a test overwrote, as the empty-files test does, are restored
    // before the next test.
    void writeDefaults() const
    {
        // Set for every test: the test run restores the environment after
        // each one.
        qputenv("ODBCINI", QFile::encodeName(path(QStringLiteral("user-odbc.ini"))));
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(path(QStringLiteral("config"))));
        // %1 is the scripted name, %2 its library path and %3 the driver folder, so SQLite3 maps
        // to the folder plus libsqlite3odbc.so; the section order is the order the driver listing
        // test expects.
        write(QStringLiteral("odbcinst.ini"),
              QStringLiteral("[%1]\nDriver=%2\n\n[SQLite3]\nDriver=%3libsqlite3odbc.so\n\n"
                             "[PostgreSQL Unicode]\nDriver=%3psqlodbcw.so\n\n"
                             "[MariaDB]\nDriver=%3libmaodbc.so\n")
                  .arg(kScripted, QStringLiteral(LV_SCRIPTED_ODBC_DRIVER), kOdbcDir));
        // lvsqlite and the long-named source both open the same test.db; lvscripted uses the
        // scripted driver.
        write(QStringLiteral("odbc.ini"),
              QStringLiteral("[lvsqlite]\nDriver=SQLite3\nDatabase=%1\n\n"
                             "[lvscripted]\nDriver=%2\n\n"
                             "[%3]\nDriver=SQLite3\nDatabase=%1\n")
                  .arg(path(QStringLiteral("test.db")), kScripted, longDsnName()));
        // Emptied on every test so no user source from an earlier test remains.
        write(QStringLiteral("user-odbc.ini"), QString());
        // The run's servers, verified over TLS; logins are passed when connecting.
        QString servers;
        // The section is added only when the port is set; the host, database and CA values are
        // then dereferenced without a check, so they must be set with it.
        if (const auto port = lv::test::serviceValue("PG_PORT"))
            servers +=
                QStringLiteral("[lvpg]\nDriver=PostgreSQL Unicode\nServername=%1\nPort=%2\n"
                               "Database=%3\nSSLmode=verify-full\npqopt="
                               "sslrootcert=%4\n\n")
                    .arg(*lv::test::serviceValue("PG_HOST"), *port,
                         *lv::test::serviceValue("PG_DATABASE"), *lv::test::serviceValue("PG_CA"));
        // Same rule as above for the MariaDB settings.
        if (const auto port = lv::test::serviceValue("MARIADB_PORT"))
            servers += QStringLiteral("[lvmariadb]\nDriver=MariaDB\nServer=%1\nPort=%2\n"
                                      "Database=%3\nSSLCA=%4\nSSLVerify=1\n\n")
                           .arg(*lv::test::serviceValue("MARIADB_HOST"), *port,
                                *lv::test::serviceValue("MARIADB_DATABASE"),
                                *lv::test::serviceValue("MARIADB_CA"));
        // Appended after the three fixed sections, so server sources follow them in the listing.
        QFile sources(path(QStringLiteral("odbc.ini")));
        ASSERT_TRUE(sources.open(QIODevice::Append));
        sources.write(servers.toUtf8());
    }
    // Used both as an odbc.ini section and as an expected listing entry.
    static QString longDsnName()
    {
        return QStringLiteral("a-data-source-name-of-forty-chars-long");
    }

private:
    // The body runs after m_dir is built, so the config folder is made inside the temporary
    // folder; QTemporaryDir removes it all when the instance is destroyed at exit.
    OdbcFiles() { QDir().mkpath(path(QStringLiteral("config"))); }
    QTemporaryDir m_dir;
};

class Odbc : public ::testing::Test {
protected:
    // Order matters: files and environment first, then the check that the driver loaded, then the
    // reset that clears its scripts, log and counts.
    void SetUp() override
    {
        OdbcFiles::instance().writeDefaults();
        // Stops the test before reset would be called through a null pointer.
        ASSERT_NE(scripted().reset, nullptr) << "scripted driver not loadable";
        scripted().reset();
        // The SQL Server calls build their connection strings from this part, as the expected
        // "connect DRIVER={...};Server=" log lines show.
        SetSqlServerDriverPart(QStringLiteral("DRIVER={%1}").arg(kScripted));
    }
    // Cleared so code run after the test doesn't reach the scripted driver.
    void TearDown() override { SetSqlServerDriverPart(QString()); }

    // Rebuilds test.db from scratch with the sqlite3 tool; the names with a space, a "$_" and a
    // non-ASCII letter test quoting and filtering.
    static void makeSqliteDatabase()
    {
        const QString db = OdbcFiles::instance().path(QStringLiteral("test.db"));
        QFile::remove(db);
        const int rc = QProcess::execute(
            QStringLiteral("sqlite3"),
            {db, QStringLiteral("create table orders(id integer primary key, total real);"
                                "create table \"Order Details\"(id integer);"
                                "create table \"sheet$_filter\"(id integer);"
                                "create table café(id integer);"
                                "create view v_orders as select * from orders;")});
        // execute returns a negative value when the tool can't start or crashes, so only 0 passes.
        ASSERT_EQ(rc, 0);
    }
};

// Building a SharedLibrary does not fail here; the error comes from binding, with the loader's own
// reason inside the message.
TEST_F(Odbc, LoadingReportsAMissingLibraryAndAMissingEntryPoint)
{
    lv::os::SharedLibrary missing(QStringLiteral("libno-such-odbc.so.9"),
                                  QStringLiteral("ODBC connections"));
    try {
        lv::bindOdbcEntryPoints(missing);
        ADD_FAILURE() << "a missing library loaded";
    } catch (const lv::OdbcLoadError &e) {
        EXPECT_STREQ(e.what(), "The library \"libno-such-odbc.so.9\" cannot be loaded "
                               "(libno-such-odbc.so.9: cannot open shared object file: No such "
                               "file or directory); it is needed for ODBC connections.");
    }
    // The scripted driver exports the connection calls but none of the
    // driver manager's own, the first of which is SQLDataSourcesW.
    lv::os::SharedLibrary driver(QStringLiteral(LV_SCRIPTED_ODBC_DRIVER),
                                 QStringLiteral("ODBC connections"));
    // Binding the scripted driver fails on the first manager-only symbol.
    try {
        lv::bindOdbcEntryPoints(driver);
        ADD_FAILURE() << "a library without SQLDataSourcesW bound";
    } catch (const lv::OdbcLoadError &e) {
        const QString text = QString::fromLocal8Bit(e.what());
        // The message starts with the symbol's name and a carriage return, then carries the
        // loader's reason.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Error Getting adress for SQLDataSourcesW\r")))
            << e.what();
        EXPECT_TRUE(text.contains(QStringLiteral("undefined symbol: SQLDataSourcesW"))) << e.what();
    }
    // The real driver manager must bind without throwing.
    EXPECT_NO_THROW(OdbcLoadApi());
}

TEST_F(Odbc, ListsDataSourcesAndDriversOfTheRunsFiles)
{
    QStringList list;
    QString error;
    // The call returns nothing; failure shows only as text in error.
    OdbcListDataSources(list, error);
    EXPECT_EQ(error, QString());
    // A name longer than the old fixed buffer is listed whole.
    QStringList expected{QStringLiteral("lvsqlite"), QStringLiteral("lvscripted"),
                         OdbcFiles::longDsnName()};
    // Server sources are expected after the fixed three, in the order writeDefaults appends them.
    if (lv::test::serviceValue("PG_PORT"))
        expected << QStringLiteral("lvpg");
    if (lv::test::serviceValue("MARIADB_PORT"))
        expected << QStringLiteral("lvmariadb");
    EXPECT_EQ(list, expected);

    // The order follows the odbcinst.ini sections.
    EXPECT_TRUE(OdbcListDrivers(list, error)) << error.toStdString();
    EXPECT_EQ(list, QStringList({kScripted, QStringLiteral("SQLite3"),
                                 QStringLiteral("PostgreSQL Unicode"), QStringLiteral("MariaDB")}));
}

TEST_F(Odbc, EmptyFilesGiveEmptyListsWithoutError)
{
    OdbcFiles::instance().write(QStringLiteral("odbc.ini"), QString());
    OdbcFiles::instance().write(QStringLiteral("odbcinst.ini"), QString());
    // The prefilled "stale" entry shows both listings clear the output list before filling it.
    QStringList list{QStringLiteral("stale")};
    QString error;
    OdbcListDataSources(list, error);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(error, QString());
    list = QStringList{QStringLiteral("stale")};
    EXPECT_TRUE(OdbcListDrivers(list, error));
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(error, QString());
}

// Listing data sources uses the environment while a connection is open; the connection must still
// answer info queries afterwards.
TEST_F(Odbc, ListingDataSourcesKeepsAnOpenConnectionUsable)
{
    makeSqliteDatabase();
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    QString error;
    ASSERT_TRUE(OdbcConnect(env, dbc, QStringLiteral("lvsqlite"), {}, {}, error))
        << error.toStdString();
    QStringList list;
    OdbcListDataSources(list, error);
    QString name;
    OdbcGetInfoText(dbc, SQL_DBMS_NAME, error, name);
    EXPECT_EQ(name, QStringLiteral("SQLite"));
    OdbcDisconnect(env, dbc);
    // OdbcDisconnect frees both handles and leaves them empty, so they test false.
    EXPECT_FALSE(env);
    EXPECT_FALSE(dbc);
    OdbcDisconnect(env, dbc); // safe twice
}

TEST_F(Odbc, ListsSqliteTablesThroughDataSourceAndDriverString)
{
    makeSqliteDatabase();
    const QString db = OdbcFiles::instance().path(QStringLiteral("test.db"));
    // Sorted expectations: the name with a space is double-quoted, café is not, the view is
    // listed, and the "$_" name is left out, as in the scripted listing below.
    const QStringList expected{QStringLiteral("\"Order Details\""), QStringLiteral("café"),
                               QStringLiteral("orders"), QStringLiteral("v_orders")};
    // The same database through a named source, a bare driver string, and a driver string with a
    // trailing ";" and a login containing a semicolon.
    struct Case {
        QString dsn, user, password;
    } cases[] = {
        {QStringLiteral("lvsqlite"), {}, {}},
        {QStringLiteral("DRIVER={SQLite3};Database=%1").arg(lv::odbcValue(db)), {}, {}},
        // A driver string with a login connects with both.
        {QStringLiteral("driver={SQLite3};Database=%1;").arg(lv::odbcValue(db)),
         QStringLiteral("bob"), QStringLiteral("se;cret")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dsn.toStdString());
        QStringList list;
        QString error;
        // The two flags are, as the scripted test shows, whether system tables are shown and
        // whether catalog and schema are left off.
        ASSERT_TRUE(OdbcListTables(c.dsn, c.user, c.password, list, error, false, false))
            << error.toStdString();
        list.sort();
        EXPECT_EQ(list, expected);
        // With the schema left off the result is unchanged, since SQLite reports no catalog or
        // schema here.
        ASSERT_TRUE(OdbcListTablesAnsi(c.dsn, c.user, c.password, list, error, false, true));
        list.sort();
        EXPECT_EQ(list, expected);
        // SQLite reports no procedures; the call still succeeds, with an empty list.
        EXPECT_TRUE(OdbcListProcedures(c.dsn, c.user, c.password, list, error))
            << error.toStdString();
        EXPECT_TRUE(list.isEmpty());
    }
}

TEST_F(Odbc, ALockedSqliteFileEndsTheListingWithTheDriversReasonWithinTheTimeOut)
{
    makeSqliteDatabase();
    const QString file = OdbcFiles::instance().path(QStringLiteral("test.db"));
    lv::test::LockedSqliteFile lock(file);
    ASSERT_TRUE(lock.isLocked());
    // The driver's own busy time-out is 100 s; the connection's is 3 s, for
    // the connect and the listing together.
    const lv::OdbcLoginTimeoutScope timeOut(3);
    for (const QString &source :
         {QStringLiteral("lvsqlite"), QStringLiteral("DRIVER={SQLite3};Database=") + file}) {
        SCOPED_TRACE(source.toStdString());
        QElapsedTimer clock;
        clock.start();
        QStringList list;
        QString error;
        EXPECT_FALSE(OdbcListTables(source, {}, {}, list, error, false, false));
        EXPECT_TRUE(error.startsWith(QLatin1String("SQLTables Failed:"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("database is locked"))) << error.toStdString();
        // 4.5 s allows 1.5 s over the 3 s time-out yet stays far below the driver's 100 s.
        EXPECT_LT(clock.elapsed(), 4500);
    }
}

TEST_F(Odbc, FailedConnectNamesTheSourceWithoutItsPassword)
{
    struct Case {
        QString dsn, expected;
    } cases[] = {
        {QStringLiteral("NoSuchDsn"), QStringLiteral("Failed to connect to DSN: NoSuchDsn")},
        {QStringLiteral("DRIVER={NoSuchDriver};UID=amy;PWD={se;cr}}et};Port=1"),
         QStringLiteral("Failed to connect to DSN: DRIVER={NoSuchDriver};UID=amy;PWD=***;Port=1")},
        {QStringLiteral("Driver=NoSuchDriver;password=plain"),
         QStringLiteral("Failed to connect to DSN: Driver=NoSuchDriver;password=***")},
    };
    for (const Case &c : cases) {
        QStringList list{QStringLiteral("stale")};
        QString error;
        // The driver manager's reason follows the masked source.
        EXPECT_FALSE(OdbcListTables(c.dsn, {}, {}, list, error, false, false));
        // Format: "Failed to connect to DSN: ", the masked source, ": ", then the manager's
        // diagnostic, which begins with "SQL".
        EXPECT_TRUE(error.startsWith(c.expected + QStringLiteral(": SQL"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String("[unixODBC][Driver Manager]")))
            << error.toStdString();
        // Neither piece of either password may appear anywhere in the error.
        EXPECT_FALSE(error.contains(QLatin1String("plain")) || error.contains(QLatin1String("cr}")))
            << error.toStdString();
        EXPECT_TRUE(list.isEmpty());
        // The procedure listing connects the same way and reports the same masked source.
        EXPECT_FALSE(OdbcListProcedures(c.dsn, {}, {}, list, error));
        EXPECT_TRUE(error.startsWith(c.expected + QStringLiteral(": SQL"))) << error.toStdString();
    }
}

TEST_F(Odbc, FailedConnectReleasesHandlesAndJoinsDiagnostics)
{
    // Each line of a fail.<call> value is one diagnostic record, a state then its message,
    // returned when that call fails.
    scripted().script("fail.SQLConnect", QStringLiteral("28000 Login failed\nHY000 Second record"));
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    QString error;
    EXPECT_FALSE(OdbcConnect(env, dbc, QStringLiteral("lvscripted"), QStringLiteral("amy"),
                             QStringLiteral("pw"), error));
    // The driver manager hands connect failures on in its own order and words.
    EXPECT_TRUE(error.startsWith(QStringLiteral("SQLConnect Failed: "))) << error.toStdString();
    // The driver manager puts its own "[unixODBC]" tag before each scripted message.
    EXPECT_TRUE(error.contains(QStringLiteral(" 28000 [unixODBC]Login failed")));
    EXPECT_TRUE(error.contains(QStringLiteral(" HY000 [unixODBC]Second record")));
    EXPECT_FALSE(env);
    EXPECT_FALSE(dbc);
    EXPECT_EQ(scripted().live(), std::make_tuple(0, 0, 0));
    // The log line shows the plain connect got the source name, user and password, joined by "|".
    EXPECT_TRUE(scripted().lines().contains(QStringLiteral("connect-dsn lvscripted|amy|pw")));
}

TEST_F(Odbc, DriverStringWithLoginGoesToTheDriverWithBracedValues)
{
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    QString error;
    ASSERT_TRUE(OdbcConnect(env, dbc, QStringLiteral("DRIVER={%1};Mode=x").arg(kScripted),
                            QStringLiteral("bob"), QStringLiteral("a b;c"), error))
        << error.toStdString();
    // The login time-out reaches the driver before the connect does.
    EXPECT_EQ(scripted().lines().value(0), QStringLiteral("attr 103=15 4"));
    // The user goes in bare and the password braced because of its space and semicolon, so "a b;c"
    // becomes "{a b;c}"; a ";" is added before UID and at the end.
    EXPECT_EQ(scripted().lines().value(1),
              QStringLiteral("connect DRIVER={%1};Mode=x;UID=bob;PWD={a b;c};").arg(kScripted));
    {
        OdbcDisconnect(env, dbc);
        // Clears the log so value(0) is the first call of the new connect.
        scripted().reset();
        const lv::OdbcLoginTimeoutScope scope(3);
        ASSERT_TRUE(
            OdbcConnect(env, dbc, QStringLiteral("DRIVER={%1}").arg(kScripted), {}, {}, error))
            << error.toStdString();
        EXPECT_EQ(scripted().lines().value(0), QStringLiteral("attr 103=3 4"));
    }
    OdbcDisconnect(env, dbc);
    EXPECT_EQ(scripted().live(), std::make_tuple(0, 0, 0));
}

TEST_F(Odbc, TableAndProcedureNamesFromTheDriver)
{
    const QString longName(300, QLatin1Char('t'));
    // Each row is catalog, schema, name and type, separated by tabs, with "\N" standing for a null
    // column.
    scripted().script("rows.SQLTables", QStringLiteral("cat\tdbo\tOrders\tTABLE\n"
                                                       "\\N\tsales\tOrder Details\tVIEW\n"
                                                       "cat\t\\N\tplain\tTABLE\n"
                                                       "\\N\t\\N\t%1\tTABLE\n"
                                                       "cat\tdbo\tSheet1$_xlnm\tTABLE\n"
                                                       "cat\tsys\tobjects\tSYSTEM TABLE\n")
                                            .arg(longName));
    scripted().script("rows.SQLProcedures", QStringLiteral("cat\tdbo\tdo-it\n"
                                                           "\\N\tdbo\tp1\n"
                                                           "cat\t\\N\tp2\n"
                                                           "cat\tdbo\tx$_y\n"));
    const QString dsn = QStringLiteral("lvscripted");
    QStringList list;
    QString error;
    // No separator reported: "." is used.
    ASSERT_TRUE(OdbcListTables(dsn, {}, {}, list, error, false, false)) << error.toStdString();
    // Catalog and schema join with "." when present, a null part is skipped, the name with a space
    // is quoted, the 300-character name comes whole, the "$_" row is dropped and the system table
    // is hidden.
    EXPECT_EQ(list, QStringList({QStringLiteral("cat.dbo.Orders"),
                                 QStringLiteral("sales.\"Order Details\""), QStringLiteral("plain"),
                                 longName}));
    // info.41 sets the separator the driver reports, and the listing then joins with it.
    scripted().script("info.41", QStringLiteral(":"));
    // Showing system tables adds the SYSTEM TABLE row at the end, in the driver's order.
    ASSERT_TRUE(OdbcListTablesAnsi(dsn, {}, {}, list, error, true, false));
    EXPECT_EQ(list, QStringList({QStringLiteral("cat:dbo:Orders"),
                                 QStringLiteral("sales:\"Order Details\""), QStringLiteral("plain"),
                                 longName, QStringLiteral("cat:sys:objects")}));
    // Leaving catalog and schema off keeps only the names, with the quotes still on the one with a
    // space.
    ASSERT_TRUE(OdbcListTables(dsn, {}, {}, list, error, false, true));
    EXPECT_EQ(list, QStringList({QStringLiteral("Orders"), QStringLiteral("\"Order Details\""),
                                 QStringLiteral("plain"), longName}));
    // Same test, so ":" is still the separator; "do-it" is quoted for its hyphen and the "$_"
    // procedure is dropped.
    ASSERT_TRUE(OdbcListProcedures(dsn, {}, {}, list, error));
    EXPECT_EQ(list, QStringList({QStringLiteral("cat:dbo:\"do-it\""), QStringLiteral("dbo:p1"),
                                 QStringLiteral("p2")}));
    EXPECT_EQ(scripted().live(), std::make_tuple(0, 0, 0));
}

TEST_F(Odbc, ListingFailuresReportTheCallAndCloseEverything)
{
    struct Case {
        const char *key;
        std::function<bool(QStringList &, QString &)> run;
        QString expected;
    } cases[] = {
        // The driver manager hands on a failed connect's records last first.
        {"fail.SQLTables",
         [](QStringList &l, QString &e) {
             return OdbcListTables(QStringLiteral("lvscripted"), {}, {}, l, e, false, false);
         },
         QStringLiteral("SQLTables Failed: 42000 no catalog HY000 [x]second")},
        {"fail.SQLProcedures",
         [](QStringList &l, QString &e) {
             return OdbcListProcedures(QStringLiteral("lvscripted"), {}, {}, l, e);
         },
         QStringLiteral("SQLProcedures Failed: 42000 no catalog HY000 [x]second")},
        {"fail.SQLAllocStmt",
         [](QStringList &l, QString &e) {
             return OdbcListTables(QStringLiteral("lvscripted"), {}, {}, l, e, false, false);
         },
         QStringLiteral("SQLAllocHandle(SQL_HANDLE_STMT, FHDBC, FHSMT) Failed: 42000 no catalog "
                        "HY000 [x]second")},
        {"fail.SQLExecDirect",
         [](QStringList &l, QString &e) {
             return OdbcListDatabases(QStringLiteral("srv"), {}, {}, l, e);
         },
         QStringLiteral("SQLExecDirect(FHSMT,PChar ('select name from MASTER.dbo.sysdatabases "
                        "order by name'), SQL_NTS) Failed: 42000 no catalog HY000 [x]second")},
        {"fail.SQLDriverConnect",
         [](QStringList &l, QString &e) {
             return OdbcListDatabases(QStringLiteral("srv"), {}, {}, l, e);
         },
         QStringLiteral("SQLDriverConnect Failed: HY000 [x]second 42000 no catalog")},
        {"fail.SQLDriverConnect",
         [](QStringList &l, QString &e) {
             // The same failing connect, reached through the schema-table listing, is reported as
             // "Connection Failed".
             return OdbcListSchemaTables(QStringLiteral("srv"), QStringLiteral("db"), {}, {}, l, e,
                                         false, false);
         },
         QStringLiteral("Connection Failed: HY000 [x]second 42000 no catalog")},
        {"fail.SQLBrowseConnect", [](QStringList &l, QString &e) { return OdbcListServers(l, e); },
         QStringLiteral("SQLBrowseConnect Failed: HY000 [x]second 42000 no catalog")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Reset clears the previous case's fail key so only this case's call fails.
        scripted().reset();
        scripted().script(c.key, QStringLiteral("42000 no catalog\nHY000 [x]second"));
        QStringList list;
        QString error;
        EXPECT_FALSE(c.run(list, error));
        EXPECT_EQ(error, c.expected);
        EXPECT_EQ(scripted().live(), std::make_tuple(0, 0, 0));
    }
}

TEST_F(Odbc, AFetchErrorIsReportedNotTakenForTheEndOfTheList)
{
    scripted().script("rows.SQLTables", QStringLiteral("\\N\t\\N\ta\tTABLE\n\\N\t\\N\tb\tTABLE\n"));
    // With this setting the fetch after the first row fails, so "a" is already in the list when
    // the error comes.
    scripted().script("fetchfail.after", QStringLiteral("1"));
    scripted().script("fail.SQLFetch", QStringLiteral("08S01 link lost"));
    QStringList list;
    QString error;
    EXPECT_FALSE(OdbcListTables(QStringLiteral("lvscripted"), {}, {}, list, error, false, false));
    // Only the fetch's own record is reported, not an end-of-data result.
    EXPECT_EQ(error, QStringLiteral("SQLFetch Failed: 08S01 link lost"));
    EXPECT_EQ(list, QStringList{QStringLiteral("a")});
    EXPECT_EQ(scripted().live(), std::make_tuple(0, 0, 0));
}

TEST_F(Odbc, SqlServerDatabasesSendBracedLoginOrTrustedConnection)
{
    scripted().script("rows.SQLExecDirect", QStringLiteral("master\nsales\n"));
    const QString head = QStringLiteral("connect DRIVER={%1};Server=").arg(kScripted);
    struct Case {
        QString server, user, password, connect;
    } cases[] = {
        {QStringLiteral("host\\SQL1"), QStringLiteral("sa"), QStringLiteral("p}w;1"),
         head + QStringLiteral("host\\SQL1;UID=sa;PWD={p}}w;1}")},
        {QStringLiteral("host;x=1"), QStringLiteral(" "), QString(),
         head + QStringLiteral("{host;x=1};Trusted_Connection=Yes")},
    };
    for (const Case &c : cases) {
        scripted().reset();
        scripted().script("rows.SQLExecDirect", QStringLiteral("master\nsales\n"));
        QStringList list;
        QString error;
        ASSERT_TRUE(OdbcListDatabases(c.server, c.user, c.password, list, error))
            << error.toStdString();
        EXPECT_EQ(list, QStringList({QStringLiteral("master"), QStringLiteral("sales")}));
        // The whole log must match: time-out, connect, one query, disconnect, and nothing else.
        EXPECT_EQ(scripted().lines(),
                  QStringList({QStringLiteral("attr 103=15 4"), c.connect,
                               QStringLiteral("exec select name from MASTER.dbo.sysdatabases "
                                              "order by name"),
                               QStringLiteral("disconnect")}));
    }
}

TEST_F(Odbc, SqlServerSchemaTablesConnectWithBulkCopyAndEscapeBrackets)
{
    // The query builds bracket-quoted names and doubles any "]" inside a name, so a]b would come
    // back as [a]]b].
    const QString full = QStringLiteral(
        "exec SELECT '['+REPLACE(TABLE_CATALOG,']',']]') + '].[' + "
        "REPLACE(TABLE_SCHEMA,']',']]') + '].[' + REPLACE(TABLE_NAME,']',']]') + ']' ");
    const QString bare = QStringLiteral("exec SELECT '['+REPLACE(TABLE_NAME,']',']]') + ']' ");
    const QString views = QStringLiteral(" AS Expr1 FROM   INFORMATION_SCHEMA.TABLES order by 1");
    const QString noViews = QStringLiteral(
        " AS Expr1 FROM   INFORMATION_SCHEMA.TABLES where table_type<>'VIEW' order by 1");
    const QString head = QStringLiteral("connect DRIVER={%1};Server=srv").arg(kScripted);
    struct Case {
        QString user, password;
        bool showViews, hideSchema;
        QString connect, sql;
    } cases[] = {
        {QStringLiteral("sa"), QStringLiteral("pw"), true, false,
         head + QStringLiteral(";UID=sa;PWD=pw;DATABASE={my db};"), full + views},
        {{},
         {},
         false,
         true,
         head + QStringLiteral(";Database={my db};Trusted_Connection=Yes"),
         bare + noViews},
    };
    for (const Case &c : cases) {
        scripted().reset();
        scripted().script("rows.SQLExecDirect", QStringLiteral("[a]]b]\n"));
        // "kept" shows this listing appends to the list instead of clearing it, unlike the
        // listings above.
        QStringList list{QStringLiteral("kept")};
        QString error;
        ASSERT_TRUE(OdbcListSchemaTables(QStringLiteral("srv"), QStringLiteral("my db"), c.user,
                                         c.password, list, error, c.showViews, c.hideSchema))
            << error.toStdString();
        EXPECT_EQ(list, QStringList({QStringLiteral("kept"), QStringLiteral("[a]]b]")}));
        const QStringList lines = scripted().lines();
        // The connection attribute 1219 must be set to 1; the line is looked for anywhere in the
        // log, not at a fixed position.
        EXPECT_TRUE(lines.contains(QStringLiteral("attr 1219=1 -5")))
            << lines.join('|').toStdString();
        EXPECT_TRUE(lines.contains(c.connect)) << lines.join('|').toStdString();
        EXPECT_TRUE(lines.contains(c.sql)) << lines.join('|').toStdString();
        EXPECT_EQ(scripted().live(), std::make_tuple(0, 0, 0));
    }
}

TEST_F(Odbc, ServerBrowseResultBecomesInstanceNames)
{
    struct Case {
        QString answer;
        QString rc;
        QStringList names;
    } cases[] = {
        {QStringLiteral("SERVER:Server={HOST1,HOST2\\SQLEXPRESS,};UID:Login ID=?"),
         QStringLiteral("99"),
         {QStringLiteral("HOST1"), QStringLiteral("HOST2\\SQLEXPRESS")}},
        {QStringLiteral("Server={ONLY}"), QStringLiteral("0"), {QStringLiteral("ONLY")}},
        {QStringLiteral("nothing to browse"), QStringLiteral("99"), {}},
    };
    for (const Case &c : cases) {
        scripted().reset();
        scripted().script("browse", c.answer);
        scripted().script("browse.rc", c.rc);
        QStringList list{QStringLiteral("stale")};
        QString error;
        ASSERT_TRUE(OdbcListServers(list, error)) << error.toStdString();
        EXPECT_EQ(list, c.names);
        EXPECT_EQ(scripted().lines().value(1),
                  QStringLiteral("browse DRIVER=%1;").arg(kScripted)); // as the manager passes it
        EXPECT_EQ(scripted().live(), std::make_tuple(0, 0, 0));
    }
}

// Runs statements through a connection of the layer itself.
void runSql(const QString &dsn, const QString &user, const QString &password,
            const QStringList &statements, bool mustSucceed = true)
{
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    QString error;
    ASSERT_TRUE(OdbcConnect(env, dbc, dsn, user, password, error)) << error.toStdString();
    namespace odbc = lv::libs::odbc;
    for (const QString &sql : statements) {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        ASSERT_EQ(odbc::SQLAllocHandle(SQL_HANDLE_STMT, dbc.get(), &stmt), SQL_SUCCESS);
        const SQLRETURN rc =
            odbc::SQLExecDirectW(stmt, const_cast<SQLWCHAR *>(lv::odbcText(sql)), SQL_NTS);
        QString diag;
        // Diagnostics are read before the handle is freed, since they belong to that statement
        // handle.
        OdbcDiagText(SQL_HANDLE_STMT, stmt, diag);
        odbc::SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        if (mustSucceed) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << sql.toStdString() << diag.toStdString();
        }
    }
}

TEST_F(Odbc, ListsTablesViewsAndProceduresOfTheRunsServers)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    // Names of this process only: other suites share the servers.
    const QString n = QString::number(QCoreApplication::applicationPid());
    const QString pgSchema = QStringLiteral("lv_odbc_") + n;
    struct Server {
        QString dsn, user, password;
        QStringList setup, teardown, tables;
        QString procedure;
    } servers[] = {
        {QStringLiteral("lvpg"),
         *lv::test::serviceValue("PG_USER"),
         *lv::test::serviceValue("PG_PASSWORD"),
         {QStringLiteral("create schema %1").arg(pgSchema),
          QStringLiteral("create table %1.orders(id int)").arg(pgSchema),
          QStringLiteral("create table %1.\"Order Details\"(id int)").arg(pgSchema),
          // Bare names fold to lower case on PostgreSQL: these need quotes.
          QStringLiteral("create table %1.\"Mixed\"(id int)").arg(pgSchema),
          QStringLiteral("create table %1.\"ORDERS\"(id int)").arg(pgSchema),
          QStringLiteral("create table %1.\"Gr\u00f6\u00dfe\"(id int)").arg(pgSchema),
          QStringLiteral("create table %1.gr\u00f6\u00dfe(id int)").arg(pgSchema),
          QStringLiteral("create view %1.v_orders as select * from %1.orders").arg(pgSchema),
          QStringLiteral("create function %1.add_one(i int) returns int language sql as "
                         "'select i + 1'")
              .arg(pgSchema)},
         {QStringLiteral("drop schema %1 cascade").arg(pgSchema)},
         {QStringLiteral("lumivane.%1.orders").arg(pgSchema),
          QStringLiteral("lumivane.%1.\"Order Details\"").arg(pgSchema),
          QStringLiteral("lumivane.%1.\"Mixed\"").arg(pgSchema),
          QStringLiteral("lumivane.%1.\"ORDERS\"").arg(pgSchema),
          QStringLiteral("lumivane.%1.\"Gr\u00f6\u00dfe\"").arg(pgSchema),
          QStringLiteral("lumivane.%1.gr\u00f6\u00dfe").arg(pgSchema),
          QStringLiteral("lumivane.%1.v_orders").arg(pgSchema)},
         QStringLiteral("%1.add_one").arg(pgSchema)},
        {QStringLiteral("lvmariadb"),
         *lv::test::serviceValue("MARIADB_USER"),
         *lv::test::serviceValue("MARIADB_PASSWORD"),
         {QStringLiteral("create table lv_orders_%1(id int)").arg(n),
          QStringLiteral("create table `lv details %1`(id int)").arg(n),
          QStringLiteral("create view lv_v_orders_%1 as select * from lv_orders_%1").arg(n),
          QStringLiteral("create procedure lv_proc_%1() select 1").arg(n)},
         {QStringLiteral("drop view lv_v_orders_%1").arg(n),
          QStringLiteral("drop table lv_orders_%1").arg(n),
          QStringLiteral("drop table `lv details %1`").arg(n),
          QStringLiteral("drop procedure lv_proc_%1").arg(n)},
         {QStringLiteral("lv_orders_%1").arg(n), QStringLiteral("`lv details %1`").arg(n),
          QStringLiteral("lv_v_orders_%1").arg(n)},
         QStringLiteral("lv_proc_%1").arg(n)},
    };
    for (const Server &server : servers) {
        SCOPED_TRACE(server.dsn.toStdString());
        // Drops leftovers of an earlier run with the same process id, ignoring failures when
        // nothing is there.
        runSql(server.dsn, server.user, server.password, server.teardown, false);
        runSql(server.dsn, server.user, server.password, server.setup);
        QStringList list;
        QString error;
        EXPECT_TRUE(
            OdbcListTables(server.dsn, server.user, server.password, list, error, false, false))
            << error.toStdString();
        for (const QString &table : server.tables)
            EXPECT_TRUE(list.contains(table))
                << table.toStdString() << " in " << list.join(' ').toStdString();
        // Every entry names its table on the server (read back for this
        // process's own tables: other suites drop theirs while this runs);
        // the server's own catalogs are hidden with the system tables, and
        // qualified when shown.
        QStringList reads;
        // Each listed entry that is one of this process's tables is read back as SQL; "where 1 =
        // 0" returns no rows but fails if the entry doesn't name a table.
        for (const QString &entry : std::as_const(list))
            if (server.tables.contains(entry))
                reads << QStringLiteral("select * from %1 where 1 = 0").arg(entry);
        // Equal counts show each expected table was listed exactly once.
        EXPECT_EQ(reads.size(), server.tables.size());
        runSql(server.dsn, server.user, server.password, reads);
        for (const QString &entry : std::as_const(list))
            EXPECT_FALSE(entry.startsWith(QLatin1String("information_schema")) ||
                         entry.startsWith(QLatin1String("mysql.")))
                << entry.toStdString();
        // With system tables shown, every information_schema entry must also read back as a valid
        // name.
        EXPECT_TRUE(
            OdbcListTables(server.dsn, server.user, server.password, list, error, true, false))
            << error.toStdString();
        reads.clear();
        for (const QString &entry : std::as_const(list))
            if (entry.contains(QLatin1String("information_schema")))
                reads << QStringLiteral("select * from %1 where 1 = 0").arg(entry);
        // MariaDB's driver lists every database it may read.
        if (server.dsn == QLatin1String("lvmariadb")) {
            EXPECT_FALSE(reads.isEmpty()) << list.join(' ').toStdString();
        }
        // For PostgreSQL reads may be empty, and runSql then runs nothing after connecting.
        runSql(server.dsn, server.user, server.password, reads);
        EXPECT_TRUE(OdbcListProcedures(server.dsn, server.user, server.password, list, error))
            << error.toStdString();
        // The procedure is listed with its schema on PostgreSQL and by name alone on MariaDB.
        EXPECT_TRUE(list.contains(server.procedure)) << list.join(' ').toStdString();
        // A wrong password fails without naming it.
        EXPECT_FALSE(OdbcListTables(server.dsn, server.user, QStringLiteral("wrong"), list, error,
                                    false, false));
        // The source is a plain name, so it appears unmasked, followed by the connect's own
        // failure.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Failed to connect to DSN: ") + server.dsn +
                                     QStringLiteral(": SQLConnect Failed: ")))
            << error.toStdString();
        EXPECT_FALSE(error.contains(QLatin1String("wrong"))) << error.toStdString();
        // The final cleanup must succeed, unlike the one before setup.
        runSql(server.dsn, server.user, server.password, server.teardown);
    }
}

} // namespace
