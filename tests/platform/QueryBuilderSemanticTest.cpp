// The query builder never changes what a query means: each probe runs on the
// real PostgreSQL, MariaDB and SQLite servers as written and as the builder
// writes it back (text -> model -> text, default and one-line layouts), and
// both give the same rows; or the parser refuses it with an offset.
#include "querybuilder/QueryBuilderCore.h"
#include "querybuilder/SQLBuilderPlainText.h"
#include "querybuilder/SqlParser.h"
#include "querybuilder/SyntaxProviders.h"

#include "TestSupport.h"
#include "dataset/SqlConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace lv;
using namespace lv::qb;
using lv::test::fixturePath;
using lv::test::serviceValue;

namespace {

// Reads a named service setting through serviceValue and turns an absent one into an empty
// QString, so the connection setters in SetUp take the value directly without checking the
// optional each time.
QString sv(const char *name)
{
    return serviceValue(name).value_or(QString());
}

// Bit flags for the servers a probe runs on: the test tests a probe's mask with & against the
// single flag of the current instance, so Pg | Maria (3) selects two servers and All (1 | 2 | 4 =
// 7) selects every one.
enum Server : unsigned { Pg = 1, Maria = 2, Lite = 4, All = 7 };

// One query checked against a live server: it runs as written and again after the builder's round
// trip, and the two row sets must match.
struct Probe {
    // Mask of Server flags; a probe is skipped on every server whose flag is not set here.
    unsigned servers;
    const char *sql;
    // When false, both row sets are sorted before comparing, so the order a server is free to
    // choose cannot cause a mismatch.
    bool ordered = false; // ORDER BY makes the order part of the result
};

// Every probe here must load into the builder and mean the same after.
const Probe probes[] = {
    // ordinary queries
    {All, "SELECT id, a + b AS s FROM lvq_nums WHERE a > 1 ORDER BY id", true},
    {All, "SELECT n.id, m.label FROM lvq_nums n LEFT JOIN lvq_labels m ON m.id = n.id "
          "WHERE n.a IS NOT NULL OR n.b IN (1, 5)"},
    {All,
     "SELECT a, count(*) AS c, sum(b) FROM lvq_nums GROUP BY a HAVING count(*) >= 1 "
     "ORDER BY a DESC",
     true},
    {All, "SELECT id FROM lvq_nums WHERE id IN (SELECT id FROM lvq_labels WHERE label LIKE 'x%') "
          "AND EXISTS (SELECT 1 FROM lvq_labels l WHERE l.id = lvq_nums.id)"},
    {All, "SELECT d.id FROM (SELECT id FROM lvq_nums WHERE a BETWEEN 2 AND 5) d ORDER BY d.id",
     true},
    // the last word of an expression is no alias
    {Pg, "SELECT id, DATE '2020-01-31' + interval '1' day, DATE '2020-01-31' + interval '3' month "
         "FROM lvq_nums"},
    {Pg, "SELECT id, a ISNULL, b NOTNULL, name COLLATE \"C\" FROM lvq_nums"},
    {Maria, "SELECT id, a DIV 2, b MOD 2, name COLLATE utf8mb4_bin, BINARY name, "
            "DATE '2020-01-31' + INTERVAL 1 DAY FROM lvq_nums"},
    {Maria, "SELECT id, DATE '2020-01-31' + INTERVAL 1 DAY AS next FROM lvq_nums"},
    {Lite, "SELECT id, name COLLATE NOCASE FROM lvq_nums ORDER BY name COLLATE NOCASE, id", true},
    {All, "SELECT id, CASE WHEN a > 2 THEN 'x' ELSE 'y' END kind FROM lvq_nums"},
    // a parenthesised union part keeps its own ORDER BY and LIMIT
    {Pg | Maria, "SELECT id FROM lvq_nums UNION ALL (SELECT id FROM lvq_nums ORDER BY id LIMIT 1)"},
    {Pg | Maria, "(SELECT id FROM lvq_nums ORDER BY id DESC LIMIT 2) UNION ALL SELECT id FROM "
                 "lvq_nums WHERE id = 1"},
    // criteria, GROUP BY and ORDER BY are matched exactly where case matters
    {Pg, "SELECT \"Col\" FROM lvq_q WHERE \"col\" = 1"},
    {Pg, "SELECT \"col\", \"Col\" FROM lvq_q GROUP BY \"col\", \"Col\""},
    {Pg, "SELECT \"Col\" AS \"X\", \"col\" AS x FROM lvq_q ORDER BY x, \"X\"", true},
    {All, "SELECT 'Ann' AS greeting, name FROM lvq_nums WHERE 'ann' = lower(name)"},
    {All, "SELECT name FROM lvq_nums WHERE name = 'Ann' OR name = 'ann'"},
    // CASE WHEN a AND b is one expression
    {All, "SELECT id FROM lvq_nums WHERE CASE WHEN a > 1 AND b > 1 THEN 1 ELSE 0 END = 1 OR "
          "id = 4"},
    {All, "SELECT id FROM lvq_nums WHERE a > 0 AND CASE WHEN a > 2 OR b IS NULL THEN 1 END = 1"},
    // CROSS JOIN stays where it is
    {All, "SELECT n.id, m.id, k.id FROM lvq_nums n CROSS JOIN lvq_labels m JOIN lvq_nums k ON "
          "k.id = n.id AND k.a = m.id"},
    // parentheses around one condition
    {Pg, "SELECT id FROM lvq_nums WHERE (a IS DISTINCT FROM b)"},
    {Pg, "SELECT id FROM lvq_nums WHERE (a IS NOT DISTINCT FROM b) OR id = 2"},
    // OFFSET alone, GROUP BY order
    {All, "SELECT id FROM lvq_nums ORDER BY id LIMIT 2 OFFSET 2", true},
    {Pg, "SELECT id FROM lvq_nums ORDER BY id OFFSET 3", true},
    {All, "SELECT b, a FROM lvq_nums GROUP BY a, b"},
    // MySQL's || and XOR bind looser than AND
    {Maria, "SELECT id FROM lvq_nums WHERE id = 4 AND a IS NULL || id = 1"},
    {Maria, "SELECT id FROM lvq_nums WHERE a = 1 XOR b = 2 AND id > 0"},
    {Maria, "SELECT id FROM lvq_nums WHERE (a = 1 || id = 2) AND b > 1"},
    {Maria, "SELECT id FROM lvq_nums WHERE b > 1 AND (a = 1 XOR id = 5)"},
    // ORDER BY takes a bare name as an output alias first, GROUP BY as a
    // column first: aliases that swap column names keep what they named
    {All, "SELECT a AS b, b AS a FROM lvq_nums ORDER BY a", true},
    {All, "SELECT a AS b, b AS a FROM lvq_nums ORDER BY b DESC, a", true},
    {All, "SELECT a AS b, b AS a FROM lvq_nums ORDER BY 2 DESC", true},
    {All, "SELECT a AS b, b AS a FROM lvq_nums ORDER BY a + 0", true},
    {All, "SELECT a AS b, b AS a FROM lvq_nums GROUP BY a, b ORDER BY a", true},
    {All, "SELECT max(a) AS b, b AS a FROM lvq_nums GROUP BY b ORDER BY b", true},
    {All, "SELECT a AS b, count(*) AS a FROM lvq_nums GROUP BY a ORDER BY a, b", true},
    {All, "SELECT id AS a, a AS id FROM lvq_nums ORDER BY id LIMIT 3", true},
    {All, "SELECT b AS a, count(*) AS b FROM lvq_nums GROUP BY 1 ORDER BY 1 DESC, b", true},
    // parentheses around one condition, and NOT over a group
    {All, "SELECT id FROM lvq_nums WHERE (a = 1)"},
    {All, "SELECT id FROM lvq_nums WHERE NOT (a = 1 OR b = 2)"},
    {All, "SELECT id FROM lvq_nums WHERE NOT (a = 1) AND (b IS NULL OR b > 2)"},
    {All, "SELECT id FROM lvq_nums WHERE ((a > 1)) OR (NOT (b = 5))"},
    {All, "SELECT id FROM lvq_nums WHERE (a IN (1, 2)) AND (name LIKE 'A%')"},
    {All, "SELECT a, count(*) FROM lvq_nums GROUP BY a HAVING (count(*) > 0) AND (a IS NOT NULL)"},
    {Pg | Lite, "SELECT id FROM lvq_nums WHERE NOT (a IS DISTINCT FROM b)"},
    // a literal's alias sorted: a number there would be a column position
    {All, "SELECT id, 1 AS k FROM lvq_nums ORDER BY k DESC, id DESC", true},
    {All, "SELECT id, 3 AS k FROM lvq_nums ORDER BY k, id", true},
    {All,
     "SELECT id, 'x' AS tag, -1 AS m, NULL AS z FROM lvq_nums ORDER BY tag, m DESC, z, id DESC",
     true},
    {All, "SELECT 2 AS k, id FROM lvq_nums ORDER BY 2 DESC", true},
    {All, "SELECT 2 AS k, a, count(*) AS c FROM lvq_nums GROUP BY 2 ORDER BY 2", true},
    // bare names hold any character above ASCII
    {All,
     "SELECT Betrag€, temp°C, a·b AS x·y, w� FROM lvq_m WHERE Betrag€ > 10 "
     "ORDER BY temp°C",
     true},
    // the words of a type name stay with it
    {Pg, "SELECT name::character varying, a::double precision, name::char varying(2) v, "
         "DATE '2020-01-31'::timestamp with time zone AS t, '1 day'::interval day to second, "
         "b::bit(3)::bit varying FROM lvq_nums"},
    // a union's ORDER BY names output columns
    {All, "SELECT id FROM lvq_labels UNION SELECT a AS id FROM lvq_nums ORDER BY id DESC", true},
    {All,
     "SELECT id, 'n' AS src FROM lvq_nums UNION ALL SELECT id, 'l' AS src FROM lvq_labels "
     "ORDER BY src, id",
     true},
    // MySQL's DISTINCTROW is DISTINCT
    {Maria, "SELECT DISTINCTROW a FROM lvq_nums"},
    {Maria, "SELECT DISTINCTROW a, b FROM lvq_nums ORDER BY a, b", true},
};

// Text the builder cannot hold without changing it: refused at `at` (its
// last place in the text).
struct Refusal {
    // Mask of Server flags, used the same way as in Probe.
    unsigned servers;
    // Query the builder must refuse, either while parsing or while writing it back.
    const char *sql;
    // Text where the error must point: the test compares the error offset with
    // sql.lastIndexOf(at), so in "SELECT a AS x, b AS x FROM lvq_nums ORDER BY x" the expected
    // offset is that of the final x, the one after ORDER BY.
    const char *at;
};

// Each entry is parsed and then written in the one-line layout; it passes only by throwing
// SqlParseError at the exact offset, and any text that comes out counts as a failure even when the
// server would run it.
const Refusal refusedAt[] = {
    {Maria, "SELECT SQL_NO_CACHE id FROM lvq_nums", "SQL_NO_CACHE"},
    {Maria, "SELECT DISTINCT HIGH_PRIORITY id FROM lvq_nums", "HIGH_PRIORITY"},
    {Maria, "SELECT ALL DISTINCTROW a FROM lvq_nums", "DISTINCTROW"},
    // an output name given twice
    {All, "SELECT a AS x, b AS x FROM lvq_nums ORDER BY x", "x"},
    {All, "SELECT a AS id, id FROM lvq_nums ORDER BY id DESC", "id DESC"},
    // a join whose ON names a table before the comma (only SQLite runs it)
    {All, "SELECT n.id FROM lvq_nums n, lvq_labels l LEFT JOIN lvq_nums d ON d.id = n.id",
     "d.id ="},
};

// Text the builder cannot hold: refused, with an offset inside the text.
const Probe refused[] = {
    {All, "SELECT id FROM lvq_nums WHERE (a = || '-' AS x FROM lvq_nums W = 3)"},
    {All, "SELECT id AS x y FROM lvq_nums"},
    {All, "SELECT id FROM lvq_nums WHERE (a = 1 FROM lvq_nums)"},
    // a derived table's column names
    {Pg, "SELECT d.x FROM (SELECT id, a FROM lvq_nums) AS d (x, y) WHERE d.y > 1"},
    {All, "SELECT id FROM lvq_nums WHERE NOT (a = 1 ORDER BY id)"},
    {All, "SELECT id FROM lvq_nums WHERE (a = 1 AS x)"},
};

using Rows = QVector<QStringList>;

// One server connection together with the dialect that parses and writes text for it; the trailing
// underscore keeps the class name apart from the Server enum.
class Server_ {
public:
    // driver is the Qt SQL driver name handed to SqlConnection; name is matched against the
    // registered syntax provider names by dialect().
    Server_(const char *driver, const char *name) : connection(driver), dialectName(name) {}
    SqlConnection connection;
    // Must equal a registered provider name ("PostgreSQL", "MySQL" or "SQLite" in SetUp),
    // otherwise dialect() falls back to provider 0.
    const char *dialectName;
    // Filled by SetUp after the connection opens; every test passes *syntax to parseQuery and
    // generateSql, so it stays null until SetUp has run.
    std::unique_ptr<TacBaseSyntaxProvider> syntax;

    // Runs sql and collects every row as a list of strings; on failure it returns false with the
    // driver's error text and leaves rows as they were.
    bool run(const QString &sql, Rows &rows, QString &error)
    {
        QSqlQuery q(connection.database());
        if (!q.exec(sql)) {
            error = q.lastError().text();
            return false;
        }
        // Cleared only after success, so a failed run keeps the caller's previous rows.
        rows.clear();
        while (q.next()) {
            QStringList row;
            // Each column becomes text and NULL becomes the marker "<null>", so a NULL never
            // compares equal to an empty string or a value printed as text.
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows.append(row);
        }
        return true;
    }
    // For setup statements: a failure records a fatal gtest failure with the statement and the
    // server's error, but ASSERT_TRUE only returns from this helper, so the caller goes on with
    // its next statement.
    void exec(const QString &sql)
    {
        QSqlQuery q(connection.database());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
};

// Finds the syntax provider whose registered name equals name by scanning indices 0 to
// syntaxProviderCount() - 1; an unknown name records a non-fatal failure and returns provider 0,
// so the caller always gets an object.
std::unique_ptr<TacBaseSyntaxProvider> dialect(const char *name)
{
    for (int i = 0; i < syntaxProviderCount(); ++i)
        if (syntaxProviderName(i) == QLatin1String(name))
            return createSyntaxProvider(i);
    ADD_FAILURE() << "no dialect " << name;
    return createSyntaxProvider(0);
}

// Drops and recreates the four fixture tables on one server so each test starts from the same
// rows; kind chooses MariaDB's table charset and whether lvq_q is created.
void createTables(Server_ &s, unsigned kind)
{
    // The Maria probes use COLLATE utf8mb4_bin on name, which MariaDB accepts only when the
    // column's character set is utf8mb4; the other servers get no suffix.
    const QString charset = kind == Maria ? QStringLiteral(" DEFAULT CHARSET=utf8mb4") : QString();
    // Dropping first lets the setup repeat when tables are left from earlier; lvq_q is dropped on
    // every server although only PostgreSQL creates it.
    for (const char *t : {"lvq_nums", "lvq_labels", "lvq_q", "lvq_m"})
        s.exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(t)));
    s.exec("CREATE TABLE lvq_nums (id INT, a INT, b INT, name VARCHAR(20))" + charset);
    // Five rows with a NULL in a (id 4) and in b (id 2), and names 'Ann' and 'ann' that differ
    // only in case; the IS NULL, IS DISTINCT FROM and case-sensitive probes depend on these
    // values.
    s.exec("INSERT INTO lvq_nums VALUES (1, 1, 2, 'Ann'), (2, 2, NULL, 'bob'), (3, 3, 3, 'ann'), "
           "(4, NULL, 5, 'Cid'), (5, 5, 1, 'dee')");
    s.exec("CREATE TABLE lvq_labels (id INT, label VARCHAR(20))" + charset);
    // Only ids 1, 3 and 5 have labels, so the LEFT JOIN probe yields NULL labels for ids 2 and 4,
    // and LIKE 'x%' keeps ids 1 and 5 in the IN sub-query probe.
    s.exec("INSERT INTO lvq_labels VALUES (1, 'x1'), (3, 'y3'), (5, 'x5')");
    // Column names with characters above ASCII, for the probe that checks that bare names keep
    // such characters through the round trip.
    s.exec(QStringLiteral("CREATE TABLE lvq_m (Betrag€ INT, temp°C INT, a·b INT, w\ufffd INT)") +
           charset);
    // Betrag€ values 5, 100 and 50: the probe's WHERE Betrag€ > 10 keeps two rows, and ORDER BY
    // temp°C puts 100 (temp 2) before 50 (temp 3).
    s.exec("INSERT INTO lvq_m VALUES (5, 1, 7, 8), (100, 2, 9, 10), (50, 3, 11, 12)");
    // lvq_q has two columns whose names differ only in case, which needs quoted identifiers; it is
    // created only on PostgreSQL, where every probe naming it runs.
    if (kind == Pg) {
        s.exec("CREATE TABLE lvq_q (\"col\" INT, \"Col\" INT)");
        // The two (2, 10) rows make GROUP BY "col", "Col" collapse into one, so a builder that
        // confused the two columns would return different groups.
        s.exec("INSERT INTO lvq_q VALUES (1, 10), (1, 20), (2, 10), (2, 10)");
    }
}

// Parameterised by one Server flag: SetUp opens that server, moves into a namespace of this
// process and creates the tables, so each TEST_P body works on a fresh data set and TearDown
// removes it.
class QueryBuilderSemantic : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override
    {
        // Pg and Maria get their own branches; every other value, Lite included, takes the SQLite
        // branch.
        const unsigned kind = GetParam();
        if (kind == Pg) {
            LV_REQUIRE_SERVICE("PG_PORT");
            server = std::make_unique<Server_>("QPSQL", "PostgreSQL");
            // QSqlDatabase is a handle to the connection held by SqlConnection, so these setters
            // configure the connection that open() uses below.
            QSqlDatabase db = server->connection.database();
            db.setHostName(sv("PG_HOST"));
            db.setPort(sv("PG_PORT").toInt());
            db.setUserName(sv("PG_USER"));
            db.setPassword(sv("PG_PASSWORD"));
            db.setDatabaseName(sv("PG_DATABASE"));
            // With a CA file configured the client verifies the server certificate and host name
            // (sslmode=verify-full); without one the driver's default SSL behaviour applies.
            if (const auto ca = serviceValue("PG_CA"))
                db.setConnectOptions("sslmode=verify-full;sslrootcert=" + *ca);
        } else if (kind == Maria) {
            LV_REQUIRE_SERVICE("MARIADB_PORT");
            server = std::make_unique<Server_>("QMYSQL", "MySQL");
            QSqlDatabase db = server->connection.database();
            db.setHostName(sv("MARIADB_HOST"));
            db.setPort(sv("MARIADB_PORT").toInt());
            db.setUserName(sv("MARIADB_USER"));
            db.setPassword(sv("MARIADB_PASSWORD"));
            db.setDatabaseName(sv("MARIADB_DATABASE"));
            if (const auto ca = serviceValue("MARIADB_CA"))
                db.setConnectOptions("SSL_CA=" + *ca);
        } else {
            // SQLite needs only a file; the fatal assertion ends SetUp here when the temporary
            // directory could not be created.
            ASSERT_TRUE(dir.isValid());
            server = std::make_unique<Server_>("QSQLITE", "SQLite");
            // The database file lives in the fixture's temporary directory, so the SQLite data
            // goes away with the fixture and needs no cleanup in TearDown.
            server->connection.database().setDatabaseName(dir.filePath("semantic.sqlite"));
        }
        server->connection.open();
        // The dialect follows the server, so the parser reads and the generator writes the syntax
        // that server runs.
        server->syntax = dialect(server->dialectName);
        // The tables live in a schema (a database on MariaDB) of this test
        // process alone: the other tests of the run use the same servers at
        // the same time.
        m_namespace = QStringLiteral("lvq_ns%1").arg(QCoreApplication::applicationPid());
        // Dropping first clears a namespace left behind by an earlier process with the same id;
        // afterwards search_path on PostgreSQL and USE on MariaDB make every unqualified table
        // name of the probes resolve inside it.
        if (kind == Pg) {
            server->exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_namespace));
            server->exec(QStringLiteral("CREATE SCHEMA %1").arg(m_namespace));
            server->exec(QStringLiteral("SET search_path TO %1").arg(m_namespace));
        } else if (kind == Maria) {
            server->exec(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(m_namespace));
            server->exec(QStringLiteral("CREATE DATABASE %1").arg(m_namespace));
            server->exec(QStringLiteral("USE %1").arg(m_namespace));
        }
        // Runs after the namespace is selected, so the tables are created inside it and not in the
        // server's shared schema.
        createTables(*server, kind);
    }
    // Removes the namespace SetUp created; it returns early when SetUp ended before a server
    // existed or the connection never opened, and SQLite needs nothing because its file is inside
    // dir.
    void TearDown() override
    {
        if (!server || !server->connection.database().isOpen())
            return;
        if (GetParam() == Pg)
            server->exec(QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_namespace));
        else if (GetParam() == Maria)
            server->exec(QStringLiteral("DROP DATABASE %1").arg(m_namespace));
    }

    // Constructed with the fixture, before SetUp runs; QTemporaryDir deletes the directory and the
    // SQLite file when the fixture is destroyed.
    QTemporaryDir dir;
    // Created in SetUp for the flag of this instance; null only when SetUp ended before reaching
    // make_unique.
    std::unique_ptr<Server_> server;
    // "lvq_ns" followed by this process id, so parallel test processes on the same server use
    // different namespaces.
    QString m_namespace;
};

// Default-constructed options: the builder's standard multi-line layout.
SqlTextOptions defaultLayout()
{
    return {};
}

// Everything on one line: RightMargin 0 turns off wrapping, and the one-line format covers the
// main query and FROM sub-queries, so a layout-dependent change of meaning shows up in one of the
// two layouts.
SqlTextOptions oneLineLayout()
{
    SqlTextOptions o;
    o.RightMargin = 0;
    o.MainQueryFormat = oneLineSelectFormat();
    o.FromSubQueryFormat = oneLineSelectFormat();
    return o;
}

// Sorts a copy lexicographically by row and then by column text, so two result sets compare equal
// whatever order the server returned them in.
Rows sorted(Rows rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Three checks per server: every probe for it returns the same rows as written and as written back
// in both layouts and reparses to an equal model; each refused probe throws with an offset inside
// the text; each refusedAt entry throws exactly at its expected place.
TEST_P(QueryBuilderSemantic, GeneratedTextReturnsTheSameRows)
{
    const unsigned kind = GetParam();
    int ran = 0;
    for (const Probe &p : probes) {
        if (!(p.servers & kind))
            continue;
        const QString sql = QString::fromUtf8(p.sql);
        SCOPED_TRACE(p.sql);
        Rows expected;
        QString error;
        // A probe that fails on its own server is a fault of the probe, not of the builder, so the
        // test stops here.
        ASSERT_TRUE(server->run(sql, expected, error))
            << "the probe itself fails: " << error.toStdString();
        QueryExpr model;
        try {
            // Parsed once; the same model is then written in both layouts and compared after each.
            model = parseQuery(sql, *server->syntax);
        } catch (const SqlParseError &e) {
            ADD_FAILURE() << "refused: " << e.text().toStdString();
            // A refusal fails the test, but the remaining probes still run, and this probe is not
            // counted in ran.
            continue;
        }
        for (const SqlTextOptions &layout : {defaultLayout(), oneLineLayout()}) {
            const QString text = generateSql(model, *server->syntax, layout);
            Rows got;
            if (!server->run(text, got, error)) {
                ADD_FAILURE() << "generated text fails: " << error.toStdString() << "\n"
                              << text.toStdString();
                continue;
            }
            // ordered is set for probes whose ORDER BY fixes the order, so only those compare rows
            // in sequence; the others compare sorted copies.
            if (p.ordered)
                EXPECT_EQ(got, expected) << text.toStdString();
            else
                EXPECT_EQ(sorted(got), sorted(expected)) << text.toStdString();
            // and the builder reads its own text back as the same query
            try {
                // Reading the generated text back must give a model equal to the first one, so
                // text written by the builder can itself be loaded again unchanged.
                EXPECT_TRUE(parseQuery(text, *server->syntax) == model) << text.toStdString();
            } catch (const SqlParseError &e) {
                ADD_FAILURE() << "its own text is refused: " << e.text().toStdString() << "\n"
                              << text.toStdString();
            }
        }
        ++ran;
    }
    // ran counts probes that parsed; at least six per server must have run, so a mask mix-up that
    // skipped most probes fails here.
    EXPECT_GT(ran, 5);
    for (const Probe &p : refused) {
        if (!(p.servers & kind))
            continue;
        const QString sql = QString::fromUtf8(p.sql);
        try {
            parseQuery(sql, *server->syntax);
            ADD_FAILURE() << "accepted: " << p.sql;
        } catch (const SqlParseError &e) {
            // The offset must lie inside the text: from 0 to one less than its length.
            EXPECT_GE(e.offset(), 0) << p.sql;
            EXPECT_LT(e.offset(), sql.size()) << p.sql;
        }
    }
    for (const Refusal &r : refusedAt) {
        if (!(r.servers & kind))
            continue;
        const QString sql = QString::fromUtf8(r.sql);
        try {
            // Parse and write are both inside the try, so a refusal from either passes as long as
            // it points at the expected place.
            const QString text =
                generateSql(parseQuery(sql, *server->syntax), *server->syntax, oneLineLayout());
            ADD_FAILURE() << "accepted: " << r.sql << "\n" << text.toStdString();
        } catch (const SqlParseError &e) {
            // lastIndexOf takes the last occurrence of at; for "SELECT a AS id, id FROM lvq_nums
            // ORDER BY id DESC" the text "id DESC" occurs once, after ORDER BY.
            EXPECT_EQ(e.offset(), sql.lastIndexOf(QString::fromUtf8(r.at)))
                << r.sql << ": " << e.text().toStdString();
        }
    }
}

// Many nested IN (SELECT ...) load and keep their meaning.
TEST_P(QueryBuilderSemantic, NestedSubQueries)
{
    // SQLite's parser stack holds few levels
    const int levels = GetParam() == Lite ? 5 : 25;
    // The innermost query keeps ids 1, 2, 3 and 5, since a is NULL for id 4.
    QString sql = "SELECT id FROM lvq_nums WHERE a > 0";
    // Each level wraps the previous text as "SELECT id FROM lvq_nums WHERE id IN (...) AND id >
    // level % 3"; the bounds cycle 0, 1, 2, so after level 2 only ids 3 and 5 remain, and the
    // depth itself is what is being tested.
    for (int level = 0; level < levels; ++level)
        sql = QStringLiteral("SELECT id FROM lvq_nums WHERE id IN (%1) AND id > %2")
                  .arg(sql)
                  .arg(level % 3);
    Rows expected, got;
    QString error;
    ASSERT_TRUE(server->run(sql, expected, error)) << error.toStdString();
    // Not inside a try: a parse error at this depth escapes and fails the test.
    const QueryExpr model = parseQuery(sql, *server->syntax);
    const QString text = generateSql(model, *server->syntax, defaultLayout());
    ASSERT_TRUE(server->run(text, got, error)) << error.toStdString();
    EXPECT_EQ(sorted(got), sorted(expected));
    EXPECT_TRUE(parseQuery(text, *server->syntax) == model);
}

// Criteria the designer gives an aggregate row are HAVING.
TEST_P(QueryBuilderSemantic, AggregateCriterionIsHaving)
{
    // A grouped query whose second column b is neither grouped nor aggregated; the test then edits
    // the model as the designer would.
    QueryExpr model = parseQuery("SELECT a, b FROM lvq_nums GROUP BY a", *server->syntax);
    // parts[0] is the only part of a query without a union, and columns[1] is b.
    ColumnRow &b = model.parts[0].query.columns[1];
    b.aggregate = "SUM";
    b.criteria = QStringList{"> 1"};
    // The criterion is still marked as a WHERE condition, so moving it to HAVING because the
    // column now has an aggregate is the generator's own decision.
    ASSERT_EQ(b.conditionType, ConditionType::Where);
    const QString text = generateSql(model, *server->syntax, oneLineLayout());
    EXPECT_TRUE(text.contains("HAVING SUM(b) > 1")) << text.toStdString();
    Rows expected, got;
    QString error;
    // Groups by a: 1 sums to 2, 3 to 3 and NULL (id 4) to 5 and pass; 2 sums to NULL and 5 to 1
    // and fail, so three rows are expected.
    ASSERT_TRUE(server->run("SELECT a, SUM(b) FROM lvq_nums GROUP BY a HAVING SUM(b) > 1", expected,
                            error));
    ASSERT_TRUE(server->run(text, got, error)) << error.toStdString() << text.toStdString();
    EXPECT_EQ(sorted(got), sorted(expected));
}

// What the columns pane is given keeps its meaning: a criterion with OR in
// one cell is one unit, and a literal sorted or grouped is no position.
TEST_P(QueryBuilderSemantic, ColumnsPaneEditsKeepTheirMeaning)
{
    // One designer edit: the starting query, a change made through the core's columns-pane calls,
    // and the query the user means, whose rows the written text must return.
    struct Edit {
        const char *sql;
        std::function<void(TacQueryBuilderCore &)> edit;
        const char *expected; // the query the user means
        bool ordered;
    };
    const Edit edits[] = {
        {"SELECT id, b FROM lvq_nums WHERE id > 2",
         [](TacQueryBuilderCore &core) {
             QString error;
             // An OR in one criteria cell is one unit: it must combine with id > 2 as "id > 2 AND
             // (b = 1 OR b IS NULL)"; written without parentheses, AND binds first and id 2, whose
             // b is NULL, would appear.
             EXPECT_TRUE(
                 core.setColumnText({0}, 1, ColumnCell::Criteria, "= 1 OR b IS NULL", &error))
                 << error.toStdString();
         },
         "SELECT id, b FROM lvq_nums WHERE id > 2 AND (b = 1 OR b IS NULL)", false},
        {"SELECT a, 3 AS k, count(*) AS c FROM lvq_nums GROUP BY a ORDER BY a",
         [](TacQueryBuilderCore &core) {
             // Grouping and sorting by a literal: written bare, 3 in GROUP BY or ORDER BY would be
             // read as the third column, count(*), so the expected rows are those of the unedited
             // query, since a constant groups and sorts nothing.
             EXPECT_TRUE(core.setColumnChecked({0}, 1, ColumnCell::Grouping, true));
             EXPECT_TRUE(core.setColumnText({0}, 1, ColumnCell::SortType, "Descending"));
             EXPECT_TRUE(core.setColumnText({0}, 1, ColumnCell::SortOrder, "1"));
         },
         "SELECT a, 3 AS k, count(*) AS c FROM lvq_nums GROUP BY a ORDER BY a", true},
        {"SELECT id, 1 FROM lvq_nums ORDER BY id DESC",
         [](TacQueryBuilderCore &core) {
             // The unnamed literal 1 written bare as "ORDER BY 1" would sort by id ascending,
             // reversing the id DESC order the expected query keeps.
             EXPECT_TRUE(core.setColumnText({0}, 1, ColumnCell::SortType, "Ascending"));
             EXPECT_TRUE(core.setColumnText({0}, 1, ColumnCell::SortOrder, "1"));
         },
         "SELECT id, 1 FROM lvq_nums ORDER BY id DESC", true},
    };
    for (const Edit &e : edits) {
        SCOPED_TRACE(e.sql);
        // A fresh core per edit, so one edit's changes never carry into the next case.
        TacQueryBuilderCore core;
        core.setSyntaxProvider(server->syntax.get());
        // setSQL loads the text into the core's model; a refusal stops the whole test.
        ASSERT_TRUE(core.setSQL(e.sql));
        e.edit(core);
        // core.query().root() is the model after the edit, written in the one-line layout.
        const QString text = generateSql(core.query().root(), *server->syntax, oneLineLayout());
        Rows expected, got;
        QString error;
        ASSERT_TRUE(server->run(e.expected, expected, error)) << error.toStdString();
        ASSERT_TRUE(server->run(text, got, error)) << error.toStdString() << "\n"
                                                   << text.toStdString();
        // ordered chooses between comparing rows in sequence and comparing sorted copies.
        EXPECT_EQ(e.ordered ? got : sorted(got), e.ordered ? expected : sorted(expected))
            << text.toStdString();
        // Detaches the provider before the core is destroyed at the end of this iteration, while
        // server still owns it.
        core.setSyntaxProvider(nullptr);
    }
}

// Each TEST_P runs once for Pg, Maria and Lite; the lambda names the instances PostgreSQL, MariaDB
// and SQLite, and any other value would also be named SQLite.
INSTANTIATE_TEST_SUITE_P(Servers, QueryBuilderSemantic, ::testing::Values(Pg, Maria, Lite),
                         [](const ::testing::TestParamInfo<unsigned> &p) {
                             return std::string(p.param == Pg      ? "PostgreSQL"
                                                : p.param == Maria ? "MariaDB"
                                                                   : "SQLite");
                         });

// ---- without a server ------------------------------------------------------

TEST(QueryBuilderLimits, DeepNestingIsRefusedWithAMessage)
{
    // Needs no server: only the PostgreSQL dialect's parser is exercised.
    const auto pg = dialect("PostgreSQL");
    // Two kinds of depth, plain parentheses and nested IN sub-queries, each opened 12000 times
    // around the literal 1; both must be refused with a message that mentions nesting.
    for (const QString &open :
         {QStringLiteral("("), QStringLiteral("(SELECT a FROM t WHERE a IN ")}) {
        QString sql = "SELECT a FROM t WHERE a IN ";
        for (int i = 0; i < 12000; ++i)
            sql += open;
        sql += "1";
        for (int i = 0; i < 12000; ++i)
            sql += ")";
        try {
            parseQuery(sql, *pg);
            ADD_FAILURE() << "accepted";
        } catch (const SqlParseError &e) {
            EXPECT_TRUE(e.message().contains("nest")) << e.text().toStdString();
            // The offset must be past the first character and inside the text, that is among the
            // opening parentheses or the rest of the query.
            EXPECT_GT(e.offset(), 0);
            EXPECT_LT(e.offset(), sql.size());
        }
    }
    // a depth that people write still loads
    QString sql = "SELECT a FROM t WHERE ";
    // Sixty levels of parentheses around one condition must still parse without throwing.
    for (int i = 0; i < 60; ++i)
        sql += "(";
    sql += "a = 1";
    for (int i = 0; i < 60; ++i)
        sql += ")";
    EXPECT_NO_THROW(parseQuery(sql, *pg));
}

// Builds a one-part model from fixed text in ANSI SQL/92 and sets limit and offset directly; -1
// means no limit, as the OFFSET-only cases below show, and grouped adds GROUP BY and ORDER BY for
// the Oracle case.
QueryExpr limited(qint64 limit, qint64 offset, bool grouped = false)
{
    QueryExpr e =
        parseQuery(grouped ? "SELECT a, count(*) FROM t GROUP BY a ORDER BY a" : "SELECT a FROM t",
                   *dialect("ANSI SQL/92"));
    e.parts[0].query.limit = limit;
    e.parts[0].query.offset = offset;
    return e;
}

TEST(QueryBuilderLimits, RowLimitsTheDialectCannotWriteAreSaid)
{
    const SqlTextOptions o = oneLineLayout();
    QStringList warnings;
    // InterBase ROWS at the ends of the range: no overflow
    const auto ib = dialect("Interbase");
    // InterBase ROWS m TO n counts from 1 and includes both ends: offset 5 gives first row 6; the
    // last row, 5 plus the largest qint64, would overflow and is written as the largest qint64
    // instead.
    EXPECT_EQ(generateSql(limited(std::numeric_limits<qint64>::max(), 5), *ib, o, &warnings)
                  .toStdString(),
              "SELECT a FROM t ROWS 6 TO 9223372036854775807");
    // With the largest offset, the first row (offset + 1) would overflow too, so both ends are
    // clamped to the largest qint64.
    EXPECT_EQ(generateSql(limited(3, std::numeric_limits<qint64>::max()), *ib, o).toStdString(),
              "SELECT a FROM t ROWS 9223372036854775807 TO 9223372036854775807");
    // warnings was passed only to the first call; it stays empty because ROWS can express both
    // limit and offset.
    EXPECT_TRUE(warnings.isEmpty());
    // PostgreSQL writes OFFSET alone; SQLite needs a LIMIT
    EXPECT_EQ(generateSql(limited(-1, 4), *dialect("PostgreSQL"), o).toStdString(),
              "SELECT a FROM t OFFSET 4");
    // SQLite accepts OFFSET only after a LIMIT, so an offset without a limit gets the largest
    // qint64 as its LIMIT.
    EXPECT_EQ(generateSql(limited(-1, 4), *dialect("SQLite"), o).toStdString(),
              "SELECT a FROM t LIMIT 9223372036854775807 OFFSET 4");
    // what cannot be written is said
    EXPECT_EQ(generateSql(limited(10, 0), *dialect("ANSI SQL/92"), o, &warnings).toStdString(),
              "SELECT a FROM t");
    // ANSI SQL/92 has no row limit clause: LIMIT 10 is left out of the text and one warning is
    // added.
    EXPECT_EQ(warnings.size(), 1);
    // The count stays 1 through the DB2 and Oracle calls and PostgreSQL leaves the list empty, so
    // each call that receives the list replaces its content rather than adding to it.
    generateSql(limited(10, 5), *dialect("DB2"), o, &warnings);
    EXPECT_EQ(warnings.size(), 1);
    generateSql(limited(10, 5), *dialect("Oracle"), o, &warnings);
    EXPECT_EQ(warnings.size(), 1);
    generateSql(limited(10, 5), *dialect("PostgreSQL"), o, &warnings);
    EXPECT_TRUE(warnings.isEmpty());
    // Oracle's ROWNUM limits a grouped, sorted query from outside
    const auto ora = dialect("Oracle");
    // Oracle numbers ROWNUM before grouping and sorting, so the limit of a grouped, sorted query
    // is written on an outer SELECT * that wraps it.
    const QString text = generateSql(limited(3, 0, true), *ora, o, &warnings);
    EXPECT_EQ(text.toStdString(), "SELECT * FROM (SELECT a, COUNT(*) FROM t GROUP BY a ORDER BY a) "
                                  "WHERE ROWNUM <= 3");
    EXPECT_TRUE(warnings.isEmpty());
    // and a ROWNUM written before grouping stays a condition
    const QueryExpr back =
        parseQuery("SELECT a, count(*) FROM t WHERE ROWNUM <= 3 GROUP BY a ORDER BY a", *ora);
    // Parsed back, a ROWNUM condition in WHERE is not taken as the row limit: limit stays -1 and
    // the condition is written where it stood, before GROUP BY.
    EXPECT_EQ(back.parts[0].query.limit, -1);
    EXPECT_TRUE(generateSql(back, *ora, o).contains("WHERE ROWNUM <= 3 GROUP BY"));
}

TEST(QueryBuilderLimits, GroupByKeepsItsOrder)
{
    const auto pg = dialect("PostgreSQL");
    // GROUP BY a, b must keep its written order although the select list is b, a, and WITH ROLLUP
    // must stay after it; with ROLLUP the order of the grouping columns decides which subtotal
    // rows appear.
    EXPECT_TRUE(generateSql(parseQuery("SELECT b, a FROM t GROUP BY a, b WITH ROLLUP", *pg), *pg,
                            oneLineLayout())
                    .endsWith("GROUP BY a, b WITH ROLLUP"));
}

} // namespace

namespace {

// Switching the syntax to one that cannot write the row limit keeps the
// limit in the query and says that the text leaves it out.
TEST(QueryBuilderLimits, SwitchingSyntaxSaysWhatTheTextLeavesOut)
{
    // The plain-text builder attached to the core rebuilds its SQL() and Warnings() from the
    // core's model with whichever syntax provider the core has at the moment.
    TacQueryBuilderCore core;
    TacSQLBuilderPlainText text;
    text.setQueryBuilder(&core);
    const auto pg = dialect("PostgreSQL");
    const auto sql92 = dialect("ANSI SQL/92");
    core.setSyntaxProvider(pg.get());
    ASSERT_TRUE(core.setSQL("SELECT a FROM t ORDER BY a LIMIT 5 OFFSET 2"));
    // PostgreSQL writes both LIMIT and OFFSET, so nothing is reported after loading.
    EXPECT_TRUE(text.Warnings().isEmpty());
    // ANSI SQL/92 cannot write a row limit: the text drops LIMIT and exactly one warning names the
    // 5 rows.
    core.setSyntaxProvider(sql92.get());
    EXPECT_FALSE(text.SQL().contains("LIMIT"));
    ASSERT_EQ(text.Warnings().size(), 1);
    EXPECT_TRUE(text.Warnings().first().contains("5 rows"))
        << text.Warnings().first().toStdString();
    // Switching back writes LIMIT 5 OFFSET 2 again, which shows the limit and offset stayed in the
    // model while the text left them out, and the warning disappears.
    core.setSyntaxProvider(pg.get());
    EXPECT_TRUE(text.SQL().endsWith("LIMIT 5 OFFSET 2"));
    EXPECT_TRUE(text.Warnings().isEmpty());
    // pg and sql92 are declared after core and text, so they are destroyed first; detaching here
    // means the core holds no pointer to them when that happens.
    core.setSyntaxProvider(nullptr);
}

} // namespace

namespace {

// A criterion the designer gives a row whose expression is a condition
// applies to the whole expression.
TEST_P(QueryBuilderSemantic, CriterionOfAConditionRow)
{
    // Column 1 is the whole condition a > 1 OR b > 1 with alias f.
    QueryExpr model = parseQuery("SELECT id, a > 1 OR b > 1 AS f FROM lvq_nums", *server->syntax);
    // The criterion compares the entire OR expression with false; every row has a > 1 or b > 1
    // true, so the expected result is empty, while the ungrouped form a > 1 OR b > 1 = (1 = 0)
    // would return ids 2, 3 and 5.
    model.parts[0].query.columns[1].criteria = QStringList{"= (1 = 0)"};
    const QString text = generateSql(model, *server->syntax, oneLineLayout());
    Rows expected, got;
    QString error;
    // The expected rows come from a hand-written query that parenthesises the whole expression
    // before the comparison.
    ASSERT_TRUE(
        server->run("SELECT id, a > 1 OR b > 1 FROM lvq_nums WHERE (a > 1 OR b > 1) = (1 = 0)",
                    expected, error))
        << error.toStdString();
    ASSERT_TRUE(server->run(text, got, error)) << error.toStdString() << text.toStdString();
    EXPECT_EQ(sorted(got), sorted(expected)) << text.toStdString();
}

} // namespace

namespace {

// The fixtures of tests/fixtures/tpch mark the few places where the servers
// differ: {date D} a date, {date D + N unit} date arithmetic, {year X} the
// year of a date and {code X} the first two characters. SQLite keeps dates
// as ISO text and has its own functions for them.
QString benchmarkText(QString text, unsigned kind)
{
    // SQLite gets its own date functions and text literals; the other servers share the standard
    // forms.
    const bool lite = kind == Lite;
    // Captures a date in the form yyyy-mm-dd as group 1.
    const QString date = QStringLiteral("(\\d{4}-\\d\\d-\\d\\d)");
    // "{date D + 3 month}" becomes date('D', '+3 month') on SQLite and date 'D' + interval '3'
    // month elsewhere; groups 2, 3 and 4 are the sign, the number and the unit.
    text.replace(QRegularExpression("\\{date " + date + " ([+-]) (\\d+) (\\w+)\\}"),
                 lite ? "date('\\1', '\\2\\3 \\4')" : "date '\\1' \\2 interval '\\3' \\4");
    // A plain date marker: SQLite keeps dates as text, so it becomes a quoted string there and a
    // date literal elsewhere.
    text.replace(QRegularExpression("\\{date " + date + "\\}"), lite ? "'\\1'" : "date '\\1'");
    // strftime returns text, so the year is cast to integer to compare and group like extract's
    // numeric result.
    text.replace(QRegularExpression("\\{year (\\w+)\\}"),
                 lite ? "cast(strftime('%Y', \\1) as integer)" : "extract(year from \\1)");
    // Both forms take characters 1 and 2 of the argument.
    text.replace(QRegularExpression("\\{code (\\w+)\\}"),
                 lite ? "substr(\\1, 1, 2)" : "substring(\\1 from 1 for 2)");
    return text;
}

// Reads a fixture from the tpch directory and rewrites its markers for kind; an unreadable file
// records a failure and returns empty text.
QString benchmarkFile(const QString &name, unsigned kind)
{
    QFile f(fixturePath("tpch/" + name));
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << name.toStdString();
        return {};
    }
    return benchmarkText(QString::fromUtf8(f.readAll()), kind);
}

// The 22 queries of the public decision-support benchmark on a few rows of
// its schema (each query returns rows): each loads into the builder, and the
// text written back returns the same rows on each server.
TEST_P(QueryBuilderSemantic, BenchmarkQueriesKeepTheirRows)
{
    const unsigned kind = GetParam();
    // Loads schema and then data into this test's namespace; statements are split at a semicolon
    // followed by a newline, and blank pieces, such as the one after the last statement, are
    // skipped.
    for (const char *script : {"schema.sql", "data.sql"})
        for (const QString &statement : benchmarkFile(script, kind).split(";\n"))
            if (!statement.trimmed().isEmpty())
                server->exec(statement);
    for (int n = 1; n <= 22; ++n) {
        // arg(n, 2, 10, '0') pads to two digits, giving q01.sql to q22.sql.
        const QString name = QStringLiteral("q%1.sql").arg(n, 2, 10, QLatin1Char('0'));
        const QString sql = benchmarkFile(name, kind).trimmed();
        SCOPED_TRACE(name.toStdString() + "\n" + sql.toStdString());
        Rows expected;
        QString error;
        ASSERT_TRUE(server->run(sql, expected, error)) << error.toStdString();
        // An empty result would make the comparison below prove nothing, so each query must return
        // rows.
        EXPECT_FALSE(expected.isEmpty());
        QueryExpr model;
        try {
            model = parseQuery(sql, *server->syntax);
        } catch (const SqlParseError &e) {
            ADD_FAILURE() << "refused: " << e.text().toStdString();
            continue;
        }
        // Matched in lower case only; any occurrence of "order by" in the text makes the rows
        // compare in sequence.
        const bool ordered = sql.contains("order by");
        for (const SqlTextOptions &layout : {defaultLayout(), oneLineLayout()}) {
            const QString text = generateSql(model, *server->syntax, layout);
            Rows got;
            if (!server->run(text, got, error)) {
                ADD_FAILURE() << "generated text fails: " << error.toStdString() << "\n"
                              << text.toStdString();
                continue;
            }
            // Same comparison as the probes: sequence when ordered, sorted copies otherwise.
            EXPECT_EQ(ordered ? got : sorted(got), ordered ? expected : sorted(expected))
                << text.toStdString();
            try {
                EXPECT_TRUE(parseQuery(text, *server->syntax) == model) << text.toStdString();
            } catch (const SqlParseError &e) {
                ADD_FAILURE() << "its own text is refused: " << e.text().toStdString() << "\n"
                              << text.toStdString();
            }
        }
    }
}

} // namespace
