// Workbook structure of xls (BIFF8) files. Sheet names come from freexl; the
// defined names, which freexl does not offer, from the NAME records of the
// workbook stream, read out of the compound document here. Cells are never
// read. xls workbooks have no tables that other programs can address.
#include "ExcelStructure.h"

#include <QFile>
#include <QtEndian>

#include <freexl.h>

namespace lv::excel {

namespace {

// Sector numbers at or above kEndOfChain end every chain walk below, because each loop runs only
// while the sector is less than this value.
constexpr quint32 kEndOfChain = 0xFFFFFFFEu;
constexpr quint32 kFreeSector = 0xFFFFFFFFu;
// Checked before readAll, because the whole file is held in memory.
constexpr qint64 kMaxFileBytes = 512ll * 1024 * 1024;

// Marked noreturn so that callers can use it as a guard and fall through as though it returned.
[[noreturn]] void damaged(const QString &fileName, const QString &what)
{
    throw ExcelError(QStringLiteral("The workbook \"%1\" cannot be read: %2").arg(fileName, what));
}

// Reads a little-endian value at byte offset `at`. The range is not checked here, so each caller
// keeps `at` and the value's size within b.
quint16 u16(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.constData() + at);
}

quint32 u32(const QByteArray &b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.constData() + at);
}

// Just enough of the compound document format to read one stream.
class CompoundFile {
public:
    // Parses the header, then builds the sector allocation table from the header's list and the
    // DIFAT chain, then reads the directory and the mini table. Shift 9 gives 512-byte sectors and
    // shift 12 gives 4096-byte sectors. The mini shift must be 6, which gives 64-byte small
    // sectors.
    CompoundFile(QByteArray data, QString fileName)
        : m_data(std::move(data)), m_fileName(std::move(fileName))
    {
        if (m_data.size() < 512)
            damaged(m_fileName, QStringLiteral("the file is too short"));
        const int shift = u16(m_data, 0x1E);
        const int miniShift = u16(m_data, 0x20);
        if ((shift != 9 && shift != 12) || miniShift != 6)
            damaged(m_fileName, QStringLiteral("unknown sector size"));
        m_sector = 1 << shift;
        m_miniSector = 1 << miniShift;
        // Streams smaller than this cutoff are stored in the mini stream rather than in ordinary
        // sectors; stream() chooses by it.
        m_miniCutoff = u32(m_data, 0x38);

        // The sector allocation table is listed by the header and the DIFAT chain.
        QVector<quint32> fatSectors;
        const quint32 fatCount = u32(m_data, 0x2C);
        // The header lists at most 109 table sectors, starting at offset 0x4C. Any more are listed
        // in DIFAT sectors.
        for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i)
            fatSectors << u32(m_data, 0x4C + i * 4);
        quint32 difat = u32(m_data, 0x44);
        for (int guard = 0; difat < kEndOfChain && quint32(fatSectors.size()) < fatCount; ++guard) {
            if (guard > 100000)
                damaged(m_fileName, QStringLiteral("a looping sector table"));
            const qsizetype at = offset(difat);
            // Each DIFAT sector holds sector numbers except for its last word, which links to the
            // next DIFAT sector. With 512-byte sectors that is 127 entries plus the link.
            const int per = m_sector / 4 - 1;
            for (int i = 0; i < per && quint32(fatSectors.size()) < fatCount; ++i)
                fatSectors << u32(m_data, at + i * 4);
            difat = u32(m_data, at + per * 4);
        }
        // The table sectors are joined in order, so m_fat[s] gives the sector that follows s in
        // its chain.
        for (quint32 s : fatSectors) {
            const qsizetype at = offset(s);
            for (int i = 0; i < m_sector / 4; ++i)
                m_fat << u32(m_data, at + i * 4);
        }
        // A size of -1 reads the whole chain. Directory entries are 128 bytes each, so less than
        // one entry is an error.
        m_directory = chain(u32(m_data, 0x30), -1);
        if (m_directory.size() < 128)
            damaged(m_fileName, QStringLiteral("no directory"));
        const quint32 miniFatStart = u32(m_data, 0x3C);
        if (miniFatStart < kEndOfChain) {
            const QByteArray miniFat = chain(miniFatStart, -1);
            for (qsizetype i = 0; i + 4 <= miniFat.size(); i += 4)
                m_miniFat << u32(miniFat, i);
        }
    }

    // The stream of that name below the root; empty and false when missing.
    bool stream(const QString &name, QByteArray &out) const
    {
        // Entries are scanned in order and the first match wins. Only type 2 (a stream) is
        // considered. The name length counts bytes including the terminating null, so 2 to 64
        // bytes means 0 to 31 characters.
        for (qsizetype at = 0; at + 128 <= m_directory.size(); at += 128) {
            const int nameBytes = u16(m_directory, at + 0x40);
            const int type = quint8(m_directory.at(at + 0x42));
            if (type != 2 || nameBytes < 2 || nameBytes > 64)
                continue;
            const QString entry =
                QString::fromUtf16(reinterpret_cast<const char16_t *>(m_directory.constData() + at),
                                   nameBytes / 2 - 1);
            if (entry.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const quint32 start = u32(m_directory, at + 0x74);
            const quint32 size = u32(m_directory, at + 0x78);
            // For example, with the usual cutoff of 4096, a 1000-byte stream is read from 64-byte
            // mini sectors and a 10000-byte stream from ordinary sectors.
            out = size < m_miniCutoff ? miniChain(start, size) : chain(start, size);
            return true;
        }
        return false;
    }

private:
    qsizetype offset(quint32 sector) const
    {
        // Sector 0 follows the header, which takes one sector, hence the +1. With 512-byte
        // sectors, sector 0 starts at 512 and sector 3 at 2048.
        const qint64 at = (qint64(sector) + 1) * m_sector;
        if (sector >= kEndOfChain || at + m_sector > m_data.size())
            damaged(m_fileName, QStringLiteral("a sector lies outside the file"));
        return qsizetype(at);
    }

    QByteArray chain(quint32 start, qint64 size) const
    {
        QByteArray out;
        quint32 s = start;
        while (s < kEndOfChain) {
            // A chain that has gathered more bytes than the file holds must be looping.
            if (out.size() > m_data.size())
                damaged(m_fileName, QStringLiteral("a looping sector chain"));
            out.append(m_data.constData() + offset(s), m_sector);
            // Checked before m_fat is indexed, so a sector number beyond the table stops the walk.
            if (s >= quint32(m_fat.size()))
                damaged(m_fileName, QStringLiteral("a broken sector chain"));
            s = m_fat[s];
        }
        if (size >= 0) {
            if (out.size() < size)
                damaged(m_fileName, QStringLiteral("a stream is cut short"));
            out.truncate(qsizetype(size));
        }
        return out;
    }

    // A mini sector s starts at s times 64 within the mini stream. That stream is the chain of the
    // root entry, which is the first directory entry. It is reread whole on each call.
    QByteArray miniChain(quint32 start, qint64 size) const
    {
        // The mini stream is the root entry's own stream.
        const QByteArray mini = chain(u32(m_directory, 0x74), -1);
        QByteArray out;
        quint32 s = start;
        // The walk stops once size bytes are gathered, so the last mini sector may be only partly
        // used and is cut by the truncate.
        while (s < kEndOfChain && out.size() < size) {
            const qint64 at = qint64(s) * m_miniSector;
            if (s >= quint32(m_miniFat.size()) || at + m_miniSector > mini.size())
                damaged(m_fileName, QStringLiteral("a broken small-sector chain"));
            out.append(mini.constData() + at, m_miniSector);
            s = m_miniFat[s];
        }
        if (out.size() < size)
            damaged(m_fileName, QStringLiteral("a stream is cut short"));
        out.truncate(qsizetype(size));
        return out;
    }

    QByteArray m_data;
    QString m_fileName;
    int m_sector = 512;
    int m_miniSector = 64;
    quint32 m_miniCutoff = 4096;
    QVector<quint32> m_fat;
    QVector<quint32> m_miniFat;
    QByteArray m_directory;
};

// The names Excel gives its built-in defined names, by their one-byte code.
QString builtInName(int code)
{
    // Indexed by the one-byte code stored as a built-in name; for example, code 6 gives
    // Print_Area. Codes outside the table become "_xlnm_" followed by the number.
    static const char *const names[] = {
        "Consolidate_Area", "Auto_Open",       "Auto_Close",   "Extract",        "Database",
        "Criteria",         "Print_Area",      "Print_Titles", "Recorder",       "Data_Form",
        "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",  "_FilterDatabase"};
    if (code >= 0 && code < int(std::size(names)))
        return QString::fromLatin1(names[code]);
    return QStringLiteral("_xlnm_%1").arg(code);
}

// One EXTERNSHEET entry: the index of a SUPBOOK record and the first and last sheet it covers. The
// sheet fields are read as signed values, so large values become negative and fail the range test
// later.
struct Xti {
    int supBook = 0;
    int first = -1;
    int last = -1;
};

// Defined names from the globals part of a BIFF8 workbook stream.
QVector<DefinedName> readNames(const QByteArray &stream, const QStringList &sheets,
                               const QString &fileName)
{
    QVector<DefinedName> names;
    QVector<Xti> xtis;
    // Counts SUPBOOK records in order. While it is -1 no XTI can match it, because supBook is
    // never negative, so no name gets a rangeSheet.
    int internalSupBook = -1;
    int supBooks = 0;
    qsizetype at = 0;
    bool first = true;
    while (at + 4 <= stream.size()) {
        const quint16 type = u16(stream, at);
        const quint16 length = u16(stream, at + 2);
        if (at + 4 + length > stream.size())
            damaged(fileName, QStringLiteral("a record is cut short"));
        const QByteArray r = stream.mid(at + 4, length);
        at += 4 + length;
        if (first) {
            // The first record must be a BOF record carrying the BIFF8 version word. Anything else
            // is reported as a different format.
            if (type != 0x0809 || length < 4 || u16(r, 0) != 0x0600)
                throw ExcelError(
                    QStringLiteral("The workbook \"%1\" is not in the Excel 97-2003 format")
                        .arg(fileName));
            first = false;
            continue;
        }
        if (type == 0x000A) // end of the workbook globals
            break;
        if (type == 0x002F)
            throw ExcelError(
                QStringLiteral("The workbook \"%1\" is protected by a password").arg(fileName));
        if (type == 0x01AE && length >= 4) { // SUPBOOK
            if (u16(r, 2) == 0x0401)
                internalSupBook = supBooks;
            ++supBooks;
        } else if (type == 0x0017 && length >= 2) { // EXTERNSHEET
            const int count = u16(r, 0);
            // Each XTI takes 6 bytes after the 2-byte count. The loop also stops when the record
            // runs out, whatever the count says.
            for (int i = 0; i < count && 2 + i * 6 + 6 <= length; ++i)
                xtis.append(
                    {u16(r, 2 + i * 6), qint16(u16(r, 4 + i * 6)), qint16(u16(r, 6 + i * 6))});
        } else if (type == 0x0018 && length >= 15) { // NAME
            const quint16 flags = u16(r, 0);
            const int chars = quint8(r.at(3));
            const int formulaBytes = u16(r, 4);
            // itab is one-based, and 0 means workbook scope. For example, itab 2 with three sheets
            // gives scopeSheet 1, while itab 5 gives -1.
            const int itab = u16(r, 8);
            DefinedName n;
            n.hidden = flags & 0x0001;
            n.builtIn = flags & 0x0020;
            n.scopeSheet = itab > 0 && itab <= sheets.size() ? itab - 1 : -1;
            qsizetype p = 14;
            // Bit 0 of the option byte before the name selects UTF-16 characters. Otherwise each
            // character is one Latin-1 byte, so the byte length is the character count or twice
            // it.
            const bool wide = quint8(r.at(p)) & 0x01;
            ++p;
            const qsizetype nameBytes = wide ? chars * 2 : chars;
            if (p + nameBytes > r.size())
                damaged(fileName, QStringLiteral("a defined name is cut short"));
            if (wide)
                n.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(r.constData() + p),
                                            chars);
            else
                n.name = QString::fromLatin1(r.constData() + p, chars);
            p += nameBytes;
            // A built-in name is stored as a single character holding its code. That character is
            // looked up in the table of built-in names.
            if (n.builtIn)
                n.name = builtInName(n.name.isEmpty() ? -1 : n.name.at(0).unicode());
            // The range: one 3-D reference or area as the whole formula.
            const QByteArray formula = r.mid(p, formulaBytes);
            if (!formula.isEmpty()) {
                const int ptg = quint8(formula.at(0));
                // Each token comes in three class variants. The formula must consist of that
                // single token: 11 bytes for an area (token, 2-byte XTI index, 8 bytes of rows and
                // columns) or 7 bytes for a single cell.
                const bool area = ptg == 0x3B || ptg == 0x5B || ptg == 0x7B;
                const bool ref = ptg == 0x3A || ptg == 0x5A || ptg == 0x7A;
                const int size = area ? 11 : ref ? 7 : 0;
                if (size && formula.size() == size) {
                    const int ixti = u16(formula, 1);
                    if (ixti < xtis.size()) {
                        const Xti &x = xtis[ixti];
                        // A name gets a sheet only when its XTI refers to this workbook's own
                        // SUPBOOK and covers exactly one known sheet, found by position in
                        // `sheets`.
                        if (x.supBook == internalSupBook && x.first == x.last && x.first >= 0 &&
                            x.first < sheets.size())
                            n.rangeSheet = sheets[x.first];
                    }
                }
            }
            names.append(n);
        }
    }
    return names;
}

} // namespace

WorkbookStructure readXlsStructure(const QString &fileName)
{
    WorkbookStructure book;
    const void *handle = nullptr;
    const int rc = freexl_open_info(QFile::encodeName(fileName).constData(), &handle);
    QStringList sheetNames;
    if (rc == FREEXL_OK) {
        unsigned int count = 0;
        if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) == FREEXL_OK)
            for (unsigned int i = 0; i < count; ++i) {
                const char *name = nullptr;
                if (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) ==
                        FREEXL_OK &&
                    name)
                    sheetNames << QString::fromUtf8(name);
            }
    }
    // The handle is closed before the result code is checked, so every path below, throwing or
    // not, comes after the release.
    freexl_close(handle);
    if (rc == FREEXL_BIFF_OBFUSCATED)
        throw ExcelError(
            QStringLiteral("The workbook \"%1\" is protected by a password").arg(fileName));
    if (rc != FREEXL_OK)
        throw ExcelError(
            QStringLiteral("The workbook \"%1\" cannot be read (error %2)").arg(fileName).arg(rc));
    // xls sheets are given no tables.
    for (const QString &name : sheetNames)
        book.sheets.append({name, {}});

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ExcelError(QStringLiteral("Cannot open the workbook \"%1\": %2")
                             .arg(fileName, file.errorString()));
    if (file.size() > kMaxFileBytes)
        damaged(fileName, QStringLiteral("the file is too large"));
    const CompoundFile cfb(file.readAll(), fileName);
    QByteArray stream;
    if (!cfb.stream(QStringLiteral("Workbook"), stream))
        damaged(fileName, QStringLiteral("it has no workbook stream"));
    // Sheet indexes in NAME and EXTERNSHEET records are mapped by position onto the sheet names
    // that freexl returned.
    book.names = readNames(stream, sheetNames, fileName);
    return book;
}

} // namespace lv::excel
