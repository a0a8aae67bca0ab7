// The native read paths of the SQL stack (SQLite through sqlite3_step,
// PostgreSQL through libpq in single-row mode, MariaDB through the client's
// streamed result) against real databases: every type as the server returns
// it, nulls, 64-bit integers, big texts, the connection shared with other
// statements, and results that can be edited.
#include "ServiceRecords.h"
#include "TestSupport.h"
#include "dataset/DataSet.h"
#include "dataset/SqlRowSource.h"
#include "uni/DbError.h"
#include "uni/SqlStack.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace lv;

namespace {

QString sv(const char *name)
{
    return test::serviceValue(name).value_or(QString());
}

// Every row of `sql`, read into a data set in blocks of `block` rows.
struct Read {
    std::unique_ptr<DataSet> ds = std::make_unique<DataSet>();
    Read(SqlStack &stack, const QString &sql, int block = 2)
    {
        ds->setPacketRecords(block);
        ds->setOpener([&stack, sql] {
            auto source = stack.openQuery(sql);
            return source;
        });
        ds->open();
        ds->fetchAll();
    }
    QVariant at(int row, int column) const { return ds->value(row, column); }
};

// ---- SQLite ----------------------------------------------------------------

class SqliteNativeRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        file = dir.filePath(QStringLiteral("native.sqlite"));
        SqlStackConfig config;
        config.driver = QStringLiteral("QSQLITE");
        config.kind = QStringLiteral("SQLite");
        config.databaseName = file;
        config.dialect = SqlDialect::SQLite;
        stack = std::make_unique<SqlStack>(config);
        stack->open();
    }

    QTemporaryDir dir;
    QString file;
    std::unique_ptr<SqlStack> stack;
};

TEST_F(SqliteNativeRead, ValuesKeepTheirTypesNullsAndFullRange)
{
    stack->execute("CREATE TABLE v (id INTEGER PRIMARY KEY, big INTEGER, r REAL, t TEXT, "
                   "b BLOB, d DATE, f BOOLEAN)");
    stack->execute("INSERT INTO v VALUES (1, 9223372036854775807, 0.1, "
                   "'caf\xc3\xa9 \xf0\x9f\x98\x80', x'00ff0a', '2024-02-29', 1)");
    stack->execute("INSERT INTO v VALUES (2, -9223372036854775808, NULL, NULL, NULL, NULL, 0)");
    // 3 MiB of text: more than a block of the row store holds.
    stack->execute("INSERT INTO v VALUES (3, 0, -1e300, printf('%.*c', 3145728, 'x'), "
                   "zeroblob(5), 'not a date', NULL)");
    Read r(*stack, "SELECT * FROM v ORDER BY id");
    ASSERT_EQ(r.ds->recordCount(), 3);
    const QVector<FieldDef> &f = r.ds->fieldDefs();
    EXPECT_EQ(f[1].type, QMetaType::LongLong);
    EXPECT_EQ(f[2].type, QMetaType::Double);
    EXPECT_EQ(f[3].type, QMetaType::QString);
    EXPECT_EQ(f[4].type, QMetaType::QByteArray);
    EXPECT_TRUE(f[4].isBlob);
    EXPECT_EQ(f[6].type, QMetaType::Bool);

    EXPECT_EQ(r.at(0, 1).toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(r.at(1, 1).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(r.at(0, 2).toDouble(), 0.1);
    EXPECT_EQ(r.at(0, 3).toString(), QStringLiteral("caf\u00e9 \U0001F600"));
    EXPECT_EQ(r.at(0, 4).toByteArray(), QByteArray("\x00\xff\x0a", 3));
    EXPECT_EQ(r.at(0, 5).toString(), QStringLiteral("2024-02-29"));
    EXPECT_EQ(r.at(2, 3).toString(), QString(3145728, QLatin1Char('x')));
    EXPECT_EQ(r.at(2, 4).toByteArray(), QByteArray(5, '\0'));
    for (int c = 2; c <= 5; ++c)
        EXPECT_TRUE(r.ds->isNull(1, c)) << c;
    EXPECT_FALSE(r.ds->isNull(1, 6));
    EXPECT_TRUE(r.ds->isNull(2, 6));
}

TEST_F(SqliteNativeRead, OneTableIsEditableAndAJoinOrExpressionIsNot)
{
    stack->execute("CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT)");
    stack->execute("INSERT INTO a VALUES (1, 'one'), (2, 'two')");
    auto one = stack->openQuery("SELECT id, name FROM a");
    EXPECT_NE(one->makeResolver({}), nullptr);
    auto join = stack->openQuery("SELECT x.id, y.n FROM a x JOIN (SELECT 1 AS n) y");
    EXPECT_EQ(join->makeResolver({}), nullptr);
    auto expr = stack->openQuery("SELECT id, upper(name) FROM a");
    EXPECT_EQ(expr->makeResolver({}), nullptr);

    DataSet ds;
    ds.setOpener([&] { return stack->openQuery("SELECT id, name FROM a ORDER BY id"); });
    ds.open();
    ASSERT_NE(ds.recordCount(), 0);
    auto source = stack->openQuery("SELECT id, name FROM a ORDER BY id");
    ds.setResolver(source->makeResolver({}));
    source.reset();
    ds.setRecNo(2);
    ds.edit();
    ds.fieldByName("name").setValue(QStringLiteral("deux"));
    ds.post();
    Read check(*stack, "SELECT name FROM a WHERE id = 2");
    EXPECT_EQ(check.at(0, 0).toString(), QStringLiteral("deux"));
}

TEST_F(SqliteNativeRead, AResultReadToTheEndLetsAnotherProcessWrite)
{
    stack->execute("CREATE TABLE w (n INTEGER)");
    stack->execute("INSERT INTO w VALUES (1), (2), (3)");
    const QString other = QStringLiteral("native-read-writer");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);

        auto rows = stack->openQuery("SELECT n FROM w");
        QVector<QVariant> values;
        ASSERT_EQ(rows->fetch(1, values), 1);
        // A statement part-way through holds the file's read lock.
        EXPECT_FALSE(q.exec("INSERT INTO w VALUES (4)"));
        EXPECT_EQ(rows->fetch(10, values), 2);
        EXPECT_TRUE(rows->atEnd());
        EXPECT_TRUE(q.exec("INSERT INTO w VALUES (4)")) << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase(other);
}

TEST_F(SqliteNativeRead, ErrorsCarryTheServersText)
{
    try {
        stack->openQuery("SELECT * FROM missing_table");
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_EQ(e.context(), QStringLiteral("The query failed"));
        EXPECT_TRUE(e.detail().contains("missing_table")) << e.text().toStdString();
    }
    // A statement that fails while rows are read keeps the rows before.
    stack->execute("CREATE TABLE j (t TEXT)");
    stack->execute("INSERT INTO j VALUES ('[1]'), ('[2]'), ('not json')");
    DataSet ds;
    ds.setPacketRecords(1);
    ds.setOpener([&] { return stack->openQuery("SELECT json_extract(t, '$[0]') FROM j"); });
    ds.open();
    EXPECT_THROW(ds.fetchAll(), DbError);
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(ds.value(1, 0).toLongLong(), 2);
}

// Edits through the rows of `select`, read from `table` with the rows
// ('other', 1) and two identical ones after it: an edit of the first goes
// back; one of two identical rows is refused, and nothing else changes.
void checkWriteBack(SqlStack &stack, const QString &table, const QString &select)
{
    DataSet ds;
    ds.setOpener([&] {
        auto source = stack.openQuery(select);
        ds.setResolver(source->makeResolver({}));
        return source;
    });
    ds.open();
    ASSERT_NE(ds.resolver(), nullptr);
    ds.first(); // 'other'
    ds.edit();
    ds.fieldByName("qty").setValue(5);
    ds.post();
    // One of two identical rows: refused, nothing changed.
    ds.next();
    ds.edit();
    ds.fieldByName("qty").setValue(9);
    EXPECT_THROW(ds.post(), std::exception);
    ds.cancel();
    Read check(stack, QStringLiteral("SELECT name, qty FROM %1 ORDER BY name, qty").arg(table));
    ASSERT_EQ(check.ds->recordCount(), 3);
    EXPECT_EQ(check.at(0, 1).toInt(), 5);
    EXPECT_EQ(check.at(1, 1).toInt(), 1);
    EXPECT_EQ(check.at(2, 1).toInt(), 1);
}

// ---- PostgreSQL ------------------------------------------------------------

class PostgresNativeRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        LV_REQUIRE_SERVICE("PG_PORT");
        stack = std::make_unique<SqlStack>(test::postgresStackConfig());
        stack->open();
        table = QStringLiteral("native_%1").arg(QCoreApplication::applicationPid());
        stack->execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    }
    void TearDown() override
    {
        if (stack && stack->isOpen())
            stack->execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    }

    std::unique_ptr<SqlStack> stack;
    QString table;
};

TEST_F(PostgresNativeRead, ValuesKeepTheirTypesNullsAndFullRange)
{
    stack->execute(
        QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, i2 smallint, i8 bigint, "
                       "f8 double precision, nm numeric(30,5), b boolean, d date, tm time, "
                       "ts timestamp, tz timestamptz, tx text, by bytea, vc varchar(10))")
            .arg(table));
    stack->execute(QStringLiteral("INSERT INTO %1 VALUES (1, -32768, 9223372036854775807, "
                                  "0.1, 1234567890123456789012345.12345, true, '2024-02-29', "
                                  "'23:59:58.125', '1999-12-31 08:30:00.5', "
                                  "'2024-06-01 12:00:00+02', 'caf\u00e9 \U0001F600', "
                                  "'\\x00ff0a'::bytea, 'short')")
                       .arg(table));
    stack->execute(QStringLiteral("INSERT INTO %1 (id, i8, b) VALUES (2, "
                                  "-9223372036854775808, false)")
                       .arg(table));
    stack->execute(
        QStringLiteral("INSERT INTO %1 (id, tx) VALUES (3, repeat('x', 3145728))").arg(table));
    Read r(*stack, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table));
    ASSERT_EQ(r.ds->recordCount(), 3);
    const QVector<FieldDef> &f = r.ds->fieldDefs();
    EXPECT_EQ(f[1].type, QMetaType::Int);
    EXPECT_EQ(f[2].type, QMetaType::LongLong);
    EXPECT_EQ(f[5].type, QMetaType::Bool);
    EXPECT_EQ(f[6].type, QMetaType::QDate);
    EXPECT_EQ(f[8].type, QMetaType::QDateTime);
    EXPECT_EQ(f[11].type, QMetaType::QByteArray);
    EXPECT_EQ(f[12].size, 10);

    EXPECT_EQ(r.at(0, 1).toInt(), -32768);
    EXPECT_EQ(r.at(0, 2).toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(r.at(1, 2).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(r.at(0, 3).toDouble(), 0.1);
    // Exact decimals are never rounded through a double.
    EXPECT_EQ(r.at(0, 4).toString(), QStringLiteral("1234567890123456789012345.12345"));
    EXPECT_EQ(r.at(0, 5), QVariant(true));
    EXPECT_EQ(r.at(1, 5), QVariant(false));
    EXPECT_EQ(r.at(0, 6), QVariant(QDate(2024, 2, 29)));
    EXPECT_EQ(r.at(0, 7), QVariant(QTime(23, 59, 58, 125)));
    EXPECT_EQ(r.at(0, 8).toDateTime(), QDateTime(QDate(1999, 12, 31), QTime(8, 30, 0, 500)));
    EXPECT_EQ(r.at(0, 9).toDateTime().toUTC(), QDateTime(QDate(2024, 6, 1), QTime(10, 0), Qt::UTC));
    EXPECT_EQ(r.at(0, 10).toString(), QStringLiteral("caf\u00e9 \U0001F600"));
    EXPECT_EQ(r.at(0, 11).toByteArray(), QByteArray("\x00\xff\x0a", 3));
    EXPECT_EQ(r.at(2, 10).toString(), QString(3145728, QLatin1Char('x')));
    for (int c : {1, 3, 4, 6, 7, 8, 9, 10, 11, 12})
        EXPECT_TRUE(r.ds->isNull(1, c)) << c;
}

TEST_F(PostgresNativeRead, OneTableIsEditableByTheExactlyOneRowRule)
{
    stack->execute(QStringLiteral("CREATE TABLE %1 (name text, qty int)").arg(table));
    stack->execute(
        QStringLiteral("INSERT INTO %1 VALUES ('same', 1), ('same', 1), ('other', 2)").arg(table));
    auto join = stack->openQuery(
        QStringLiteral("SELECT a.name, g FROM %1 a CROSS JOIN generate_series(1, 2) g").arg(table));
    EXPECT_EQ(join->makeResolver({}), nullptr);
    auto expr = stack->openQuery(QStringLiteral("SELECT name, qty + 1 FROM %1").arg(table));
    EXPECT_EQ(expr->makeResolver({}), nullptr);
    join.reset();
    expr.reset();

    checkWriteBack(*stack, table,
                   QStringLiteral("SELECT name, qty FROM %1 ORDER BY name").arg(table));
}

TEST_F(PostgresNativeRead, OtherStatementsMayRunWhileAResultIsRead)
{
    stack->execute(QStringLiteral("CREATE TABLE %1 (n int)").arg(table));
    DataSet ds;
    ds.setPacketRecords(10);
    ds.setOpener([&] { return stack->openQuery("SELECT n FROM generate_series(1, 5000) n"); });
    ds.open();
    ASSERT_EQ(ds.recordCount(), 10);
    EXPECT_EQ(stack->execute(QStringLiteral("INSERT INTO %1 VALUES (1), (2)").arg(table)), 2);
    Read other(*stack, QStringLiteral("SELECT count(*) FROM %1").arg(table));
    EXPECT_EQ(other.at(0, 0).toLongLong(), 2);
    ds.fetchAll();
    ASSERT_EQ(ds.recordCount(), 5000);
    EXPECT_EQ(ds.value(4999, 0).toInt(), 5000);
    for (int i = 0; i < 5000; i += 499)
        EXPECT_EQ(ds.value(i, 0).toInt(), i + 1) << i;

    // A statement before the first row was read: the rows keep their order.
    auto early = stack->openQuery("SELECT n, 'r' || n FROM generate_series(1, 3) n");
    stack->execute("SET application_name = 'lumivane-test'");
    QVector<QVariant> three;
    EXPECT_EQ(early->fetch(10, three), 3);
    EXPECT_EQ(three, (QVector<QVariant>{1, "r1", 2, "r2", 3, "r3"}));
    early.reset();

    // A result dropped part-way leaves the connection ready at once.
    auto big = stack->openQuery("SELECT generate_series(1, 50000000)");
    QVector<QVariant> values;
    EXPECT_EQ(big->fetch(3, values), 3);
    big.reset();
    Read after(*stack, "SELECT 42");
    EXPECT_EQ(after.at(0, 0).toInt(), 42);
}

// One statement, as the script splitter reads it: a ";" inside quoted text
// or a comment keeps the text on the native path (a BC date as the server
// writes it, not as Qt's driver turns it into a date of our era).
TEST_F(PostgresNativeRead, ASemicolonInQuotedTextIsStillOneStatement)
{
    Read r(*stack, "SELECT date '0044-03-15 BC' AS d, 'a;b' AS t -- c;d\n;");
    ASSERT_EQ(r.ds->recordCount(), 1);
    EXPECT_EQ(r.at(0, 0).toString(), QStringLiteral("0044-03-15 BC"));
    EXPECT_EQ(r.at(0, 1).toString(), QStringLiteral("a;b"));
}

TEST_F(PostgresNativeRead, AnErrorWhileReadingKeepsTheRowsBefore)
{
    DataSet ds;
    ds.setPacketRecords(100);
    ds.setOpener(
        [&] { return stack->openQuery("SELECT 1 / (500 - n) FROM generate_series(1, 1000) n"); });
    ds.open();
    // Another statement takes in the rest of the rows, and the error after
    // them, before it runs.
    stack->execute("SET application_name = 'lumivane-test'");
    try {
        ds.fetchAll();
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.detail().contains("division by zero")) << e.text().toStdString();
    }
    // The rows before the failing one stay.
    EXPECT_EQ(ds.recordCount(), 499);
    // The connection is usable afterwards.
    Read after(*stack, "SELECT 'ok'");
    EXPECT_EQ(after.at(0, 0).toString(), QStringLiteral("ok"));
    try {
        stack->openQuery("SELECT * FROM no_such_table_here");
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.detail().contains("no_such_table_here")) << e.text().toStdString();
    }
}

// ---- MariaDB ---------------------------------------------------------------

class MariaNativeRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        LV_REQUIRE_SERVICE("MARIADB_PORT");
        config = test::mariadbStackConfig();
        stack = std::make_unique<SqlStack>(config);
        stack->open();
        table = QStringLiteral("native_%1").arg(QCoreApplication::applicationPid());
        stack->execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    }
    void TearDown() override
    {
        if (stack && stack->isOpen())
            stack->execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
        QSqlDatabase::removeDatabase(QStringLiteral("native-maria-qt"));
    }

    // The rows of `sql` as Qt's own driver reads them, on a connection of its
    // own, the way the stack read them before it had a native path.
    std::unique_ptr<DataSet> readByQt(const QString &sql)
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(config.driver, QStringLiteral("native-maria-qt"));
        db.setHostName(config.hostName);
        db.setPort(config.port);
        db.setDatabaseName(config.databaseName);
        db.setUserName(config.userName);
        db.setPassword(config.password);
        db.setConnectOptions(config.connectOptions);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        auto ds = std::make_unique<DataSet>();
        ds->setOpener([db, sql]() -> std::unique_ptr<RowSource> {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.setNumericalPrecisionPolicy(QSql::HighPrecision);
            EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
            return std::make_unique<SqlRowSource>(std::move(q));
        });
        ds->open();
        ds->fetchAll();
        return ds;
    }

    SqlStackConfig config;
    std::unique_ptr<SqlStack> stack;
    QString table;
};

TEST_F(MariaNativeRead, ValuesReadBackAsQtsDriverReadsThem)
{
    stack->execute(
        QStringLiteral(
            "CREATE TABLE %1 (id int PRIMARY KEY, ti tinyint, si smallint unsigned, mi mediumint, "
            "iu int unsigned, bi bigint, bu bigint unsigned, yr year, f float, d double, "
            "nm decimal(30,5), bt bit(10), dt date, tm time(3), dtm datetime(3), ts timestamp "
            "NULL, ch char(4), vc varchar(10), tx text, js json, en enum('x','y'), "
            "vb varbinary(8), bl blob, bn binary(3))")
            .arg(table));
    stack->execute(
        QStringLiteral(
            "INSERT INTO %1 VALUES (1, -128, 65535, -8388608, 4294967295, "
            "-9223372036854775808, 18446744073709551615, 2024, 0.5, 0.1, "
            "1234567890123456789012345.12345, b'1000000001', '2024-02-29', '23:59:58.125', "
            "'1999-12-31 08:30:00.5', '2024-06-01 12:00:00', 'ab', 'caf\u00e9 \U0001F600', "
            "'text', '{\"a\": [1, 2]}', 'y', x'00ff0a', x'0102', x'616263')")
            .arg(table));
    stack->execute(
        QStringLiteral("INSERT INTO %1 (id, bi) VALUES (2, 9223372036854775807)").arg(table));
    const QString sql = QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table);
    Read r(*stack, sql);
    std::unique_ptr<DataSet> qt = readByQt(sql);
    ASSERT_EQ(r.ds->recordCount(), 2);
    ASSERT_EQ(qt->recordCount(), 2);
    const QVector<FieldDef> &f = r.ds->fieldDefs();
    const QVector<FieldDef> &g = qt->fieldDefs();
    ASSERT_EQ(f.size(), g.size());
    for (int c = 0; c < f.size(); ++c) {
        SCOPED_TRACE(f[c].name.toStdString());
        // Where Qt's driver is wrong: it shows a BIT's bytes as characters,
        // takes a text of a binary collation (as JSON is) for bytes, and
        // reads YEAR as a number (0000 as 0, which goes back as 2000).
        if (f[c].name == QLatin1String("bt") || f[c].name == QLatin1String("js") ||
            f[c].name == QLatin1String("yr"))
            continue;
        EXPECT_EQ(f[c].name, g[c].name);
        EXPECT_EQ(f[c].type, g[c].type);
        EXPECT_EQ(f[c].isBlob, g[c].isBlob);
        EXPECT_EQ(f[c].required, g[c].required);
        for (int row = 0; row < 2; ++row) {
            EXPECT_EQ(r.ds->isNull(row, c), qt->isNull(row, c)) << row;
            // A date and time without a zone is the server's wall-clock
            // time (Qt's driver puts it in this machine's zone).
            if (f[c].type == QMetaType::QDateTime && !r.ds->isNull(row, c)) {
                const QDateTime ours = r.at(row, c).toDateTime();
                const QDateTime theirs = qt->value(row, c).toDateTime();
                EXPECT_EQ(ours.date(), theirs.date()) << row;
                EXPECT_EQ(ours.time(), theirs.time()) << row;
                continue;
            }
            EXPECT_EQ(r.at(row, c).toString(), qt->value(row, c).toString()) << row;
        }
    }
    // The values themselves, not only as both paths agree on them.
    EXPECT_EQ(r.at(0, 1).toInt(), -128);
    EXPECT_EQ(r.at(0, 4).toLongLong(), 4294967295LL);
    EXPECT_EQ(r.at(0, 5).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(r.at(1, 5).toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(r.at(0, 6).toULongLong(), std::numeric_limits<quint64>::max());
    EXPECT_EQ(r.at(0, 7).toString(), QStringLiteral("2024"));
    EXPECT_EQ(r.at(0, 9).toDouble(), 0.1);
    EXPECT_EQ(r.at(0, 10).toString(), QStringLiteral("1234567890123456789012345.12345"));
    EXPECT_EQ(f[11].type, QMetaType::LongLong);
    EXPECT_EQ(r.at(0, 11).toLongLong(), 513);
    EXPECT_EQ(r.at(0, 12), QVariant(QDate(2024, 2, 29)));
    EXPECT_EQ(r.at(0, 14).toDateTime(), QDateTime(QDate(1999, 12, 31), QTime(8, 30, 0, 500)));
    EXPECT_EQ(r.at(0, 13).toString(), QStringLiteral("23:59:58.125"));
    EXPECT_EQ(r.at(0, 17).toString(), QStringLiteral("caf\u00e9 \U0001F600"));
    EXPECT_EQ(f[19].type, QMetaType::QString);
    EXPECT_EQ(r.at(0, 19).toString(), QStringLiteral("{\"a\": [1, 2]}"));
    EXPECT_EQ(r.at(0, 21).toByteArray(), QByteArray("\x00\xff\x0a", 3));
    for (int c = 1; c < f.size(); ++c)
        EXPECT_EQ(r.ds->isNull(1, c), c != 5) << c;

    // All 64 bits of a BIT(64).
    stack->execute(QStringLiteral("DROP TABLE %1").arg(table));
    stack->execute(QStringLiteral("CREATE TABLE %1 (b bit(64))").arg(table));
    stack->execute(QStringLiteral("INSERT INTO %1 VALUES (b'%2')").arg(table, QString(64, u'1')));
    Read bits(*stack, QStringLiteral("SELECT b FROM %1").arg(table));
    EXPECT_EQ(bits.at(0, 0).toString(), QStringLiteral("18446744073709551615"));
}

TEST_F(MariaNativeRead, OneTableOfTheDatabaseIsEditableByTheExactlyOneRowRule)
{
    stack->execute(QStringLiteral("CREATE TABLE %1 (name varchar(10), qty int)").arg(table));
    stack->execute(
        QStringLiteral("INSERT INTO %1 VALUES ('same', 1), ('same', 1), ('other', 2)").arg(table));
    for (const QString &sql :
         {QStringLiteral("SELECT a.name, s.seq FROM %1 a JOIN seq_1_to_2 s").arg(table),
          QStringLiteral("SELECT name, qty + 1 FROM %1").arg(table)}) {
        auto source = stack->openQuery(sql);
        EXPECT_EQ(source->makeResolver({}), nullptr) << sql.toStdString();
    }
    // After USE, the table of the first database is still written there:
    // its rows name their database.
    stack->execute("USE mysql");
    {
        DataSet moved;
        moved.setOpener([&] {
            auto source =
                stack->openQuery(QStringLiteral("SELECT name, qty FROM %1.%2 WHERE name = 'other'")
                                     .arg(config.databaseName, table));
            moved.setResolver(source->makeResolver({}));
            return source;
        });
        moved.open();
        ASSERT_NE(moved.resolver(), nullptr);
        moved.edit();
        moved.fieldByName("qty").setValue(4);
        moved.post();
    }
    stack->execute(QStringLiteral("USE %1").arg(config.databaseName));
    {
        Read check(*stack, QStringLiteral("SELECT qty FROM %1 WHERE name = 'other'").arg(table));
        EXPECT_EQ(check.at(0, 0).toInt(), 4);
    }

    // Under an alias the rows still name their table.
    checkWriteBack(*stack, table,
                   QStringLiteral("SELECT t.name, t.qty FROM %1 t ORDER BY name").arg(table));
}

TEST_F(MariaNativeRead, OtherStatementsMayRunWhileAResultIsReadOrAfterItIsDropped)
{
    stack->execute(QStringLiteral("CREATE TABLE %1 (n int)").arg(table));
    DataSet ds;
    ds.setPacketRecords(10);
    ds.setOpener([&] { return stack->openQuery("SELECT seq FROM seq_1_to_5000"); });
    ds.open();
    ASSERT_EQ(ds.recordCount(), 10);
    EXPECT_EQ(stack->execute(QStringLiteral("INSERT INTO %1 VALUES (1), (2)").arg(table)), 2);
    Read other(*stack, QStringLiteral("SELECT count(*) FROM %1").arg(table));
    EXPECT_EQ(other.at(0, 0).toLongLong(), 2);
    ds.fetchAll();
    ASSERT_EQ(ds.recordCount(), 5000);
    EXPECT_EQ(ds.value(4999, 0).toLongLong(), 5000);

    // A result dropped part-way leaves the connection ready; one that would
    // take long to read to its end is stopped at the server.
    auto big = stack->openQuery("SELECT seq, repeat('x', 100) FROM seq_1_to_1000000000");
    QVector<QVariant> values;
    EXPECT_EQ(big->fetch(3, values), 3);
    big.reset();
    Read after(*stack, "SELECT 42");
    EXPECT_EQ(after.at(0, 0).toInt(), 42);

    // A statement without rows, and a procedure's result with its status.
    EXPECT_TRUE(stack->openQuery(QStringLiteral("DELETE FROM %1").arg(table))->atEnd());
    stack->execute("CREATE OR REPLACE PROCEDURE native_rows() SELECT seq FROM seq_1_to_3");
    Read called(*stack, "CALL native_rows()");
    stack->execute("DROP PROCEDURE native_rows");
    EXPECT_EQ(called.ds->recordCount(), 3);
}

TEST_F(MariaNativeRead, AnErrorWhileReadingKeepsTheRowsBefore)
{
    DataSet ds;
    ds.setPacketRecords(100);
    ds.setOpener([&] {
        return stack->openQuery(
            "SELECT seq, IF(seq = 500, (SELECT 1 UNION SELECT 2), seq) FROM seq_1_to_1000");
    });
    ds.open();
    // Another statement takes in the rest of the rows, and the error after
    // them, before it runs.
    stack->execute("SET @lumivane_test = 1");
    try {
        ds.fetchAll();
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_EQ(e.context(), QStringLiteral("Reading rows failed"));
        EXPECT_TRUE(e.detail().contains("more than 1 row")) << e.text().toStdString();
    }
    EXPECT_EQ(ds.recordCount(), 499);
    Read after(*stack, "SELECT 'ok'");
    EXPECT_EQ(after.at(0, 0).toString(), QStringLiteral("ok"));
    try {
        stack->openQuery("SELECT * FROM no_such_table_here");
        FAIL() << "no error";
    } catch (const DbError &e) {
        EXPECT_EQ(e.context(), QStringLiteral("The query failed"));
        EXPECT_TRUE(e.detail().contains("no_such_table_here")) << e.text().toStdString();
    }
}

// ---- Firebird --------------------------------------------------------------

class FirebirdNativeRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        LV_REQUIRE_SERVICE("FIREBIRD_DSN");
        SqlStackConfig config;
        config.driver = QStringLiteral("QIBASE");
        config.kind = QStringLiteral("Firebird");
        config.databaseName = sv("FIREBIRD_DSN");
        config.userName = sv("FIREBIRD_USER");
        config.password = sv("FIREBIRD_PASSWORD");
        config.connectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");
        config.dialect = SqlDialect::Firebird;
        stack = std::make_unique<SqlStack>(config);
        stack->open();
        table = QStringLiteral("NATIVE_%1").arg(QCoreApplication::applicationPid());
        dropTable();
    }
    void TearDown() override
    {
        if (stack && stack->isOpen())
            dropTable();
    }
    void dropTable()
    {
        try {
            stack->execute(QStringLiteral("DROP TABLE %1").arg(table));
        } catch (const DbError &) {
            // not there
        }
    }

    std::unique_ptr<SqlStack> stack;
    QString table;
};

TEST_F(FirebirdNativeRead, ExactNumericsAndEveryTypeAsTheServerHoldsThem)
{
    stack->execute(QStringLiteral("CREATE TABLE %1 (id integer primary key, n18 numeric(18,4), "
                                  "d18 decimal(18,4), n9 numeric(9,2), n4 numeric(4,1), "
                                  "big bigint, vc varchar(10), ch char(3), d date, tm time, "
                                  "ts timestamp, memo blob sub_type text, bin blob sub_type 0, "
                                  "flag boolean, dbl double precision)")
                       .arg(table));
    stack->execute(QStringLiteral("INSERT INTO %1 VALUES (1, -922337203685477.5808, "
                                  "12345678901234.5678, 0.05, -12.3, 9223372036854775807, "
                                  "'caf\u00e9', '\u00e9', '2024-02-29', '23:59:58.125', "
                                  "'1999-12-31 08:30:00.5', 'long \u00e9 text', x'00FF0A', "
                                  "true, 0.1)")
                       .arg(table));
    stack->execute(QStringLiteral("INSERT INTO %1 (id) VALUES (2)").arg(table));
    Read r(*stack, QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table));
    ASSERT_EQ(r.ds->recordCount(), 2);
    EXPECT_EQ(r.at(0, 1).toString(), QStringLiteral("-922337203685477.5808"));
    EXPECT_EQ(r.at(0, 2).toString(), QStringLiteral("12345678901234.5678"));
    EXPECT_EQ(r.at(0, 3).toString(), QStringLiteral("0.05"));
    EXPECT_EQ(r.at(0, 4).toString(), QStringLiteral("-12.3"));
    EXPECT_EQ(r.at(0, 5).toLongLong(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(r.at(0, 6).toString(), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(r.at(0, 7).toString(), QStringLiteral("\u00e9  "));
    EXPECT_EQ(r.at(0, 8), QVariant(QDate(2024, 2, 29)));
    EXPECT_EQ(r.at(0, 9), QVariant(QTime(23, 59, 58, 125)));
    EXPECT_EQ(r.at(0, 10).toDateTime(), QDateTime(QDate(1999, 12, 31), QTime(8, 30, 0, 500)));
    EXPECT_EQ(r.at(0, 11).toString(), QStringLiteral("long \u00e9 text"));
    EXPECT_EQ(r.at(0, 12).toByteArray(), QByteArray("\x00\xff\x0a", 3));
    EXPECT_EQ(r.at(0, 13), QVariant(true));
    EXPECT_EQ(r.at(0, 14).toDouble(), 0.1);
    const QVector<FieldDef> &f = r.ds->fieldDefs();
    EXPECT_EQ(f[0].name, QStringLiteral("ID"));
    EXPECT_EQ(f[1].scale, 4);
    EXPECT_EQ(f[5].type, QMetaType::LongLong);
    EXPECT_EQ(f[7].size, 3);
    for (int c = 1; c < f.size(); ++c)
        EXPECT_TRUE(r.ds->isNull(1, c)) << c;

    // The rows of one table stay editable.
    DataSet ds;
    ds.setOpener([&] {
        auto source = stack->openQuery(QStringLiteral("SELECT id, n18, vc FROM %1").arg(table));
        ds.setResolver(source->makeResolver({}));
        return source;
    });
    ds.open();
    ASSERT_NE(ds.resolver(), nullptr);
    ds.edit();
    ds.fieldByName("VC").setValue(QStringLiteral("changed"));
    ds.post();
    ds.close();
    Read check(*stack, QStringLiteral("SELECT vc FROM %1 WHERE id = 1").arg(table));
    EXPECT_EQ(check.at(0, 0).toString(), QStringLiteral("changed"));
}

} // namespace
