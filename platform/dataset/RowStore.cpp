#include "RowStore.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <cstring>

namespace lv {

namespace {

constexpr int BlockBits = 22;
constexpr std::size_t BlockSize = std::size_t(1) << BlockBits;
constexpr std::uint32_t LengthBytes = sizeof(std::uint32_t);

template <typename T> int threeWay(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

RowStore::RowStore(int columnCount)
{
    reset(columnCount);
}

void RowStore::reset(int columnCount)
{
    m_columns = columnCount;
    m_rows = 0;
    m_payload.clear();
    m_payload.shrink_to_fit();
    m_tags.clear();
    m_tags.shrink_to_fit();
    m_blocks.clear();
    m_blockUsed = 0;
    m_other.clear();
}

void RowStore::reserveRows(int rows)
{
    const std::size_t cells = std::size_t(rows) * std::size_t(m_columns);
    m_payload.reserve(cells);
    m_tags.reserve(cells);
}

int RowStore::appendRow()
{
    m_payload.resize(m_payload.size() + m_columns, 0);
    m_tags.resize(m_tags.size() + m_columns, Null);
    return m_rows++;
}

void RowStore::appendRows(const QVector<QVariant> &values, int rows)
{
    for (int r = 0; r < rows; ++r) {
        const int row = appendRow();
        for (int c = 0; c < m_columns; ++c)
            setValue(row, c, values.at(qsizetype(r) * m_columns + c));
    }
}

std::uint64_t RowStore::storeBytes(const char *data, std::size_t size, std::uint8_t &tagOut,
                                   std::uint8_t tag)
{
    const std::size_t need = size + LengthBytes;
    if (m_blocks.empty() || m_blockUsed + need > BlockSize) {
        // Not zero-filled: pages are only touched as texts land in them.
        m_blocks.push_back(std::unique_ptr<char[]>(new char[BlockSize]));
        m_blockUsed = 0;
    }
    char *at = m_blocks.back().get() + m_blockUsed;
    const auto length = std::uint32_t(size);
    std::memcpy(at, &length, LengthBytes);
    if (size)
        std::memcpy(at + LengthBytes, data, size);
    const std::uint64_t offset = (std::uint64_t(m_blocks.size() - 1) << BlockBits) | m_blockUsed;
    // Keep items 4-byte aligned so the length reads stay cheap.
    m_blockUsed += (need + 3) & ~std::size_t(3);
    tagOut = tag;
    return offset;
}

const char *RowStore::heapAt(std::uint64_t offset) const
{
    return m_blocks[offset >> BlockBits].get() + (offset & (BlockSize - 1));
}

QString RowStore::textAt(std::size_t cell) const
{
    const char *at = heapAt(m_payload[cell]);
    std::uint32_t length;
    std::memcpy(&length, at, LengthBytes);
    if (m_tags[cell] == Latin1)
        return QString::fromLatin1(at + LengthBytes, qsizetype(length));
    return QString(reinterpret_cast<const QChar *>(at + LengthBytes), qsizetype(length / 2));
}

void RowStore::setValue(int row, int column, const QVariant &value)
{
    const std::size_t cell = std::size_t(row) * m_columns + column;
    std::uint64_t &payload = m_payload[cell];
    std::uint8_t &tag = m_tags[cell];
    if (value.isNull()) {
        // A null of any type is stored as one null; the field's declared type
        // gives it back its type.
        tag = Null;
        payload = 0;
        return;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        tag = Bool;
        payload = value.toBool() ? 1 : 0;
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        tag = Int32;
        payload = std::uint64_t(qint64(value.toInt()));
        return;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        tag = Int64;
        payload = std::uint64_t(value.toLongLong());
        return;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        tag = UInt64;
        payload = value.toULongLong();
        return;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        std::memcpy(&payload, &d, sizeof d);
        tag = Double;
        return;
    }
    case QMetaType::QString: {
        const QString s = value.toString();
        if (std::size_t(s.size()) * 2 + LengthBytes > BlockSize)
            break;
        bool latin1 = true;
        for (QChar ch : s) {
            if (ch.unicode() > 0xff) {
                latin1 = false;
                break;
            }
        }
        if (latin1) {
            const QByteArray bytes = s.toLatin1();
            payload = storeBytes(bytes.constData(), std::size_t(bytes.size()), tag, Latin1);
        } else {
            payload = storeBytes(reinterpret_cast<const char *>(s.constData()),
                                 std::size_t(s.size()) * 2, tag, Utf16);
        }
        return;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        if (std::size_t(bytes.size()) + LengthBytes > BlockSize)
            break;
        payload = storeBytes(bytes.constData(), std::size_t(bytes.size()), tag, Bytes);
        return;
    }
    case QMetaType::QDate:
        tag = Date;
        payload = std::uint64_t(value.toDate().toJulianDay());
        return;
    case QMetaType::QTime:
        if (!value.toTime().isValid())
            break;
        tag = Time;
        payload = std::uint64_t(value.toTime().msecsSinceStartOfDay());
        return;
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (dt.isValid() && (dt.timeSpec() == Qt::LocalTime || dt.timeSpec() == Qt::UTC)) {
            tag = dt.timeSpec() == Qt::UTC ? DateTimeUtc : DateTimeLocal;
            payload = std::uint64_t(dt.toMSecsSinceEpoch());
            return;
        }
        break;
    }
    default:
        break;
    }
    tag = Other;
    payload = m_other.size();
    m_other.push_back(value);
}

QVariant RowStore::value(int row, int column) const
{
    const std::size_t cell = std::size_t(row) * m_columns + column;
    const std::uint64_t payload = m_payload[cell];
    switch (m_tags[cell]) {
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
    case Latin1:
    case Utf16:
        return QVariant(textAt(cell));
    case Bytes: {
        const char *at = heapAt(payload);
        std::uint32_t length;
        std::memcpy(&length, at, LengthBytes);
        return QVariant(QByteArray(at + LengthBytes, qsizetype(length)));
    }
    case Date:
        return QVariant(QDate::fromJulianDay(qint64(payload)));
    case Time:
        return QVariant(QTime::fromMSecsSinceStartOfDay(int(payload)));
    case DateTimeLocal:
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(payload), Qt::LocalTime));
    case DateTimeUtc:
        return QVariant(QDateTime::fromMSecsSinceEpoch(qint64(payload), Qt::UTC));
    case Other:
        return m_other[payload];
    }
    return QVariant();
}

bool RowStore::isNull(int row, int column) const
{
    return m_tags[std::size_t(row) * m_columns + column] == Null;
}

void RowStore::copyRow(int from, int to)
{
    // Heap offsets may be shared: the heap is append-only.
    const std::size_t a = std::size_t(from) * m_columns;
    const std::size_t b = std::size_t(to) * m_columns;
    std::copy_n(m_payload.begin() + a, m_columns, m_payload.begin() + b);
    std::copy_n(m_tags.begin() + a, m_columns, m_tags.begin() + b);
}

int RowStore::compare(int rowA, int rowB, int column, Qt::CaseSensitivity cs) const
{
    const std::size_t a = std::size_t(rowA) * m_columns + column;
    const std::size_t b = std::size_t(rowB) * m_columns + column;
    const std::uint8_t ta = m_tags[a];
    const std::uint8_t tb = m_tags[b];
    if (ta == Null || tb == Null)
        return threeWay(ta != Null, tb != Null);
    auto isNumber = [](std::uint8_t t) {
        return t == Bool || t == Int32 || t == Int64 || t == UInt64 || t == Double;
    };
    if (isNumber(ta) && isNumber(tb)) {
        if (ta != Double && tb != Double && ta != UInt64 && tb != UInt64)
            return threeWay(qint64(m_payload[a]), qint64(m_payload[b]));
        if (ta == UInt64 && tb == UInt64)
            return threeWay(m_payload[a], m_payload[b]);
        return threeWay(value(rowA, column).toDouble(), value(rowB, column).toDouble());
    }
    if ((ta == Latin1 || ta == Utf16) && (tb == Latin1 || tb == Utf16)) {
        // Compared in place: sorting a million rows must not build a string
        // per comparison.
        auto view = [this](std::size_t cell, QLatin1String &l1, QStringView &u16) {
            const char *at = heapAt(m_payload[cell]);
            std::uint32_t length;
            std::memcpy(&length, at, LengthBytes);
            if (m_tags[cell] == Latin1)
                l1 = QLatin1String(at + LengthBytes, qsizetype(length));
            else
                u16 = QStringView(reinterpret_cast<const QChar *>(at + LengthBytes),
                                  qsizetype(length / 2));
        };
        QLatin1String la, lb;
        QStringView ua, ub;
        view(a, la, ua);
        view(b, lb, ub);
        int c;
        if (ta == Latin1)
            c = tb == Latin1 ? la.compare(lb, cs) : la.compare(ub, cs);
        else
            c = tb == Latin1 ? ua.compare(lb, cs) : ua.compare(ub, cs);
        return threeWay(c, 0);
    }
    if (ta == tb && (ta == Date || ta == Time || ta == DateTimeLocal || ta == DateTimeUtc))
        return threeWay(qint64(m_payload[a]), qint64(m_payload[b]));
    if (ta == Bytes && tb == Bytes) {
        const QByteArray x = value(rowA, column).toByteArray();
        const QByteArray y = value(rowB, column).toByteArray();
        return threeWay(x, y);
    }
    // Mixed kinds: numbers before texts before everything else, then by text.
    auto rank = [&](std::uint8_t t) {
        return isNumber(t) ? 0 : (t == Latin1 || t == Utf16) ? 1 : 2;
    };
    if (rank(ta) != rank(tb))
        return threeWay(rank(ta), rank(tb));
    return value(rowA, column).toString().compare(value(rowB, column).toString(), cs);
}

qint64 RowStore::memoryUsed() const
{
    return qint64(m_payload.capacity() * sizeof(std::uint64_t) + m_tags.capacity() +
                  m_blocks.size() * BlockSize + m_other.capacity() * sizeof(QVariant));
}

} // namespace lv
