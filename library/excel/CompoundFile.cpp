/*
 * Reads and writes the compound document container that xls workbooks are stored in. The
 * constructor checks the header, gathers the sector allocation table from the header's 109 slots
 * and the DIFAT chain, and loads the directory and the small-sector table. stream() then scans the
 * directory for a stream entry by name and reads it in one of two ways: through chain() over whole
 * sectors, or through miniChain() over 64-byte sectors of the root entry's own stream. Every read
 * is bounded by the file's size, and any damage throws ExcelError through damaged().
 * writeCompoundFile lays one stream out as data sectors, one directory sector, table sectors and
 * DIFAT sectors, behind a header that points at them.
 */
#include "CompoundFile.h"

#include "ExcelError.h"

#include <QSet>
#include <QtEndian>

namespace lv::excel {

// Appends the low 16 bits of v, low byte first: 0x1234 gives the bytes 0x34 then 0x12. Higher bits
// are dropped, so put32 writes its low half and then its high half.
void put16(QByteArray &out, quint32 v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

void put32(QByteArray &out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

namespace {

// Sector numbers at or above DifSect are markers rather than sectors, which is why every chain
// loop runs only while a number is below DifSect. FreeSect and NoStream share one value; NoStream
// marks an absent directory link.
constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 DifSect = 0xFFFFFFFC;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr int WriteSectorSize = 512;
constexpr int MiniStreamCutoff = 4096;

const QByteArray &signature()
{
    static const QByteArray s = QByteArray::fromHex("D0CF11E0A1B11AE1");
    return s;
}

// Every failure while reading goes through here, so callers always see the same message form
// naming the file.
[[noreturn]] void damaged(const QString &fileName, const QString &what)
{
    throw ExcelError(QStringLiteral("The workbook \"%1\" cannot be read: %2").arg(fileName, what));
}

// There is no bounds check here. Callers keep at+2 or at+4 within b through the 512-byte header
// check, through offset(), or through their own loop limits.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

void putUtf16(QByteArray &out, QStringView text)
{
    for (QChar ch : text)
        put16(out, ch.unicode());
}

} // namespace

bool CompoundFile::isCompoundFile(const QByteArray &head)
{
    return head.startsWith(signature());
}

CompoundFile::CompoundFile(QByteArray data, QString fileName)
    : m_data(std::move(data)), m_fileName(std::move(fileName))
{
    // 512 bytes hold the whole header, so every fixed header field read below lies inside the
    // data.
    if (m_data.size() < 512 || !isCompoundFile(m_data))
        damaged(m_fileName, QStringLiteral("it is not a compound document"));
    const int shift = u16(m_data, 0x1E);
    const int miniShift = u16(m_data, 0x20);
    // Only 512- or 4096-byte sectors (shift 9 or 12) with 64-byte small sectors are accepted, so
    // m_sector / 4 is always a whole number of table entries.
    if ((shift != 9 && shift != 12) || miniShift != 6)
        damaged(m_fileName, QStringLiteral("unknown sector size"));
    m_sector = 1 << shift;
    m_miniSector = 1 << miniShift;
    m_miniCutoff = u32(m_data, 0x38);

    // The sector allocation table is listed by the header and the DIFAT
    // chain; no table can have more sectors than the file.
    const qint64 sectorsInFile = m_data.size() / m_sector;
    const quint32 fatCount = u32(m_data, 0x2C);
    // Bounding the declared table size by the file's sector count keeps a forged count from
    // driving the loops and the reserve below beyond the file's size.
    if (qint64(fatCount) > sectorsInFile)
        damaged(m_fileName, QStringLiteral("the sector table is larger than the file"));
    QVector<quint32> fatSectors;
    for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i)
        fatSectors << u32(m_data, 0x4C + i * 4);
    QSet<quint32> seen;
    quint32 difat = u32(m_data, 0x44);
    // Each DIFAT sector lists m_sector / 4 - 1 table sectors and holds the next DIFAT sector in
    // its last slot; with 512-byte sectors that is 127 entries and a link. The seen set stops a
    // chain that comes back to a sector it has already visited.
    while (difat < DifSect && quint32(fatSectors.size()) < fatCount) {
        if (seen.contains(difat))
            damaged(m_fileName, QStringLiteral("a looping sector table"));
        seen.insert(difat);
        const qsizetype at = offset(difat);
        const int per = m_sector / 4 - 1;
        for (int i = 0; i < per && quint32(fatSectors.size()) < fatCount; ++i)
            fatSectors << u32(m_data, at + i * 4);
        difat = u32(m_data, at + per * 4);
    }
    // Each table sector adds m_sector / 4 entries, and m_fat[s] is the sector that follows s. For
    // example, one 512-byte table sector maps sectors 0 to 127.
    m_fat.reserve(fatSectors.size() * (m_sector / 4));
    for (quint32 s : std::as_const(fatSectors)) {
        const qsizetype at = offset(s);
        for (int i = 0; i < m_sector / 4; ++i)
            m_fat << u32(m_data, at + i * 4);
    }
    // The header gives no directory size, so the whole chain is read (-1). It must hold at least
    // one 128-byte entry, the root.
    m_directory = chain(u32(m_data, 0x30), -1);
    if (m_directory.size() < 128)
        damaged(m_fileName, QStringLiteral("no directory"));
    const quint32 miniFatStart = u32(m_data, 0x3C);
    // A start at or above DifSect means there is no small-sector table. m_miniFat then stays
    // empty, and reading any non-empty small stream fails.
    if (miniFatStart < DifSect) {
        const QByteArray miniFat = chain(miniFatStart, -1);
        for (qsizetype i = 0; i + 4 <= miniFat.size(); i += 4)
            m_miniFat << u32(miniFat, i);
    }
}

bool CompoundFile::stream(const QString &name, QByteArray &out) const
{
    // Entries are scanned one after another rather than through the sibling tree, so a stream
    // matches at any depth and the first match wins.
    for (qsizetype at = 0; at + 128 <= m_directory.size(); at += 128) {
        // nameBytes counts UTF-16 bytes including the terminating zero, so "Workbook" is 18 and
        // nameBytes / 2 - 1 gives 8 characters. Entries of other types than 2 (a stream), or with
        // lengths outside 2..64, are skipped.
        const int nameBytes = u16(m_directory, at + 0x40);
        const int type = quint8(m_directory.at(at + 0x42));
        if (type != 2 || nameBytes < 2 || nameBytes > 64)
            continue;
        const QString entry = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(m_directory.constData() + at), nameBytes / 2 - 1);
        if (entry.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        const quint32 start = u32(m_directory, at + 0x74);
        const quint32 size = u32(m_directory, at + 0x78);
        // With a cutoff of 4096, a 4000-byte stream is read from 64-byte small sectors and a
        // 4096-byte stream from ordinary sectors.
        out = size < m_miniCutoff ? miniChain(start, size) : chain(start, size);
        return true;
    }
    return false;
}

qsizetype CompoundFile::offset(quint32 sector) const
{
    // The header fills the first sector, so sector n starts one sector later: with 512-byte
    // sectors, sector 0 is at 512 and sector 3 at 2048. The check lets callers read m_sector bytes
    // from the returned offset.
    const qint64 at = (qint64(sector) + 1) * m_sector;
    if (sector >= DifSect || at + m_sector > m_data.size())
        damaged(m_fileName, QStringLiteral("a sector lies outside the file"));
    return qsizetype(at);
}

// A size of -1 reads to the chain's end. A size of 0 or more stops once enough bytes are gathered,
// trims the result to that size, and throws if the chain ends first.
QByteArray CompoundFile::chain(quint32 start, qint64 size) const
{
    // A chain that visits more sectors than the file has loops.
    const qint64 limit = m_data.size() / m_sector;
    QByteArray out;
    // The reserve happens only when the declared size fits the file, so a forged size cannot force
    // a huge allocation.
    if (size > 0 && size <= m_data.size())
        out.reserve(qsizetype(size));
    quint32 s = start;
    qint64 steps = 0;
    while (s < DifSect) {
        if (++steps > limit)
            damaged(m_fileName, QStringLiteral("a looping sector chain"));
        // offset() has already bounded this read before the table index of s is checked.
        out.append(m_data.constData() + offset(s), m_sector);
        if (s >= quint32(m_fat.size()))
            damaged(m_fileName, QStringLiteral("a broken sector chain"));
        s = m_fat[s];
        // Sized reads stop here, so links past the stream's last needed sector are never followed.
        if (size >= 0 && out.size() >= size)
            break;
    }
    if (size >= 0) {
        if (out.size() < size)
            damaged(m_fileName, QStringLiteral("a stream is cut short"));
        out.truncate(qsizetype(size));
    }
    return out;
}

// The root entry's whole chain (entry 0, start at 0x74) is read on every call. Small sector s then
// lies at s * 64 within it, so sector 3 covers bytes 192 to 255. Each step checks the step count,
// the table index and the position within that stream.
QByteArray CompoundFile::miniChain(quint32 start, qint64 size) const
{
    // The mini stream is the root entry's own stream.
    const QByteArray mini = chain(u32(m_directory, 0x74), -1);
    QByteArray out;
    quint32 s = start;
    qint64 steps = 0;
    const qint64 limit = mini.size() / m_miniSector;
    while (s < DifSect && out.size() < size) {
        const qint64 at = qint64(s) * m_miniSector;
        if (++steps > limit || s >= quint32(m_miniFat.size()) || at + m_miniSector > mini.size())
            damaged(m_fileName, QStringLiteral("a broken small-sector chain"));
        out.append(mini.constData() + at, m_miniSector);
        s = m_miniFat[s];
    }
    if (out.size() < size)
        damaged(m_fileName, QStringLiteral("a stream is cut short"));
    out.truncate(qsizetype(size));
    return out;
}

namespace {

// Builds one 128-byte entry: the UTF-16 name with a terminating zero padded to 64 bytes, the name
// length in bytes, the kind (5 root, 2 stream, 0 unused), the colour, two empty sibling links, the
// child, the class id, state and times, then the start sector, the size and a zero upper size
// word. An empty name gives an unused entry of length 0.
QByteArray directoryEntry(const QString &name, quint8 kind, quint32 child, quint32 start,
                          quint32 size)
{
    QByteArray d;
    if (!name.isEmpty()) {
        putUtf16(d, name);
        put16(d, 0);
    }
    d.append(64 - d.size(), char(0));
    put16(d, name.isEmpty() ? 0 : quint16((name.size() + 1) * 2));
    d += char(kind);
    d += char(name.isEmpty() ? 0 : 1); // black
    put32(d, NoStream);                // left sibling
    put32(d, NoStream);                // right sibling
    put32(d, child);
    d.append(16, char(0)); // class id
    put32(d, 0);           // state
    d.append(16, char(0)); // times
    put32(d, start);
    put32(d, size);
    put32(d, 0);
    return d;
}

} // namespace

QByteArray writeCompoundFile(const QString &streamName, QByteArray stream)
{
    // Streams below the cutoff would live in the mini stream; padding keeps
    // this one in ordinary sectors (readers stop at the last EOF record).
    if (stream.size() < MiniStreamCutoff)
        stream.append(MiniStreamCutoff - stream.size(), char(0));
    // The size is taken after padding, so the directory counts the added zeros as part of the
    // stream.
    const quint32 streamSize = quint32(stream.size());
    // Rounds up to whole sectors: 5000 bytes take 10 sectors and are padded to 5120.
    const int dataSectors = int((stream.size() + WriteSectorSize - 1) / WriteSectorSize);
    stream.append(dataSectors * WriteSectorSize - stream.size(), char(0));

    const int perSector = WriteSectorSize / 4;
    int fatSectors = 0;
    int difatSectors = 0;
    // Repeats until the counts stop changing. The table must cover the data, directory, table and
    // DIFAT sectors at 128 entries per sector, and each DIFAT sector lists 127 table sectors
    // beyond the header's 109. For a 4096-byte stream: 8 data sectors, so the first pass counts 9
    // sectors and needs 1 table sector; the second pass counts 10, still needs 1, and stops.
    for (;;) {
        const int sectors = dataSectors + 1 + fatSectors + difatSectors;
        const int needFat = (sectors + perSector - 1) / perSector;
        const int needDifat = needFat > 109 ? (needFat - 109 + perSector - 2) / (perSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    // The layout is data sectors from 0, then the directory, then the table sectors, then the
    // DIFAT sectors, in the order they are appended below.
    const quint32 dirSector = quint32(dataSectors);
    const quint32 fatStart = dirSector + 1;
    const quint32 difatStart = fatStart + quint32(fatSectors);

    // Entries past the last used sector stay FreeSect, filling the final table sector.
    QVector<quint32> fat(fatSectors * perSector, FreeSect);
    // Data sectors are chained in order and the last one ends the chain. The directory is a
    // one-sector chain, and the table and DIFAT sectors carry their markers so a reader never
    // takes them for data.
    for (int i = 0; i < dataSectors; ++i)
        fat[i] = i + 1 < dataSectors ? quint32(i + 1) : EndOfChain;
    fat[int(dirSector)] = EndOfChain;
    for (int i = 0; i < fatSectors; ++i)
        fat[int(fatStart) + i] = FatSect;
    for (int i = 0; i < difatSectors; ++i)
        fat[int(difatStart) + i] = DifSect;

    // The header fields: signature, 16 zero class-id bytes, minor version, version 3, byte-order
    // mark, sector shifts, reserved bytes, counts, directory start, cutoff, no small-sector table,
    // DIFAT start and count, then 109 table slots. That is 76 + 436 = 512 bytes, one sector.
    QByteArray out;
    out += signature();
    out.append(16, char(0));
    put16(out, 0x003E);
    put16(out, 0x0003);
    put16(out, 0xFFFE);
    put16(out, 9); // 512-byte sectors
    put16(out, 6); // 64-byte mini sectors
    out.append(6, char(0));
    put32(out, 0); // directory sectors (not counted in version 3)
    put32(out, quint32(fatSectors));
    put32(out, dirSector);
    put32(out, 0);
    put32(out, MiniStreamCutoff);
    put32(out, EndOfChain); // no mini FAT
    put32(out, 0);
    put32(out, difatSectors > 0 ? difatStart : EndOfChain);
    put32(out, quint32(difatSectors));
    for (int i = 0; i < 109; ++i)
        put32(out, i < fatSectors ? fatStart + quint32(i) : FreeSect);

    out += stream;

    QByteArray directory;
    // The root's child is entry 1, the stream, and the root has no small-sector stream
    // (EndOfChain, size 0). The two unused entries fill the 512-byte directory sector (4 × 128).
    directory += directoryEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    directory += directoryEntry(streamName, 2, NoStream, 0, streamSize);
    directory += directoryEntry({}, 0, NoStream, 0, 0);
    directory += directoryEntry({}, 0, NoStream, 0, 0);
    out += directory;

    // The table follows the directory, matching fatStart = dirSector + 1.
    for (quint32 entry : std::as_const(fat))
        put32(out, entry);

    // DIFAT sectors continue the table-sector list from the 110th entry (index 109), 127 to a
    // sector. Each one's last slot links to the next DIFAT sector or ends the chain.
    int listed = 109;
    for (int d = 0; d < difatSectors; ++d) {
        for (int i = 0; i < perSector - 1; ++i, ++listed)
            put32(out, listed < fatSectors ? fatStart + quint32(listed) : FreeSect);
        put32(out, d + 1 < difatSectors ? difatStart + quint32(d + 1) : EndOfChain);
    }
    return out;
}

} // namespace lv::excel
