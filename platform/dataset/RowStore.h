// Compact storage for the rows of a data set.
//
// A result may hold millions of rows, so a cell is never an object of its own:
// every cell is one 8-byte payload plus a 1-byte tag. Rows live in chunks of a
// fixed size that are allocated once, never moved, grown or zero-filled, so a
// growing result costs no copies and touches each page once. Texts are kept as
// UTF-8 and byte arrays as they are, in large blocks; the payload of such a
// cell holds its length and where it starts. Each cell keeps the type the
// driver delivered, so columns of mixed types (as SQLite allows) round-trip
// unchanged. Values that fit none of the compact forms go to a side list of
// QVariants. QString and QVariant are made only when a cell is asked for.
//
// Readers that know their types (the native client paths) append a row with
// appendRow() and fill its cells with the put* calls, straight from the
// client library's buffers.
#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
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
        void putNull(int column)
        {
            m_tags[column] = Null;
            m_payload[column] = 0;
        }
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
            m_store->putHeap(m_payload[column], m_tags[column], utf8, size, Utf8);
        }
        void putBytes(int column, const char *data, std::size_t size)
        {
            m_store->putHeap(m_payload[column], m_tags[column], data, size, Bytes);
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
        Row(RowStore *store, std::uint64_t *payload, std::uint8_t *tags)
            : m_store(store), m_payload(payload), m_tags(tags)
        {}
        void put(int column, std::uint8_t tag, std::uint64_t payload)
        {
            m_tags[column] = tag;
            m_payload[column] = payload;
        }
        RowStore *m_store;
        std::uint64_t *m_payload;
        std::uint8_t *m_tags;
    };

    // Appends one row of nulls.
    Row appendRow();
    // Appends rows from a flat list, columnCount() values a row.
    void appendRows(const QVector<QVariant> &values, int rows);

    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const { return tag(row, column) == Null; }
    // A byte array (as opposed to a text), without making a QVariant.
    bool isBytes(int row, int column) const
    {
        const std::uint8_t t = tag(row, column);
        return t == Bytes ||
               (t == Other && m_other[payloadAt(row, column)].typeId() == QMetaType::QByteArray);
    }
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

    struct Chunk;
    struct Block;

    std::uint64_t &payloadAt(int row, int column) const;
    std::uint8_t &tagAt(int row, int column) const;
    std::uint8_t tag(int row, int column) const { return tagAt(row, column); }
    void putHeap(std::uint64_t &payload, std::uint8_t &tag, const char *data, std::size_t size,
                 std::uint8_t kind);
    const char *heapAt(std::uint64_t payload) const;
    static std::size_t heapSize(std::uint64_t payload);

    int m_columns = 0;
    int m_rows = 0;
    std::size_t m_chunkRows = 1;
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::size_t m_blockUsed = 0; // in the last block that takes small items
    std::size_t m_openBlock = 0; // its index
    std::vector<QVariant> m_other;
};

} // namespace lv
