// Compact storage for the rows of a data set.
//
// A result may hold millions of rows, so a cell is never an object of its own:
// every cell is one 8-byte payload plus a 1-byte tag, in two flat row-major
// vectors. Texts and byte arrays live in a packed heap of large blocks (Latin-1
// texts take one byte a character); the payload of such a cell is its offset.
// Each cell keeps the type the driver delivered, so columns of mixed types (as
// SQLite allows) round-trip unchanged. Values that fit none of the compact
// forms go to a side list of QVariants.
#pragma once

#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

namespace lv {

class RowStore {
public:
    explicit RowStore(int columnCount = 0);

    int columnCount() const { return m_columns; }
    int rowCount() const { return m_rows; }

    // Drops every row and sets the number of columns.
    void reset(int columnCount);
    void reserveRows(int rows);

    // Appends one row of nulls and returns its number.
    int appendRow();
    // Appends rows from a flat list, columnCount() values a row.
    void appendRows(const QVector<QVariant> &values, int rows);

    QVariant value(int row, int column) const;
    bool isNull(int row, int column) const;
    void setValue(int row, int column, const QVariant &value);

    // Copies row `from` over row `to` (both must exist).
    void copyRow(int from, int to);

    // Three-way comparison of two cells for sorting: nulls first, numbers by
    // value, texts by `cs`, other kinds by their text form.
    int compare(int rowA, int rowB, int column, Qt::CaseSensitivity cs) const;

    // Bytes held, for measurements.
    qint64 memoryUsed() const;

private:
    enum Tag : std::uint8_t {
        Null,
        Bool,
        Int32,
        Int64,
        UInt64,
        Double,
        Latin1,
        Utf16,
        Bytes,
        Date,
        Time,
        DateTimeLocal,
        DateTimeUtc,
        Other
    };

    std::uint64_t storeBytes(const char *data, std::size_t size, std::uint8_t &tagOut,
                             std::uint8_t tag);
    const char *heapAt(std::uint64_t offset) const;
    QString textAt(std::size_t cell) const;

    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::uint64_t> m_payload;
    std::vector<std::uint8_t> m_tags;
    // The heap grows in blocks so that a growing result never copies the
    // texts read so far; an item never spans two blocks.
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::size_t m_blockUsed = 0;
    std::vector<QVariant> m_other;
};

} // namespace lv
