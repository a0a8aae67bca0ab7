// Edits of a result grid written back to the server, through the data set the
// way the workspace sets it up (the result's own resolver), and read back over
// a second plain connection: the table that was read is the one written, in
// the column that was shown, and new rows keep what the server numbered.
#include "DatasetImport.h"
#include "ServiceRecords.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "dataset/DataSet.h"
#include "uni/SqlStack.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv;

namespace {

// A wizard row typed as texts: an empty text leaves the field to the server.
void importTexts(DataSet &ds, const QVector<int> &fields, const QStringList &texts)
{
    QVector<QVariant> values;
    for (qsizetype k = 0; k < fields.size(); ++k) {
        const QString text = texts.value(k);
        values.append(text.isEmpty() ? QVariant()
                                     : fieldValueFromText(ds.fieldDefs().at(fields[k]), text));
    }
    importRecord(ds, fields, values);
}

QString sv(const char *name)
{
    return test::serviceValue(name).value_or(QString());
}

// A result opened as the workspace opens it: the source names its resolver,
// and a result without one is read-only.
struct Grid {
    DataSet ds;
    // `keys` as the workspace names them for some stacks: result columns.
    Grid(SqlStack &stack, const QString &sql, const QStringList &keys = {})
    {
        ds.setOpener([this, &stack, sql, keys] {
            auto source = stack.openQuery(sql);
            ds.setResolver(source->makeResolver(keys));
            return source;
        });
        ds.open();
        ds.fetchAll();
        ds.setReadOnly(!ds.resolver());
    }
    // Moves to the row whose first column is `id`.
    void go(const QVariant &id) { ASSERT_TRUE(ds.locate({ds.fieldDefs()[0].name}, {id})); }
};

// A second connection of its own, for reading back what reached the server.
class Plain {
public:
    Plain(const QString &driver, const std::function<void(QSqlDatabase &)> &setUp)
        : m_name(QStringLiteral("write-back-plain-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_name);
        setUp(db);
        m_ok = db.open();
        m_error = db.lastError().text();
    }
    ~Plain() { QSqlDatabase::removeDatabase(m_name); }
    bool ok() const { return m_ok; }
    const QString &error() const { return m_error; }
    // Every row of `sql`, its values joined by "|".
    QStringList rows(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql))
            return {QStringLiteral("error: ") + q.lastError().text()};
        QStringList out;
        while (q.next()) {
            QStringList row;
            for (int c = 0; c < q.record().count(); ++c)
                row << (q.isNull(c) ? QStringLiteral("null") : q.value(c).toString());
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    void exec(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }

private:
    static inline int s_count = 0;
    QString m_name;
    bool m_ok = false;
    QString m_error;
};

// One server under test: its stack, a plain connection and its quirks.
struct Server {
    std::unique_ptr<SqlStack> stack;
    std::unique_ptr<Plain> plain;
};

// The stack opened on `config`, and a plain connection to the same server.
Server serverOf(const SqlStackConfig &config)
{
    Server s;
    s.stack = std::make_unique<SqlStack>(config);
    s.stack->open();
    s.plain = std::make_unique<Plain>(config.driver, [&](QSqlDatabase &db) {
        db.setHostName(config.hostName);
        db.setPort(config.port);
        db.setDatabaseName(config.databaseName);
        db.setUserName(config.userName);
        db.setPassword(config.password);
        db.setConnectOptions(config.connectOptions);
    });
    return s;
}

Server postgres()
{
    return serverOf(test::postgresStackConfig());
}

Server mariadb()
{
    return serverOf(test::mariadbStackConfig());
}

Server firebird()
{
    return serverOf(test::firebirdStackConfig());
}

Server sqlite(const QString &file)
{
    SqlStackConfig config;
    config.driver = QStringLiteral("QSQLITE");
    config.kind = QStringLiteral("SQLite");
    config.databaseName = file;
    config.dialect = SqlDialect::SQLite;
    Server s;
    s.stack = std::make_unique<SqlStack>(config);
    s.stack->open();
    s.plain = std::make_unique<Plain>(QStringLiteral("QSQLITE"),
                                      [&](QSqlDatabase &db) { db.setDatabaseName(file); });
    return s;
}

QString suffix()
{
    return QString::number(QCoreApplication::applicationPid());
}

// Edits and deletes the row of `second` (read by `select`) and checks that
// `first`, a table of the same name elsewhere, keeps its row.
void editAndDeleteSecond(Server &s, const QString &select, const QString &first,
                         const QString &second)
{
    {
        Grid g(*s.stack, select);
        ASSERT_FALSE(g.ds.readOnly());
        ASSERT_EQ(g.ds.recordCount(), 1);
        g.ds.edit();
        g.ds.fieldByName("tag").setValue(QStringLiteral("edited"));
        g.ds.post();
    }
    EXPECT_EQ(s.plain->rows("SELECT id, tag FROM " + second), QStringList{"1|edited"});
    EXPECT_EQ(s.plain->rows("SELECT id, tag FROM " + first), QStringList{"1|same"});
    {
        Grid g(*s.stack, select);
        g.ds.deleteRecord();
    }
    EXPECT_EQ(s.plain->rows("SELECT id, tag FROM " + second), QStringList{});
    EXPECT_EQ(s.plain->rows("SELECT id, tag FROM " + first), QStringList{"1|same"});
}

} // namespace

// ---- the table that was read ---------------------------------------------

TEST(WriteBackTest, PostgresWritesTheSchemaThatWasRead)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    Server s = postgres();
    ASSERT_TRUE(s.plain->ok()) << s.plain->error().toStdString();
    const QString table = "wdup_" + suffix();
    const QString schema = "Lv WB " + suffix(); // needs quotes: blank and capitals
    const QString quotedSchema = '"' + schema + '"';
    s.plain->exec("DROP SCHEMA IF EXISTS " + quotedSchema + " CASCADE");
    s.plain->exec("CREATE SCHEMA " + quotedSchema);
    for (const QString &t : {"public." + table, quotedSchema + '.' + table}) {
        s.plain->exec("CREATE TABLE " + t + " (id int PRIMARY KEY, tag text)");
        s.plain->exec("INSERT INTO " + t + " VALUES (1, 'same')");
    }
    editAndDeleteSecond(s, "SELECT * FROM " + quotedSchema + '.' + table, "public." + table,
                        quotedSchema + '.' + table);

    // A text the native path does not take (a ";" inside a literal): its
    // result is written to the same table, or not at all.
    s.plain->exec("INSERT INTO " + quotedSchema + '.' + table + " VALUES (1, 'same')");
    {
        Grid g(*s.stack,
               "SELECT id, tag FROM " + quotedSchema + '.' + table + " WHERE tag <> 'a;b'");
        if (!g.ds.readOnly()) {
            g.ds.edit();
            g.ds.fieldByName("tag").setValue(QStringLiteral("edited"));
            g.ds.post();
            EXPECT_EQ(s.plain->rows("SELECT tag FROM " + quotedSchema + '.' + table),
                      QStringList{"edited"});
        }
    }
    EXPECT_EQ(s.plain->rows("SELECT id, tag FROM public." + table), QStringList{"1|same"});
    s.plain->exec("DELETE FROM " + quotedSchema + '.' + table);

    // The table of the search path's first schema hides the other: the
    // public one, read by its full name, is still the one written.
    s.plain->exec("INSERT INTO " + quotedSchema + '.' + table + " VALUES (1, 'same')");
    s.stack->execute("SET search_path TO " + quotedSchema + ", public");
    {
        Grid g(*s.stack, "SELECT id, tag FROM public." + table);
        ASSERT_FALSE(g.ds.readOnly());
        g.ds.edit();
        g.ds.fieldByName("tag").setValue(QStringLiteral("public edited"));
        g.ds.post();
    }
    EXPECT_EQ(s.plain->rows("SELECT tag FROM public." + table), QStringList{"public edited"});
    EXPECT_EQ(s.plain->rows("SELECT tag FROM " + quotedSchema + '.' + table), QStringList{"same"});
    s.stack->execute("RESET search_path");
    s.plain->exec("DROP SCHEMA " + quotedSchema + " CASCADE");
    s.plain->exec("DROP TABLE public." + table);
}

TEST(WriteBackTest, SqliteWritesTheAttachedDatabaseThatWasRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mainFile = dir.filePath("main.sqlite");
    const QString auxFile = dir.filePath("aux.sqlite");
    Server s = sqlite(mainFile);
    {
        Server aux = sqlite(auxFile);
        aux.plain->exec("CREATE TABLE dup (id INTEGER PRIMARY KEY, tag TEXT)");
        aux.plain->exec("INSERT INTO dup VALUES (1, 'same')");
    }
    s.plain->exec("CREATE TABLE dup (id INTEGER PRIMARY KEY, tag TEXT)");
    s.plain->exec("INSERT INTO dup VALUES (1, 'same')");
    s.stack->execute("ATTACH DATABASE '" + auxFile + "' AS aux");
    s.plain->exec("ATTACH DATABASE '" + auxFile + "' AS aux");
    editAndDeleteSecond(s, "select * from aux.dup", "main.dup", "aux.dup");
}

TEST(WriteBackTest, MariadbWritesTheDatabaseThatWasRead)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    Server s = mariadb();
    ASSERT_TRUE(s.plain->ok()) << s.plain->error().toStdString();
    const QString other = "lv_wb_" + suffix();
    const QString first = sv("MARIADB_DATABASE") + ".wdup";
    s.plain->exec("DROP DATABASE IF EXISTS " + other);
    s.plain->exec("CREATE DATABASE " + other);
    s.plain->exec("DROP TABLE IF EXISTS " + first);
    for (const QString &t : {first, other + ".wdup"}) {
        s.plain->exec("CREATE TABLE " + t + " (id int PRIMARY KEY, tag text)");
        s.plain->exec("INSERT INTO " + t + " VALUES (1, 'same')");
    }
    editAndDeleteSecond(s, "SELECT * FROM " + other + ".wdup", first, other + ".wdup");
    // A table joined to itself shows two rows in one: not written back.
    {
        Grid g(*s.stack,
               "SELECT x.id, y.tag FROM " + first + " x JOIN " + first + " y ON y.id = x.id + 1");
        EXPECT_TRUE(g.ds.readOnly());
    }
    s.plain->exec("DROP DATABASE " + other);
    s.plain->exec("DROP TABLE " + first);
}

// Through an ODBC driver: the driver tells the table's schema and catalog with
// each column (here PostgreSQL's).
TEST(WriteBackTest, OdbcWritesTheSchemaThatWasRead)
{
    LV_REQUIRE_SERVICE("ODBC_PG_DSN");
    LV_REQUIRE_SERVICE("PG_PORT");
    Server s = postgres();
    const QString t = "wdup_odbc_" + suffix();
    const QString other = "lv_wbo_" + suffix();
    s.plain->exec("DROP SCHEMA IF EXISTS " + other + " CASCADE");
    s.plain->exec("CREATE SCHEMA " + other);
    s.plain->exec("DROP TABLE IF EXISTS public." + t);
    for (const QString &table : {"public." + t, other + '.' + t}) {
        s.plain->exec("CREATE TABLE " + table + " (id int PRIMARY KEY, tag text)");
        s.plain->exec("INSERT INTO " + table + " VALUES (1, 'same')");
    }
    SqlStackConfig config;
    config.driver = QStringLiteral("QODBC");
    config.kind = QStringLiteral("ODBC");
    config.databaseName = QStringLiteral("DSN=%1;UID=%2;PWD=%3")
                              .arg(sv("ODBC_PG_DSN"), sv("PG_USER"), sv("PG_PASSWORD"));
    s.stack = std::make_unique<SqlStack>(config);
    s.stack->open();
    editAndDeleteSecond(s, "SELECT id, tag FROM " + other + '.' + t, "public." + t,
                        other + '.' + t);
    s.plain->exec("DROP SCHEMA " + other + " CASCADE");
    s.plain->exec("DROP TABLE public." + t);
}

// ---- the column that was shown -------------------------------------------

TEST(WriteBackTest, AnAliasWritesTheColumnItShows)
{
    struct Case {
        const char *name;
        const char *service;
        std::function<Server()> open;
    };
    QTemporaryDir dir;
    const std::vector<Case> cases{
        {"SQLite", nullptr, [&] { return sqlite(dir.filePath("alias.sqlite")); }},
        {"PostgreSQL", "PG_PORT", postgres},
        {"MariaDB", "MARIADB_PORT", mariadb},
        {"Firebird", "FIREBIRD_PORT", firebird},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.service && !test::serviceValue(c.service))
            continue;
        Server s = c.open();
        const QString t = "lv_alias_" + suffix();
        // Firebird has no DROP TABLE IF EXISTS; it replaces a table whole.
        const bool firebirdServer = std::string(c.name) == "Firebird";
        if (!firebirdServer)
            s.plain->exec("DROP TABLE IF EXISTS " + t);
        s.plain->exec(QString(firebirdServer ? "RECREATE TABLE " : "CREATE TABLE ") + t +
                      " (id int PRIMARY KEY, a varchar(20), b varchar(20))");
        s.plain->exec("INSERT INTO " + t + " VALUES (1, 'real a', 'real b')");
        {
            Grid g(*s.stack, "select id, b as a, a as b from " + t);
            ASSERT_FALSE(g.ds.readOnly());
            ASSERT_EQ(g.ds.fieldDefs()[1].name.toLower(), QStringLiteral("a"));
            g.ds.edit();
            g.ds.setCurrentValue(1, QStringLiteral("typed under a"));
            g.ds.post();
        }
        EXPECT_EQ(s.plain->rows("SELECT a, b FROM " + t), QStringList{"real a|typed under a"});
        // Two result columns showing one table column: one change is
        // written; two different ones are refused.
        {
            Grid g(*s.stack, "select id, a, a as again from " + t);
            g.ds.edit();
            g.ds.setCurrentValue(2, QStringLiteral("via again"));
            g.ds.post();
            g.ds.edit();
            g.ds.setCurrentValue(1, QStringLiteral("x"));
            g.ds.setCurrentValue(2, QStringLiteral("y"));
            EXPECT_THROW(g.ds.post(), DataSetError);
            g.ds.cancel();
        }
        EXPECT_EQ(s.plain->rows("SELECT a, b FROM " + t), QStringList{"via again|typed under a"});
        // Key fields named by their result columns find the row by the
        // table's columns they show.
        s.plain->exec("INSERT INTO " + t + " VALUES (2, 'via again', 'other')");
        {
            Grid g(*s.stack, "select id as ident, a from " + t + " where id = 1", {"ident", "a"});
            g.ds.edit();
            g.ds.setCurrentValue(1, QStringLiteral("by key"));
            EXPECT_NO_THROW(g.ds.post());
        }
        EXPECT_EQ(s.plain->rows("SELECT id, a FROM " + t + " ORDER BY id"),
                  QStringList({"1|by key", "2|via again"}));
        // A computed column cannot be traced to the table: read-only.
        {
            Grid g(*s.stack, "select id, upper(a) as a from " + t);
            EXPECT_TRUE(g.ds.readOnly());
        }
        s.plain->exec("DROP TABLE " + t);
    }
}

// ---- new rows --------------------------------------------------------------

TEST(WriteBackTest, PostgresInsertsStayWhateverTheKey)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    Server s = postgres();
    const QString t = "lv_ins_" + suffix();
    struct Case {
        const char *name;
        const char *columns;
        QStringList texts; // typed into id and v, as the import wizard does
        QString expected;  // the stored row
        bool numbered;     // the server numbered the key
    };
    const std::vector<Case> cases{
        {"plain key", "id int PRIMARY KEY, v text", {"5", "five"}, "5|five", false},
        {"serial key given a value",
         "id serial PRIMARY KEY, v text",
         {"7", "seven"},
         "7|seven",
         false},
        {"serial key left empty", "id serial PRIMARY KEY, v text", {"", "one"}, "1|one", true},
        {"identity",
         "id int GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, v text",
         {"", "one"},
         "1|one",
         true},
        {"no key", "id int, v text", {"3", "three"}, "3|three", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.plain->exec("DROP TABLE IF EXISTS " + t);
        s.plain->exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(t, c.columns));
        Grid g(*s.stack, "SELECT id, v FROM " + t);
        ASSERT_FALSE(g.ds.readOnly());
        EXPECT_NO_THROW(importTexts(g.ds, {0, 1}, c.texts));
        EXPECT_EQ(s.plain->rows("SELECT id, v FROM " + t), QStringList{c.expected});
        if (c.numbered) {
            EXPECT_EQ(g.ds.fieldByName("id").value().toInt(), 1);
        }
        // A second row through the grid's Add and Post, in the same session.
        g.ds.append();
        if (!c.numbered)
            g.ds.setCurrentValue(0, 100);
        g.ds.setCurrentValue(1, QStringLiteral("added"));
        ASSERT_NO_THROW(g.ds.post());
        EXPECT_EQ(s.plain->rows("SELECT count(*) FROM " + t), QStringList{"2"});
        if (c.numbered) {
            EXPECT_EQ(g.ds.fieldByName("id").value().toInt(), 2);
        }
        // The row is found again by its primary key, as the grid does after
        // an insert; a table without one cannot say which row it was.
        EXPECT_EQ(g.ds.refreshRecord(), std::string(c.name) != "no key");
    }
    s.plain->exec("DROP TABLE IF EXISTS " + t);
}

TEST(WriteBackTest, ANumberTheColumnCannotHoldFailsTheRow)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    Server s = postgres();
    const QString t = "lv_range_" + suffix();
    s.plain->exec("DROP TABLE IF EXISTS " + t);
    s.plain->exec("CREATE TABLE " + t + " (id int PRIMARY KEY, qty int4)");
    Grid g(*s.stack, "SELECT id, qty FROM " + t);
    for (const QString &text :
         {QStringLiteral("3000000000"), QStringLiteral("-2147483649"), QStringLiteral("3e9")}) {
        SCOPED_TRACE(text.toStdString());
        try {
            importTexts(g.ds, {0, 1}, {"1", text});
            ADD_FAILURE() << "stored";
        } catch (const DataSetError &e) {
            EXPECT_TRUE(e.message().contains(text)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("qty")) << e.message().toStdString();
        }
    }
    // A value set in code is checked as it is written.
    g.ds.append();
    g.ds.setCurrentValue(0, 2);
    g.ds.setCurrentValue(1, qlonglong(3000000000));
    try {
        g.ds.post();
        ADD_FAILURE() << "stored";
    } catch (const DataSetError &e) {
        EXPECT_TRUE(e.message().contains("3000000000") && e.message().contains("qty"))
            << e.message().toStdString();
    }
    g.ds.cancel();
    EXPECT_NO_THROW(importTexts(g.ds, {0, 1}, {"3", "2147483647"}));
    EXPECT_EQ(s.plain->rows("SELECT id, qty FROM " + t), QStringList{"3|2147483647"});
    s.plain->exec("DROP TABLE " + t);
}

TEST(WriteBackTest, ACloneLeavesTheNumberedKeyToTheServer)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        const char *service;
        std::function<Server()> open;
        const char *columns;
    };
    const std::vector<Case> cases{
        {"SQLite", nullptr, [&] { return sqlite(dir.filePath("clone.sqlite")); },
         "id INTEGER PRIMARY KEY, v TEXT"},
        {"PostgreSQL serial", "PG_PORT", postgres, "id serial PRIMARY KEY, v text"},
        {"PostgreSQL identity", "PG_PORT", postgres,
         "id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, v text"},
        {"MariaDB", "MARIADB_PORT", mariadb, "id int AUTO_INCREMENT PRIMARY KEY, v text"},
        // A computed column is the server's to fill as well.
        {"PostgreSQL computed", "PG_PORT", postgres,
         "id serial PRIMARY KEY, v text, twice text GENERATED ALWAYS AS (v || v) STORED"},
        {"MariaDB computed", "MARIADB_PORT", mariadb,
         "id int AUTO_INCREMENT PRIMARY KEY, v varchar(20), twice varchar(40) AS (concat(v, v)) "
         "STORED"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.service && !test::serviceValue(c.service))
            continue;
        Server s = c.open();
        const QString t = "lv_clone_" + suffix();
        s.plain->exec("DROP TABLE IF EXISTS " + t);
        s.plain->exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(t, c.columns));
        s.plain->exec("INSERT INTO " + t + " (v) VALUES ('first')");
        Grid g(*s.stack, "SELECT * FROM " + t);
        ASSERT_FALSE(g.ds.readOnly());
        EXPECT_TRUE(g.ds.isGeneratedField(0));
        EXPECT_FALSE(g.ds.isGeneratedField(1));
        if (g.ds.fieldCount() > 2) {
            EXPECT_TRUE(g.ds.isGeneratedField(2));
        }
        DuplicateRecord(g.ds);
        EXPECT_TRUE(g.ds.fieldByName("id").isNull());
        EXPECT_EQ(g.ds.fieldByName("v").asString(), QStringLiteral("first"));
        ASSERT_NO_THROW(g.ds.post());
        EXPECT_EQ(g.ds.fieldByName("id").value().toInt(), 2);
        EXPECT_EQ(s.plain->rows("SELECT id, v FROM " + t + " ORDER BY id"),
                  QStringList({"1|first", "2|first"}));
        s.plain->exec("DROP TABLE " + t);
    }
}

// ---- MariaDB ---------------------------------------------------------------

TEST(WriteBackTest, MariadbTakesAValueTypedBackUnchanged)
{
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    Server s = mariadb();
    const QString t = "lv_same_" + suffix();
    s.plain->exec("DROP TABLE IF EXISTS " + t);
    s.plain->exec("CREATE TABLE " + t + " (id int PRIMARY KEY, n int, d date, y year)");
    s.plain->exec("INSERT INTO " + t + " VALUES (1, 5, '2024-02-29', 0), (2, 6, NULL, 1999)");
    {
        Grid g(*s.stack, "SELECT id, n, d, y FROM " + t + " ORDER BY id");
        // The shown texts typed back: the same values, as texts.
        g.ds.edit();
        g.ds.setCurrentValue(1, QStringLiteral("5"));
        g.ds.setCurrentValue(2, QStringLiteral("2024-02-29"));
        EXPECT_NO_THROW(g.ds.post());
        EXPECT_EQ(g.ds.value(0, 3).toString(), QStringLiteral("0000"));
        EXPECT_EQ(g.ds.value(1, 3).toString(), QStringLiteral("1999"));
        g.ds.edit();
        g.ds.setCurrentValue(3, g.ds.value(0, 3).toString());
        g.ds.setCurrentValue(1, QStringLiteral("8"));
        EXPECT_NO_THROW(g.ds.post());
    }
    EXPECT_EQ(s.plain->rows("SELECT id, n, d, y FROM " + t + " ORDER BY id"),
              QStringList({"1|8|2024-02-29|0", "2|6|null|1999"}));
    s.plain->exec("DROP TABLE " + t);
}
