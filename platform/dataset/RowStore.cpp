#include "RowStore.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QtGlobal>

#include <cmath>
#include <cstring>
#include <new>
#include <sys/mman.h>

namespace lv {

namespace {

constexpr std::size_t HugePage = std::size_t(1) << 21;
constexpr std::size_t ChunkBytes = HugePage;
constexpr int OffsetBits = 22; // within a block
constexpr std::size_t BlockSize = std::size_t(1) << OffsetBits;
constexpr int PlaceBits = 40; // block and offset
constexpr std::uint64_t PlaceMask = (std::uint64_t(1) << PlaceBits) - 1;
constexpr std::size_t MaxHeapItem = (std::size_t(1) << (64 - PlaceBits)) - 1;
constexpr std::size_t MaxBlocks = std::size_t(1) << (PlaceBits - OffsetBits);

template <typename T> int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Memory straight from the kernel: pages are touched only as rows land in
// them, never zero-filled by us, and a large result may ask for huge pages,
// which halves the cost of faulting its memory in.
class Region {
public:
    Region(std::size_t size, bool huge) : m_size(size)
    {
        const std::size_t mapped = huge ? size + HugePage : size;
        void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        auto *base = static_cast<char *>(p);
        if (huge) {
            // Keep the 2 MiB-aligned part only.
            const auto at = reinterpret_cast<std::uintptr_t>(base);
            const std::size_t head = (HugePage - at % HugePage) % HugePage;
            if (head)
                munmap(base, head);
            const std::size_t tail = mapped - head - size;
            if (tail)
                munmap(base + head + size, tail);
            base += head;
#ifdef MADV_HUGEPAGE
            madvise(base, size, MADV_HUGEPAGE);
#endif
        }
        m_data = base;
    }
    ~Region()
    {
        munmap(m_data, m_size);
    }
    Region(const Region &) = delete;
    Region &operator=(const Region &) = delete;
    char *data() const
    {
        return m_data;
    }
    std::size_t size() const
    {
        return m_size;
    }

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
};

QString doubleText(double d)
{
    // The shortest form that reads back to the same value; NaN and the
    // infinities as SQL spells them.
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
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

} // namespace

struct RowStore::Chunk {
    Region region;
    Chunk(std::size_t bytes, bool huge) : region(bytes, huge) {}
};

struct RowStore::Block {
    Region region;
    Block(std::size_t bytes, bool huge) : region(bytes, huge) {}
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
    m_chunks.clear();
    m_chunks.shrink_to_fit();
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_blockUsed = 0;
    m_openBlock = 0;
    m_other.clear();
    m_other.shrink_to_fit();
    // As many rows a chunk as fill about 2 MiB (one huge page).
    const std::size_t rowBytes = std::size_t(std::max(columnCount, 1)) * 9;
    m_chunkRows = std::max<std::size_t>(1, ChunkBytes / rowBytes);
}

// A chunk holds the payloads of its rows, then their tags.
std::uint64_t &RowStore::payloadAt(int row, int column) const
{
    const std::size_t chunk = std::size_t(row) / m_chunkRows;
    const std::size_t at = std::size_t(row) - chunk * m_chunkRows;
    auto *base = reinterpret_cast<std::uint64_t *>(m_chunks[chunk]->region.data());
    return base[at * std::size_t(m_columns) + std::size_t(column)];
}

std::uint8_t &RowStore::tagAt(int row, int column) const
{
    const std::size_t chunk = std::size_t(row) / m_chunkRows;
    const std::size_t at = std::size_t(row) - chunk * m_chunkRows;
    auto *base = reinterpret_cast<std::uint8_t *>(m_chunks[chunk]->region.data() +
                                                  m_chunkRows * std::size_t(m_columns) * 8);
    return base[at * std::size_t(m_columns) + std::size_t(column)];
}

RowStore::Row RowStore::appendRow()
{
    if (std::size_t(m_rows) / m_chunkRows >= m_chunks.size()) {
        const std::size_t bytes =
            std::max<std::size_t>(m_chunkRows * std::size_t(m_columns) * 9, 1);
        // The first chunk of a result stays in small pages, since most
        // results are small; later ones fill whole huge pages.
        const bool huge = !m_chunks.empty();
        m_chunks.push_back(std::make_unique<Chunk>(
            huge ? (bytes + HugePage - 1) / HugePage * HugePage : bytes, huge));
    }
    const int row = m_rows++;
    Row r(this, &payloadAt(row, 0), &tagAt(row, 0));
    // Only the tags need a value: a null cell's payload is never read.
    if (m_columns > 0)
        std::memset(r.m_tags, Null, std::size_t(m_columns));
    return r;
}

void RowStore::appendRows(const QVector<QVariant> &values, int rows)
{
    for (int r = 0; r < rows; ++r) {
        Row row = appendRow();
        for (int c = 0; c < m_columns; ++c)
            row.putValue(c, values.at(qsizetype(r) * m_columns + c));
    }
}

void RowStore::putHeap(std::uint64_t &payload, std::uint8_t &tag, const char *data,
                       std::size_t size, std::uint8_t kind)
{
    if (size > MaxHeapItem) {
        // Beyond what a payload can address: kept whole as a value of its own.
        payload = m_other.size();
        tag = Other;
        if (kind == Utf8)
            m_other.emplace_back(QString::fromUtf8(data, qsizetype(size)));
        else
            m_other.emplace_back(QByteArray(data, qsizetype(size)));
        return;
    }
    std::size_t block;
    std::size_t offset;
    if (size > BlockSize / 4) {
        // A large item gets a block of its own; small items go on filling
        // the open block.
        if (m_blocks.size() >= MaxBlocks)
            throw std::bad_alloc();
        m_blocks.push_back(std::make_unique<Block>(std::max<std::size_t>(size, 1), false));
        block = m_blocks.size() - 1;
        offset = 0;
    } else {
        if (m_blocks.empty() || m_blockUsed + size > m_blocks[m_openBlock]->region.size()) {
            if (m_blocks.size() >= MaxBlocks)
                throw std::bad_alloc();
            // The first block of a result is small; later ones are large and
            // may take huge pages.
            const bool first = m_blocks.empty();
            m_blocks.push_back(std::make_unique<Block>(first ? BlockSize / 16 : BlockSize, !first));
            m_openBlock = m_blocks.size() - 1;
            m_blockUsed = 0;
        }
        block = m_openBlock;
        offset = m_blockUsed;
        m_blockUsed += size;
    }
    if (size)
        std::memcpy(m_blocks[block]->region.data() + offset, data, size);
    payload = (std::uint64_t(size) << PlaceBits) | (std::uint64_t(block) << OffsetBits) | offset;
    tag = kind;
}

const char *RowStore::heapAt(std::uint64_t payload) const
{
    const std::uint64_t place = payload & PlaceMask;
    return m_blocks[place >> OffsetBits]->region.data() + (place & (BlockSize - 1));
}

std::size_t RowStore::heapSize(std::uint64_t payload)
{
    return std::size_t(payload >> PlaceBits);
}

void RowStore::Row::putDouble(int column, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put(column, Double, bits);
}

void RowStore::Row::putValue(int column, const QVariant &value)
{
    std::uint64_t &payload = m_payload[column];
    std::uint8_t &tag = m_tags[column];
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
    tag = Other;
    payload = m_store->m_other.size();
    m_store->m_other.push_back(value);
}

void RowStore::setValue(int row, int column, const QVariant &value)
{
    Row(this, &payloadAt(row, 0), &tagAt(row, 0)).putValue(column, value);
}

QVariant RowStore::value(int row, int column) const
{
    const std::uint64_t payload = payloadAt(row, column);
    switch (tagAt(row, column)) {
    case Null:
        return QVariant();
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
    case Utf8:
        return QVariant(QString::fromUtf8(heapAt(payload), qsizetype(heapSize(payload))));
    case Bytes:
        return QVariant(QByteArray(heapAt(payload), qsizetype(heapSize(payload))));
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
    }
    return QVariant();
}

void RowStore::appendText(int row, int column, QString &out) const
{
    const std::uint64_t payload = payloadAt(row, column);
    switch (tagAt(row, column)) {
    case Null:
        return;
    case Bool:
        out += payload ? QLatin1String("true") : QLatin1String("false");
        return;
    case Int32:
    case Int64: {
        char digits[24];
        qint64 v = qint64(payload);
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
        out += QString::number(quint64(payload));
        return;
    case Double: {
        double d;
        std::memcpy(&d, &payload, sizeof d);
        out += doubleText(d);
        return;
    }
    case Utf8:
        out += QString::fromUtf8(heapAt(payload), qsizetype(heapSize(payload)));
        return;
    default:
        out += value(row, column).toString();
        return;
    }
}

void RowStore::copyRow(int from, int to)
{
    // Heap places may be shared: the heap is append-only.
    std::memcpy(&payloadAt(to, 0), &payloadAt(from, 0), std::size_t(m_columns) * 8);
    std::memcpy(&tagAt(to, 0), &tagAt(from, 0), std::size_t(m_columns));
}

void RowStore::appendRowOf(const RowStore &other, int row)
{
    Row to = appendRow();
    for (int c = 0; c < m_columns; ++c) {
        const std::uint8_t tag = other.tagAt(row, c);
        const std::uint64_t payload = other.payloadAt(row, c);
        if (tag == Utf8 || tag == Bytes)
            putHeap(to.m_payload[c], to.m_tags[c], other.heapAt(payload), heapSize(payload), tag);
        else if (tag == Other)
            to.putValue(c, other.m_other[std::size_t(payload)]);
        else
            to.put(c, tag, payload);
    }
}

int RowStore::compare(int rowA, int rowB, int column, Qt::CaseSensitivity cs) const
{
    const std::uint8_t ta = tagAt(rowA, column);
    const std::uint8_t tb = tagAt(rowB, column);
    const std::uint64_t pa = payloadAt(rowA, column);
    const std::uint64_t pb = payloadAt(rowB, column);
    if (ta == Null || tb == Null)
        return threeWay(ta != Null, tb != Null);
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
    if (ta == Utf8 && tb == Utf8) {
        // Compared in place: sorting a million rows must not build a string
        // per comparison.
        const QUtf8StringView a(heapAt(pa), qsizetype(heapSize(pa)));
        const QUtf8StringView b(heapAt(pb), qsizetype(heapSize(pb)));
        return threeWay(QtPrivate::compareStrings(a, b, cs), 0);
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
    if (ta == Bytes && tb == Bytes) {
        const int c = std::memcmp(heapAt(pa), heapAt(pb), std::min(heapSize(pa), heapSize(pb)));
        return c ? threeWay(c, 0) : threeWay(heapSize(pa), heapSize(pb));
    }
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
    for (const auto &c : m_chunks)
        bytes += qint64(c->region.size());
    for (const auto &b : m_blocks)
        bytes += qint64(b->region.size());
    return bytes + qint64(m_other.capacity() * sizeof(QVariant));
}

} // namespace lv
