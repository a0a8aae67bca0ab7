#include "RowStore.h"

#include "CellText.h"

#include <QDate>
#include <QDateTime>
#include <QHashFunctions>
#include <QTime>
#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace lv {

namespace {

// Arrays from this size on are mapped from the kernel rather than the heap;
// from HugeFrom on they take huge pages. A huge page is held whole from its
// first byte written, so an array's last one holds up to 2 MiB it does not
// use: from 16 MiB on that is at most an eighth of the array.
constexpr std::size_t MapFrom = std::size_t(1) << 18;
constexpr std::size_t HugePage = std::size_t(1) << 21;
constexpr std::size_t HugeFrom = std::size_t(16) << 20;
// Rows every column has room for: doubling from FirstCapacity, then a
// step of CapacityStep rows at a time, so that a large result's arrays hold
// little room they do not use.
constexpr std::size_t FirstCapacity = 64;
constexpr std::size_t CapacityStep = std::size_t(1) << 14;
// A heap grows by what it holds, up to this much at a time.
constexpr std::size_t HeapStep = std::size_t(1) << 18;

template <typename T> int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::size_t pageSize()
{
    static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// Address space set aside for a mapped array, aligned for huge pages;
// pages are held only once written.
char *reserve(std::size_t size)
{
    void *p = mmap(nullptr, size + HugePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    auto *base = static_cast<char *>(p);
    const std::size_t head =
        (HugePage - reinterpret_cast<std::uintptr_t>(base) % HugePage) % HugePage;
    if (head)
        munmap(base, head);
    munmap(base + head + size, HugePage - head);
    base += head;
    // Huge pages halve the cost of filling a large array in, but are held
    // whole: only the part past HugeFrom takes them.
    if (size > HugeFrom)
        madvise(base + HugeFrom, size - HugeFrom, MADV_HUGEPAGE);
    return base;
}

// Bytes that grow, keeping what they hold. Small sizes come from the heap;
// from MapFrom on they live in address space set aside for several times
// their size, which they grow into in place; past that they move to a
// larger space by moving page mappings, never bytes. The pages of each
// growth are filled in with one call rather than a fault a page. Bytes
// gained in growing are zero.
class Buffer {
public:
    Buffer() = default;
    ~Buffer() { release(); }
    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;
    Buffer(Buffer &&other) noexcept { take(other); }
    Buffer &operator=(Buffer &&other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }

    char *data() const { return m_data; }
    std::size_t size() const { return m_size; }

    // Grows to hold at least `size` bytes.
    void grow(std::size_t size)
    {
        if (size <= m_size)
            return;
        if (!m_mapped && size < MapFrom) {
            void *p = std::realloc(m_data, size);
            if (!p)
                throw std::bad_alloc();
            m_data = static_cast<char *>(p);
            std::memset(m_data + m_size, 0, size - m_size);
            m_size = size;
            return;
        }
        size = (size + pageSize() - 1) / pageSize() * pageSize();
        if (size > m_mappedSize)
            move(std::max(size, m_mappedSize) * 4);
        // Without MADV_POPULATE_WRITE (before Linux 5.14) pages fault in
        // one by one.
        madvise(m_data + m_size, size - m_size, MADV_POPULATE_WRITE);
        m_size = size;
    }

private:
    void move(std::size_t mappedSize)
    {
        mappedSize = (mappedSize + HugePage - 1) / HugePage * HugePage;
        char *to = reserve(mappedSize);
        if (m_mapped) {
            // Into the start of the new space, replacing its mapping.
            if (mremap(m_data, m_mappedSize, m_mappedSize, MREMAP_MAYMOVE | MREMAP_FIXED, to) ==
                MAP_FAILED) {
                munmap(to, mappedSize);
                throw std::bad_alloc();
            }
        } else {
            if (m_size)
                std::memcpy(to, m_data, m_size);
            std::free(m_data);
            m_mapped = true;
        }
        m_data = to;
        m_mappedSize = mappedSize;
    }
    void take(Buffer &other)
    {
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mappedSize = std::exchange(other.m_mappedSize, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    void release()
    {
        if (m_mapped)
            munmap(m_data, m_mappedSize);
        else
            std::free(m_data);
        m_data = nullptr;
        m_size = 0;
        m_mappedSize = 0;
        m_mapped = false;
    }

    char *m_data = nullptr;
    std::size_t m_size = 0;       // usable
    std::size_t m_mappedSize = 0; // when mapped
    bool m_mapped = false;
};

bool bitAt(const char *bits, std::size_t i)
{
    return (std::uint8_t(bits[i >> 3]) >> (i & 7)) & 1;
}

void setBit(char *bits, std::size_t i, bool on)
{
    auto &byte = reinterpret_cast<std::uint8_t *>(bits)[i >> 3];
    const auto bit = std::uint8_t(1u << (i & 7));
    byte = on ? std::uint8_t(byte | bit) : std::uint8_t(byte & ~bit);
}

// Bytes a payload of `width` takes for `rows` rows; width 0 is a bit a row,
// for columns that have held only 0 and 1 (Booleans, flags).
std::size_t bytesFor(std::size_t rows, int width)
{
    return width ? rows * std::size_t(width) : (rows + 7) / 8;
}

// The narrowest width whose bytes, sign-extended, give the payload back.
int widthOf(std::uint64_t payload)
{
    const auto v = std::int64_t(payload);
    if (payload <= 1)
        return 0;
    if (v == std::int8_t(v))
        return 1;
    if (v == std::int16_t(v))
        return 2;
    if (v >= -(std::int64_t(1) << 23) && v < (std::int64_t(1) << 23))
        return 3;
    if (v == std::int32_t(v))
        return 4;
    return 8;
}

template <typename T> std::uint64_t loadAs(const char *at)
{
    T v;
    std::memcpy(&v, at, sizeof v);
    return std::uint64_t(std::int64_t(v));
}

std::uint64_t loadWord(const char *words, std::size_t row, int width)
{
    switch (width) {
    case 0:
        return bitAt(words, row);
    case 1:
        return loadAs<std::int8_t>(words + row);
    case 2:
        return loadAs<std::int16_t>(words + row * 2);
    case 3: {
        // Three bytes, low first, sign-extended.
        const auto *at = reinterpret_cast<const unsigned char *>(words + row * 3);
        const std::uint32_t bits =
            std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16;
        return std::uint64_t(std::int64_t(std::int32_t(bits << 8) >> 8));
    }
    case 4:
        return loadAs<std::int32_t>(words + row * 4);
    default:
        return loadAs<std::int64_t>(words + row * 8);
    }
}

template <typename T> void storeAs(char *at, std::uint64_t payload)
{
    const T v = T(std::int64_t(payload));
    std::memcpy(at, &v, sizeof v);
}

void storeWord(char *words, std::size_t row, int width, std::uint64_t payload)
{
    switch (width) {
    case 0:
        setBit(words, row, payload != 0);
        return;
    case 1:
        storeAs<std::int8_t>(words + row, payload);
        return;
    case 2:
        storeAs<std::int16_t>(words + row * 2, payload);
        return;
    case 3: {
        auto *at = reinterpret_cast<unsigned char *>(words + row * 3);
        at[0] = static_cast<unsigned char>(payload);
        at[1] = static_cast<unsigned char>(payload >> 8);
        at[2] = static_cast<unsigned char>(payload >> 16);
        return;
    }
    case 4:
        storeAs<std::int32_t>(words + row * 4, payload);
        return;
    default:
        storeAs<std::int64_t>(words + row * 8, payload);
        return;
    }
}

// Heap items are their length (seven bits a byte, low bits first, the top
// bit set on all but the last byte) followed by their bytes.
std::size_t appendLength(char *out, std::size_t size)
{
    std::size_t n = 0;
    while (size >= 0x80) {
        out[n++] = char(0x80 | (size & 0x7F));
        size >>= 7;
    }
    out[n++] = char(size);
    return n;
}

std::string_view heapItem(const char *heap, std::uint64_t place)
{
    const auto *at = reinterpret_cast<const unsigned char *>(heap + place);
    std::size_t size = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *at++;
        size |= std::size_t(b & 0x7F) << shift;
        if (!(b & 0x80))
            break;
    }
    return {reinterpret_cast<const char *>(at), size};
}

std::uint32_t hashOf(const char *data, std::size_t size)
{
    const std::size_t h = qHashBits(data, size, 0);
    return std::uint32_t(h ^ (std::uint64_t(h) >> 32));
}

QString doubleText(double d)
{
    // The shortest form that reads back to the same value; NaN and the
    // infinities as SQL spells them.
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // As the grid shows it: a negative zero keeps its sign.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

constexpr qint64 MicrosPerDay = qint64(86400) * 1000000;
// 2000-01-01T00:00:00 UTC in milliseconds since 1970.
constexpr qint64 Epoch2000Msecs = qint64(946684800) * 1000;

QString microsTimeText(qint64 micros)
{
    const qint64 seconds = micros / 1000000;
    return QStringLiteral("%1:%2:%3.%4")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'))
        .arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

QString microsDateTimeText(qint64 microsSince2000)
{
    // Floor division: days before 2000 count down from it.
    qint64 days = microsSince2000 / MicrosPerDay;
    qint64 rest = microsSince2000 % MicrosPerDay;
    if (rest < 0) {
        rest += MicrosPerDay;
        --days;
    }
    const QDate date = QDate(2000, 1, 1).addDays(days);
    QString text = date.year() > 0
                       ? QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'))
                       : QStringLiteral("%1").arg(-date.year(), 4, 10, QLatin1Char('0'));
    text += QStringLiteral("-%1-%2 ")
                .arg(date.month(), 2, 10, QLatin1Char('0'))
                .arg(date.day(), 2, 10, QLatin1Char('0'));
    text += microsTimeText(rest);
    if (date.year() < 0)
        text += QLatin1String(" BC");
    return text;
}

// A dictionary is judged each time its number of entries doubles, from
// FirstJudgement on, and given up when nearly every value since the last
// judgement was new. It is given up too once it holds more than MaxEntries:
// its numbers would take as many bytes as a heap place, and looking texts up
// in a table that large costs more time than the repeats save memory.
constexpr std::size_t FirstJudgement = 4096;
constexpr std::size_t MaxEntries = 32768;
constexpr double NewestShare = 0.99;
// A dictionary's texts lie in the first 4 GiB of its heap (a slot of its
// table holds the place in 32 bits), and its entry numbers fit 16 bits.
constexpr std::size_t DictionaryHeapLimit = std::size_t(0xFFFFFFFF);
static_assert(MaxEntries + 1 < 0xFFFF);

} // namespace

// The distinct texts (or byte arrays) of a column, each once in its heap; a
// row's payload is its entry's number.
struct RowStore::Dictionary {
    std::vector<std::uint64_t> places; // an entry's place in the heap
    // Open addressing on the hash's low bits; a slot holds the hash's top 16
    // bits, entry + 1 in the next 16 and the entry's heap place in the low
    // 32, so that a lookup goes from the slot straight to the text. 0 is a
    // free slot.
    std::vector<std::uint64_t> table = std::vector<std::uint64_t>(64);
    std::size_t values = 0; // cells stored through the dictionary
    std::size_t judgedValues = 0;
    std::size_t judgedEntries = 0;
    std::size_t nextJudgement = FirstJudgement;
};

struct RowStore::Column {
    std::uint8_t tag = Null; // of every value, unless mixed
    bool mixed = false;      // `tags` holds a tag a row
    bool dictionaryDropped = false;
    int width = 0;  // bytes a payload (0: a bit)
    Buffer words;   // the payloads
    Buffer present; // once `nullBits`, a bit a row: set for a value, clear for null
    Buffer tags;    // when mixed
    Buffer heap;    // texts and byte arrays
    std::size_t heapUsed = 0;
    std::unique_ptr<Dictionary> dictionary;
    // Most columns never hold a null among their values: until one does,
    // the rows below `valuesUpTo` hold values and the rest are null, and
    // the column keeps no bits.
    bool nullBits = false;
    std::size_t valuesUpTo = 0;

    bool has(std::size_t row) const
    {
        return nullBits ? bitAt(present.data(), row) : row < valuesUpTo;
    }
    // `capacity` is the store's rows of room.
    void setPresent(std::size_t row, bool on, std::size_t capacity)
    {
        if (!nullBits) {
            if (on ? row < valuesUpTo : row >= valuesUpTo)
                return;
            if (on && row == valuesUpTo) {
                ++valuesUpTo;
                return;
            }
            present.grow(capacity / 8);
            std::memset(present.data(), 0xFF, valuesUpTo / 8);
            for (std::size_t r = valuesUpTo / 8 * 8; r < valuesUpTo; ++r)
                setBit(present.data(), r, true);
            nullBits = true;
        }
        setBit(present.data(), row, on);
    }
    std::uint64_t word(std::size_t row) const { return loadWord(words.data(), row, width); }

    std::uint64_t appendToHeap(const char *data, std::size_t size)
    {
        const std::size_t need = heapUsed + size + 10;
        if (need > heap.size())
            heap.grow(need + std::clamp<std::size_t>(heapUsed, 256, HeapStep));
        const std::uint64_t place = heapUsed;
        heapUsed += appendLength(heap.data() + heapUsed, size);
        if (size)
            std::memcpy(heap.data() + heapUsed, data, size);
        heapUsed += size;
        return place;
    }

    // The entry holding these bytes, added when new.
    std::uint64_t intern(const char *data, std::size_t size)
    {
        Dictionary &d = *dictionary;
        ++d.values;
        const std::uint32_t hash = hashOf(data, size);
        const std::uint64_t top = hash >> 16;
        const std::size_t mask = d.table.size() - 1;
        std::size_t i = hash & mask;
        for (; d.table[i]; i = (i + 1) & mask) {
            const std::uint64_t slot = d.table[i];
            if (slot >> 48 != top)
                continue;
            const std::string_view held = heapItem(heap.data(), std::uint32_t(slot));
            if (held.size() == size && (size == 0 || std::memcmp(held.data(), data, size) == 0))
                return ((slot >> 32) & 0xFFFF) - 1;
        }
        const std::uint64_t place = appendToHeap(data, size);
        d.places.push_back(place);
        d.table[i] = top << 48 | std::uint64_t(d.places.size()) << 32 | place;
        if (d.places.size() * 4 > d.table.size() * 3)
            rehash();
        return d.places.size() - 1;
    }

    void rehash()
    {
        Dictionary &d = *dictionary;
        std::vector<std::uint64_t> table(d.table.size() * 2);
        const std::size_t mask = table.size() - 1;
        for (const std::uint64_t slot : d.table) {
            if (!slot)
                continue;
            // The slot keeps the hash's top bits only: the text gives the rest.
            const std::string_view text = heapItem(heap.data(), std::uint32_t(slot));
            std::size_t i = hashOf(text.data(), text.size()) & mask;
            while (table[i])
                i = (i + 1) & mask;
            table[i] = slot;
        }
        d.table.swap(table);
    }

    std::string_view bytes(std::size_t row) const
    {
        const std::uint64_t w = word(row);
        return heapItem(heap.data(), dictionary ? dictionary->places[w] : w);
    }

    qint64 bytesUsed(std::size_t rows) const
    {
        qint64 bytes = qint64(bytesFor(rows, width)) + qint64(heapUsed);
        if (nullBits)
            bytes += qint64((rows + 7) / 8);
        if (mixed)
            bytes += qint64(rows);
        if (dictionary)
            bytes += qint64((dictionary->places.capacity() + dictionary->table.size()) *
                            sizeof(std::uint64_t));
        return bytes;
    }
};

RowStore::RowStore(int columnCount)
{
    reset(columnCount);
}

RowStore::~RowStore() = default;

void RowStore::reset(int columnCount)
{
    m_columns = columnCount;
    m_rows = 0;
    m_capacity = 0;
    m_cols = std::make_unique<Column[]>(std::size_t(std::max(columnCount, 0)));
    m_other.clear();
    m_other.shrink_to_fit();
}

void RowStore::grow()
{
    const std::size_t capacity = m_capacity == 0             ? FirstCapacity
                                 : m_capacity < CapacityStep ? m_capacity * 2
                                                             : m_capacity + CapacityStep;
    for (int i = 0; i < m_columns; ++i) {
        Column &c = m_cols[std::size_t(i)];
        c.words.grow(bytesFor(capacity, c.width));
        if (c.nullBits)
            c.present.grow(capacity / 8);
        if (c.mixed)
            c.tags.grow(capacity);
    }
    m_capacity = capacity;
}

RowStore::Row RowStore::appendRow()
{
    // Room for the row is zero, which is a row of nulls.
    if (std::size_t(m_rows) == m_capacity)
        grow();
    return Row(this, m_rows++);
}

void RowStore::appendRows(const QVector<QVariant> &values, int rows)
{
    for (int r = 0; r < rows; ++r) {
        Row row = appendRow();
        for (int c = 0; c < m_columns; ++c)
            row.putValue(c, values.at(qsizetype(r) * m_columns + c));
    }
}

std::uint8_t RowStore::tag(int row, int column) const
{
    const Column &c = m_cols[std::size_t(column)];
    if (!c.has(std::size_t(row)))
        return Null;
    return c.mixed ? std::uint8_t(c.tags.data()[row]) : c.tag;
}

std::uint64_t RowStore::payloadAt(int row, int column) const
{
    return m_cols[std::size_t(column)].word(std::size_t(row));
}

std::string_view RowStore::bytesAt(int row, int column) const
{
    return m_cols[std::size_t(column)].bytes(std::size_t(row));
}

bool RowStore::isNull(int row, int column) const
{
    return !m_cols[std::size_t(column)].has(std::size_t(row));
}

bool RowStore::isBytes(int row, int column) const
{
    const std::uint8_t t = tag(row, column);
    return t == Bytes ||
           (t == Other && m_other[payloadAt(row, column)].typeId() == QMetaType::QByteArray);
}

// Makes `c` ready for a value of type `tag`.
void RowStore::admit(Column &c, std::uint8_t tag)
{
    if (c.mixed || c.tag == tag)
        return;
    if (c.tag == Null) {
        c.tag = tag;
        if ((tag == Utf8 || tag == Bytes) && !c.dictionaryDropped)
            c.dictionary = std::make_unique<Dictionary>();
        return;
    }
    makeMixed(c);
}

void RowStore::makeMixed(Column &c)
{
    if (c.dictionary)
        dropDictionary(c);
    c.tags.grow(m_capacity);
    // A null row's tag is never read.
    if (m_rows)
        std::memset(c.tags.data(), c.tag, std::size_t(m_rows));
    c.mixed = true;
}

void RowStore::store(Column &c, int row, std::uint64_t payload)
{
    const int width = widthOf(payload);
    if (width > c.width)
        widen(c, width);
    storeWord(c.words.data(), std::size_t(row), c.width, payload);
    c.setPresent(std::size_t(row), true, m_capacity);
}

void RowStore::widen(Column &c, int width)
{
    Buffer words;
    words.grow(bytesFor(m_capacity, width));
    for (std::size_t r = 0; r < std::size_t(m_rows); ++r)
        storeWord(words.data(), r, width, c.word(r));
    c.words = std::move(words);
    c.width = width;
}

void RowStore::putWord(int row, int column, std::uint8_t tag, std::uint64_t payload)
{
    Column &c = m_cols[std::size_t(column)];
    if (c.tag != tag || c.mixed) {
        admit(c, tag);
        if (c.mixed)
            c.tags.data()[row] = char(tag);
    }
    store(c, row, payload);
}

void RowStore::putHeap(int row, int column, std::uint8_t tag, const char *data, std::size_t size)
{
    Column &c = m_cols[std::size_t(column)];
    if (c.tag != tag || c.mixed) {
        admit(c, tag);
        if (c.mixed)
            c.tags.data()[row] = char(tag);
    }
    if (c.dictionary && c.heapUsed + size + 10 > DictionaryHeapLimit)
        dropDictionary(c);
    if (!c.dictionary) {
        store(c, row, c.appendToHeap(data, size));
        return;
    }
    store(c, row, c.intern(data, size));
    if (c.dictionary->places.size() >= c.dictionary->nextJudgement)
        judgeDictionary(c);
}

void RowStore::putNullAt(int row, int column)
{
    m_cols[std::size_t(column)].setPresent(std::size_t(row), false, m_capacity);
}

void RowStore::putOther(int row, int column, const QVariant &value)
{
    m_other.push_back(value);
    putWord(row, column, Other, m_other.size() - 1);
}

void RowStore::judgeDictionary(Column &c)
{
    Dictionary &d = *c.dictionary;
    const double added = double(d.places.size() - d.judgedEntries);
    const double stored = double(d.values - d.judgedValues);
    if (d.places.size() > MaxEntries || added > stored * NewestShare) {
        dropDictionary(c);
        return;
    }
    d.judgedEntries = d.places.size();
    d.judgedValues = d.values;
    d.nextJudgement = std::min(d.places.size() * 2, MaxEntries + 1);
}

// Rows go on to name their texts' heap places; each distinct text stays
// where it is.
void RowStore::dropDictionary(Column &c)
{
    const std::vector<std::uint64_t> &places = c.dictionary->places;
    const int width = places.empty() ? 0 : widthOf(places.back());
    Buffer words;
    words.grow(bytesFor(m_capacity, width));
    for (std::size_t r = 0; r < std::size_t(m_rows); ++r)
        if (c.has(r))
            storeWord(words.data(), r, width, places[c.word(r)]);
    c.words = std::move(words);
    c.width = width;
    c.dictionary.reset();
    c.dictionaryDropped = true;
}

void RowStore::Row::putDouble(int column, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put(column, Double, bits);
}

void RowStore::Row::putValue(int column, const QVariant &value)
{
    if (value.isNull()) {
        // A null of any type is stored as one null; the field's declared type
        // gives it back its type.
        putNull(column);
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        putBool(column, value.toBool());
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        putInt32(column, value.toInt());
        return;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        putInt64(column, value.toLongLong());
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        putUInt64(column, value.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        putDouble(column, value.toDouble());
        return;
    case QMetaType::QString: {
        const QByteArray utf8 = value.toString().toUtf8();
        putText(column, utf8.constData(), std::size_t(utf8.size()));
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        putBytes(column, bytes.constData(), std::size_t(bytes.size()));
        return;
    }
    case QMetaType::QDate:
        putDate(column, value.toDate().toJulianDay());
        return;
    case QMetaType::QTime:
        if (!value.toTime().isValid())
            break;
        putTime(column, value.toTime().msecsSinceStartOfDay());
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (dt.isValid() && (dt.timeSpec() == Qt::LocalTime || dt.timeSpec() == Qt::UTC)) {
            putDateTime(column, dt.toMSecsSinceEpoch(), dt.timeSpec() == Qt::UTC);
            return;
        }
        break;
    }
    default:
        break;
    }
    m_store->putOther(m_row, column, value);
}

void RowStore::setValue(int row, int column, const QVariant &value)
{
    Row(this, row).putValue(column, value);
}

QVariant RowStore::value(int row, int column) const
{
    const std::uint8_t t = tag(row, column);
    if (t == Null)
        return QVariant();
    if (t == Utf8 || t == Bytes) {
        const std::string_view b = bytesAt(row, column);
        if (t == Utf8)
            return QVariant(QString::fromUtf8(b.data(), qsizetype(b.size())));
        return QVariant(QByteArray(b.data(), qsizetype(b.size())));
    }
    const std::uint64_t payload = payloadAt(row, column);
    switch (t) {
    case Bool:
        return QVariant(payload != 0);
    case Int32:
        return QVariant(int(qint64(payload)));
    case Int64:
        return QVariant(qint64(payload));
    case UInt64:
        return QVariant(quint64(payload));
    case Double: {
        double d;
        std::memcpy(&d, &payload, sizeof d);
        return QVariant(d);
    }
    case Date:
        return QVariant(QDate::fromJulianDay(qint64(payload)));
    case Time:
        return QVariant(QTime::fromMSecsSinceStartOfDay(int(payload)));
    case DateTimeLocal:
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(payload), Qt::LocalTime));
    case DateTimeUtc:
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(payload), Qt::UTC));
    case DateTimeMicros:
        return QVariant(microsDateTimeText(qint64(payload)));
    case TimeMicros:
        return QVariant(microsTimeText(qint64(payload)));
    case Other:
        return m_other[payload];
    default:
        return QVariant();
    }
}

void RowStore::appendText(int row, int column, QString &out) const
{
    switch (tag(row, column)) {
    case Null:
        return;
    case Bool:
        out += payloadAt(row, column) ? QLatin1String("true") : QLatin1String("false");
        return;
    case Int32:
    case Int64: {
        char digits[24];
        const auto v = qint64(payloadAt(row, column));
        char *end = digits + sizeof digits;
        char *at = end;
        quint64 magnitude = v < 0 ? 0 - quint64(v) : quint64(v);
        do {
            *--at = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (v < 0)
            *--at = '-';
        out += QLatin1String(at, end - at);
        return;
    }
    case UInt64:
        out += QString::number(quint64(payloadAt(row, column)));
        return;
    case Double: {
        const std::uint64_t payload = payloadAt(row, column);
        double d;
        std::memcpy(&d, &payload, sizeof d);
        out += doubleText(d);
        return;
    }
    case Utf8: {
        const std::string_view b = bytesAt(row, column);
        out += QString::fromUtf8(b.data(), qsizetype(b.size()));
        return;
    }
    default: {
        // Dates and times as the grid shows them (no "T", no zone mark on a
        // value that has no zone).
        const QVariant v = value(row, column);
        const int type = v.typeId();
        out += type == QMetaType::QDate || type == QMetaType::QTime || type == QMetaType::QDateTime
                   ? CellText(v)
                   : v.toString();
        return;
    }
    }
}

void RowStore::copyRow(int from, int to)
{
    // Heap places and dictionary entries may be shared: both only grow.
    for (int i = 0; i < m_columns; ++i) {
        Column &c = m_cols[std::size_t(i)];
        if (!c.has(std::size_t(from))) {
            c.setPresent(std::size_t(to), false, m_capacity);
            continue;
        }
        if (c.mixed)
            c.tags.data()[to] = c.tags.data()[from];
        storeWord(c.words.data(), std::size_t(to), c.width, c.word(std::size_t(from)));
        c.setPresent(std::size_t(to), true, m_capacity);
    }
}

void RowStore::appendRowOf(const RowStore &other, int row)
{
    Row to = appendRow();
    for (int c = 0; c < m_columns; ++c) {
        const std::uint8_t t = other.tag(row, c);
        if (t == Null)
            continue;
        if (t == Utf8 || t == Bytes) {
            const std::string_view b = other.bytesAt(row, c);
            putHeap(to.m_row, c, t, b.data(), b.size());
        } else if (t == Other) {
            to.putValue(c, other.m_other[std::size_t(other.payloadAt(row, c))]);
        } else {
            putWord(to.m_row, c, t, other.payloadAt(row, c));
        }
    }
}

int RowStore::compare(int rowA, int rowB, int column, Qt::CaseSensitivity cs) const
{
    const std::uint8_t ta = tag(rowA, column);
    const std::uint8_t tb = tag(rowB, column);
    if (ta == Null || tb == Null)
        return threeWay(ta != Null, tb != Null);
    if ((ta == Utf8 || ta == Bytes) && ta == tb) {
        const std::string_view a = bytesAt(rowA, column);
        const std::string_view b = bytesAt(rowB, column);
        if (ta == Bytes) {
            const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
            return c ? threeWay(c, 0) : threeWay(a.size(), b.size());
        }
        // Compared in place: sorting a million rows must not build a string
        // per comparison.
        return threeWay(QtPrivate::compareStrings(QUtf8StringView(a.data(), qsizetype(a.size())),
                                                  QUtf8StringView(b.data(), qsizetype(b.size())),
                                                  cs),
                        0);
    }
    const std::uint64_t pa = ta == Utf8 || ta == Bytes ? 0 : payloadAt(rowA, column);
    const std::uint64_t pb = tb == Utf8 || tb == Bytes ? 0 : payloadAt(rowB, column);
    auto isNumber = [](std::uint8_t t) {
        return t == Bool || t == Int32 || t == Int64 || t == UInt64 || t == Double;
    };
    if (isNumber(ta) && isNumber(tb)) {
        if (ta != Double && tb != Double && ta != UInt64 && tb != UInt64)
            return threeWay(qint64(pa), qint64(pb));
        if (ta == UInt64 && tb == UInt64)
            return threeWay(pa, pb);
        return threeWay(value(rowA, column).toDouble(), value(rowB, column).toDouble());
    }
    if (ta == tb && (ta == Date || ta == Time || ta == DateTimeLocal || ta == DateTimeUtc ||
                     ta == DateTimeMicros || ta == TimeMicros))
        return threeWay(qint64(pa), qint64(pb));
    // Millisecond and microsecond kinds of one column, by value.
    auto dateTimeMicros = [](std::uint8_t t, std::uint64_t p, qint64 &out) {
        if (t == DateTimeMicros)
            out = qint64(p);
        else if (t == DateTimeUtc || t == DateTimeLocal)
            out = (qint64(p) - Epoch2000Msecs) * 1000;
        else
            return false;
        return true;
    };
    auto timeMicros = [](std::uint8_t t, std::uint64_t p, qint64 &out) {
        if (t == TimeMicros)
            out = qint64(p);
        else if (t == Time)
            out = qint64(p) * 1000;
        else
            return false;
        return true;
    };
    qint64 ma = 0;
    qint64 mb = 0;
    if ((dateTimeMicros(ta, pa, ma) && dateTimeMicros(tb, pb, mb)) ||
        (timeMicros(ta, pa, ma) && timeMicros(tb, pb, mb)))
        return threeWay(ma, mb);
    // Instants kept with their zone's offset, by the instant.
    const QVariant va = ta == Other ? m_other[pa] : QVariant();
    const QVariant vb = tb == Other ? m_other[pb] : QVariant();
    if ((ta == DateTimeUtc || va.typeId() == QMetaType::QDateTime) &&
        (tb == DateTimeUtc || vb.typeId() == QMetaType::QDateTime))
        return threeWay(value(rowA, column).toDateTime().toMSecsSinceEpoch(),
                        value(rowB, column).toDateTime().toMSecsSinceEpoch());
    // Mixed kinds: numbers before texts before everything else, then by text.
    auto rank = [&](std::uint8_t t) { return isNumber(t) ? 0 : t == Utf8 ? 1 : 2; };
    if (rank(ta) != rank(tb))
        return threeWay(rank(ta), rank(tb));
    return value(rowA, column).toString().compare(value(rowB, column).toString(), cs);
}

qint64 RowStore::memoryUsed() const
{
    qint64 bytes = 0;
    for (int i = 0; i < m_columns; ++i)
        bytes += m_cols[std::size_t(i)].bytesUsed(std::size_t(m_rows));
    return bytes + qint64(m_other.capacity() * sizeof(QVariant));
}

} // namespace lv
