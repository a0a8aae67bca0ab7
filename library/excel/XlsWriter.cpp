/*
 * Builds an xls workbook in memory and serialises it as BIFF8 records. addSheet, number, text and
 * dateTime check their arguments and append cells to per-sheet lists; texts are stored once each
 * in a shared string list and cells refer to them by index. workbookStream first builds each
 * worksheet substream, then writes the globals, the sheet list with placeholder positions, the
 * string table and an end record. It then patches in each sheet's byte position and appends the
 * sheets. fileBytes wraps that stream in a compound file under the name "Workbook", and save
 * writes it.
 */
#include "XlsWriter.h"

#include "CompoundFile.h"
#include "os/Files.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace lv::excel {

namespace {

constexpr int MaxRecordData = 8224; // BIFF8 record body limit

// Cell formats (XF records): 15 style formats and the default cell format
// come first, then the date and time formats.
constexpr quint16 XfGeneral = 15;
// These indexes follow the order globalsHead writes XF records: styles 0 to 14, the default cell
// format at 15, then formats 164, 165 and 166 at 16, 17 and 18.
constexpr quint16 XfDate = 16;
constexpr quint16 XfTime = 17;
constexpr quint16 XfDateTime = 18;

// Writes the double's IEEE bits as two 32-bit halves, low half first.
void putDouble(QByteArray &out, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    put32(out, quint32(bits & 0xFFFFFFFFu));
    put32(out, quint32(bits >> 32));
}

// Overwrites four bytes in place, low byte first, without growing the array, so `at + 4` must not
// pass its size; used to patch sheet positions after the globals are built.
void set32(QByteArray &out, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Writes one 16-bit unit per QChar, so a surrogate pair becomes two units, and lengths elsewhere
// count QString units.
void putUtf16(QByteArray &out, QStringView text)
{
    for (QChar ch : text)
        put16(out, ch.unicode());
}

// The body size is cast to 16 bits, so each body must fit one record; sstRecords keeps the string
// table within MaxRecordData.
void record(QByteArray &out, quint16 type, const QByteArray &data)
{
    put16(out, type);
    put16(out, quint16(data.size()));
    out += data;
}

QByteArray bof(quint16 kind)
{
    QByteArray d;
    put16(d, 0x0600); // BIFF8
    put16(d, kind);
    put16(d, 0x0DBB); // build
    put16(d, 0x07CC); // year
    put32(d, 0);
    put32(d, 0x00000006);
    return d;
}

QByteArray font()
{
    QByteArray d;
    put16(d, 200);    // 10 point, in twips
    put16(d, 0);      // plain
    put16(d, 0x7FFF); // automatic colour
    put16(d, 400);    // normal weight
    put16(d, 0);
    d += char(0); // no underline
    d += char(0); // family
    d += char(0); // character set
    d += char(0);
    const QByteArray name = "Arial";
    d += char(name.size());
    d += char(0); // 8-bit characters
    d += name;
    return d;
}

// The length counts bytes of the code, and the zero option byte marks 8-bit characters.
QByteArray format(quint16 index, const QByteArray &code)
{
    QByteArray d;
    put16(d, index);
    put16(d, quint16(code.size()));
    d += char(0);
    d += code;
    return d;
}

// The byte set to 0x04 only for a cell format with a nonzero number format, so the default cell
// format (format 0) leaves it clear.
QByteArray xf(quint16 numberFormat, bool style)
{
    QByteArray d;
    put16(d, 0); // font 0
    put16(d, numberFormat);
    put16(d, style ? 0xFFF5 : 0x0001); // locked; a style has no parent
    d += char(0x20);                   // bottom aligned
    d += char(0);
    d += char(0);
    d += char(!style && numberFormat != 0 ? 0x04 : 0x00); // number format set here
    put32(d, 0);                                          // no borders
    put32(d, 0);
    put16(d, 0x20C0); // default pattern colours
    return d;
}

// Length is counted in QString units; for example "Q1/Q2" is refused for its slash.
QString checkedSheetName(const QString &name)
{
    if (name.isEmpty() || name.size() > 31)
        throw ExcelError(QStringLiteral("A sheet name has 1 to 31 characters: \"%1\"").arg(name));
    for (QChar ch : QStringLiteral(":\\/?*[]"))
        if (name.contains(ch))
            throw ExcelError(
                QStringLiteral("A sheet name cannot hold \"%1\": \"%2\"").arg(ch).arg(name));
    return name;
}

// The strings of the shared string table, split over CONTINUE records as
// the format asks: a string's header never splits, and a string that goes on
// in the next record starts it with its option byte again.
void sstRecords(QByteArray &out, const QVector<QString> &strings, int total)
{
    // `total` counts every text cell and `strings.size()` only the distinct ones: cells "a", "b",
    // "a" give 3 and 2.
    quint16 type = 0x00FC;
    QByteArray current;
    put32(current, quint32(total));
    put32(current, quint32(strings.size()));
    auto flush = [&] {
        record(out, type, current);
        current.clear();
        type = 0x003C;
    };
    for (const QString &s : strings) {
        // A header takes 3 bytes, plus 2 for a first character, so a non-empty string never leaves
        // its header alone at the end of a record.
        if (current.size() + 3 + (s.isEmpty() ? 0 : 2) > MaxRecordData)
            flush();
        put16(current, quint16(s.size()));
        current += char(0x01); // 16-bit characters
        int i = 0;
        while (i < s.size()) {
            // Room is counted in characters; once fewer than 2 bytes are left, the record is
            // flushed and the next one starts with the option byte, leaving (8224 - 1) / 2 = 4111
            // characters.
            int room = (MaxRecordData - int(current.size())) / 2;
            if (room == 0) {
                flush();
                current += char(0x01);
                room = (MaxRecordData - 1) / 2;
            }
            const int n = std::min(room, int(s.size()) - i);
            putUtf16(current, QStringView(s).mid(i, n));
            i += n;
        }
    }
    // The last record is always written, even with no strings, when it holds only its 8-byte
    // counts.
    record(out, type, current);
}

} // namespace

// Names compare case-insensitively, so "Data" after "data" throws; a sheet's index is its position
// in m_sheets.
void XlsWriter::addSheet(const QString &name)
{
    const QString checked = checkedSheetName(name);
    for (const SheetData &s : std::as_const(m_sheets))
        if (s.name.compare(checked, Qt::CaseInsensitive) == 0)
            throw ExcelError(QStringLiteral("The workbook has a sheet \"%1\" already.").arg(name));
    m_sheets.push_back(SheetData{checked, {}});
}

// All three are 0-based; messages show them 1-based, so row 65536 is reported as row 65537.
XlsWriter::SheetData &XlsWriter::sheetAt(int sheet, int row, int column)
{
    if (sheet < 0 || sheet >= m_sheets.size())
        throw ExcelError(QStringLiteral("The workbook has no sheet %1.").arg(sheet + 1));
    if (row < 0 || row >= MaxRows)
        throw ExcelError(QStringLiteral("Row %1 is beyond the %2 rows of an xls sheet.")
                             .arg(row + 1)
                             .arg(MaxRows));
    if (column < 0 || column >= MaxColumns)
        throw ExcelError(QStringLiteral("Column %1 is beyond the %2 columns of an xls sheet.")
                             .arg(column + 1)
                             .arg(MaxColumns));
    return m_sheets[sheet];
}

void XlsWriter::number(int sheet, int row, int column, double value, NumberFormat format)
{
    // Cells are only appended; two writes to one cell both stay, and the stable sort in
    // worksheetStream keeps them in write order.
    sheetAt(sheet, row, column).cells.push_back(Cell{row, column, false, value, 0, format});
}

void XlsWriter::text(int sheet, int row, int column, const QString &value)
{
    SheetData &s = sheetAt(sheet, row, column);
    // The cut comes before the lookup, so texts differing only beyond MaxTextLength share one
    // index.
    const QString cut = value.left(MaxTextLength);
    auto found = m_stringIndex.constFind(cut);
    int index;
    if (found != m_stringIndex.constEnd()) {
        index = found.value();
    } else {
        index = int(m_strings.size());
        m_strings.push_back(cut);
        m_stringIndex.insert(cut, index);
    }
    // Every text cell is counted, repeats included, for the string table's total.
    ++m_textCells;
    s.cells.push_back(Cell{row, column, true, 0, index, GeneralFormat});
}

void XlsWriter::dateTime(int sheet, int row, int column, const QDateTime &value,
                         NumberFormat format, bool withDate, bool withTime)
{
    // The serial is the day number plus the fraction of a day: 12:00 adds 43200000 / 86400000 =
    // 0.5; with neither part asked for it stays 0.
    double serial = 0;
    if (withDate) {
        const std::optional<int> day = excelDaySerial(value.date());
        if (!day)
            throw ExcelError(QStringLiteral("A workbook holds no date before 1 January 1900: %1")
                                 .arg(value.date().toString(Qt::ISODate)));
        serial += *day;
    }
    if (withTime)
        serial += value.time().msecsSinceStartOfDay() / 86400000.0;
    number(sheet, row, column, serial, format);
}

QByteArray XlsWriter::worksheetStream(int i) const
{
    // A sorted copy keeps the method const and puts the cells in row, then column, order.
    QVector<Cell> cells = m_sheets[i].cells;
    std::stable_sort(cells.begin(), cells.end(), [](const Cell &a, const Cell &b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    QByteArray s;
    record(s, 0x0809, bof(0x0010));
    QByteArray dim;
    // The last row and column are stored one past the end: cells at (2,5) and (4,1) give rows 2 to
    // 5 and columns 1 to 6; an empty sheet writes all zeros.
    int lastRow = -1, firstCol = MaxColumns, lastCol = -1;
    for (const Cell &c : cells) {
        lastRow = std::max(lastRow, c.row);
        firstCol = std::min(firstCol, c.column);
        lastCol = std::max(lastCol, c.column);
    }
    const int firstRow = cells.isEmpty() ? 0 : cells.first().row;
    put32(dim, cells.isEmpty() ? 0 : quint32(firstRow));
    put32(dim, quint32(lastRow + 1));
    put16(dim, cells.isEmpty() ? 0 : quint16(firstCol));
    put16(dim, quint16(lastCol + 1));
    put16(dim, 0);
    record(s, 0x0200, dim);
    for (const Cell &c : cells) {
        QByteArray d;
        put16(d, quint16(c.row));
        put16(d, quint16(c.column));
        if (c.isText) {
            put16(d, XfGeneral);
            put32(d, quint32(c.sst));
            record(s, 0x00FD, d); // LABELSST
        } else {
            put16(d, c.format == DateFormat       ? XfDate
                     : c.format == TimeFormat     ? XfTime
                     : c.format == DateTimeFormat ? XfDateTime
                                                  : XfGeneral);
            putDouble(d, c.number);
            record(s, 0x0203, d); // NUMBER
        }
    }
    QByteArray window;
    // Only the active sheet's window gets the extra 0x0600 bits.
    put16(window, 0x00B6 | (i == m_active ? 0x0600 : 0));
    put16(window, 0); // top row
    put16(window, 0); // left column
    put32(window, 0x40);
    put16(window, 0);
    put16(window, 0);
    put32(window, 0);
    record(s, 0x023E, window);
    // An empty end record closes the substream.
    record(s, 0x000A, {});
    return s;
}

QByteArray XlsWriter::globalsHead() const
{
    QByteArray g;
    record(g, 0x0809, bof(0x0005));
    QByteArray codepage;
    put16(codepage, 1200); // UTF-16
    record(g, 0x0042, codepage);
    QByteArray window;
    put16(window, 0);
    put16(window, 0);
    put16(window, 0x4000);
    put16(window, 0x2000);
    put16(window, 0x0038);
    // setActiveSheet takes any value, so it is clamped here: 5 with two sheets writes 1.
    put16(window, quint16(std::clamp(m_active, 0, std::max(0, int(m_sheets.size()) - 1))));
    put16(window, 0);
    put16(window, 1);
    put16(window, 0x0258);
    record(g, 0x003D, window);
    for (int i = 0; i < 4; ++i)
        record(g, 0x0031, font());
    // Custom formats start at 164; the XF records below refer to them by these indexes.
    record(g, 0x041E, format(164, "dd/mm/yyyy"));
    record(g, 0x041E, format(165, "hh:mm:ss"));
    record(g, 0x041E, format(166, "dd/mm/yyyy hh:mm:ss"));
    for (int i = 0; i < 15; ++i)
        record(g, 0x00E0, xf(0, true));
    record(g, 0x00E0, xf(0, false));
    record(g, 0x00E0, xf(164, false));
    record(g, 0x00E0, xf(165, false));
    record(g, 0x00E0, xf(166, false));
    QByteArray style;
    put16(style, 0x8000); // built-in style on format 0
    style += char(0);     // Normal
    style += char(char(0xFF));
    record(g, 0x0293, style);
    return g;
}

QByteArray XlsWriter::workbookStream() const
{
    // Worksheets first, so the globals can name where each one starts.
    QVector<QByteArray> sheets;
    for (int i = 0; i < m_sheets.size(); ++i)
        sheets.push_back(worksheetStream(i));

    QByteArray g = globalsHead();
    QVector<int> offsets;
    for (const SheetData &sheet : m_sheets) {
        QByteArray d;
        // The +4 skips the record header, so the offset points at the 32-bit position written as 0
        // below.
        offsets.push_back(int(g.size()) + 4);
        put32(d, 0); // filled in below
        d += char(0);
        d += char(0);
        // One byte holds the length in QString units; checkedSheetName limits it to 31.
        d += char(sheet.name.size());
        d += char(0x01);
        putUtf16(d, sheet.name);
        record(g, 0x0085, d);
    }
    sstRecords(g, m_strings, m_textCells);
    record(g, 0x000A, {});

    // Positions are byte offsets in the stream: the first sheet starts right after the globals'
    // end record, and each later one after the sheets before it.
    quint32 position = quint32(g.size());
    for (int i = 0; i < sheets.size(); ++i) {
        set32(g, offsets[i], position);
        position += quint32(sheets[i].size());
    }
    for (const QByteArray &s : std::as_const(sheets))
        g += s;
    return g;
}

QByteArray XlsWriter::fileBytes() const
{
    if (m_sheets.isEmpty())
        throw ExcelError(QStringLiteral("A workbook needs at least one sheet."));
    return writeCompoundFile(QStringLiteral("Workbook"), workbookStream());
}

void XlsWriter::save(const QString &fileName) const
{
    QString error;
    // fileBytes runs before any write, so an empty workbook throws without touching the file.
    if (!os::replaceFileContent(fileName, fileBytes(), &error))
        throw ExcelError(error);
}

} // namespace lv::excel
