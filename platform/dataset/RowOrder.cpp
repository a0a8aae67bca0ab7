/*
 * The work runs in three steps. take() first notes the kind of each row's cell, and classify()
 * then picks one key form for the column and reserves room for it. take() next builds an Entry per
 * non-null row through takeOne(), with the key's first 8 bytes as an unsigned prefix, and sets
 * null rows aside by position. sort() orders the entries by prefix, breaking ties with the full
 * text key or the second integer key. It then rewrites m_rows, putting nulls first when ascending
 * and last when descending, which is the same place RowStore::compare() gives them.
 */
#include "RowOrder.h"

#include "RowStore.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace lv {

namespace {

constexpr std::uint64_t SignBit = std::uint64_t(1) << 63;
constexpr qint64 Epoch2000Msecs = qint64(946684800) * 1000;

std::uint64_t signedKey(std::int64_t v)
{
    // Flipping the top bit keeps signed order under unsigned comparison: -1 becomes 0x7FFF…FFFF
    // and 0 becomes 0x8000…0000, so every negative sorts below zero.
    return std::uint64_t(v) ^ SignBit;
}

// A double's bits in an order that unsigned comparison keeps: negative
// numbers, zero (either sign), positive numbers, then NaN.
std::uint64_t doubleKey(double d)
{
    // Every NaN becomes one quiet NaN so all NaN keys tie, and -0.0 becomes +0.0 so both zeros
    // give the same bits.
    if (std::isnan(d))
        d = std::numeric_limits<double>::quiet_NaN();
    else if (d == 0)
        d = 0;
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // A negative has all its bits inverted, so a larger magnitude sorts lower. A positive gains
    // the sign bit, so it sorts above every negative. For example, 1.0 (0x3FF0…) becomes 0xBFF0…
    // and -1.0 (0xBFF0…) becomes 0x400F….
    return (bits & SignBit) ? ~bits : bits | SignBit;
}

std::int64_t integralOf(double d)
{
    // The negated test also catches NaN, which gives int64 min because NaN > 0 is false; the clamp
    // keeps the cast below defined.
    if (!(d > -9.2e18 && d < 9.2e18))
        return d > 0 ? std::numeric_limits<std::int64_t>::max()
                     : std::numeric_limits<std::int64_t>::min();
    // This is the second key when double keys tie, for example when 2^53 and 2^53+1 both convert
    // to the double 9007199254740992.0.
    return std::int64_t(d);
}

std::uint64_t prefixOf(const char *data, std::size_t size)
{
    std::uint64_t p = 0;
    const std::size_t n = std::min<std::size_t>(size, 8);
    for (std::size_t i = 0; i < n; ++i)
        p |= std::uint64_t(std::uint8_t(data[i])) << (56 - 8 * i);
    return p;
}

// Case-blind comparison orders texts by the UTF-16 code units of their
// case-folded forms. Code points are renumbered so that their numeric order
// is that code-unit order (the characters beyond the BMP, whose surrogates
// lie below U+E000, move between U+D7FF and U+E000), then written with
// UTF-8's bit layout, whose byte order follows numeric order.
std::uint32_t unitOrderRank(char32_t c)
{
    if (c < 0xD800)
        return c;
    // For example, U+10000 ranks 0xD800, U+10FFFF ranks 0x10D7FF and U+E000 ranks 0x10D800.
    if (c >= 0x10000)
        return 0xD800 + (c - 0x10000);
    if (c >= 0xE000)
        return 0x10D800 + (c - 0xE000);
    return c; // a lone surrogate; fromUtf8() never makes one
}

void appendRank(std::vector<char> &out, std::uint32_t r)
{
    // The largest rank is 0x10F7FF, which fits the 21 bits of the four-byte form.
    if (r < 0x80) {
        out.push_back(char(r));
    } else if (r < 0x800) {
        out.push_back(char(0xC0 | (r >> 6)));
        out.push_back(char(0x80 | (r & 0x3F)));
    } else if (r < 0x10000) {
        out.push_back(char(0xE0 | (r >> 12)));
        out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(char(0x80 | (r & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (r >> 18)));
        out.push_back(char(0x80 | ((r >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((r >> 6) & 0x3F)));
        out.push_back(char(0x80 | (r & 0x3F)));
    }
}

} // namespace

RowOrder::RowOrder(const RowStore &store, std::vector<int> rows, int column, bool ascending,
                   Qt::CaseSensitivity cs)
    : m_store(store), m_rows(std::move(rows)), m_column(column), m_ascending(ascending), m_cs(cs)
{}

void RowOrder::note(int row)
{
    static_assert(sizeof m_seen > RowStore::Other, "a flag for every kind");
    const std::uint8_t tag = m_store.tag(row, m_column);
    // m_seen is indexed by tag. The summed byte lengths size the reservation of m_keys in
    // classify().
    m_seen[tag] = true;
    if (tag == RowStore::Utf8 || tag == RowStore::Bytes)
        m_keyBytes += m_store.bytesAt(row, m_column).size();
}

void RowOrder::classify()
{
    // Which kinds the column holds decides the key form.
    auto only = [&](std::initializer_list<int> allowed) {
        for (int t = RowStore::Bool; t <= RowStore::Other; ++t)
            if (m_seen[t] && std::find(allowed.begin(), allowed.end(), t) == allowed.end())
                return false;
        return true;
    };
    using S = RowStore;
    // The tests run in order, so a column of only Bool and integer cells is Int rather than Real.
    // A column with no flag seen from Bool to Other is Empty.
    if (only({}))
        m_kind = Kind::Empty;
    else if (only({S::Bool, S::Int32, S::Int64}))
        m_kind = Kind::Int;
    else if (only({S::UInt64}))
        m_kind = Kind::UInt;
    else if (only({S::Bool, S::Int32, S::Int64, S::UInt64, S::Double}))
        m_kind = Kind::Real;
    else if (only({S::Utf8}))
        m_kind = Kind::Text;
    else if (only({S::Bytes}))
        m_kind = Kind::Bytes;
    else if (only({S::Date}))
        m_kind = Kind::Date;
    else if (only({S::DateTimeLocal, S::DateTimeUtc, S::DateTimeMicros}))
        m_kind = Kind::DateTime;
    else if (only({S::Time, S::TimeMicros}))
        m_kind = Kind::Time;
    else
        m_kind = Kind::Mixed;
    if (m_kind == Kind::Mixed) {
        // Setting m_next to the row count makes taken() true, so no entries are built and sort()
        // compares through the store.
        m_next = m_rows.size();
        return;
    }
    m_entries.reserve(m_rows.size());
    if (m_kind == Kind::Text || m_kind == Kind::Bytes) {
        m_keyOffset.resize(m_rows.size());
        m_keyLength.resize(m_rows.size());
        // Folded texts keep their length unless they hold more than ASCII.
        m_keys.reserve(m_keyBytes);
    }
    // m_second is indexed by position, so it needs a slot for every row, null ones included.
    if (m_kind == Kind::Real)
        m_second.resize(m_rows.size());
}

bool RowOrder::take(int count)
{
    // A count of zero or below takes nothing and still reports whether work remains.
    const std::size_t slice = std::size_t(std::max(count, 0));
    if (m_noted < m_rows.size()) {
        // First every row's kind, then the keys, each a slice at a time.
        const std::size_t end = std::min(m_rows.size(), m_noted + slice);
        for (; m_noted < end; ++m_noted)
            note(m_rows[m_noted]);
        // With no rows this branch is never entered, so classify() does not run and m_kind stays
        // Empty.
        if (m_noted == m_rows.size())
            classify();
        return !taken();
    }
    const std::size_t end = std::min(m_rows.size(), m_next + slice);
    for (; m_next < end; ++m_next)
        takeOne(int(m_next));
    return !taken();
}

void RowOrder::appendKey(const char *data, std::size_t size, std::uint32_t position)
{
    // Offset and length are indexed by position in m_rows, not by entry order, because sort()
    // reorders m_entries.
    m_keyOffset[position] = m_keys.size();
    m_keyLength[position] = std::uint32_t(size);
    m_keys.insert(m_keys.end(), data, data + size);
    m_entries.push_back({prefixOf(data, size), position});
}

void RowOrder::appendFolded(const char *utf8, std::size_t size, std::uint32_t position)
{
    const std::size_t start = m_keys.size();
    bool ascii = true;
    for (std::size_t i = 0; i < size && ascii; ++i)
        ascii = std::uint8_t(utf8[i]) < 0x80;
    // ASCII texts fold by lowering A–Z only, and the key keeps the text's length.
    if (ascii) {
        m_keys.resize(start + size);
        char *out = m_keys.data() + start;
        for (std::size_t i = 0; i < size; ++i) {
            const char c = utf8[i];
            out[i] = c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
        }
    } else {
        // As the comparison reads it: invalid sequences become U+FFFD.
        const QString text = QString::fromUtf8(utf8, qsizetype(size));
        const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
        const qsizetype n = text.size();
        for (qsizetype i = 0; i < n; ++i) {
            char32_t c = u[i];
            // A surrogate pair is joined into one code point before folding, so it ranks as one
            // character beyond the BMP.
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1]))
                c = QChar::surrogateToUcs4(char16_t(c), u[++i]);
            appendRank(m_keys, unitOrderRank(QChar::toCaseFolded(c)));
        }
    }
    m_keyOffset[position] = start;
    m_keyLength[position] = std::uint32_t(m_keys.size() - start);
    m_entries.push_back({prefixOf(m_keys.data() + start, m_keys.size() - start), position});
}

void RowOrder::takeOne(int at)
{
    const int row = m_rows[std::size_t(at)];
    const auto position = std::uint32_t(at);
    const std::uint8_t tag = m_store.tag(row, m_column);
    // Nulls get no entry; sort() places them as a block.
    if (tag == RowStore::Null) {
        m_nulls.push_back(position);
        return;
    }
    const std::uint64_t p = m_store.payloadAt(row, m_column);
    switch (m_kind) {
    case Kind::Int:
    case Kind::Date:
        // Date payloads are Julian day numbers, compared as signed values.
        m_entries.push_back({signedKey(std::int64_t(p)), position});
        return;
    case Kind::UInt:
        m_entries.push_back({p, position});
        return;
    case Kind::Real: {
        if (tag == RowStore::Double) {
            double d;
            std::memcpy(&d, &p, sizeof d);
            m_second[position] = integralOf(d);
            m_entries.push_back({doubleKey(d), position});
        } else if (tag == RowStore::UInt64) {
            // UInt64 values above the int64 maximum clamp there as a second key; their double keys
            // still order them.
            m_second[position] = p > std::uint64_t(std::numeric_limits<std::int64_t>::max())
                                     ? std::numeric_limits<std::int64_t>::max()
                                     : std::int64_t(p);
            m_entries.push_back({doubleKey(double(p)), position});
        } else {
            m_second[position] = std::int64_t(p);
            m_entries.push_back({doubleKey(double(std::int64_t(p))), position});
        }
        return;
    }
    case Kind::DateTime: {
        const qint64 micros =
            tag == RowStore::DateTimeMicros ? qint64(p) : (qint64(p) - Epoch2000Msecs) * 1000;
        m_entries.push_back({signedKey(micros), position});
        return;
    }
    case Kind::Time: {
        // Millisecond times are scaled to microseconds to share the TimeMicros scale.
        const qint64 micros = tag == RowStore::TimeMicros ? qint64(p) : qint64(p) * 1000;
        m_entries.push_back({signedKey(micros), position});
        return;
    }
    case Kind::Text: {
        const std::string_view text = m_store.bytesAt(row, m_column);
        if (m_cs == Qt::CaseInsensitive)
            appendFolded(text.data(), text.size(), position);
        else // byte order, which is code point order
            appendKey(text.data(), text.size(), position);
        return;
    }
    case Kind::Bytes: {
        const std::string_view bytes = m_store.bytesAt(row, m_column);
        appendKey(bytes.data(), bytes.size(), position);
        return;
    }
    case Kind::Empty:
    case Kind::Mixed:
        return;
    }
}

// Whether `a` sorts before `b` by key alone, in ascending order; equal keys
// give false both ways.
bool RowOrder::less(const Entry &a, const Entry &b) const
{
    if (a.prefix != b.prefix)
        return a.prefix < b.prefix;
    // Double keys that tie fall back to the integer each cell holds.
    if (m_kind == Kind::Real)
        return m_second[a.position] < m_second[b.position];
    // The other kinds' keys fit wholly in the prefix, so equal prefixes mean equal keys.
    if (m_kind != Kind::Text && m_kind != Kind::Bytes)
        return false;
    const std::uint32_t la = m_keyLength[a.position];
    const std::uint32_t lb = m_keyLength[b.position];
    // The first 8 bytes are already equal, so only the rest of the common length is compared.
    // Otherwise the shorter key sorts first: with "abcdefgh" against "abcdefghij", 8 < 10.
    if (la > 8 && lb > 8) {
        const int c =
            std::memcmp(m_keys.data() + m_keyOffset[a.position] + 8,
                        m_keys.data() + m_keyOffset[b.position] + 8, std::min(la, lb) - 8);
        if (c != 0)
            return c < 0;
    }
    return la < lb;
}

void RowOrder::sort()
{
    if (m_kind == Kind::Mixed) {
        const RowStore &store = m_store;
        const int column = m_column;
        const Qt::CaseSensitivity cs = m_cs;
        const bool ascending = m_ascending;
        // stable_sort keeps the given order for ties. Descending order flips the sign of the
        // comparison rather than reversing the result, so ties stay in the given order in both
        // directions.
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](int a, int b) {
            const int c = store.compare(a, b, column, cs);
            return ascending ? c < 0 : c > 0;
        });
        return;
    }
    // Equal keys keep their given order, in either direction.
    if (m_ascending)
        std::sort(m_entries.begin(), m_entries.end(), [this](const Entry &a, const Entry &b) {
            if (less(a, b))
                return true;
            // Breaking ties by position makes std::sort give the same order a stable sort would.
            return !less(b, a) && a.position < b.position;
        });
    else
        std::sort(m_entries.begin(), m_entries.end(), [this](const Entry &a, const Entry &b) {
            if (less(b, a))
                return true;
            // Descending order swaps the key comparison, but ties still go by ascending position.
            return !less(a, b) && a.position < b.position;
        });
    std::vector<int> ordered;
    ordered.reserve(m_rows.size());
    if (m_ascending)
        for (const std::uint32_t position : m_nulls)
            ordered.push_back(m_rows[position]);
    for (const Entry &e : m_entries)
        ordered.push_back(m_rows[e.position]);
    if (!m_ascending)
        for (const std::uint32_t position : m_nulls)
            ordered.push_back(m_rows[position]);
    m_rows.swap(ordered);
    // Once m_rows is rewritten the entries and key bytes are no longer read, so their memory is
    // released.
    m_entries.clear();
    m_entries.shrink_to_fit();
    m_keys.clear();
    m_keys.shrink_to_fit();
}

} // namespace lv
