/*
 * Reads an Excel 97-2003 workbook and hands its cells to a callback. readXlsWorkbookStream pulls
 * the workbook stream out of the compound document. readBiffGlobals walks its leading records for
 * the date mode, number formats, XF format indices, sheet list and shared strings. readBiffCells
 * then walks one sheet from a BOUNDSHEET offset and needs the shared strings from readBiffGlobals.
 * Records cuts the stream into records, each joined with its CONTINUE records as separate parts,
 * and Cursor reads little-endian values across those parts.
 */
#include "BiffReader.h"

#include "CompoundFile.h"
#include "ExcelStructure.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace lv::excel {

namespace {

// Checked before the whole file is read into memory, so a larger file is refused without being
// loaded.
constexpr qint64 kMaxFileBytes = 512ll * 1024 * 1024;
// A record header is two 16-bit little-endian words: the type, then the body length.
constexpr quint16 kContinue = 0x003C;

[[noreturn]] void damaged(const QString &fileName, const QString &what)
{
    throw ExcelError(QStringLiteral("The workbook \"%1\" cannot be read: %2").arg(fileName, what));
}

// One record with the CONTINUE records that follow it, each body kept apart
// because strings restart their character-width flag in each of them.
struct Record {
    quint16 type = 0;
    QVector<QByteArray> parts;
    // Only the first part counts, so checkBof and the MULRK pair count see the record's own body
    // without its CONTINUE records.
    qsizetype size() const { return parts.isEmpty() ? 0 : parts.first().size(); }
};

// Holds references to the stream and the file name, so both must outlive it.
class Records {
public:
    Records(const QByteArray &stream, qsizetype at, const QString &fileName)
        : m_stream(stream), m_at(at), m_fileName(fileName)
    {}

    // Returns false when fewer than four bytes are left, so a shorter tail is ignored; a body
    // longer than the data left throws in body().
    bool next(Record &r)
    {
        if (m_at + 4 > m_stream.size())
            return false;
        r.type = header(m_at, 0);
        r.parts.clear();
        r.parts << body();
        // Example: an SST record followed by two CONTINUE records gives a Record with three parts,
        // and the next call starts at the record after them.
        while (m_at + 4 <= m_stream.size() && header(m_at, 0) == kContinue)
            r.parts << body();
        return true;
    }

private:
    // The caller must ensure four header bytes exist at `at`; field 0 is the type and field 1 the
    // length.
    quint16 header(qsizetype at, int field) const
    {
        return qFromLittleEndian<quint16>(m_stream.constData() + at + field * 2);
    }
    QByteArray body()
    {
        const quint16 length = header(m_at, 1);
        // Example: at 100 with length 20 in a 120-byte stream, 124 > 120, so it throws.
        if (m_at + 4 + length > m_stream.size())
            damaged(m_fileName, QStringLiteral("a record is cut short"));
        const QByteArray b = m_stream.mid(m_at + 4, length);
        m_at += 4 + length;
        return b;
    }

    const QByteArray &m_stream;
    qsizetype m_at;
    const QString &m_fileName;
};

// Reads across a record and its CONTINUE records.
class Cursor {
public:
    // Keeps a reference to the record's parts, so the Record must stay unchanged while the Cursor
    // is used.
    Cursor(const Record &r, const QString &fileName) : m_parts(r.parts), m_fileName(fileName) {}

    // advance() first moves past exhausted parts, so a value may straddle two parts.
    quint8 u8()
    {
        advance();
        return quint8(m_parts[m_part].at(m_pos++));
    }
    quint16 u16()
    {
        const quint16 lo = u8();
        return quint16(lo | (u8() << 8));
    }
    quint32 u32()
    {
        const quint32 lo = u16();
        return lo | (quint32(u16()) << 16);
    }
    // The eight little-endian bytes are copied bit for bit into the double.
    double f64()
    {
        quint64 bits = u32();
        bits |= quint64(u32()) << 32;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // Crosses parts as u8 does and throws through advance() if n runs past the last part.
    void skip(qint64 n)
    {
        while (n > 0) {
            advance();
            const qint64 take = std::min<qint64>(n, m_parts[m_part].size() - m_pos);
            m_pos += qsizetype(take);
            n -= take;
        }
    }
    // Characters of a string; where they go on in the next CONTINUE record,
    // that record starts with the width flag of the rest.
    QString chars(int count, bool wide)
    {
        QString out;
        // Capped by the bytes left, so a huge count from damaged data cannot force a huge
        // allocation.
        out.reserve(std::min<qint64>(count, remaining()));
        while (count > 0) {
            if (m_pos >= m_parts[m_part].size()) {
                if (m_part + 1 >= m_parts.size())
                    damaged(m_fileName, QStringLiteral("a text is cut short"));
                ++m_part;
                m_pos = 0;
                // m_pos is 0 here, so this reads the first byte of the new part as the width flag
                // for the rest.
                wide = u8() & 0x01;
                continue;
            }
            const QByteArray &p = m_parts[m_part];
            const int width = wide ? 2 : 1;
            // Example: 5 wide characters with 6 bytes left in the part gives n = 3; the 2 left
            // come from the next part after its flag byte.
            const int n = int(std::min<qint64>(count, (p.size() - m_pos) / width));
            // n is 0 when a wide character has only one byte left in the part.
            if (n == 0)
                damaged(m_fileName, QStringLiteral("a text is split inside a character"));
            if (wide)
                for (int i = 0; i < n; ++i)
                    out += QChar(qFromLittleEndian<quint16>(p.constData() + m_pos + i * 2));
            else
                out += QString::fromLatin1(p.constData() + m_pos, n);
            m_pos += n * width;
            count -= n;
        }
        return out;
    }
    // A string with a 16-bit length, its flags and the characters; the
    // rich-text runs and phonetic data that may follow are skipped.
    QString unicodeString(bool extended)
    {
        const int count = u16();
        const quint8 flags = u8();
        int runs = 0;
        qint64 extra = 0;
        if (extended && (flags & 0x08))
            runs = u16();
        if (extended && (flags & 0x04))
            extra = u32();
        QString text = chars(count, flags & 0x01);
        skip(qint64(runs) * 4 + extra);
        return text;
    }
    // Bytes left in the current part plus all later parts.
    qint64 remaining() const
    {
        qint64 n = m_parts[m_part].size() - m_pos;
        for (qsizetype i = m_part + 1; i < m_parts.size(); ++i)
            n += m_parts[i].size();
        return n;
    }

private:
    // Skips empty parts too and throws only when no later part is left.
    void advance()
    {
        while (m_pos >= m_parts[m_part].size()) {
            if (m_part + 1 >= m_parts.size())
                damaged(m_fileName, QStringLiteral("a record is cut short"));
            ++m_part;
            m_pos = 0;
        }
    }

    const QVector<QByteArray> &m_parts;
    const QString &m_fileName;
    qsizetype m_part = 0;
    qsizetype m_pos = 0;
};

// With bit 1 set, the upper 30 bits are a signed integer, taken by an arithmetic shift. Otherwise
// they are the top 30 bits of a double whose low 34 bits are zero. Bit 0 divides by 100. Example:
// 0x193 has bits 1 and 0 set, 0x193 >> 2 = 100, and 100 / 100 gives 1.0.
double rkValue(quint32 rk)
{
    double v;
    if (rk & 0x02) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 0x01) ? v / 100.0 : v;
}

// Any code not listed yields "#N/A".
QString errorName(int code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    default:
        return QStringLiteral("#N/A");
    }
}

// Accepts only a BOF record (0x0809) of at least four bytes whose first word is 0x0600; anything
// else is reported as a format error.
void checkBof(const Record &r, const QString &fileName)
{
    if (r.type != 0x0809 || r.size() < 4 ||
        qFromLittleEndian<quint16>(r.parts.first().constData()) != 0x0600)
        throw ExcelError(
            QStringLiteral("The workbook \"%1\" is not in the Excel 97-2003 format").arg(fileName));
}

} // namespace

// Tries the "Workbook" stream first. The other stream names only choose which error is thrown.
QByteArray readXlsWorkbookStream(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ExcelError(QStringLiteral("Cannot open the workbook \"%1\": %2")
                             .arg(fileName, file.errorString()));
    if (file.size() > kMaxFileBytes)
        damaged(fileName, QStringLiteral("the file is too large"));
    // The whole file goes into memory for the compound-document parser.
    const CompoundFile cfb(file.readAll(), fileName);
    QByteArray stream;
    if (cfb.stream(QStringLiteral("Workbook"), stream))
        return stream;
    if (cfb.stream(QStringLiteral("Book"), stream))
        throw ExcelError(
            QStringLiteral("The workbook \"%1\" is in an Excel format older than 97; save it "
                           "as xls (97-2003) or xlsx")
                .arg(fileName));
    // An xlsx saved with a password is a compound document holding the
    // encrypted package.
    if (cfb.stream(QStringLiteral("EncryptedPackage"), stream) ||
        cfb.stream(QStringLiteral("EncryptionInfo"), stream))
        throw ExcelError(QStringLiteral("The workbook \"%1\" is encrypted with a password; save "
                                        "it without one to import it")
                             .arg(fileName));
    damaged(fileName, QStringLiteral("it has no workbook stream"));
}

// The first record must pass checkBof. Records are then read until the EOF record (0x000A), and a
// stream that ends first counts as damaged.
BiffGlobals readBiffGlobals(const QByteArray &stream, const QString &fileName)
{
    BiffGlobals g;
    Records records(stream, 0, fileName);
    Record r;
    if (!records.next(r))
        damaged(fileName, QStringLiteral("the workbook stream is empty"));
    checkBof(r, fileName);
    while (records.next(r)) {
        if (r.type == 0x000A) // end of the globals
            return g;
        // A record too short for the fields read throws "a record is cut short" from the Cursor.
        Cursor c(r, fileName);
        switch (r.type) {
        case 0x002F: // FILEPASS
            throw ExcelError(
                QStringLiteral("The workbook \"%1\" is protected by a password").arg(fileName));
        case 0x0022: // DATEMODE
            g.date1904 = c.u16() == 1;
            break;
        case 0x041E: { // FORMAT
            const int index = c.u16();
            g.formats.insert(index, c.unicodeString(false));
            break;
        }
        case 0x00E0: // XF
            // Skips the font index and keeps the format index, in the order the XF records come.
            c.skip(2);
            g.cellFormats << c.u16();
            break;
        case 0x0085: { // BOUNDSHEET
            BiffSheet s;
            // The stream offset of the sheet's BOF record, later passed to readBiffCells.
            s.offset = c.u32();
            c.u8(); // visibility
            s.kind = c.u8();
            const int count = c.u8();
            const quint8 flags = c.u8();
            // Sheet names carry an 8-bit length and a flag byte, not the 16-bit length of
            // unicodeString.
            s.name = c.chars(count, flags & 0x01);
            g.sheets << s;
            break;
        }
        case 0x00FC: { // SST
            c.u32();   // total uses
            const quint32 unique = c.u32();
            // Each string takes three bytes at least: no larger list fits.
            g.strings.reserve(qsizetype(std::min<qint64>(unique, c.remaining() / 3)));
            // Some writers count more strings than they write: the record
            // (with its CONTINUE records) ends, and the strings it holds
            // are read.
            for (quint32 i = 0; i < unique && c.remaining() > 0; ++i)
                g.strings << c.unicodeString(true);
            break;
        }
        default:
            break;
        }
    }
    damaged(fileName, QStringLiteral("the workbook globals have no end"));
}

namespace {

using CellCallback = std::function<void(int, int, const CellValue &)>;

// A formula whose text result follows in the next STRING record.
struct PendingString {
    // Set by a FORMULA whose text result is pending and cleared by the STRING record that delivers
    // it. A second such FORMULA before that STRING overwrites it.
    bool waiting = false;
    int row = 0;
    int column = 0;
    int format = 0;
};

// The last result of a FORMULA record: a number, a truth value, an error
// or an empty text, or a text that a STRING record brings next.
void readFormulaResult(Cursor &c, CellValue &v, PendingString &pending, const CellCallback &cell)
{
    const int row = c.u16(), column = c.u16();
    v.format = c.u16();
    quint8 result[8];
    for (quint8 &b : result)
        b = c.u8();
    if (result[6] == 0xFF && result[7] == 0xFF) {
        if (result[0] == 0x00) { // the text follows in a STRING record
            pending = {true, row, column, v.format};
        } else if (result[0] == 0x01 || result[0] == 0x02) {
            v.kind = result[0] == 0x01 ? CellValue::Kind::Boolean : CellValue::Kind::Error;
            v.number = result[2];
            v.text = result[0] == 0x02 ? errorName(result[2]) : QString();
            cell(row, column, v);
        } else if (result[0] == 0x03) {
            v.kind = CellValue::Kind::Text;
            // The text stays empty.
            cell(row, column, v);
        }
    } else {
        std::memcpy(&v.number, result, sizeof v.number);
        cell(row, column, v);
    }
}

// One record of a sheet: the cells it holds go to `cell`.
void readCellRecord(const Record &r, Cursor &c, const QStringList &strings, const QString &fileName,
                    PendingString &pending, const CellCallback &cell)
{
    CellValue v;
    switch (r.type) {
    case 0x0203: { // NUMBER
        const int row = c.u16(), column = c.u16();
        v.format = c.u16();
        v.number = c.f64();
        cell(row, column, v);
        break;
    }
    case 0x027E: { // RK
        const int row = c.u16(), column = c.u16();
        v.format = c.u16();
        v.number = rkValue(c.u32());
        cell(row, column, v);
        break;
    }
    case 0x00BD: { // MULRK
        const int row = c.u16();
        int column = c.u16();
        // Six bytes of the body are the row, the first column and a trailing last-column word, and
        // each pair takes six bytes. Example: a 24-byte body gives 3 cells in consecutive columns.
        const qint64 pairs = (r.size() - 6) / 6;
        for (qint64 i = 0; i < pairs; ++i, ++column) {
            v.format = c.u16();
            v.number = rkValue(c.u32());
            cell(row, column, v);
        }
        break;
    }
    case 0x00FD: { // LABELSST
        const int row = c.u16(), column = c.u16();
        v.format = c.u16();
        const quint32 index = c.u32();
        // The index is checked against the strings list, and one out of range makes the workbook
        // count as damaged.
        if (index >= quint32(strings.size()))
            damaged(fileName, QStringLiteral("a cell names a shared text that is missing"));
        v.kind = CellValue::Kind::Text;
        v.text = strings.at(qsizetype(index));
        cell(row, column, v);
        break;
    }
    case 0x0204:   // LABEL
    // RSTRING shares the LABEL layout up to the characters; its run data after them is not read.
    case 0x00D6: { // RSTRING
        const int row = c.u16(), column = c.u16();
        v.format = c.u16();
        v.kind = CellValue::Kind::Text;
        const int count = c.u16();
        const quint8 flags = c.u8();
        v.text = c.chars(count, flags & 0x01);
        cell(row, column, v);
        break;
    }
    case 0x0205: { // BOOLERR
        const int row = c.u16(), column = c.u16();
        v.format = c.u16();
        const int value = c.u8();
        // A nonzero second byte means value is an error code, not a truth value.
        const bool error = c.u8();
        v.kind = error ? CellValue::Kind::Error : CellValue::Kind::Boolean;
        v.number = value;
        v.text = error ? errorName(value) : QString();
        cell(row, column, v);
        break;
    }
    case 0x0006: // FORMULA: its last result
        readFormulaResult(c, v, pending, cell);
        break;
    case 0x0207: // STRING
        // A STRING record with no FORMULA waiting for it is ignored.
        if (pending.waiting) {
            pending.waiting = false;
            v.kind = CellValue::Kind::Text;
            v.format = pending.format;
            v.text = c.unicodeString(false);
            cell(pending.row, pending.column, v);
        }
        break;
    default:
        break;
    }
}

} // namespace

// The offset must leave room for a record header, and the first record there must pass checkBof.
void readBiffCells(const QByteArray &stream, quint32 offset, const QStringList &strings,
                   const QString &fileName, const CellCallback &cell)
{
    if (qint64(offset) + 4 > stream.size())
        damaged(fileName, QStringLiteral("a sheet lies outside the workbook stream"));
    Records records(stream, offset, fileName);
    Record r;
    if (!records.next(r))
        damaged(fileName, QStringLiteral("a sheet is empty"));
    checkBof(r, fileName);
    // Each nested BOF raises depth, and records inside nested parts are skipped until the EOF that
    // closes them.
    int depth = 0; // charts and other parts embedded in the sheet
    PendingString pending;
    while (records.next(r)) {
        if (r.type == 0x0809) {
            ++depth;
            continue;
        }
        if (r.type == 0x000A) {
            // The test uses depth before the decrement, so the EOF met at depth 0 ends the sheet.
            if (depth-- == 0)
                return;
            continue;
        }
        if (depth > 0)
            continue;
        Cursor c(r, fileName);
        readCellRecord(r, c, strings, fileName, pending, cell);
    }
    damaged(fileName, QStringLiteral("a sheet has no end"));
}

} // namespace lv::excel
