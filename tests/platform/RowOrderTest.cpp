// Sorting loaded rows gives the order the server's ORDER BY gives for the
// same rows: numbers by value, texts by their code units (case-blind ones by
// their folded forms), bytes, dates and times, nulls first when ascending
// and last when descending, equal keys in the order read.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "dataset/SqlDataSet.h"
#include "uni/SqlStack.h"

using namespace lv;
using lv::test::serviceValue;

namespace {

// Runs the given ORDER BY on the server and returns the ids as 64-bit integers, so they compare
// equal to the ids the dataset yields. If the query fails, the EXPECT reports it and the list
// comes back empty, which then fails the comparison too.
QVariantList serverIds(QSqlDatabase db, const QString &orderBy)
{
    QVariantList ids;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec("SELECT id FROM lv_sort ORDER BY " + orderBy))
        << q.lastError().text().toStdString();
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

// Reads column 0 of every record in the dataset's current order. Both queries in these tests put
// id first, so this is the row order the sort produced.
QVariantList ourIds(DataSet &ds)
{
    QVariantList ids;
    for (int i = 0; i < ds.recordCount(); ++i)
        ids << ds.value(i, 0).toLongLong();
    return ids;
}

// One sort to check. The dataset sorts by `column` in the given direction and case mode, and its
// ids must match those the server returns for `serverOrder`.
struct OrderCase {
    const char *column;
    bool ascending;
    Qt::CaseSensitivity cs;
    const char *serverOrder; // ties by id: the order they were read in
};

// `ds` reads "SELECT * FROM lv_sort ORDER BY id"; `db` is the server.
void expectServerOrder(DataSet &ds, QSqlDatabase db, const std::vector<OrderCase> &cases)
{
    // With 7 rows per packet, the ten SQLite rows leave three unread when the sort starts. The six
    // Postgres rows all fit in the first packet.
    ds.setPacketRecords(7); // the sort reads the rest itself
    ds.open();
    // Each case sets the case mode before sorting and passes a single key, so the cases do not
    // depend on one another.
    for (const OrderCase &c : cases) {
        ds.setCaseSensitivity(c.cs);
        ds.setSort({{ds.fieldIndex(c.column), c.ascending}});
        EXPECT_EQ(ourIds(ds), serverIds(db, c.serverOrder))
            << c.column << (c.ascending ? " ascending" : " descending");
    }
    // An empty sort key list must bring back the order the rows were read in, which is by id here.
    ds.setSort({});
    EXPECT_EQ(ourIds(ds), serverIds(db, "id"));
}

// One connection both feeds the dataset and answers the server-side ORDER BY.
void expectServerOrder(SqlConnection &connection, const std::vector<OrderCase> &cases)
{
    SqlDataSet ds(&connection);
    ds.setCommandText("SELECT * FROM lv_sort ORDER BY id");
    expectServerOrder(ds, connection.database(), cases);
}

} // namespace

// Ties break by id: in n, rows 1 and 7 hold 3, and -0.0 (row 8) equals 0 (row 9). SQLite compares
// integer 9007199254740993 (row 4) above real 9007199254740992.0 (row 5), although both become the
// same double. In s, code points put U+FF61 (row 5) before U+1F600 (row 6), but in UTF-16 the
// surrogate 0xD83D comes before 0xFF61.
TEST(RowOrderTest, SqliteOrderByOfNumbersTextsAndBytes)
{
    QTemporaryDir dir;
    SqlConnection connection("QSQLITE");
    connection.database().setDatabaseName(dir.filePath("sort.sqlite"));
    connection.open();
    QSqlQuery q(connection.database());
    ASSERT_TRUE(q.exec("CREATE TABLE lv_sort (id INTEGER PRIMARY KEY, n, i INTEGER, s TEXT, "
                       "a TEXT, b BLOB)"));
    // n mixes integers and reals (beyond a double's integers too); s holds
    // texts beyond ASCII, among them a character past the BMP and one just
    // below it, whose order differs between code points and UTF-16 units;
    // a is ASCII in mixed case with ties.
    const char *rows[] = {
        "(1, 3, 5, 'pear', 'Pear', x'0102')",
        "(2, 2.5, -7, 'Äpfel', 'apple', x'01')",
        "(3, NULL, NULL, NULL, NULL, NULL)",
        "(4, 9007199254740993, 9223372036854775807, 'apple', 'APPLE', x'ff')",
        "(5, 9007199254740992.0, -9223372036854775808, char(65377), 'b', x'')",
        "(6, -1e300, 0, char(128512), 'B', x'0102')",
        "(7, 3, 5, 'Zebra', 'zebra', x'00ff')",
        "(8, -0.0, 1, 'zebra', 'Zebra', NULL)",
        "(9, 0, 1, 'émile', '', x'02')",
        "(10, NULL, NULL, '', 'a', x'01')",
    };
    // An ASSERT inside the loop ends the test at the first failed insert.
    for (const char *row : rows)
        ASSERT_TRUE(q.exec(QString("INSERT INTO lv_sort VALUES ") + row))
            << q.lastError().text().toStdString();
    // NOCASE folds only ASCII, which is why column a holds only ASCII texts. Its pairs apple/APPLE
    // (2, 4), b/B (5, 6) and zebra/Zebra (7, 8) must keep id order in both directions.
    expectServerOrder(connection,
                      {
                          {"n", true, Qt::CaseInsensitive, "n, id"},
                          {"n", false, Qt::CaseInsensitive, "n DESC, id"},
                          {"i", true, Qt::CaseInsensitive, "i, id"},
                          {"i", false, Qt::CaseInsensitive, "i DESC, id"},
                          {"s", true, Qt::CaseSensitive, "s, id"},
                          {"s", false, Qt::CaseSensitive, "s DESC, id"},
                          {"a", true, Qt::CaseInsensitive, "a COLLATE NOCASE, id"},
                          {"a", false, Qt::CaseInsensitive, "a COLLATE NOCASE DESC, id"},
                          {"a", true, Qt::CaseSensitive, "a, id"},
                          {"b", true, Qt::CaseInsensitive, "b, id"},
                          {"b", false, Qt::CaseInsensitive, "b DESC, id"},
                      });
}

TEST(RowOrderTest, CaseBlindTextsOrderByTheirFoldedCodeUnits)
{
    // Beyond ASCII no server folds case as the grid does, so the order is
    // checked against the grid's own comparison of the same texts.
    QTemporaryDir dir;
    SqlConnection connection("QSQLITE");
    connection.database().setDatabaseName(dir.filePath("fold.sqlite"));
    connection.open();
    QSqlQuery q(connection.database());
    ASSERT_TRUE(q.exec("CREATE TABLE lv_sort (id INTEGER PRIMARY KEY, s TEXT)"));
    const QStringList texts = {"Émile",
                               "émile",
                               "EMILE",
                               "zebra",
                               "Straße",
                               "STRASSE",
                               QString(QChar(0xFF61)),
                               QString::fromUcs4(U"\U0001F600"),
                               "ΣΊΣΥΦΟΣ",
                               "σίσυφος",
                               "apple",
                               "Apple",
                               "",
                               "ǅ",
                               "ǆ"};
    // Binding the texts keeps non-ASCII and supplementary characters out of the SQL text.
    q.prepare("INSERT INTO lv_sort (s) VALUES (?)");
    for (const QString &t : texts) {
        q.addBindValue(t);
        ASSERT_TRUE(q.exec());
    }
    SqlDataSet ds(&connection);
    ds.setCommandText("SELECT id, s FROM lv_sort ORDER BY id");
    ds.open();
    ds.setCaseSensitivity(Qt::CaseInsensitive);
    // Both directions reuse one open dataset. Only the sort key changes between them.
    for (const bool ascending : {true, false}) {
        ds.setSort({{1, ascending}});
        QStringList expected = texts;
        // stable_sort keeps texts that compare equal in insertion order, which is id order.
        // Descending uses c > 0 rather than reversing, so ties stay in read order there too.
        std::stable_sort(expected.begin(), expected.end(), [&](const QString &a, const QString &b) {
            const int c = a.compare(b, Qt::CaseInsensitive);
            return ascending ? c < 0 : c > 0;
        });
        QStringList ours;
        for (int i = 0; i < ds.recordCount(); ++i)
            ours << ds.value(i, 1).toString();
        EXPECT_EQ(ours, expected);
    }
}

TEST(RowOrderTest, PostgresOrderByOfDatesTimesAndNumbers)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    SqlConnection connection("QPSQL");
    QSqlDatabase db = connection.database();
    db.setHostName(*serviceValue("PG_HOST"));
    db.setPort(serviceValue("PG_PORT")->toInt());
    db.setUserName(*serviceValue("PG_USER"));
    db.setPassword(*serviceValue("PG_PASSWORD"));
    db.setDatabaseName(*serviceValue("PG_DATABASE"));
    if (const auto ca = serviceValue("PG_CA"))
        db.setConnectOptions("sslmode=verify-full;sslrootcert=" + *ca);
    connection.open();
    QSqlQuery q(db);
    // Clears a table left by an earlier run. The result is not checked because the table may not
    // exist.
    q.exec("DROP TABLE IF EXISTS lv_sort");
    ASSERT_TRUE(q.exec("CREATE TABLE lv_sort (id integer PRIMARY KEY, d date, ts timestamp, "
                       "tz timestamptz, tm time, f double precision, big bigint, c text)"))
        << q.lastError().text().toStdString();
    // In tz, row 1 (10:00+05:30) and row 5 (04:30+00) are the same instant, so they tie and row 4
    // (04:29:59) precedes both. ts rows 4, 1 and 5 differ only after the millisecond. Postgres
    // sorts NaN above Infinity. The date of row 4 is before the common era.
    ASSERT_TRUE(q.exec(
        "INSERT INTO lv_sort VALUES "
        "(1, '2024-03-01', '2024-03-01 10:00:00.123456', '2024-03-01 10:00+05:30', "
        "'23:59:59.999999', "
        "1.5, 5, 'b'),"
        "(2, '1999-12-31', '1999-12-31 23:59:59', '2024-03-01 06:00+00', '00:00:00', 'NaN', -5, "
        "'B'),"
        "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL),"
        "(4, '0044-03-15 BC', '2024-03-01 10:00:00.123', '2024-03-01 04:29:59+00', '12:00:00.5', "
        "'-Infinity', 9223372036854775807, 'a'),"
        "(5, '2024-03-01', '2024-03-01 10:00:00.123457', '2024-03-01 04:30+00', '12:00:00.499999', "
        "0, 0, 'ä'),"
        "(6, '2000-01-01', '1970-01-01 00:00:00', '1970-01-01 00:00+00', '12:00:00.5', 'Infinity', "
        "-9223372036854775808, 'A')"))
        << q.lastError().text().toStdString();
    // Postgres defaults to NULLS LAST ascending and NULLS FIRST descending, so both are spelled
    // out to match the dataset's null rule.
    std::vector<OrderCase> cases;
    for (const char *column : {"d", "ts", "tz", "tm", "f", "big"}) {
        // Owns the text that each case's serverOrder points at. Being static, it outlives cases.
        static std::vector<QByteArray> orders;
        orders.push_back(QByteArray(column) + " NULLS FIRST, id");
        cases.push_back({column, true, Qt::CaseInsensitive, orders.back().constData()});
        orders.push_back(QByteArray(column) + " DESC NULLS LAST, id");
        cases.push_back({column, false, Qt::CaseInsensitive, orders.back().constData()});
    }
    // COLLATE "C" compares bytes, giving A, B, a, b, then ä, whose UTF-8 lead byte 0xC3 exceeds
    // ASCII.
    cases.push_back({"c", true, Qt::CaseSensitive, "c COLLATE \"C\" NULLS FIRST, id"});
    cases.push_back({"c", false, Qt::CaseSensitive, "c COLLATE \"C\" DESC NULLS LAST, id"});
    // Read as the workspace reads a result: the native client path keeps
    // microseconds and dates before the common era.
    SqlStackConfig config;
    // Mirrors the connection's settings, so the stack reads the same table that db queries.
    config.driver = "QPSQL";
    config.kind = "PostgreSQL";
    config.hostName = *serviceValue("PG_HOST");
    config.port = serviceValue("PG_PORT")->toInt();
    config.userName = *serviceValue("PG_USER");
    config.password = *serviceValue("PG_PASSWORD");
    config.databaseName = *serviceValue("PG_DATABASE");
    if (const auto ca = serviceValue("PG_CA"))
        config.connectOptions = "sslmode=verify-full;sslrootcert=" + *ca;
    config.dialect = SqlDialect::PostgreSQL;
    SqlStack stack(config);
    stack.open();
    DataSet ds;
    // The dataset takes its rows from the stack's query, while db still supplies the server's
    // orders.
    ds.setOpener([&] { return stack.openQuery("SELECT * FROM lv_sort ORDER BY id"); });
    expectServerOrder(ds, db, cases);
    // The dataset is closed before its table is dropped.
    ds.close();
    q.exec("DROP TABLE lv_sort");
}
