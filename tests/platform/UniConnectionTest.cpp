// The universal connection against the real test servers: connect, query,
// execute, scripts and catalog listings, with awkward names throughout.
#include "uni/UniConnection.h"
#include "MuteListener.h"
#include "ServiceRecords.h"
#include "TcpForwarder.h"
#include "TestSupport.h"
#include "uni/DbError.h"
#include "uni/Unavailable.h"
#include "uni/UniQuery.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace lv;

namespace {

// Returns the published test-service value, or a null QString when it is not published.
QString sv(const char *name)
{
    return test::serviceValue(name).value_or(QString());
}

// One random suffix per test process, shared by every name built from it. bounded(0x1000, 0xffff)
// draws from 0x1000 up to 0xfffe, so the text is always four hex digits; 4660, for example, gives
// "1234". Names from one run clash with leftovers of another only if the draw repeats.
QString tag()
{
    static const QString t =
        QString::number(QRandomGenerator::global()->bounded(0x1000, 0xffff), 16);
    return t;
}

// Collects every value of the source, block rows at a time. fetch appends to values and returns
// how many rows it added, so the loop ends on the first empty fetch. The result is flat, row after
// row: three rows of three columns give nine entries. The small default block makes even short
// results cross several fetches.
std::vector<QVariant> readAll(RowSource &src, int block = 2)
{
    std::vector<QVariant> out;
    QVector<QVariant> values;
    while (src.fetch(block, values) > 0) {
    }
    out.assign(values.begin(), values.end());
    return out;
}

// One server kind under test: how to point a connection at it, and what its catalog and session
// should then report.
struct ServerCase {
    const char *label;
    const char *service; // a value that must be published
    // Sets provider and login on the connection. dir is the test's temporary directory, which only
    // the file-based kinds use.
    std::function<void(UniConnection &, const QString &dir)> configure;
    QChar quote;     // identifier quote
    bool procedures; // the kind has procedures to list
    bool encrypted;  // the session should run encrypted
    // The name getDatabaseNames must list. When it is empty, the connection's own database() is
    // looked for instead.
    QString expectedDatabase;
    // Builds the CREATE statement for a routine of the given name. It is null for the kinds whose
    // procedures flag is false, so nothing is created for them.
    std::function<QString(const QString &)> procedureDdl;
};

// gtest calls this to print a parameter in its messages, so failures show the label instead of a
// byte dump of the struct.
void PrintTo(const ServerCase &c, std::ostream *os)
{
    *os << c.label;
}

// Wraps the name in q and doubles every q inside it, so a"b with '"' becomes "a""b". The other
// quote character is left as it is, as plain text within the quotes.
QString quoted(const QString &name, QChar q)
{
    QString n = name;
    n.replace(q, QString(q) + q);
    return q + n + q;
}

// The kinds each parameterised test runs against. Only the two SQLite kinds list no procedures,
// and plain SQLite is the only kind that needs no published service.
std::vector<ServerCase> cases()
{
    std::vector<ServerCase> list;
    list.push_back({"PostgreSQL", "PG_PORT",
                    [](UniConnection &c, const QString &) { lv::test::configurePostgres(c); }, '"',
                    true, true, "lumivane",
                    [](const QString &name) {
                        return QStringLiteral("CREATE FUNCTION %1() RETURNS integer AS $$ SELECT "
                                              "1; $$ LANGUAGE sql")
                            .arg(quoted(name, '"'));
                    }});
    list.push_back(
        {"MariaDB", "MARIADB_PORT",
         [](UniConnection &c, const QString &) { lv::test::configureMariadb(c); }, '`', true, true,
         "lumivane",
         [](const QString &name) {
             return QStringLiteral("CREATE PROCEDURE %1() SELECT 1").arg(quoted(name, '`'));
         }});
    // Firebird is given only a database string, so its expected database is left empty and the
    // configured database() is checked instead.
    list.push_back(
        {"Firebird", "FIREBIRD_DSN",
         [](UniConnection &c, const QString &) {
             c.setProviderName("INTERBASE");
             c.setDatabase(sv("FIREBIRD_DSN"));
             c.setUsername(sv("FIREBIRD_USER"));
             c.setPassword(sv("FIREBIRD_PASSWORD"));
         },
         '"', true, true, QString(),
         [](const QString &name) {
             return QStringLiteral("CREATE PROCEDURE %1 AS BEGIN END").arg(quoted(name, '"'));
         }});
    // SQLite works on a file with a blank in its name, inside the temporary directory; the
    // specific option lets open create it.
    list.push_back({"SQLite", nullptr,
                    [](UniConnection &c, const QString &dir) {
                        c.setProviderName("SQLITE");
                        c.setDatabase(dir + "/my db.sqlite");
                        c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
                    },
                    '"', false, false, "main", nullptr});
    // The file path is written into the driver string, so each test gets a fresh file in its own
    // directory.
    list.push_back({"OdbcSQLite", "ODBC_SQLITE_DSN",
                    [](UniConnection &c, const QString &dir) {
                        c.setProviderName("ODBC");
                        c.setServer(QStringLiteral("DRIVER=%1;Database=%2;")
                                        .arg(sv("ODBC_SQLITE_DRIVER"), dir + "/odbc.sqlite"));
                    },
                    '"', false, false, "main", nullptr});
    list.push_back({"OdbcPostgreSQL", "ODBC_PG_DSN",
                    [](UniConnection &c, const QString &) {
                        c.setProviderName("ODBC");
                        c.setServer(sv("ODBC_PG_DSN"));
                        c.setUsername(sv("PG_USER"));
                        c.setPassword(sv("PG_PASSWORD"));
                    },
                    '"', true, true, "lumivane",
                    [](const QString &name) {
                        return QStringLiteral("CREATE FUNCTION %1() RETURNS integer AS $$ SELECT "
                                              "1; $$ LANGUAGE sql")
                            .arg(quoted(name, '"'));
                    }});
    return list;
}

class UniServerTest : public ::testing::TestWithParam<ServerCase> {
protected:
    // Runs before every test of a kind. It configures the connection without opening it and builds
    // the three object names. Kinds with a service require it first; plain SQLite goes straight
    // on.
    void SetUp() override
    {
        const ServerCase &c = GetParam();
        if (c.service)
            LV_REQUIRE_SERVICE(c.service);
        ASSERT_TRUE(dir.isValid());
        c.configure(conn, dir.path());
        // Blanks, mixed case, both quote characters; Firebird 3 allows 31 characters.
        table = QStringLiteral("T%1 Mixed O'Neil \"Q\"").arg(tag());
        view = QStringLiteral("V%1 View's \"X\"").arg(tag());
        proc = QStringLiteral("P%1 Proc's \"Y\"").arg(tag());
    }
    void TearDown() override
    {
        // A test that never opened the connection, or failed to, leaves nothing to drop.
        if (!conn.connected())
            return;
        const QChar q = GetParam().quote;
        // The view is dropped before its base table. Each drop has its own try, so an object that
        // was never created does not stop the later drops; examples are the routine on SQLite or
        // anything after an early test failure. MariaDB and Firebird created procedures; the
        // PostgreSQL kinds created functions.
        for (const QString &drop :
             {QStringLiteral("DROP VIEW %1").arg(quoted(view, q)),
              QStringLiteral("DROP TABLE %1").arg(quoted(table, q)),
              GetParam().label == QLatin1String("MariaDB")
                  ? QStringLiteral("DROP PROCEDURE %1").arg(quoted(proc, q))
              : GetParam().label == QLatin1String("Firebird")
                  ? QStringLiteral("DROP PROCEDURE %1").arg(quoted(proc, q))
                  : QStringLiteral("DROP FUNCTION %1").arg(quoted(proc, q))}) {
            try {
                conn.execSQL(drop);
            } catch (const DbError &) {
            }
        }
    }

    QTemporaryDir dir;
    UniConnection conn;
    QString table, view, proc;
};

TEST_P(UniServerTest, ScriptQueryExecuteAndCatalogs)
{
    const ServerCase &c = GetParam();
    const QChar q = c.quote;
    const QString t = quoted(table, q);

    // The spies count the signals from open and close; each must fire exactly once per call.
    QSignalSpy before(&conn, &UniConnection::beforeConnect);
    QSignalSpy after(&conn, &UniConnection::afterConnect);
    QSignalSpy gone(&conn, &UniConnection::afterDisconnect);
    ASSERT_NO_THROW(conn.open());
    EXPECT_EQ(before.count(), 1);
    EXPECT_EQ(after.count(), 1);
    // The server kinds expect a TLS session without any option set here, and the file kinds expect
    // a plain one.
    EXPECT_EQ(conn.features().encrypted, c.encrypted);

    // A script whose second statement holds the delimiter inside a literal.
    UniScript script;
    // Six lines hold five statements. The comment line is not a statement, and neither the ';'
    // inside 'a;b' nor the one inside the comment may split anything. 'it''s' checks a doubled
    // quote inside a literal.
    script.sql = QStringLiteral("CREATE TABLE %1 (id INTEGER NOT NULL PRIMARY KEY, "
                                "note VARCHAR(40), amount DECIMAL(12,2));\n"
                                "INSERT INTO %1 (id, note, amount) VALUES (1, 'a;b', 12.34);\n"
                                "-- a comment; with a semicolon\n"
                                "INSERT INTO %1 (id, note, amount) VALUES (2, NULL, 0.10);\n"
                                "INSERT INTO %1 (id, note, amount) VALUES (3, 'it''s', -5.00);\n"
                                "CREATE VIEW %2 AS SELECT id FROM %1")
                     .arg(t, quoted(view, q));
    QStringList seen;
    // Records each statement's text as the script hands it over, so the split can be checked; the
    // bool is left untouched.
    script.beforeExecute = [&](const QString &s, bool &) { seen << s; };
    // execute returns the number of statements it ran, here all five.
    ASSERT_NO_THROW(EXPECT_EQ(script.execute(conn), 5));
    ASSERT_EQ(seen.size(), 5);
    // seen[1] is the first INSERT, and it must still hold the literal 'a;b' whole.
    EXPECT_TRUE(seen[1].contains("'a;b'"));
    if (c.procedureDdl) {
        ASSERT_NO_THROW(conn.execSQL(c.procedureDdl(proc)));
    }

    // Rows 2 and 3 match id >= 2, so the affected count is 2.
    EXPECT_EQ(conn.execSQL(QStringLiteral("UPDATE %1 SET note = 'x' WHERE id >= 2").arg(t)), 2);

    auto rows =
        conn.openQuery(QStringLiteral("SELECT id, note, amount FROM %1 ORDER BY id").arg(t));
    ASSERT_EQ(rows->fields().size(), 3);
    EXPECT_EQ(rows->fields()[0].name.toLower(), "id");
    // Three rows of id, note and amount flatten to nine values. Index 0 is the first id, 1 its
    // note and 2 its amount; index 7 is the third row's note, now 'x'.
    const auto values = readAll(*rows);
    ASSERT_EQ(values.size(), 9u);
    EXPECT_EQ(values[0].toInt(), 1);
    EXPECT_EQ(values[1].toString(), "a;b");
    // Exact decimals are never rounded through a double.
    EXPECT_EQ(values[2].toString(), "12.34");
    EXPECT_EQ(values[7].toString(), "x");
    EXPECT_TRUE(rows->atEnd());

    // Turns catalog entries into "name|type" strings, so each membership check compares name and
    // type together.
    auto names = [](const QVector<MetaObject> &list) {
        QStringList out;
        for (const MetaObject &o : list)
            out << o.name + "|" + o.type;
        return out;
    };
    // The Tables listing also carries views, typed VIEW, while the Views listing holds views only.
    const QStringList tables = names(conn.metaObjects(MetaKind::Tables));
    EXPECT_TRUE(tables.contains(table + "|TABLE")) << tables.join(", ").toStdString();
    EXPECT_TRUE(tables.contains(view + "|VIEW"));
    const QStringList views = names(conn.metaObjects(MetaKind::Views));
    EXPECT_TRUE(views.contains(view + "|VIEW"));
    EXPECT_FALSE(views.contains(table + "|TABLE"));
    // A name holding both quote characters is a bound value, never pasted SQL.
    const auto one = conn.metaObjects(MetaKind::Tables, {}, table);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].name, table);
    // Kinds that report a schema are asked again with that schema given. They are also asked with
    // a schema name holding both quote characters, which must match nothing rather than break the
    // query.
    if (!one[0].schema.isEmpty()) {
        EXPECT_EQ(conn.metaObjects(MetaKind::Tables, one[0].schema, table).size(), 1);
        EXPECT_TRUE(conn.metaObjects(MetaKind::Tables, "no \"such' schema", table).isEmpty());
    }

    // Kinds without procedures are asked with no name filter and must still return nothing.
    const auto procs = conn.metaObjects(MetaKind::Procedures, {}, c.procedures ? proc : QString());
    if (c.procedures) {
        ASSERT_EQ(procs.size(), 1);
        EXPECT_EQ(procs[0].name, proc);
    } else {
        EXPECT_TRUE(procs.isEmpty());
    }

    // The server must list the test database. Firebird, having no expected name, must list its
    // configured database().
    const QStringList dbs = conn.getDatabaseNames();
    EXPECT_TRUE(dbs.contains(c.expectedDatabase.isEmpty() ? conn.database() : c.expectedDatabase))
        << dbs.join(", ").toStdString();

    // Rows of a closed connection fail cleanly.
    auto late = conn.openQuery(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(t));
    QVector<QVariant> buf;
    EXPECT_EQ(late->fetch(1, buf), 1);
    conn.close();
    EXPECT_EQ(gone.count(), 1);
    // Fetching from the source after its connection has closed must raise DbError rather than
    // return rows.
    EXPECT_THROW(late->fetch(10, buf), DbError);
    // Reopened because TearDown returns early on a closed connection and would otherwise drop
    // nothing.
    conn.open(); // for TearDown
}

TEST_P(UniServerTest, BadStatementsReportTheServerText)
{
    // This test creates no objects, so every drop in TearDown fails and is ignored.
    ASSERT_NO_THROW(conn.open());
    try {
        // The misspelled keyword fails on every kind. The DbError must carry the server's own text
        // as detail and a fixed context.
        conn.execSQL("SELEC nonsense");
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_FALSE(e.detail().isEmpty());
        EXPECT_EQ(e.context(), "The statement failed");
    }
    // A failing script statement may be skipped by the handler; the rest runs.
    UniScript script;
    script.sql = "SELEC 1; SELECT 1";
    int failed = 0;
    // The handler counts the failure and returns true, which lets the script go on. Only the
    // SELECT counts as executed.
    script.onError = [&](const QString &, const DbError &) { return ++failed, true; };
    // Firebird requires a FROM clause on SELECT, so its second statement reads from RDB$DATABASE.
    if (GetParam().label == QLatin1String("Firebird"))
        script.sql = "SELEC 1; SELECT 1 FROM RDB$DATABASE";
    EXPECT_EQ(script.execute(conn), 1);
    EXPECT_EQ(failed, 1);
}

// The labels hold no blanks, so each serves as the gtest name suffix as it stands.
INSTANTIATE_TEST_SUITE_P(Servers, UniServerTest, ::testing::ValuesIn(cases()),
                         [](const auto &test) { return std::string(test.param.label); });

TEST(UniConnection, WrongPasswordAndUnverifiedCertificateFailClearly)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    UniConnection c;
    c.setProviderName("POSTGRESQL");
    c.setServer(sv("PG_HOST"));
    c.setPort(sv("PG_PORT").toInt());
    c.setDatabase(sv("PG_DATABASE"));
    c.setUsername(sv("PG_USER"));
    // With TLS disabled, the wrong password is the only cause of failure: open throws, the
    // connection stays closed and afterConnect never fires.
    c.setPassword("wrong");
    c.specificOptions().setValue("PostgreSQL.SSLMode", "smDisable");
    QSignalSpy after(&c, &UniConnection::afterConnect);
    EXPECT_THROW(c.open(), DbError);
    EXPECT_FALSE(c.connected());
    EXPECT_EQ(after.count(), 0);

    // TLS asked for without a CA of our own: the test CA is not trusted by
    // the system, so the session must not start.
    c.setPassword(sv("PG_PASSWORD"));
    c.specificOptions().setValue("PostgreSQL.SSLMode", "smRequire");
    try {
        c.open();
        FAIL() << "connected without verifying the certificate";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.detail().contains("certificate", Qt::CaseInsensitive)) << e.what();
    }
    // Without TLS the same login works, and the session says it is plain.
    c.specificOptions().setValue("PostgreSQL.SSLMode", "smDisable");
    ASSERT_NO_THROW(c.open());
    EXPECT_FALSE(c.features().encrypted);
    c.close();

    // A CA file whose path holds a blank, a quote and a backslash reaches
    // the client intact.
    QTemporaryDir dir;
    // The file is a copy of the test CA, so only its path differs from a setup that works.
    const QString ca = dir.filePath("my ca's \\ file.crt");
    ASSERT_TRUE(QFile::copy(sv("PG_CA"), ca));
    c.specificOptions().setValue("PostgreSQL.SSLMode", "smRequire");
    c.specificOptions().setValue("PostgreSQL.SSLCACert", ca);
    ASSERT_NO_THROW(c.open());
    EXPECT_TRUE(c.features().encrypted);
}

TEST(UniConnection, MariaDbTlsModes)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    UniConnection c;
    c.setProviderName("MYSQL");
    c.setServer(sv("MARIADB_HOST"));
    c.setPort(sv("MARIADB_PORT").toInt());
    c.setUsername(sv("MARIADB_USER"));
    c.setPassword(sv("MARIADB_PASSWORD"));
    // mpDefault gives a plain session here, since encrypted is expected to be false.
    c.specificOptions().setValue("MySQL.Protocol", "mpDefault");
    ASSERT_NO_THROW(c.open());
    EXPECT_FALSE(c.features().encrypted);
    c.close();
    // TLS without a CA file of our own checks the server against the
    // system's trusted certificates, which do not know the test CA.
    c.specificOptions().setValue("MySQL.Protocol", "mpSSL");
    try {
        c.open();
        FAIL() << "connected without verifying the certificate";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.detail().contains("certificate", Qt::CaseInsensitive)) << e.what();
    }
    // With the test CA named as the trust root, the same TLS setting connects and reports
    // encryption.
    c.specificOptions().setValue("MySQL.SSLCACert", sv("MARIADB_CA"));
    ASSERT_NO_THROW(c.open());
    EXPECT_TRUE(c.features().encrypted);
}

// The test server's certificate names localhost and 127.0.0.1. Reached
// through a plain forwarder on 127.0.0.2, the same server and certificate
// must be refused over TLS, by the native client and the MariaDB ODBC driver
// alike (whose connection string here does not ask for the check itself).
TEST(UniConnection, MariaDbTlsRefusesACertificateForAnotherHost)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    LV_REQUIRE_SERVICE("ODBC_MARIADB_DRIVER");
    test::TcpForwarder forwarder(QStringLiteral("127.0.0.2"), sv("MARIADB_HOST"),
                                 sv("MARIADB_PORT").toInt());
    ASSERT_TRUE(forwarder.isListening());
    struct Stack {
        const char *label;
        // Each stack sets its own host, port and TLS settings; the login is common to both and is
        // set in attempt.
        std::function<void(UniConnection &, const QString &host, int port, bool tls)> configure;
    };
    const Stack stacks[] = {
        {"native",
         [](UniConnection &c, const QString &host, int port, bool tls) {
             c.setProviderName("MYSQL");
             c.setServer(host);
             c.setPort(port);
             c.specificOptions().setValue("MySQL.Protocol", tls ? "mpSSL" : "mpDefault");
             c.specificOptions().setValue("MySQL.SSLCACert", tls ? sv("MARIADB_CA") : QString());
         }},
        {"ODBC",
         [](UniConnection &c, const QString &host, int port, bool tls) {
             c.setProviderName("ODBC");
             QString text = QStringLiteral("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4;")
                                .arg(sv("ODBC_MARIADB_DRIVER"), host, QString::number(port),
                                     sv("MARIADB_DATABASE"));
             // Only SSLCA is added for TLS; no option in this string asks the driver to check the
             // host name.
             if (tls)
                 text += QStringLiteral("SSLCA=%1;").arg(sv("MARIADB_CA"));
             c.setServer(text);
         }},
    };
    for (const Stack &stack : stacks) {
        SCOPED_TRACE(stack.label);
        // Builds a fresh connection for every attempt and proves the session by reading 42 back. A
        // DbError from open or the query leaves the lambda for the caller's try, and a failing
        // ASSERT returns from the lambda only.
        auto attempt = [&](const QString &host, int port, bool tls) {
            UniConnection c;
            c.setLoginPrompt(false);
            c.setUsername(sv("MARIADB_USER"));
            c.setPassword(sv("MARIADB_PASSWORD"));
            stack.configure(c, host, port, tls);
            c.open();
            auto rows = c.openQuery(QStringLiteral("SELECT 41 + 1"));
            QVector<QVariant> values;
            ASSERT_EQ(rows->fetch(1, values), 1);
            EXPECT_EQ(values.value(0).toInt(), 42);
        };
        // The forwarder itself works: without TLS the session runs through it.
        const int before = forwarder.accepted();
        ASSERT_NO_THROW(attempt(QStringLiteral("127.0.0.2"), forwarder.port(), false));
        EXPECT_GT(forwarder.accepted(), before);
        try {
            attempt(QStringLiteral("127.0.0.2"), forwarder.port(), true);
            ADD_FAILURE() << "a certificate for another host was accepted";
        } catch (const DbError &e) {
            // Any refusal at the TLS level counts; a login or network error mentioning neither
            // word fails this check.
            EXPECT_TRUE(e.text().contains("certificate", Qt::CaseInsensitive) ||
                        e.text().contains("SSL", Qt::CaseInsensitive))
                << e.what();
        }
        // The name the certificate carries is accepted, over the same TLS settings.
        EXPECT_NO_THROW(attempt(sv("MARIADB_HOST"), sv("MARIADB_PORT").toInt(), true));
    }
}

TEST(UniConnection, SettingsErrorsAndUnavailableKinds)
{
    // Each row is one set of settings that open must refuse, with a fragment of the expected
    // message.
    struct Case {
        QString provider;
        QString option, value;
        QString database;
        QString expected; // part of the message
    };
    // The rows cover an empty and an unknown provider, kinds not offered here, SQLite with no file
    // or a missing one, server kinds without a database, and option values holding ';'. The last
    // two rows give database "x", so their refusal has to come from the option value.
    const QVector<Case> table = {
        {"", "", "", "", "no provider"},
        {"DB2", "", "", "", "\"DB2\" is not known"},
        {"ORACLE", "", "", "", "Oracle"},
        {"SQL SERVER", "SQL Server.OLEDBProvider", "prCompact", "", "SQL Server Compact"},
        {"SQLITE", "", "", "/nonexistent/dir/none.sqlite", "does not exist"},
        {"SQLITE", "", "", "", "no database file"},
        {"INTERBASE", "", "", "", "no database"},
        {"POSTGRESQL", "PostgreSQL.SSLCACert", "/tmp/a;sslmode=disable", "x", "must not contain"},
        {"MYSQL", "MySQL.SSLKey", "k;CLIENT_SSL", "x", "must not contain"},
        {"ODBC", "", "", "", "no data source"},
    };
    for (const Case &c : table) {
        UniConnection conn;
        conn.setProviderName(c.provider);
        conn.setDatabase(c.database);
        if (!c.option.isEmpty())
            conn.specificOptions().setValue(c.option, c.value);
        try {
            conn.open();
            ADD_FAILURE() << c.provider.toStdString() << " connected";
        } catch (const DbError &e) {
            EXPECT_TRUE(e.text().contains(c.expected)) << e.what();
        }
        // Whatever the failure, the connection must be left closed.
        EXPECT_FALSE(conn.connected());
    }
    // Each unavailable kind builds a stack that throws on open and on a query, and names the kind
    // as missing on this platform.
    for (const QString &what :
         {oracleUnavailableName(), bdeUnavailableName(), sqlServerCompactUnavailableName()}) {
        UnavailableStack s(what);
        EXPECT_THROW(s.open(), DbError);
        EXPECT_THROW(s.openQuery("select 1"), DbError);
        EXPECT_TRUE(s.message().endsWith("is not available on this platform"));
    }
}

TEST(UniConnection, RouteOverridesTheAddressOnly)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    UniConnection c;
    c.setProviderName("POSTGRESQL");
    // db.invalid can never resolve and port 1 is closed, so only the route can make this open
    // succeed.
    c.setServer("db.invalid");
    c.setPort(1);
    c.setDatabase(sv("PG_DATABASE"));
    c.setUsername(sv("PG_USER"));
    c.setPassword(sv("PG_PASSWORD"));
    c.specificOptions().setValue("PostgreSQL.SSLMode", "smDisable");
    c.setRoute(sv("PG_HOST"), sv("PG_PORT").toInt());
    ASSERT_NO_THROW(c.open());
    // The route does not change the configured server, which still reads db.invalid.
    EXPECT_EQ(c.server(), "db.invalid");
    c.close();
    c.clearRoute();
    // With the route gone, open goes to db.invalid again and fails.
    EXPECT_THROW(c.open(), DbError);
}

} // namespace

namespace {

TEST(UniConnection, SqlServerGoesThroughFreeTds)
{
    // Nothing listens on port 1; the FreeTDS driver's own reason comes back.
    UniConnection c;
    c.setProviderName("SQL SERVER");
    // Host and port are given in one server string, as "host,port".
    c.setServer("127.0.0.1,1");
    c.setUsername("sa");
    c.setPassword("x;y");
    try {
        c.open();
        FAIL() << "connected to a closed port";
    } catch (const DbError &e) {
        EXPECT_EQ(e.context(), "Cannot connect to SQL Server");
        // The password holds a ';' and must not appear in the error text.
        EXPECT_FALSE(e.detail().contains("x;y"));
        EXPECT_TRUE(e.detail().contains("[FreeTDS]")) << e.what();
    }
}

} // namespace

namespace {

// The record's ODBC settings as the workspace connects with them: a data
// source name with a login and database, or a driver string of the user's
// (ending in ";" as users write them). Every driver the tests register takes
// the connection string built from them.
TEST(UniConnection, EveryOdbcDriverTakesTheWorkspaceConnectionString)
{
    // Only the MariaDB DSN is checked for; the other cases use their service values without
    // checking for them.
    LV_REQUIRE_SERVICE("ODBC_MARIADB_DSN");
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char *label;
        std::function<void(UniConnection &)> configure;
    };
    // There are two MariaDB forms, one PostgreSQL form and two SQLite forms, and both driver
    // strings end in ';'.
    const Case cases[] = {
        {"MariaDB DSN",
         [](UniConnection &c) {
             c.setServer(sv("ODBC_MARIADB_DSN"));
             c.setDatabase(sv("MARIADB_DATABASE"));
             c.setUsername(sv("MARIADB_USER"));
             c.setPassword(sv("MARIADB_PASSWORD"));
         }},
        {"MariaDB driver string",
         [](UniConnection &c) {
             c.setServer(QStringLiteral("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4;SSLCA=%5;"
                                        "SSLVERIFY=1;")
                             .arg(sv("ODBC_MARIADB_DRIVER"), sv("MARIADB_HOST"), sv("MARIADB_PORT"),
                                  sv("MARIADB_DATABASE"), sv("MARIADB_CA")));
             c.setUsername(sv("MARIADB_USER"));
             c.setPassword(sv("MARIADB_PASSWORD"));
         }},
        {"PostgreSQL DSN",
         [](UniConnection &c) {
             c.setServer(sv("ODBC_PG_DSN"));
             c.setUsername(sv("PG_USER"));
             c.setPassword(sv("PG_PASSWORD"));
         }},
        {"SQLite DSN", [](UniConnection &c) { c.setServer(sv("ODBC_SQLITE_DSN")); }},
        {"SQLite driver string",
         [&dir](UniConnection &c) {
             // The SQLite file lives in the test's temporary directory, which this lambda captures
             // by reference.
             c.setServer(QStringLiteral("DRIVER=%1;Database=%2;")
                             .arg(sv("ODBC_SQLITE_DRIVER"), dir.path() + "/string.sqlite"));
         }},
    };
    for (const Case &item : cases) {
        UniConnection c;
        c.setProviderName("ODBC");
        c.setLoginPrompt(false);
        item.configure(c);
        try {
            // The connection has not been opened, so openQuery has to open it from the configured
            // settings before it can return rows.
            auto rows = c.openQuery(QStringLiteral("SELECT 41 + 1"));
            QVector<QVariant> values;
            ASSERT_EQ(rows->fetch(1, values), 1) << item.label;
            EXPECT_EQ(values.value(0).toInt(), 42) << item.label;
            // A SELECT run through execSQL reports -1, not a row count.
            EXPECT_EQ(c.execSQL(QStringLiteral("SELECT 1")), -1) << item.label;
        } catch (const DbError &e) {
            // The failure is recorded with the case's label, and the loop goes on to the remaining
            // drivers.
            ADD_FAILURE() << item.label << ": " << e.text().toStdString();
        }
    }
}

} // namespace

namespace {

// A peer shaped like a Firebird server that answers the first connection's
// request at once and then keeps every later connection waiting (for 30 s
// at most): a slow server behind a quick first reply.
class SlowFirebirdPeer {
public:
    // Listens on a loopback port. When that fails, m_port stays 0, no thread starts, and the test
    // stops at its check.
    SlowFirebirdPeer()
    {
        m_fd = lv::test::listenOnLoopback(16, m_port);
        if (m_port == 0)
            return;
        m_thread = std::thread([this] { serve(); });
    }
    // Setting m_stop ends serve within one 50 ms poll. The join comes before the closes, because
    // until then m_clients belongs to the serving thread.
    ~SlowFirebirdPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_clients)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    // Polls the listener every 50 ms so that m_stop is seen promptly, and gives up after 30 s in
    // any case.
    void serve()
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_stop && clock.elapsed() < 30000) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            // Accepted sockets are kept open rather than closed, so a later client gets neither
            // data nor end of stream and just waits.
            m_clients.push_back(client);
            if (m_clients.size() == 1) {
                // Reads the request, then refuses it (op_reject) at once.
                char request[256];
                pollfd r{client, POLLIN, 0};
                // Waits up to 2 s for the first client's request and reads at most 256 bytes of
                // it; the reply goes out only if something arrived.
                if (::poll(&r, 1, 2000) > 0 && ::read(client, request, sizeof request) > 0) {
                    const unsigned char reject[] = {0, 0, 0, 4};
                    (void)::write(client, reject, sizeof reject);
                }
            }
        }
        // Closing here releases the clients that are still waiting when the peer stops.
        for (int fd : m_clients)
            ::close(fd);
        m_clients.clear();
    }

    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_clients;
    std::thread m_thread;
};

TEST(UniConnection, FirebirdConnectEndsWithinItsTimeOutOnASlowPeer)
{
    SlowFirebirdPeer peer;
    ASSERT_NE(peer.port(), 0);
    UniConnection c;
    c.setProviderName("INTERBASE");
    c.setLoginPrompt(false);
    // The database string names the peer's host and port before the file path.
    c.setDatabase(QStringLiteral("127.0.0.1/%1:/data/shop.fdb").arg(peer.port()));
    c.setUsername("SYSDBA");
    c.setPassword("x");
    // Two seconds is the limit under test, and the error message must name it.
    c.specificOptions().setValue("InterBase.ConnectionTimeout", "2");
    QElapsedTimer clock;
    clock.start();
    try {
        c.open();
        FAIL() << "connected to a peer that never answers";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.detail().contains("did not answer within 2 seconds")) << e.what();
    }
    // Four seconds leaves room above the two-second timeout but stays far below the peer's 30 s
    // hold.
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_FALSE(c.connected());
}

} // namespace
