// The ODBC read path of the SQL stack against the run's ODBC data sources
// (SQLite, PostgreSQL and MariaDB through their ODBC drivers): every value
// reads as the server's own command-line client shows it, and a result of one
// table is written back through what was read.
#include "LockedSqliteFile.h"
#include "TestSupport.h"
#include "dataset/DataSet.h"
#include "uni/DbError.h"
#include "uni/SqlStack.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace lv;

namespace {

QString sv(const char *name)
{
    return test::serviceValue(name).value_or(QString());
}

// The opener captures the stack by reference and the SQL by value. The returned set keeps that
// opener, so the caller's stack must outlive it. Each test here declares its stack first, so the
// stack is destroyed after the set.
std::unique_ptr<DataSet> readAll(SqlStack &stack, const QString &sql)
{
    auto ds = std::make_unique<DataSet>();
    // The packet size is set to two records, fewer than the three rows most queries here return,
    // so fetchAll has to go past the first packet.
    ds->setPacketRecords(2);
    ds->setOpener([&stack, sql] { return stack.openQuery(sql); });
    ds->open();
    ds->fetchAll();
    return ds;
}

// The rows as text, "|" between cells, NULL for a null: the form the
// command-line clients are asked to print.
std::string joined(const QStringList &rows)
{
    return rows.join(QLatin1Char('\n')).toStdString();
}

// Walks every record and, in each, every field definition. A null cell is written as the literal
// NULL, the same text the clients are told to print with -nullvalue or null=NULL, so a null and an
// empty string stay distinct.
QStringList rowsText(const DataSet &ds)
{
    QStringList rows;
    for (int r = 0; r < ds.recordCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < ds.fieldDefs().size(); ++c)
            cells << (ds.isNull(r, c) ? QStringLiteral("NULL") : ds.value(r, c).toString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// EXPECT rather than ASSERT is used here, so a timeout or a non-zero exit is recorded and whatever
// stdout was captured is still returned. A failing exit code is reported with the client's stderr.
QStringList clientRows(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // SkipEmptyParts drops the empty piece after the final newline, and any blank line too. Every
    // row compared here starts with an id or a name, so no real row is lost.
    return QString::fromUtf8(p.readAllStandardOutput())
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// For SQLite the whole DRIVER=...;Database=... connection string goes in databaseName, just as a
// DSN does for the server tests.
SqlStackConfig odbcConfig(const QString &dsn, const QString &user, const QString &password)
{
    SqlStackConfig config;
    config.driver = QStringLiteral("QODBC");
    config.kind = QStringLiteral("ODBC");
    config.databaseName = dsn;
    config.userName = user;
    config.password = password;
    return config;
}

TEST(OdbcRead, SqliteValuesAreTheStoredOnesWhateverTheDeclaredType)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("values.sqlite"));
    // The script prints no rows, so any output means something unexpected was printed. Row 2 puts
    // text into INTEGER, BIGINT and REAL columns, and SQLite keeps it as text. Row 3 puts 1.5 into
    // an INTEGER column and the lowest int64 into a BIGINT column.
    ASSERT_TRUE(clientRows(QStringLiteral("sqlite3"),
                           {file, QStringLiteral(
                                      "CREATE TABLE v (id INTEGER PRIMARY KEY, i INTEGER, "
                                      "b BIGINT, r REAL, ts TIMESTAMP, d DATE, t TEXT, bl BLOB);"
                                      "INSERT INTO v VALUES (1, 9223372036854775807, "
                                      "9007199254740993, 0.5, '2024-01-02 03:04:05.123456', "
                                      "'0001-01-01', 'caf\u00e9', x'00ff');"
                                      "INSERT INTO v VALUES (2, 'abc', 'def', 'ghi', 'not a time', "
                                      "'2024-02-30', 5, NULL);"
                                      "INSERT INTO v VALUES (3, 1.5, -9223372036854775808, NULL, "
                                      "'2024-01-02T03:04:05', '2024-02-29', NULL, x'');")})
                    .isEmpty());
    SqlStack stack(odbcConfig(QStringLiteral("DRIVER={SQLite3};Database=") + file, {}, {}));
    stack.open();
    // bl is left out of this text comparison because blob bytes are not printable text. It is read
    // on its own below.
    const QString sql = QStringLiteral("SELECT id, i, b, r, ts, d, t FROM v ORDER BY id");
    const auto ds = readAll(stack, sql);
    EXPECT_EQ(joined(rowsText(*ds)),
              joined(clientRows(QStringLiteral("sqlite3"), {QStringLiteral("-nullvalue"),
                                                            QStringLiteral("NULL"), file, sql})));
    EXPECT_EQ(ds->value(0, 1).toLongLong(), std::numeric_limits<qint64>::max());
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: it would round to ...992. This
    // value only survives if it is read as an integer.
    EXPECT_EQ(ds->value(0, 2).toLongLong(), 9007199254740993LL);
    EXPECT_EQ(ds->value(0, 5), QVariant(QDate(1, 1, 1)));

    const auto blobs = readAll(stack, QStringLiteral("SELECT bl FROM v ORDER BY id"));
    EXPECT_EQ(blobs->value(0, 0).toByteArray(), QByteArray("\x00\xff", 2));
    EXPECT_TRUE(blobs->isNull(1, 0));
    // x'' is an empty blob, not NULL, so row 3 must read as non-null while row 2's NULL reads as
    // null.
    EXPECT_FALSE(blobs->isNull(2, 0));
}

TEST(OdbcRead, SqliteRowWithATimestampTextIsEditedInPlace)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("edit.sqlite"));
    clientRows(QStringLiteral("sqlite3"),
               {file, QStringLiteral("CREATE TABLE ev (name TEXT, at TIMESTAMP);"
                                     "INSERT INTO ev VALUES ('a', '2024-01-02 03:04:05.123456'),"
                                     "('b', '2024-01-02T03:04:05');")});
    SqlStack stack(odbcConfig(QStringLiteral("DRIVER={SQLite3};Database=") + file, {}, {}));
    stack.open();
    DataSet ds;
    ds.setOpener([&] {
        auto source = stack.openQuery(QStringLiteral("SELECT name, at FROM ev ORDER BY name"));
        // The resolver comes from the source each time the set opens, so edits are written back
        // through the query that was read.
        ds.setResolver(source->makeResolver({}));
        return source;
    });
    ds.open();
    ASSERT_NE(ds.resolver(), nullptr);
    // The two rows store their timestamp text in different forms: with a space and six fractional
    // digits, and with a T and none. The post for each row must find it by exactly that text.
    for (const char *name : {"a", "b"}) {
        ASSERT_TRUE(ds.locate({QStringLiteral("name")}, {QString::fromLatin1(name)}));
        ds.edit();
        ds.fieldByName("name").setValue(QString::fromLatin1(name).toUpper());
        ds.post();
    }
    // Ordering by at also checks the stored text: character 10 is a space (0x20) for A and a T
    // (0x54) for B, so A sorts first. Both strings must come back unchanged.
    EXPECT_EQ(clientRows(QStringLiteral("sqlite3"),
                         {file, QStringLiteral("SELECT name, at FROM ev ORDER BY at")}),
              QStringList({QStringLiteral("A|2024-01-02 03:04:05.123456"),
                           QStringLiteral("B|2024-01-02T03:04:05")}));
}

TEST(OdbcRead, ALockedSqliteFileFailsWithinTheConnectionsTimeOut)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("locked.sqlite"));
    clientRows(QStringLiteral("sqlite3"), {file, QStringLiteral("CREATE TABLE a (x)")});
    // The lock object holds the file locked for the rest of the test.
    test::LockedSqliteFile lock(file);
    ASSERT_TRUE(lock.isLocked());
    SqlStackConfig config = odbcConfig(QStringLiteral("DRIVER={SQLite3};Database=") + file, {}, {});
    config.timeOutSeconds = 1; // the driver's own wait is 100 s
    SqlStack stack(config);
    QElapsedTimer clock;
    clock.start();
    // The locked-file error may come from either open or the first query. Reaching ADD_FAILURE
    // means neither call threw.
    try {
        stack.open();
        stack.openQuery(QStringLiteral("SELECT x FROM a"));
        ADD_FAILURE() << "a locked file was read";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.text().contains(QLatin1String("database is locked"))) << e.what();
    }
    // With a one-second time-out, 20 s leaves ample margin while still being far below the
    // driver's own 100 s wait.
    EXPECT_LT(clock.elapsed(), 20000);
}

TEST(OdbcRead, PostgresValuesAreThoseOfPsql)
{
    LV_REQUIRE_SERVICE("ODBC_PG_DSN");
    SqlStack stack(odbcConfig(sv("ODBC_PG_DSN"), sv("PG_USER"), sv("PG_PASSWORD")));
    stack.open();
    // The process id in the table name keeps concurrent runs against the same server apart. The
    // DROP IF EXISTS clears a table left by an earlier run that did not finish.
    const QString table = QStringLiteral("odbc_read_%1").arg(QCoreApplication::applicationPid());
    stack.execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    stack.execute(
        QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, i8 bigint, n numeric(40,10), "
                       "ts timestamp, tm time, tx text, d date, f float8, by bytea)")
            .arg(table));
    // n holds 27 integer and 10 fractional digits, beyond both int64 and double, so it can only
    // match psql if it is read as exact text. The text mixes a two-byte and a four-byte UTF-8
    // character. In C++ '\\x' becomes the SQL literal '\x', an empty bytea.
    stack.execute(QStringLiteral("INSERT INTO %1 VALUES "
                                 "(1, 9223372036854775807, 123456789012345678901234567.1234567891,"
                                 " '2024-01-02 03:04:05.123456', '12:34:56.789012', "
                                 "'caf\u00e9 \U0001F600', '2024-02-29', 0.1, '\\xdeadbeef'),"
                                 "(2, 9007199254740993, -0.0000000001, '1999-12-31 23:59:59', "
                                 "'00:00:00', '', '0001-01-01', -2.5, '\\x'),"
                                 "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
                      .arg(table));
    const QString sql =
        QStringLiteral("SELECT id, i8 AS big, n, ts, tm, tx, d, f FROM %1 ORDER BY id").arg(table);
    const auto ds = readAll(stack, sql);
    // Where each column comes from, for writing edits back.
    const FieldDef &big = ds->fieldDefs().at(1);
    EXPECT_EQ(big.name, QStringLiteral("big"));
    EXPECT_EQ(big.baseColumn, QStringLiteral("i8"));
    EXPECT_EQ(big.baseTable, table);
    EXPECT_EQ(big.baseSchema, QStringLiteral("public"));
    EXPECT_EQ(big.baseCatalog, sv("PG_DATABASE"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), sv("PG_PASSWORD"));
    // The password goes through PGPASSWORD rather than the connection string. -A prints unaligned
    // rows with | between cells, -t leaves out headers and footers, and -X skips the user's psqlrc
    // so its settings cannot change the output.
    const QString target =
        QStringLiteral("host=%1 port=%2 dbname=%3 user=%4 sslmode=verify-full sslrootcert=%5")
            .arg(sv("PG_HOST"), sv("PG_PORT"), sv("PG_DATABASE"), sv("PG_USER"), sv("PG_CA"));
    EXPECT_EQ(joined(rowsText(*ds)),
              joined(clientRows(QStringLiteral("psql"),
                                {target, QStringLiteral("-AtX"), QStringLiteral("-P"),
                                 QStringLiteral("null=NULL"), QStringLiteral("-c"), sql},
                                env)));
    // bytea is checked apart from the text comparison: row 2 is an empty but non-null value and
    // row 3 is NULL.
    const auto bytes = readAll(stack, QStringLiteral("SELECT by FROM %1 ORDER BY id").arg(table));
    EXPECT_EQ(bytes->value(0, 0).toByteArray(), QByteArray::fromHex("deadbeef"));
    EXPECT_FALSE(bytes->isNull(1, 0));
    EXPECT_TRUE(bytes->value(1, 0).toByteArray().isEmpty());
    EXPECT_TRUE(bytes->isNull(2, 0));
    stack.execute(QStringLiteral("DROP TABLE %1").arg(table));
}

TEST(OdbcRead, MariadbValuesAreThoseOfItsClient)
{
    LV_REQUIRE_SERVICE("ODBC_MARIADB_DSN");
    SqlStack stack(odbcConfig(sv("ODBC_MARIADB_DSN"), sv("MARIADB_USER"), sv("MARIADB_PASSWORD")));
    stack.open();
    const QString table = QStringLiteral("odbc_read_%1").arg(QCoreApplication::applicationPid());
    stack.execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    stack.execute(QStringLiteral("CREATE TABLE %1 (id int PRIMARY KEY, u bigint unsigned, "
                                 "i8 bigint, n decimal(40,10), dt datetime(6), tm time(1), "
                                 "tx text, d date)")
                      .arg(table));
    // 18446744073709551615 is 2^64 − 1, above the largest qint64, so u has to be read unsigned or
    // as text. '838:59:59.5' lies at the top of MariaDB's TIME range, and '-00:00:01' is a
    // negative time.
    stack.execute(QStringLiteral("INSERT INTO %1 VALUES "
                                 "(1, 18446744073709551615, 9223372036854775807, "
                                 "123456789012345678901234567.1234567891, "
                                 "'2024-01-02 03:04:05.123456', '838:59:59.5', "
                                 "'caf\u00e9 \U0001F600', '1000-01-01'),"
                                 "(2, 9007199254740993, -9223372036854775808, -0.0000000001, "
                                 "'1999-12-31 23:59:59', '-00:00:01', '', '2024-02-29'),"
                                 "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL)")
                      .arg(table));
    const QString sql =
        QStringLiteral("SELECT id, u, i8, n, dt, tm, tx, d FROM %1 ORDER BY id").arg(table);
    const auto ds = readAll(stack, sql);
    EXPECT_EQ(ds->fieldDefs().at(1).baseCatalog, sv("MARIADB_DATABASE"));
    EXPECT_EQ(ds->fieldDefs().at(1).baseTable, table);
    // -N leaves out column names and -B prints tab-separated batch rows with NULL for nulls. The
    // password is joined to -p with no space, because a separate word would be taken as a prompt
    // request.
    QStringList client = clientRows(
        QStringLiteral("mariadb"),
        {QStringLiteral("-h"), sv("MARIADB_HOST"), QStringLiteral("-P"), sv("MARIADB_PORT"),
         QStringLiteral("-u"), sv("MARIADB_USER"), QStringLiteral("-p") + sv("MARIADB_PASSWORD"),
         QStringLiteral("--ssl-ca=") + sv("MARIADB_CA"),
         QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-NB"),
         QStringLiteral("-e"), sql, sv("MARIADB_DATABASE")});
    // The tabs of batch output become | so the rows compare with rowsText.
    for (QString &row : client)
        row.replace(QLatin1Char('\t'), QLatin1Char('|'));
    EXPECT_EQ(joined(rowsText(*ds)), joined(client));
    stack.execute(QStringLiteral("DROP TABLE %1").arg(table));
}

// Times and timestamps read as the server's text are found again by it on a
// server whose columns compare typed values.
TEST(OdbcRead, PostgresRowWithTemporalValuesIsFoundByWhatWasRead)
{
    LV_REQUIRE_SERVICE("ODBC_PG_DSN");
    SqlStack stack(odbcConfig(sv("ODBC_PG_DSN"), sv("PG_USER"), sv("PG_PASSWORD")));
    stack.open();
    const QString table = QStringLiteral("odbc_wb_%1").arg(QCoreApplication::applicationPid());
    stack.execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(table));
    stack.execute(
        QStringLiteral("CREATE TABLE %1 (name text, ts timestamp, d date, tm time)").arg(table));
    stack.execute(QStringLiteral("INSERT INTO %1 VALUES ('a', '2024-01-02 03:04:05.123456', "
                                 "'2024-02-29', '12:34:56.789012'), ('b', '1999-12-31 23:59:59', "
                                 "'0001-01-01', '00:00:00')")
                      .arg(table));
    DataSet ds;
    ds.setOpener([&] {
        auto source = stack.openQuery(
            QStringLiteral("SELECT name, ts, d, tm FROM %1 ORDER BY name").arg(table));
        ds.setResolver(source->makeResolver({}));
        return source;
    });
    ds.open();
    ASSERT_NE(ds.resolver(), nullptr);
    for (const char *name : {"a", "b"}) {
        ASSERT_TRUE(ds.locate({QStringLiteral("name")}, {QString::fromLatin1(name)}));
        ds.edit();
        ds.fieldByName("name").setValue(QString::fromLatin1(name).toUpper());
        // EXPECT_NO_THROW lets row b still be tried after row a fails, and the row's name is added
        // to the failure message.
        EXPECT_NO_THROW(ds.post()) << name;
    }
    const auto check =
        readAll(stack, QStringLiteral("SELECT name, ts, d, tm FROM %1 ORDER BY name").arg(table));
    // Reading back after both posts shows that each row was found and renamed, and that none of
    // its temporal values changed.
    EXPECT_EQ(joined(rowsText(*check)), "A|2024-01-02 03:04:05.123456|2024-02-29|12:34:56.789012\n"
                                        "B|1999-12-31 23:59:59|0001-01-01|00:00:00");
    stack.execute(QStringLiteral("DROP TABLE %1").arg(table));
}

} // namespace
