// The data set layer: states, events, navigation, views over the rows, the
// item model adapter, and writing back to a real SQLite file.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <QDate>
#include <QDateTime>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include "dataset/CellText.h"
#include "dataset/DataSet.h"
#include "dataset/DataSetModel.h"
#include "dataset/SqlDataSet.h"
#include "dataset/SqlResolver.h"

using namespace lv;

namespace {

// Rows from memory; counts how often it is read.
class MemorySource : public RowSource {
public:
    // values hold the rows one after another, fields.size() cells each: with two fields, six
    // values make three rows. fetch appends whole rows to values, at most maxRows of them, and
    // returns how many. The optional counter lets a test see whether the data set read again.
    MemorySource(QVector<FieldDef> fields, QVector<QVariant> values, int *fetchCalls = nullptr)
        : m_fields(std::move(fields)), m_values(std::move(values)), m_fetchCalls(fetchCalls)
    {}
    const QVector<FieldDef> &fields() const override { return m_fields; }
    int fetch(int maxRows, QVector<QVariant> &values) override
    {
        if (m_fetchCalls)
            ++*m_fetchCalls;
        const int columns = int(m_fields.size());
        // Integer division, so a trailing partial row is never returned.
        const int total = int(m_values.size()) / columns;
        int n = 0;
        for (; n < maxRows && m_next < total; ++n, ++m_next)
            for (int c = 0; c < columns; ++c)
                values << m_values[m_next * columns + c];
        return n;
    }
    bool atEnd() const override { return m_next * int(m_fields.size()) >= m_values.size(); }

private:
    QVector<FieldDef> m_fields;
    QVector<QVariant> m_values;
    int *m_fetchCalls;
    int m_next = 0;
};

FieldDef fieldDef(const char *name, QMetaType::Type type)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    return f;
}

// ID, NAME for n rows: (1,"name1") ...
void useNumberedRows(DataSet &ds, int n, int *fetchCalls = nullptr)
{
    // The opener builds a new source on each call, so every open starts again at row 1.
    ds.setOpener([n, fetchCalls] {
        QVector<QVariant> values;
        for (int i = 1; i <= n; ++i)
            values << QVariant(i) << QVariant(QStringLiteral("name%1").arg(i));
        return std::make_unique<MemorySource>(
            QVector<FieldDef>{fieldDef("ID", QMetaType::Int), fieldDef("NAME", QMetaType::QString)},
            values, fetchCalls);
    });
}

} // namespace

// Each value goes into its own column of row 0. Row 1, appended afterwards, must read as null in
// every column, while row 0 keeps both value and type.
TEST(RowStoreTest, KeepsEveryValueAndItsType)
{
    const QVariant values[] = {
        QVariant(42),
        QVariant(qint64(-9000000000LL)),
        QVariant(quint64(18446744073709551615ULL)),
        QVariant(3.25),
        QVariant(true),
        QVariant(QString()), // empty, not null
        QVariant(QStringLiteral("plain latin1 \u00e9")),
        QVariant(QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F600")),
        QVariant(QByteArray("\0\1\2bytes", 8)),
        QVariant(QDate(1999, 12, 31)),
        QVariant(QTime(23, 59, 58, 7)),
        QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC)),
        QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 0), Qt::LocalTime)),
        QVariant(QUuid::createUuid()),
        QVariant(QString(3 * 1024 * 1024, QChar(0x263A))), // larger than a heap block
    };
    const int n = int(std::size(values));
    RowStore store(n);
    store.appendRow();
    const int row = 0;
    for (int c = 0; c < n; ++c)
        store.setValue(row, c, values[c]);
    store.appendRow(); // a second row must not disturb the first
    for (int c = 0; c < n; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(store.value(row, c).typeId(), values[c].typeId());
        EXPECT_EQ(store.value(row, c), values[c]);
        EXPECT_FALSE(store.isNull(row, c));
        EXPECT_TRUE(store.isNull(1, c));
    }
    // A null QString variant is stored as null, not as an empty text.
    store.setValue(row, 6, QVariant(QMetaType(QMetaType::QString)));
    EXPECT_TRUE(store.isNull(row, 6));
}

TEST(RowStoreTest, RowsAcrossManyChunksAndTheirTextForms)
{
    // Enough rows for several fixed-size chunks and text blocks.
    RowStore store(3);
    const int rows = 300000;
    for (int r = 0; r < rows; ++r) {
        RowStore::Row row = store.appendRow();
        // Column 0 runs upward from -2^40 by 1000003 a row, so it holds both negative and positive
        // 64-bit values; row 0 holds -1099511627776.
        row.putInt64(0, qint64(r) * 1000003 - (qint64(1) << 40));
        const QByteArray text = "row " + QByteArray::number(r) + " \xc3\xa9";
        row.putText(1, text.constData(), std::size_t(text.size()));
        // Every fifth row, starting with row 0, leaves column 2 null.
        if (r % 5)
            row.putDouble(2, r / 8.0);
    }
    ASSERT_EQ(store.rowCount(), rows);
    for (int r : {0, 1, 29126, 29127, 29128, 150000, rows - 1}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(store.value(r, 0).toLongLong(), qint64(r) * 1000003 - (qint64(1) << 40));
        EXPECT_EQ(store.value(r, 1).toString(), QStringLiteral("row %1 \u00e9").arg(r));
        EXPECT_EQ(store.isNull(r, 2), r % 5 == 0);
    }
    // The text form exports write equals the value's own.
    const QVariant samples[] = {QVariant(true),
                                QVariant(-42),
                                QVariant(qint64(-9223372036854775807LL - 1)),
                                QVariant(quint64(18446744073709551615ULL)),
                                QVariant(0.1),
                                QVariant(1e300),
                                QVariant(QStringLiteral("\u00e9\U0001F600")),
                                QVariant(QDate(2024, 2, 29)),
                                QVariant(QByteArray("raw"))};
    RowStore forms(int(std::size(samples)));
    RowStore::Row row = forms.appendRow();
    for (int c = 0; c < int(std::size(samples)); ++c)
        row.putValue(c, samples[c]);
    for (int c = 0; c < int(std::size(samples)); ++c) {
        QString text = QStringLiteral("x");
        // appendText adds to the end of the text it is given, hence the "x" already in place.
        forms.appendText(0, c, text);
        EXPECT_EQ(text, "x" + samples[c].toString()) << c;
    }
    // Texts compare in place, by case when asked.
    RowStore words(1);
    for (const char *w : {"apple", "Banana", "banana"})
        words.appendRow().putText(0, w, std::strlen(w));
    EXPECT_GT(words.compare(0, 1, 0, Qt::CaseSensitive), 0); // 'a' after 'B'
    // Ignoring case, "apple" sorts before "Banana".
    EXPECT_LT(words.compare(0, 1, 0, Qt::CaseInsensitive), 0);
    // "banana" sorts after "Banana" by case and equals it without case.
    EXPECT_GT(words.compare(2, 1, 0, Qt::CaseSensitive), 0);
    EXPECT_EQ(words.compare(1, 2, 0, Qt::CaseInsensitive), 0);
}

namespace {

// One cell per case: how it is stored and what must come back.
struct StoredCase {
    const char *name;
    // Stores the case's value in the given column of a row being built.
    std::function<void(RowStore::Row &, int)> put;
    QVariant want; // invalid: null
};

// text stores UTF-8 bytes as given, so invalid UTF-8 must read back exactly as QString::fromUtf8
// decodes it. A decimal too long for a double stays text.
std::vector<StoredCase> awkwardCases()
{
    auto text = [](QByteArray bytes) {
        return [bytes](RowStore::Row &row, int c) {
            row.putText(c, bytes.constData(), std::size_t(bytes.size()));
        };
    };
    auto bytes = [](QByteArray raw) {
        return [raw](RowStore::Row &row, int c) {
            row.putBytes(c, raw.constData(), std::size_t(raw.size()));
        };
    };
    auto value = [](QVariant v) { return [v](RowStore::Row &row, int c) { row.putValue(c, v); }; };
    const QByteArray withNul("a\0b", 3);
    const QByteArray invalid("\xff\xfe ok \xc3", 7);
    const QByteArray raw("\0\xff\x80\0", 4);
    // An offset of 19800 seconds, that is +05:30.
    const QDateTime offset(QDate(2024, 7, 1), QTime(10, 0), Qt::OffsetFromUTC, 5 * 3600 + 1800);
    // The microsecond time 86399999999 is one microsecond before midnight. The microsecond
    // timestamp -1 is one microsecond before 2000-01-01. Both come back as texts.
    return {
        {"null", [](RowStore::Row &row, int c) { row.putNull(c); }, QVariant()},
        {"empty text", text(QByteArray()), QString(QLatin1String(""))},
        {"text with NUL", text(withNul), QString::fromUtf8(withNul)},
        {"invalid UTF-8", text(invalid), QString::fromUtf8(invalid)},
        {"exact decimal", text("12345678901234567890.123"),
         QStringLiteral("12345678901234567890.123")},
        {"empty bytes", bytes(QByteArray()), QByteArray("")},
        {"bytes with NUL and 0xFF", bytes(raw), raw},
        // Three-byte payloads: the edges on both sides, widening on the way.
        {"int at 2^23 - 1", value(8388607), 8388607},
        {"int at -2^23", value(-8388608), -8388608},
        {"int past 2^23", value(qint64(8388608)), qint64(8388608)},
        {"int below -2^23", value(-8388609), -8388609},
        {"int32 min", value(std::numeric_limits<int>::min()), std::numeric_limits<int>::min()},
        {"int64 at a width edge", value(qint64(-129)), qint64(-129)},
        {"int64 past 32 bits", value(qint64(1) << 40), qint64(1) << 40},
        {"int64 min", value(std::numeric_limits<qint64>::min()),
         std::numeric_limits<qint64>::min()},
        {"uint64 max", value(std::numeric_limits<quint64>::max()),
         std::numeric_limits<quint64>::max()},
        {"uint64 at 2^63", value(quint64(1) << 63), quint64(1) << 63},
        {"bool", value(false), false},
        {"negative zero", value(-0.0), -0.0},
        {"infinity", value(-std::numeric_limits<double>::infinity()),
         -std::numeric_limits<double>::infinity()},
        {"smallest double", value(std::numeric_limits<double>::denorm_min()),
         std::numeric_limits<double>::denorm_min()},
        {"first date", value(QDate(-4713, 1, 1)), QDate(-4713, 1, 1)},
        {"far date", value(QDate(9999, 12, 31)), QDate(9999, 12, 31)},
        {"midnight", value(QTime(0, 0)), QTime(0, 0)},
        {"last millisecond", value(QTime(23, 59, 59, 999)), QTime(23, 59, 59, 999)},
        {"time in microseconds",
         [](RowStore::Row &row, int c) { row.putTimeMicros(c, qint64(86399999999)); },
         QStringLiteral("23:59:59.999999")},
        {"timestamp in microseconds before 2000",
         [](RowStore::Row &row, int c) { row.putDateTimeMicros(c, -1); },
         QStringLiteral("1999-12-31 23:59:59.999999")},
        {"UTC instant", value(QDateTime(QDate(1969, 12, 31), QTime(23, 59), Qt::UTC)),
         QDateTime(QDate(1969, 12, 31), QTime(23, 59), Qt::UTC)},
        {"local time", value(QDateTime(QDate(2024, 3, 31), QTime(12, 0), Qt::LocalTime)),
         QDateTime(QDate(2024, 3, 31), QTime(12, 0), Qt::LocalTime)},
        {"instant with its offset", value(offset), offset},
    };
}

// An invalid want means the cell must be null. Otherwise type and value must match, plus what
// QVariant equality alone can miss: a text's length (an empty text, an embedded NUL), a double's
// sign, and whether the cell counts as bytes.
void expectCell(const RowStore &store, int row, int column, const QVariant &want)
{
    const QVariant got = store.value(row, column);
    if (!want.isValid()) {
        EXPECT_TRUE(store.isNull(row, column));
        EXPECT_FALSE(got.isValid());
        return;
    }
    EXPECT_FALSE(store.isNull(row, column));
    EXPECT_EQ(got.typeId(), want.typeId());
    EXPECT_EQ(got, want);
    if (want.typeId() == QMetaType::QString) {
        EXPECT_EQ(got.toString().size(), want.toString().size()); // '' is not null, NUL stays
    }
    if (want.typeId() == QMetaType::Double) { // -0.0 == 0.0: the sign must come back too
        EXPECT_EQ(std::signbit(got.toDouble()), std::signbit(want.toDouble()));
    }
    EXPECT_EQ(store.isBytes(row, column), want.typeId() == QMetaType::QByteArray);
}

} // namespace

// For n cases, rows 0..n-1 are appended empty, row n+i holds case i in column 0, and row 2n+i
// holds it in column i+1. In rows 0..n-1, column i+1 holds the value on odd rows and null on even
// ones, with row i set null. The 30 cases give 90 rows.
TEST(RowStoreTest, AwkwardValuesReadBackExactlyInTypedAndMixedColumns)
{
    const std::vector<StoredCase> cases = awkwardCases();
    const int n = int(cases.size());
    // Column 0 takes every case in turn (one row each), so it meets every
    // type; each case also has a column of its own, where the value comes
    // after earlier copies of itself and nulls.
    RowStore store(n + 1);
    for (int i = 0; i < n; ++i)
        store.appendRow();
    for (int i = 0; i < n; ++i) {
        RowStore::Row row = store.appendRow();
        cases[std::size_t(i)].put(row, 0);
    }
    for (int i = 0; i < n; ++i) {
        const QVariant &want = cases[std::size_t(i)].want;
        // A null case leaves its column null throughout rows 0..n-1.
        if (want.isValid())
            for (int r = 0; r < n; ++r)
                store.setValue(r, i + 1, r % 2 ? want : QVariant());
        store.setValue(i, i + 1, QVariant());
        RowStore::Row last = store.appendRow();
        cases[std::size_t(i)].put(last, i + 1);
    }
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(cases[std::size_t(i)].name);
        const QVariant &want = cases[std::size_t(i)].want;
        expectCell(store, n + i, 0, want);
        expectCell(store, 2 * n + i, i + 1, want);
        EXPECT_TRUE(store.isNull(i, i + 1));
        // Copies within the store and into another keep the cell as it is.
        store.copyRow(n + i, 0);
        expectCell(store, 0, 0, want);
        RowStore copy(n + 1);
        // appendRowOf copies row 2n+i of store as row 0 of a fresh store with the same column
        // count.
        copy.appendRowOf(store, 2 * n + i);
        expectCell(copy, 0, i + 1, want);
    }
}

TEST(RowStoreTest, ColumnsThatStopRepeatingOrChangeTypeKeepEveryValue)
{
    // Column 0 repeats five texts, then turns distinct: its dictionary is
    // given up midway. Column 1 repeats throughout. Column 2 holds small
    // whole numbers, then large ones, then one text among them.
    const int repeating = 20000;
    // 80000 rows in all: 20000 that repeat, then 60000 distinct texts.
    const int rows = repeating + 60000;
    auto expected = [&](int r) {
        return r < repeating ? QStringLiteral("flag %1").arg(r % 5)
                             : QStringLiteral("distinct value %1").arg(r);
    };
    // Column 2 holds r % 100 for the first 20000 rows and r shifted left 33 bits after that; row
    // 40000 holds a text instead.
    auto number = [&](int r) { return r < rows / 4 ? qint64(r % 100) : qint64(r) << 33; };
    RowStore store(3);
    for (int r = 0; r < rows; ++r) {
        RowStore::Row row = store.appendRow();
        const QByteArray a = expected(r).toUtf8();
        row.putText(0, a.constData(), std::size_t(a.size()));
        const QByteArray b = r % 3 ? QByteArray("yes") : QByteArray("no");
        row.putText(1, b.constData(), std::size_t(b.size()));
        if (r == rows / 2) {
            row.putText(2, "odd", 3);
            continue;
        }
        row.putInt64(2, number(r));
    }
    for (int r : {0, 4, repeating - 1, repeating, rows / 2, rows - 1}) {
        SCOPED_TRACE(r);
        EXPECT_EQ(store.value(r, 0), QVariant(expected(r)));
        EXPECT_EQ(store.value(r, 1).toString(), r % 3 ? "yes" : "no");
        EXPECT_EQ(store.value(r, 2), r == rows / 2 ? QVariant("odd") : QVariant(number(r)));
    }
    // Edits after the dictionary was given up: a new text, a text seen
    // before, a null and an empty text; none of them disturbs other rows.
    store.setValue(1, 0, QStringLiteral("edited"));
    store.setValue(2, 0, expected(rows - 1));
    store.setValue(3, 0, QVariant());
    store.setValue(rows - 1, 0, QString(QLatin1String("")));
    store.setValue(5, 1, QStringLiteral("maybe"));
    store.setValue(6, 2, 2.5); // a third type in column 2
    EXPECT_EQ(store.value(1, 0).toString(), "edited");
    EXPECT_EQ(store.value(2, 0).toString(), expected(rows - 1));
    EXPECT_TRUE(store.isNull(3, 0));
    EXPECT_FALSE(store.isNull(rows - 1, 0));
    EXPECT_EQ(store.value(rows - 1, 0).toString(), "");
    EXPECT_EQ(store.value(5, 1).toString(), "maybe");
    EXPECT_EQ(store.value(6, 2), QVariant(2.5));
    EXPECT_EQ(store.value(7, 2), QVariant(qint64(7)));
    for (int r = 8; r < rows; r += 997) {
        SCOPED_TRACE(r);
        EXPECT_EQ(store.value(r, 0), QVariant(expected(r)));
        EXPECT_EQ(store.value(r, 1).toString(), r % 3 ? "yes" : "no");
    }
    // Sorting sees the cells as they are now.
    EXPECT_LT(store.compare(1, 4, 0, Qt::CaseSensitive), 0);        // "edited" < "flag 4"
    EXPECT_EQ(store.compare(2, rows - 2, 0, Qt::CaseSensitive), 1); // "...79999" > "...79998"
    EXPECT_EQ(store.compare(0, 5, 1, Qt::CaseSensitive), 1);        // "no" > "maybe"

    // A column of few distinct texts holds about an index a row: far less
    // than the texts themselves.
    RowStore flags(1);
    for (int r = 0; r < rows; ++r) {
        const QByteArray f = "a long repeated enumeration value " + QByteArray::number(r % 7);
        flags.appendRow().putText(0, f.constData(), std::size_t(f.size()));
    }
    EXPECT_LT(flags.memoryUsed(), qint64(rows) * 4);

    // Two thousand codes, each met again after the dictionary's table has
    // grown several times, are found again rather than stored anew.
    RowStore codes(1);
    const int distinct = 2000;
    // code(r) repeats every 2000 rows, so rows 0 and 2000 hold the same code.
    auto code = [&](int r) { return "CODE-" + QByteArray::number(r % distinct * 7919 % 100003); };
    for (int r = 0; r < rows; ++r) {
        const QByteArray c = code(r);
        codes.appendRow().putText(0, c.constData(), std::size_t(c.size()));
    }
    // With 80000 rows the bound is 160000 + 128000 = 288000 bytes.
    EXPECT_LT(codes.memoryUsed(), qint64(rows) * 2 + qint64(distinct) * 64);
    for (int r : {0, distinct - 1, distinct, rows - 1})
        EXPECT_EQ(codes.value(r, 0).toString().toLatin1(), code(r)) << r;
}

TEST(RowStoreTest, NullsAndWideValuesArrivingLateKeepEveryEarlierCell)
{
    // Columns that hold only values, or only 0 and 1, keep less per row
    // until a null or a wider value arrives; each arrival here comes after
    // many rows (across growth steps) and must leave every earlier cell as
    // it was. The expected cells are kept beside the store.
    const int rows = 70000;
    const int columns = 5;
    RowStore store(columns);
    std::vector<std::vector<QVariant>> want(columns);
    // put changes the store and the expected table together, so the final check covers the edits
    // as well.
    auto put = [&](int r, int c, const QVariant &v) {
        store.setValue(r, c, v);
        want[std::size_t(c)][std::size_t(r)] = v;
    };
    for (int r = 0; r < rows; ++r) {
        RowStore::Row row = store.appendRow();
        for (auto &column : want)
            column.emplace_back();
        row.putBool(0, r % 3 == 0);
        want[0][std::size_t(r)] = QVariant(r % 3 == 0);
        row.putInt64(1, r % 2);
        want[1][std::size_t(r)] = QVariant(qint64(r % 2));
        row.putInt32(2, r);
        want[2][std::size_t(r)] = QVariant(r);
        if (r < rows - 1) { // the last row leaves column 3 null
            row.putText(3, "x", 1);
            want[3][std::size_t(r)] = QVariant(QStringLiteral("x"));
        }
        if (r >= 10) { // column 4 starts with nulls
            row.putDouble(4, r / 4.0);
            want[4][std::size_t(r)] = QVariant(r / 4.0);
        }
    }
    // Column 2 takes three bytes a row and column 4 eight; the others, and
    // column 4's nulls, about a bit a row each.
    EXPECT_LT(store.memoryUsed(), qint64(rows) * (3 + 8 + 1));
    put(rows / 2, 0, QVariant());           // a null among values
    put(rows - 2, 1, QVariant(qint64(-1))); // wider than a bit, then wider still
    put(rows - 3, 1, QVariant(qint64(1) << 40));
    put(0, 2, QVariant());
    put(5, 4, QVariant(2.5)); // a value among the leading nulls
    auto copyRow = [&](int from, int to) {
        store.copyRow(from, to);
        for (auto &column : want)
            column[std::size_t(to)] = column[std::size_t(from)];
    };
    copyRow(rows - 1, 7); // column 3's null over a value
    copyRow(3, rows - 1); // and values over the null
    // The loop stops at the first mismatch, so a broken store reports one cell rather than
    // thousands.
    for (int c = 0; c < columns; ++c)
        for (int r = 0; r < rows; ++r) {
            const QVariant &w = want[std::size_t(c)][std::size_t(r)];
            if (store.isNull(r, c) != !w.isValid() || (w.isValid() && store.value(r, c) != w)) {
                ADD_FAILURE() << "row " << r << " column " << c << ": "
                              << store.value(r, c).toString().toStdString() << " against "
                              << w.toString().toStdString();
                return;
            }
        }
    RowStore copy(columns);
    // Takes every 999th row: 0, 999, ..., 69930, 71 rows in all. Row i of the copy must match row
    // i * 999 of the store.
    for (int r = 0; r < rows; r += 999)
        copy.appendRowOf(store, r);
    for (int i = 0; i * 999 < rows; ++i)
        for (int c = 0; c < columns; ++c)
            EXPECT_EQ(copy.value(i, c), want[std::size_t(c)][std::size_t(i * 999)]);
}

// insert puts the new row before the current one, append puts it at the end, cancel drops an
// unposted row or undoes an edit, and deleting moves to the next row. The events must come out in
// exactly the order listed at the end.
TEST(DataSetTest, EventsAndStatesAroundInsertPostCancelAndDelete)
{
    DataSet ds;
    useNumberedRows(ds, 3);
    QStringList events;
    auto log = [&](const char *name) { return [&events, name](DataSet &) { events << name; }; };
    ds.beforeInsert = log("beforeInsert");
    ds.onNewRecord = [&](DataSet &d) {
        events << "onNewRecord";
        EXPECT_EQ(d.state(), DataSet::State::Insert);
        d.fieldByName("id").setValue(99); // field names are case-blind
    };
    ds.afterInsert = log("afterInsert");
    ds.beforePost = log("beforePost");
    ds.afterPost = log("afterPost");
    ds.beforeCancel = log("beforeCancel");
    ds.afterCancel = log("afterCancel");
    ds.beforeDelete = log("beforeDelete");
    ds.afterDelete = log("afterDelete");
    ds.open();
    ASSERT_EQ(ds.state(), DataSet::State::Browse);
    // Fields can be set only while inserting or editing.
    EXPECT_THROW(ds.fieldByName("NAME").setValue("x"), DataSetError); // browse state
    EXPECT_THROW(ds.fieldByName("NOPE"), DataSetError);

    ds.next(); // on row 2
    ds.insert();
    // On row 2, the inserted row takes position 2 and ID 2 moves to position 3.
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 99);
    ds.cancel();
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 2); // back on the row it was on

    ds.append();
    ds.fieldByName("NAME").setValue("added");
    ds.post();
    EXPECT_EQ(ds.state(), DataSet::State::Browse);
    EXPECT_EQ(ds.recNo(), 4);
    EXPECT_EQ(ds.fieldByName("NAME").asString(), "added");

    ds.first();
    ds.edit();
    ds.fieldByName("NAME").setValue("changed");
    ds.cancel();
    EXPECT_EQ(ds.fieldByName("NAME").asString(), "name1");

    // Deleting the first row makes ID 2 current.
    ds.deleteRecord();
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 2);

    EXPECT_EQ(events, QStringList({"beforeInsert", "onNewRecord", "afterInsert", "beforeCancel",
                                   "afterCancel", "beforeInsert", "onNewRecord", "afterInsert",
                                   "beforePost", "afterPost", "beforeCancel", "afterCancel",
                                   "beforeDelete", "afterDelete"}));
}

TEST(DataSetTest, FailingBeforePostKeepsTheRowInEditState)
{
    DataSet ds;
    useNumberedRows(ds, 2);
    ds.open();
    ds.beforePost = [](DataSet &d) {
        if (d.fieldByName("NAME").asString().isEmpty())
            throw DataSetError("NAME is required");
    };
    ds.edit();
    ds.fieldByName("NAME").setValue(QString());
    // The throw leaves the row in Edit with its changes kept, so they can be corrected and posted
    // again.
    EXPECT_THROW(ds.post(), DataSetError);
    EXPECT_EQ(ds.state(), DataSet::State::Edit);
    // next() posts before moving; since the post fails, the cursor stays on row 1.
    EXPECT_THROW(ds.next(), DataSetError); // moving posts, and the post still fails
    EXPECT_EQ(ds.recNo(), 1);
    ds.fieldByName("NAME").setValue("ok");
    ds.next(); // posts, then moves
    EXPECT_EQ(ds.recNo(), 2);
    ds.first();
    EXPECT_EQ(ds.fieldByName("NAME").asString(), "ok");
}

// On an empty set, bof and eof are both true and recNo is 0. Delete is refused, and edit turns
// into an insert of a first row.
TEST(DataSetTest, EditOnAnEmptyDataSetInserts)
{
    DataSet ds;
    useNumberedRows(ds, 0);
    ds.open();
    EXPECT_TRUE(ds.eof());
    EXPECT_TRUE(ds.bof());
    EXPECT_EQ(ds.recNo(), 0);
    EXPECT_THROW(ds.deleteRecord(), DataSetError);
    ds.edit();
    EXPECT_EQ(ds.state(), DataSet::State::Insert);
    EXPECT_EQ(ds.recordCount(), 1);
}

// With three rows a packet, open reads only three rows; walking to eof reads the rest packet by
// packet.
TEST(DataSetTest, NavigatesAcrossBlocksAndLocates)
{
    int fetches = 0;
    DataSet ds;
    ds.setPacketRecords(3);
    useNumberedRows(ds, 10, &fetches);
    ds.open();
    EXPECT_EQ(ds.recordCount(), 3); // one block so far
    int seen = 0;
    int afterScroll = 0;
    ds.afterScroll = [&](DataSet &) { ++afterScroll; };
    for (ds.first(); !ds.eof(); ds.next())
        EXPECT_EQ(ds.fieldByName("ID").asInteger(), ++seen);
    EXPECT_EQ(seen, 10);
    // Ten rows give nine moves that fire afterScroll. first() while already on row 1 adds none,
    // and neither does the last next(), which only sets eof.
    EXPECT_EQ(afterScroll, 9);
    EXPECT_FALSE(ds.canFetchMore());
    ds.prior();
    EXPECT_EQ(ds.recNo(), 9);
    ds.first();
    ds.prior();
    EXPECT_TRUE(ds.bof());
    // last() reads to the end, stands on the last row and sets eof.
    ds.last();
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.recNo(), 10);
    ds.setRecNo(4);
    EXPECT_EQ(ds.fieldByName("NAME").asString(), "name4");
    EXPECT_THROW(ds.setRecNo(11), DataSetError);

    // CaseInsensitive lets "NAME7" match "name7"; without it the locate fails and the current row
    // stays.
    EXPECT_TRUE(ds.locate({"NAME"}, {"NAME7"}, LocateOption::CaseInsensitive));
    EXPECT_EQ(ds.recNo(), 7);
    EXPECT_FALSE(ds.locate({"NAME"}, {"NAME7"}));
    EXPECT_EQ(ds.recNo(), 7); // a failed locate does not move
    // With PartialKey, "name1" matches as a prefix of "name10", and ID 10 given as qint64 matches
    // the Int field, so row 10 is found.
    EXPECT_TRUE(ds.locate({"ID", "NAME"}, {qint64(10), "name1"}, LocateOption::PartialKey));
    EXPECT_EQ(ds.recNo(), 10);
}

// The rows are (3,"b"), (1,"C"), (null,"a") and (2,null), compared without case. recNo 2 is the N
// = 1 row, which must stay current through every sort and filter.
TEST(DataSetTest, SortAndFilterKeepTheStoredRowsAndTheCurrentRow)
{
    DataSet ds;
    ds.setOpener([] {
        return std::make_unique<MemorySource>(
            QVector<FieldDef>{fieldDef("N", QMetaType::Int), fieldDef("S", QMetaType::QString)},
            QVector<QVariant>{3, "b", 1, "C", QVariant(), "a", 2, QVariant()});
    });
    ds.setCaseSensitivity(Qt::CaseInsensitive);
    ds.open();
    ds.setRecNo(2); // N = 1
    const qint64 memory = ds.store().memoryUsed();
    auto column = [&](int c) {
        QVariantList out;
        for (int i = 0; i < ds.recordCount(); ++i)
            out << ds.value(i, c);
        return out;
    };
    ds.setSort({{0, true}});
    // An ascending sort puts the null first.
    EXPECT_EQ(column(0), QVariantList({QVariant(QMetaType(QMetaType::Int)), 1, 2, 3}));
    EXPECT_EQ(ds.fieldByName("N").asInteger(), 1); // still the same row
    ds.setSort({{1, false}});
    // Descending without case gives C, b, a, with the null last.
    EXPECT_EQ(column(1), QVariantList({"C", "b", "a", QVariant(QMetaType(QMetaType::QString))}));
    ds.setFilter([](const DataSet &d, int row) { return !d.storedValue(row, 0).isNull(); });
    EXPECT_EQ(ds.recordCount(), 3);
    // With the filter kept and no sort, the three non-null rows come in stored order.
    ds.setSort({});
    EXPECT_EQ(column(0), QVariantList({3, 1, 2}));
    ds.clearFilter();
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(ds.store().rowCount(), 4);
    // Sorting and filtering change only the view: the stored rows and their memory are untouched.
    EXPECT_EQ(ds.store().memoryUsed(), memory);
    EXPECT_EQ(ds.fieldByName("N").asInteger(), 1);
}

TEST(DataSetTest, TheViewFollowsReadingDeletingSortingFilteringAndInserting)
{
    // The rows shown after each step, against a list kept beside them: the
    // view of a result as read is held as a count until a step needs a list.
    DataSet ds;
    ds.setPacketRecords(100);
    useNumberedRows(ds, 300);
    std::vector<int> want; // IDs shown, in order
    auto shown = [&] {
        std::vector<int> ids;
        for (int i = 0; i < ds.recordCount(); ++i)
            ids.push_back(ds.value(i, 0).toInt());
        return ids;
    };
    // Appends the IDs after the last one listed, up to last.
    auto readTo = [&](int last) {
        for (int id = int(want.empty() ? 1 : want.back() + 1); id <= last; ++id)
            want.push_back(id);
    };
    ds.open();
    readTo(100);
    EXPECT_EQ(shown(), want);
    ds.fetchMore();
    readTo(200);
    EXPECT_EQ(shown(), want);

    // recNo 11 is ID 11 at index 10; once it is deleted, ID 12 becomes current.
    ds.setRecNo(11); // ID 11
    ds.deleteRecord();
    want.erase(want.begin() + 10);
    EXPECT_EQ(shown(), want);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ID")).asInteger(), 12);
    // Reading on after the deletion appends IDs 201..300 to the shortened list.
    ds.fetchMore(); // read on after a deletion
    readTo(300);
    EXPECT_EQ(shown(), want);

    ds.setSort({{0, false}});
    EXPECT_EQ(shown(), std::vector<int>(want.rbegin(), want.rend()));
    ds.setSort({});
    EXPECT_EQ(shown(), want);
    ds.setFilter([](const DataSet &d, int row) { return d.storedValue(row, 0).toInt() % 7 == 0; });
    std::vector<int> sevens;
    for (const int id : want)
        if (id % 7 == 0)
            sevens.push_back(id);
    EXPECT_EQ(shown(), sevens);
    ds.clearFilter();
    EXPECT_EQ(shown(), want);

    ds.setRecNo(3);
    // Inserting on recNo 3 puts ID 1000 at index 2, before the row that was current.
    ds.insert();
    ds.fieldByName(QStringLiteral("ID")).setValue(1000);
    ds.post();
    want.insert(want.begin() + 2, 1000);
    EXPECT_EQ(shown(), want);
    // The list ends with 299, 300, so one step back from the last row lands on ID 299.
    ds.last();
    ds.prior();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ID")).asInteger(), 299);
}

// 1000 rows arrive in packets of 100, and the model asks for 256 rows at a time.
TEST(DataSetModelTest, FetchesInBlocksAndReadsOnlyRowsInMemory)
{
    int fetches = 0;
    DataSet ds;
    ds.setPacketRecords(100);
    useNumberedRows(ds, 1000, &fetches);
    DataSetModel model(&ds);
    model.setBlockSize(256);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ds.open();
    EXPECT_EQ(model.rowCount(), 100);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "NAME");
    const int fetchesAfterOpen = fetches;
    // Reading every cell already in memory must not touch the source.
    for (int r = 0; r < model.rowCount(); ++r)
        model.data(model.index(r, 1));
    EXPECT_EQ(fetches, fetchesAfterOpen);
    ASSERT_TRUE(model.canFetchMore(QModelIndex()));
    // One fetchMore adds a block of 256 rows: rowsInserted reports rows 100 to 355 and the count
    // becomes 356.
    model.fetchMore(QModelIndex());
    EXPECT_EQ(model.rowCount(), 356);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(1).toInt(), 100);
    EXPECT_EQ(inserted.at(0).at(2).toInt(), 355);

    // A header click sorts every row, not just those read so far.
    model.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    // As texts, "name999" sorts above "name1000" ('9' after '1'), so it leads the descending
    // order.
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), "name999");
    // A column of -1 drops the sort and restores read order, which ends with name1000.
    model.sort(-1);
    EXPECT_EQ(model.data(model.index(999, 1)).toString(), "name1000");
}

TEST(DataSetModelTest, OpenAllShowsTheFirstRowsAtOnceAndReadsTheRestInSteps)
{
    const int rows = 150000;
    DataSet ds;
    ds.setPacketRecords(65535);
    useNumberedRows(ds, rows);
    DataSetModel model(&ds);
    QVector<int> told;    // rows read, as progress is told
    QVector<int> visible; // rows the grid's model offers meanwhile
    QString firstShown;
    // Each progress call records the rows read so far and the model's row count at that moment.
    // The first call also records the first row's text.
    ASSERT_TRUE(ds.openAll([&](int read) {
        told << read;
        visible << model.rowCount();
        if (firstShown.isEmpty())
            firstShown = model.data(model.index(0, 1)).toString();
    }));

    ASSERT_GE(told.size(), 3);
    // The first screen does not wait for a whole block.
    EXPECT_GT(told.first(), 0);
    EXPECT_LE(told.first(), 4096);
    EXPECT_EQ(firstShown, QStringLiteral("name1"));
    for (int i = 0; i < told.size(); ++i) {
        // At each step the model offers exactly the rows read so far.
        EXPECT_EQ(visible[i], told[i]) << "step " << i;
        if (i > 0) {
            EXPECT_GT(told[i], told[i - 1]) << "step " << i;
            EXPECT_LE(told[i] - told[i - 1], 65535) << "step " << i;
        }
    }
    EXPECT_EQ(told.last(), rows);
    EXPECT_FALSE(model.canFetchMore(QModelIndex()));
    ASSERT_EQ(model.rowCount(), rows);
    // Rows on either side of the 4096 and 65535 marks read back in order.
    for (const int r : {0, 4095, 4096, 65535, rows - 1})
        EXPECT_EQ(model.data(model.index(r, 1)).toString(), QStringLiteral("name%1").arg(r + 1));
    // After openAll the first row is still current.
    EXPECT_EQ(ds.recNo(), 1);
}

TEST(DataSetModelTest, OpenAllReadsRowsThatTrickleInInSmallSteps)
{
    // Rows that take at least a millisecond each, as from a slow server: a
    // step is sized to take 40 ms, so none reads more than 40 rows; the
    // first read goes on while under 40 ms have passed (fewer than 40 rows),
    // then one more step.
    class Trickle : public MemorySource {
    public:
        using MemorySource::MemorySource;
        // Reads rows singly, each after a sleep of one millisecond, so n rows take at least n ms.
        int fetch(int maxRows, QVector<QVariant> &values) override
        {
            int n = 0;
            for (; n < maxRows && !atEnd(); ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                MemorySource::fetch(1, values);
            }
            return n;
        }
    };
    const int rows = 150;
    DataSet ds;
    ds.setPacketRecords(65535);
    ds.setOpener([] {
        QVector<QVariant> values;
        for (int i = 1; i <= rows; ++i)
            values << QVariant(i);
        return std::make_unique<Trickle>(QVector<FieldDef>{fieldDef("ID", QMetaType::Int)}, values);
    });
    QVector<int> told;
    ASSERT_TRUE(ds.openAll([&](int read) { told << read; }));
    ASSERT_GE(told.size(), 3);
    // Following the test's own count: under 40 rows in the first read, plus at most 40 in the step
    // after, keeps the first report below 80.
    EXPECT_LT(told.first(), 80);
    for (int i = 1; i < told.size(); ++i)
        EXPECT_LE(told[i] - told[i - 1], 40) << "step " << i;
    EXPECT_EQ(told.last(), rows);
    ASSERT_EQ(ds.recordCount(), rows);
    ds.last();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("ID")).value().toInt(), rows);
}

TEST(DataSetModelTest, RowsStayAsTheyAreWhileASortLetsTheEventLoopTurn)
{
    // More rows than one slice of sort keys, few enough that the sort
    // itself is quick: the loop turns between slices, not on a clock.
    const int rows = 20000;
    DataSet ds;
    useNumberedRows(ds, rows);
    DataSetModel model(&ds);
    ds.open();
    ds.fetchAll();
    // The pump runs the event loop between slices of the sort, which is when the timer fires.
    ds.setPump([](int) { QCoreApplication::processEvents(); });
    QStringList firstSeen, lastSeen;
    bool refused = false;
    QTimer timer;
    timer.setInterval(0);
    // On each tick, the first and last rows must still show the old order, and asking for another
    // order must throw.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        firstSeen << model.data(model.index(0, 1)).toString();
        lastSeen << model.data(model.index(rows - 1, 1)).toString();
        try {
            ds.setSort({});
        } catch (const DataSetError &) {
            refused = true;
        }
    });
    timer.start();
    model.sort(0, Qt::DescendingOrder);
    timer.stop();

    ASSERT_FALSE(firstSeen.isEmpty());
    EXPECT_EQ(firstSeen.count(QStringLiteral("name1")), firstSeen.size());
    EXPECT_EQ(lastSeen.count(QStringLiteral("name20000")), lastSeen.size());
    EXPECT_TRUE(refused); // no other order while one is being made
    // Once the sort is done, descending by ID puts ID 20000 first and ID 1 last.
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QStringLiteral("name20000"));
    EXPECT_EQ(model.data(model.index(rows - 1, 1)).toString(), QStringLiteral("name1"));
}

// Both models sit on one data set, so setData in either one moves the shared current row and shows
// in the other.
TEST(DataSetModelTest, TwoViewsShareOneCurrentRow)
{
    DataSet ds;
    useNumberedRows(ds, 5);
    DataSetModel first(&ds);
    DataSetModel second(&ds);
    ds.open();
    QSignalSpy moved(&ds, &DataSet::currentRowChanged);
    QSignalSpy changed(&second, &QAbstractItemModel::dataChanged);
    // setData on model row 3 moves to recNo 4, starts an edit there and sets the cell.
    ASSERT_TRUE(first.setData(first.index(3, 1), "edited in the first view"));
    EXPECT_EQ(ds.recNo(), 4);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(second.data(second.index(3, 1)).toString(), "edited in the first view");
    EXPECT_GE(changed.count(), 1);
    // Editing another row through the second view posts the first edit.
    ASSERT_TRUE(second.setData(second.index(0, 1), "second"));
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(ds.state(), DataSet::State::Edit);
    ds.post();
    EXPECT_EQ(first.data(first.index(0, 1)).toString(), "second");
    // On a read-only data set, setData returns false.
    ds.setReadOnly(true);
    EXPECT_FALSE(first.setData(first.index(1, 1), "refused"));
}

// --- on a real SQLite file

class SqlDataSetTest : public ::testing::Test {
protected:
    // Each test gets a fresh SQLite file with table T. It holds IDs 1 and 2 plus two identical
    // rows with ID 3 and NAME "same", which cannot be told apart by their values.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        connection = std::make_unique<SqlConnection>(QStringLiteral("QSQLITE"));
        connection->database().setDatabaseName(dir.filePath("t.sqlite"));
        connection->open();
        QSqlQuery q(connection->database());
        ASSERT_TRUE(q.exec("CREATE TABLE T (ID INTEGER, NAME VARCHAR(40), DATA BLOB)"));
        ASSERT_TRUE(q.exec("INSERT INTO T VALUES (1, 'one', x'00'), (2, 'two', NULL), "
                           "(3, 'same', NULL), (3, 'same', NULL)"));
    }
    // Runs sql directly on the connection and returns the first column of every row, to check what
    // the data set wrote.
    QVariantList column(const QString &sql)
    {
        QVariantList out;
        QSqlQuery q(connection->database());
        EXPECT_TRUE(q.exec(sql));
        while (q.next())
            out << q.value(0);
        return out;
    }
    QTemporaryDir dir;
    std::unique_ptr<SqlConnection> connection;
};

// Afterwards the rows ordered by ID, NAME read uno, same, same and the appended text. ID 1 was
// renamed, ID 2 deleted, and the text with quotes and DROP TABLE reached the table as data,
// leaving T in place.
TEST_F(SqlDataSetTest, WritesChangesBackWithBoundValues)
{
    SqlDataSet ds(connection.get());
    ds.setCommandText("select * from T order by ID, NAME");
    ds.setUpdateTable("T");
    ds.open();
    ASSERT_EQ(ds.recordCount(), 4);
    // DATA, a BLOB column, is flagged as a blob field.
    EXPECT_TRUE(ds.fieldDefs()[2].isBlob);

    const QString hostile = "it's'); DROP TABLE T; --";
    ds.append();
    ds.fieldByName("ID").setValue(7);
    ds.fieldByName("NAME").setValue(hostile);
    ds.post();
    ds.first();
    ds.edit();
    ds.fieldByName("NAME").setValue("uno");
    ds.post();
    // next() moves from ID 1 to ID 2, which is then deleted.
    ds.next();
    ds.deleteRecord();
    EXPECT_EQ(column("select NAME from T order by ID, NAME"),
              QVariantList({"uno", "same", "same", hostile}));
}

// Either ID 3 row would match two table rows, so post throws a message naming 2 rows and the edit
// stays open. Delete is refused the same way, and the table keeps both rows.
TEST_F(SqlDataSetTest, RefusesToChangeOneOfTwoIdenticalRows)
{
    SqlDataSet ds(connection.get());
    ds.setCommandText("select ID, NAME from T where ID = 3");
    ds.setUpdateTable("T");
    ds.open();
    ds.edit();
    ds.fieldByName("NAME").setValue("different");
    try {
        ds.post();
        FAIL() << "post succeeded";
    } catch (const DataSetError &e) {
        EXPECT_TRUE(e.message().contains("2 rows")) << e.message().toStdString();
    }
    EXPECT_EQ(ds.state(), DataSet::State::Edit);
    ds.cancel();
    EXPECT_THROW(ds.deleteRecord(), DataSetError);
    EXPECT_EQ(column("select NAME from T where ID = 3"), QVariantList({"same", "same"}));
    EXPECT_EQ(ds.recordCount(), 2);
}

// With ID as the key, reopen finds the current row again by its key. After the insert, the rows
// ordered by NAME are "a first", "one", "same", "same", "two", which puts ID 2 at recNo 5.
TEST_F(SqlDataSetTest, ReopenKeepsTheCurrentRowAndReadsNewRows)
{
    SqlDataSet ds(connection.get());
    ds.setCommandText("select ID, NAME from T order by NAME");
    ds.setKeyFields({"ID"});
    ds.open();
    ASSERT_TRUE(ds.locate({"ID"}, {2}));
    QSqlQuery(connection->database()).exec("INSERT INTO T VALUES (0, 'a first', NULL)");
    ds.reopen();
    EXPECT_EQ(ds.recordCount(), 5);
    EXPECT_EQ(ds.fieldByName("ID").asInteger(), 2);
    EXPECT_EQ(ds.recNo(), 5);

    SqlDataSet bad(connection.get());
    bad.setCommandText("select * from NO_SUCH_TABLE");
    // A failing open throws and leaves the set inactive.
    EXPECT_THROW(bad.open(), DataSetError);
    EXPECT_FALSE(bad.active());
}

TEST(DataSetTest, MicrosecondValuesShowEveryDigitAndSortWithMilliseconds)
{
    RowStore store(1);
    const qint64 day = qint64(86400) * 1000000;
    // 2024-03-31 02:30:00.123456, as microseconds since 2000.
    const qint64 at = (QDate(2024, 3, 31).toJulianDay() - QDate(2000, 1, 1).toJulianDay()) * day +
                      qint64(9000) * 1000000 + 123456;
    // 02:30 is 9000 seconds after midnight; whole days since 2000-01-01 times the microseconds in
    // a day give the date part.
    store.appendRow().putDateTimeMicros(0, at);
    // The second row is the same instant in milliseconds, so .123456 sorts after .123.
    store.appendRow().putDateTime(
        0, QDateTime(QDate(2024, 3, 31), QTime(2, 30, 0, 123), Qt::UTC).toMSecsSinceEpoch(), true);
    // About 2100 years of 365 days before 2000 lands before year 1. That value shows with a " BC"
    // suffix and sorts first.
    store.appendRow().putDateTimeMicros(0, -day * 365 * 2100 - 1); // before year 1
    EXPECT_EQ(store.value(0, 0).toString(), QStringLiteral("2024-03-31 02:30:00.123456"));
    EXPECT_TRUE(store.value(2, 0).toString().endsWith(QLatin1String(" BC")))
        << store.value(2, 0).toString().toStdString();
    EXPECT_GT(store.compare(0, 1, 0, Qt::CaseSensitive), 0);
    EXPECT_LT(store.compare(2, 1, 0, Qt::CaseSensitive), 0);

    RowStore times(1);
    // One microsecond after noon sorts after noon stored in milliseconds.
    times.appendRow().putTimeMicros(0, qint64(12) * 3600 * 1000000 + 1);
    times.appendRow().putTime(0, 12 * 3600 * 1000);
    EXPECT_EQ(times.value(0, 0).toString(), QStringLiteral("12:00:00.000001"));
    EXPECT_GT(times.compare(0, 1, 0, Qt::CaseSensitive), 0);

    // Instants with their session's offset sort by the instant: 10:00+05:30
    // is before 05:00 UTC.
    RowStore instants(1);
    instants.appendRow().putValue(
        0, QDateTime(QDate(2024, 7, 1), QTime(10, 0), Qt::OffsetFromUTC, 5 * 3600 + 1800));
    instants.appendRow().putDateTime(
        0, QDateTime(QDate(2024, 7, 1), QTime(5, 0), Qt::UTC).toMSecsSinceEpoch(), true);
    EXPECT_LT(instants.compare(0, 1, 0, Qt::CaseSensitive), 0);
    EXPECT_EQ(CellText(instants.value(0, 0)), QStringLiteral("2024-07-01 10:00:00+05:30"));
}

// Each case types a text into a field named "price" of the given type. Accepted texts give the
// value; refused ones give an error naming the field.
TEST(DataSetTest, TypedCellTextsAreReadByTheFieldsTypeOrRefusedByName)
{
    struct Case {
        QMetaType::Type type;
        const char *typed;
        QVariant want; // invalid: refused
    };
    // Refused texts include "12,5", "1.5" for an integer, 2023-02-29, an hour of 25 and an odd
    // count of hex digits. Some accepted texts come back as text rather than a typed value, such
    // as the long decimal, year 1, a BC date and -838:59:59. The largest unsigned value in a
    // LongLong field becomes quint64.
    const Case cases[] = {
        {QMetaType::Double, "48.858844", 48.858844},
        {QMetaType::Double, "12,5", {}},
        {QMetaType::Double, "-Infinity", -std::numeric_limits<double>::infinity()},
        {QMetaType::Double, "12345678901234567890.123", QStringLiteral("12345678901234567890.123")},
        {QMetaType::LongLong, "-9223372036854775808", qint64(std::numeric_limits<qint64>::min())},
        {QMetaType::LongLong, "18446744073709551615", quint64(18446744073709551615ULL)},
        {QMetaType::LongLong, "1.5", {}},
        {QMetaType::Bool, "false", false},
        {QMetaType::QDate, "0001-01-01", QStringLiteral("0001-01-01")},
        {QMetaType::QDate, "2023-02-29", {}},
        {QMetaType::QDate, "0044-03-15 BC", QStringLiteral("0044-03-15 BC")},
        {QMetaType::QDateTime, "2024-03-31T02:30:00.123456+05:30",
         QStringLiteral("2024-03-31 02:30:00.123456+05:30")},
        {QMetaType::QDateTime, "2024-03-31 25:00", {}},
        {QMetaType::QTime, "-838:59:59", QStringLiteral("-838:59:59")},
        {QMetaType::QByteArray, "0xDEADbeef", QByteArray::fromHex("deadbeef")},
        {QMetaType::QByteArray, "0xABC", {}},
        {QMetaType::QString, "  kept  ", QStringLiteral("  kept  ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        FieldDef field;
        field.name = QStringLiteral("price");
        field.type = c.type;
        QVariant value;
        QString error;
        const bool read =
            CellValueFromText(QString::fromUtf8(c.typed), field, QVariant(), value, error);
        EXPECT_EQ(read, c.want.isValid()) << error.toStdString();
        if (read)
            EXPECT_EQ(value, c.want);
        else
            EXPECT_TRUE(error.contains(QStringLiteral("price"))) << error.toStdString();
    }
    // An empty text is null, except in a text field.
    FieldDef number;
    // An empty text clears the Int field to null, even though its previous value was 1.
    number.type = QMetaType::Int;
    QVariant value = 1;
    QString error;
    ASSERT_TRUE(CellValueFromText(QString(), number, QVariant(), value, error));
    EXPECT_TRUE(value.isNull());
}
