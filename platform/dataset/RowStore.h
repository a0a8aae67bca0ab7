// Compact storage for the rows of a data set.
//
// A result may hold millions of rows, so a cell is never an object of its own:
// the rows are kept column by column. A column keeps one payload a row in an
// array whose width (a bit while every payload is 0 or 1, else 1, 2, 3, 4 or
// 8 bytes) is the narrowest that gives back every value stored so far, and,
// from its first null among values on, one bit a row that tells a value from
// null.
// While all its values are of one type, the column names that type once; a
// column that meets a second type (as SQLite allows) keeps a type byte a row
// from then on, so every cell round-trips with the type the driver delivered.
//
// Texts and byte arrays go to the column's own heap, each behind its length,
// and a row's payload says where. A column of texts that repeat (dates
// delivered as text, flags, codes) keeps each distinct text once, and a row
// holds its number in that dictionary; a column whose values keep turning
// out new gives its dictionary up. Values that fit none of the compact forms
// go to a side list of QVariants. QString and QVariant are made only when a
// cell is asked for.
//
// Arrays grow by doubling; a large one is mapped straight from the kernel and
// grown by moving its page mappings, never its bytes, and only the pages
// written are held.
//
// Readers that know their types (the native client paths) append a row with
// appendRow() and fill its cells with the put* calls, straight from the
// client library's buffers.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace lv {

class RowStore {
public:
    explicit RowStore(int columnCount = 0);
    ~RowStore();
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rows; }

    // Drops every row and sets the number of columns.
    void reset(int columnCount);

    // The cells of one appended row; every cell starts null.
    class Row {
    public:
        void putNull(int column) { m_store->putNullAt(m_row, column); }
        void putBool(int column, bool value) { put(column, Bool, value ? 1 : 0); }
        void putInt32(int column, std::int32_t value)
        {
            put(column, Int32, std::uint64_t(std::int64_t(value)));
        }
        void putInt64(int column, std::int64_t value) { put(column, Int64, std::uint64_t(value)); }
        void putUInt64(int column, std::uint64_t value) { put(column, UInt64, value); }
        void putDouble(int column, double value);
        // UTF-8 text; an invalid sequence is kept and shown as the
        // replacement character.
        void putText(int column, const char *utf8, std::size_t size)
        {
            m_store->putHeap(m_row, column, Utf8, utf8, size);
        }
        void putBytes(int column, const char *data, std::size_t size)
        {
            m_store->putHeap(m_row, column, Bytes, data, size);
        }
        // Days since the Julian epoch, as QDate::toJulianDay().
        void putDate(int column, qint64 julianDay) { put(column, Date, std::uint64_t(julianDay)); }
        void putTime(int column, int msecsSinceMidnight)
        {
            put(column, Time, std::uint64_t(msecsSinceMidnight));
        }
        // Milliseconds since 1970-01-01T00:00:00 UTC. A value without a
        // zone is best kept as its wall-clock time read as UTC (utc true):
        // through the local zone, a time in its daylight-saving gap moves.
        void putDateTime(int column, qint64 msecsSinceEpoch, bool utc)
        {
            put(column, utc ? DateTimeUtc : DateTimeLocal, std::uint64_t(msecsSinceEpoch));
        }
        // Values finer than a millisecond, which QTime and QDateTime cannot
        // hold: a wall-clock date and time as microseconds since
        // 2000-01-01T00:00:00 (read as UTC), a time of day as microseconds
        // since midnight. value() gives them as text in ISO order with all
        // six digits of the fraction ("2024-03-31 02:30:00.123456"); they
        // sort by value with the millisecond kinds.
        void putDateTimeMicros(int column, qint64 microsSince2000)
        {
            put(column, DateTimeMicros, std::uint64_t(microsSince2000));
        }
        void putTimeMicros(int column, qint64 microsSinceMidnight)
        {
            put(column, TimeMicros, std::uint64_t(microsSinceMidnight));
        }
        void putValue(int column, const QVariant &value);

    private:
        friend class RowStore;
        Row(RowStore *store, int row) : m_store(store), m_row(row) {}
        void put(int column, std::uint8_t tag, std::uint64_t payload)
        {
            m_store->putWord(m_row, column, tag, payload);
        }
        RowStore *m_store;
        int m_row;
    };

    // Appends one row of nulls.
    Row appendRow();
    // Appends rows from a flat list, columnCount() values a row.
    void appendRows(const QVector<QVariant> &values, int rows);

    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    // A byte array (as opposed to a text), without making a QVariant.
    bool isBytes(int row, int column) const;
    void setValue(int row, int column, const QVariant &value);
    // Appends the cell's text, as QVariant::toString() gives it, to `out`
    // without making a QVariant (exports write millions of cells).
    void appendText(int row, int column, QString &out) const;

    // Copies row `from` over row `to` (both must exist).
    void copyRow(int from, int to);
    // Appends a copy of row `row` of `other`, which has as many columns.
    void appendRowOf(const RowStore &other, int row);

    // Three-way comparison of two cells for sorting: nulls first, numbers by
    // value, texts by `cs`, other kinds by their text form.
    int compare(int rowA, int rowB, int column, Qt::CaseSensitivity cs) const;

    // Bytes held, for measurements.
    qint64 memoryUsed() const;

private:
    friend class RowOrder;
    enum Tag : std::uint8_t {
        Null,
        Bool,
        Int32,
        Int64,
        UInt64,
        Double,
        Utf8,
        Bytes,
        Date,
        Time,
        DateTimeLocal,
        DateTimeUtc,
        DateTimeMicros,
        TimeMicros,
        Other
    };

    struct Column;
    struct Dictionary;

    std::uint8_t tag(int row, int column) const;
    // The cell's value as a 64-bit pattern: the number, date or time, the
    // double's bits, or for Other its place in m_other. Not for texts.
    std::uint64_t payloadAt(int row, int column) const;
    // The bytes of a Utf8 or Bytes cell.
    std::string_view bytesAt(int row, int column) const;

    void putWord(int row, int column, std::uint8_t tag, std::uint64_t payload);
    void putHeap(int row, int column, std::uint8_t tag, const char *data, std::size_t size);
    void putNullAt(int row, int column);
    void putOther(int row, int column, const QVariant &value);
    void grow();
    void admit(Column &c, std::uint8_t tag);
    void store(Column &c, int row, std::uint64_t payload);
    void widen(Column &c, int width);
    void makeMixed(Column &c);
    void judgeDictionary(Column &c);
    void dropDictionary(Column &c);

    int m_columns = 0;
    int m_rows = 0;
    std::size_t m_capacity = 0; // rows every column has room for
    std::unique_ptr<Column[]> m_cols;
    std::vector<QVariant> m_other;
};

} // namespace lv
