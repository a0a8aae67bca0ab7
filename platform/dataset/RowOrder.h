// Orders stored rows by one column of a RowStore.
//
// Each row's key is taken from the store once, typed by what the column
// holds (integers, floating-point numbers, texts folded as the comparison
// asks, bytes, dates and times as numbers), and the rows are then sorted on
// those keys alone. The order is the one RowStore::compare() gives: nulls
// first, numbers by value, texts by their code units (case-blind texts by
// their case-folded code units), rows with equal keys in the order given.
//
// A column whose kinds do not share one key form (for instance numbers and
// texts mixed, or values kept as QVariants) is ordered with
// RowStore::compare() itself.
//
// take() reads the store a slice of rows at a time (first the kind of each
// row's value, then its key) and must run where the store is changed (the GUI
// thread); once every row has been taken, sort() reads nothing but this
// object, so it may run on a worker thread while the store goes on being
// read (never changed: rows changed meanwhile would sort by their old keys).
#pragma once

#include <Qt>
#include <cstdint>
#include <vector>

namespace lv {

class RowStore;

class RowOrder {
public:
    // `rows` are the stored rows to order, in the order that equal keys keep.
    RowOrder(const RowStore &store, std::vector<int> rows, int column, bool ascending,
             Qt::CaseSensitivity cs);

    // Takes the keys of up to `count` more rows; returns false once every row
    // has been taken.
    bool take(int count);
    bool taken() const { return m_next >= m_rows.size(); }
    // Whether sort() needs the store (the column mixes kinds without a
    // common key form); such an order must sort where the store lives.
    bool needsStore() const { return m_kind == Kind::Mixed; }

    void sort();
    // The ordered stored rows (after sort()).
    std::vector<int> &rows() { return m_rows; }

private:
    enum class Kind { Empty, Int, UInt, Real, Text, Bytes, Date, DateTime, Time, Mixed };
    struct Entry {
        std::uint64_t prefix;   // the first 8 bytes of the key, in memcmp order
        std::uint32_t position; // in m_rows as given
    };

    void note(int row);
    void classify();
    void takeOne(int row);
    void appendKey(const char *data, std::size_t size, std::uint32_t position);
    void appendFolded(const char *utf8, std::size_t size, std::uint32_t position);
    bool less(const Entry &a, const Entry &b) const;

    const RowStore &m_store;
    std::vector<int> m_rows;
    int m_column;
    bool m_ascending;
    Qt::CaseSensitivity m_cs;
    Kind m_kind = Kind::Empty;
    // Rows whose kind has been noted, the kinds seen and their key bytes.
    std::size_t m_noted = 0;
    bool m_seen[16] = {};
    std::size_t m_keyBytes = 0;
    std::size_t m_next = 0;
    std::vector<std::uint32_t> m_nulls;
    std::vector<Entry> m_entries;
    // Texts and bytes: every key in one block, the key of the row at
    // `position` at m_keyOffset[position], m_keyLength[position] bytes long.
    std::vector<char> m_keys;
    std::vector<std::uint64_t> m_keyOffset;
    std::vector<std::uint32_t> m_keyLength;
    // Real: values that compare equal as doubles are ordered by this second
    // key (the integer a cell holds, or the double's integral value).
    std::vector<std::int64_t> m_second;
};

} // namespace lv
