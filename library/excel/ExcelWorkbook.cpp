/*
 * Opens an xlsx or xls workbook by its content, learns its sheet names and date system, and keeps
 * what later cell reads need. selectSheet then loads one sheet's values into a hash keyed by row
 * and column, with each distinct format code stored once and cells holding its index. cellText,
 * hasValue and cellValue answer only for the sheet last selected. xlsx sheet parts and shared
 * strings are streamed under byte budgets that grow with what is kept. Shared texts are looked up
 * only after the whole sheet is read.
 */
#include "ExcelWorkbook.h"

#include "BiffReader.h"
#include "CompoundFile.h"
#include "ExcelDate.h"
#include "ExcelNumberFormat.h"
#include "ExcelPackage.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>
#include <functional>

#include <variant>

namespace lv::excel {

namespace {

// A sheet part is read for what it holds: a fixed allowance for its
// structure plus so much per cell and per character kept. Blank space or
// markup beyond that is refused unread.
constexpr qint64 kBaseSheetBytes = 16ll * 1024 * 1024;
// Together with kBytesPerChar, this sets the sheet budget. 100000 cells holding 1000000 characters
// allow 16777216 + 25600000 + 4000000 = 46377216 inflated bytes.
constexpr qint64 kBytesPerCell = 256;
constexpr qint64 kBytesPerChar = 4;
// The shared strings are read up to the last one a sheet names.
constexpr qint64 kBaseStringBytes = 16ll * 1024 * 1024;
// Each shared string up to the last one wanted adds this many bytes to the string budget.
constexpr qint64 kBytesPerString = 32;
// Styles get a fixed cap, since what they hold does not grow with the cells kept.
constexpr qint64 kMaxStyleBytes = 64ll * 1024 * 1024;

// Text goes through its format's text section. Booleans show as TRUE or FALSE from their number,
// errors as stored. Numbers, including dates, go through formatNumber with the workbook's date
// system.
QString shownText(const CellValue &v, const QString &code, bool date1904)
{
    switch (v.kind) {
    case CellValue::Kind::Text:
        return formatText(v.text, code);
    case CellValue::Kind::Boolean:
        return v.number != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case CellValue::Kind::Error:
        return v.text;
    case CellValue::Kind::Number:
        break;
    }
    return formatNumber(v.number, code, date1904);
}

// "BC12" → column 55, row 12 (both 1-based); false when it is no reference.
bool parseReference(QStringView ref, int &row, int &column)
{
    qsizetype i = 0;
    column = 0;
    while (i < ref.size() && ref[i].isLetter()) {
        column = column * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (column > 16384)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    row = ref.mid(i).toInt(&ok);
    return ok && row >= 1 && row <= 1048576;
}

// Returns -1 for any character that is not a hexadecimal digit.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// cellFormats is indexed by a cell's s attribute, in the order of the xf elements in cellXfs.
// stringsPart stays empty when the workbook names no shared strings.
struct XlsxSource {
    std::unique_ptr<Package> pkg;
    QStringList sheetParts;
    QString stringsPart;
    QVector<QString> cellFormats; // number format code of each cell format
};

// The whole workbook stream is held in memory. Each selectSheet reads cells from it at the offset
// the globals give.
struct XlsSource {
    QByteArray stream;
    BiffGlobals globals;
};

// The shared strings whose indexes `wanted` holds, read up to the largest
// of them.
QHash<int, QString> readSharedStrings(const Package &pkg, const QString &part,
                                      const QSet<int> &wanted, qint64 cellLimit)
{
    // Walks the si elements, counting them from 0, and keeps only those whose index is wanted. It
    // stops after the si of the largest wanted index. For wanted {3, 10}, it reads eleven strings
    // under a budget of kBaseStringBytes + 32*11 + 4*kept. cellLimit caps the count used in that
    // budget.
    QHash<int, QString> out;
    int last = -1;
    for (int i : wanted)
        last = std::max(last, i);
    if (last < 0)
        return out;
    PartReader reader(pkg, part);
    qint64 kept = 0;
    auto budget = [&] {
        return kBaseStringBytes + kBytesPerString * std::min<qint64>(last + 1, cellLimit) +
               kBytesPerChar * kept;
    };
    QXmlStreamReader &xml = reader.xml();
    int index = -1;
    bool keep = false, inText = false;
    // Nesting depth of phonetic runs: text inside an rPh is a reading aid, not the cell's text,
    // and is skipped.
    int phonetic = 0;
    QString current;
    bool done = false;
    while (!done) {
        reader.setBudget(budget());
        if (!reader.next())
            break;
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si")) {
                ++index;
                keep = wanted.contains(index);
                current.clear();
            } else if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (xml.name() == QLatin1String("t")) {
                inText = phonetic == 0;
            }
        } else if (xml.isCharacters()) {
            if (keep && inText)
                current += xml.text();
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("t")) {
                inText = false;
            } else if (xml.name() == QLatin1String("rPh")) {
                --phonetic;
            } else if (xml.name() == QLatin1String("si")) {
                if (keep) {
                    // Escapes are decoded before counting, so the budget grows by the characters
                    // actually kept.
                    current = decodeEscapes(current);
                    kept += current.size();
                    out.insert(index, current);
                }
                done = index >= last;
            }
        }
    }
    return out;
}

// Collects numFmt codes by id as they are met. Each xf inside cellXfs then gives its id's custom
// code, or the built-in one. Only numFmt elements met before an xf count for it.
QVector<QString> readCellFormats(const Package &pkg, const QString &part)
{
    QHash<int, QString> custom;
    QVector<QString> out;
    // Styles bloated by copying between workbooks can run to tens of
    // megabytes; they are read as they inflate.
    PartReader reader(pkg, part);
    reader.setBudget(kMaxStyleBytes);
    QXmlStreamReader &xml = reader.xml();
    bool inCellXfs = false;
    while (reader.next()) {
        if (xml.isStartElement()) {
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("numFmt"))
                custom.insert(a.value(QLatin1String("numFmtId")).toInt(),
                              a.value(QLatin1String("formatCode")).toString());
            else if (xml.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                // A missing numFmtId reads as 0.
                const int id = a.value(QLatin1String("numFmtId")).toInt();
                out << custom.value(id, builtInNumberFormat(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    return out;
}

} // namespace

// Turns each _xHHHH_ escape into its UTF-16 unit: "A_x000D_B" gives A, U+000D, B. An underscore
// not followed by four hex digits and a closing underscore is copied unchanged. Text without "_x"
// is returned as it came.
QString decodeEscapes(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('_') && i + 6 < text.size() &&
            text.at(i + 1) == QLatin1Char('x') && text.at(i + 6) == QLatin1Char('_')) {
            int code = 0;
            bool hex = true;
            for (int k = 2; k < 6 && hex; ++k) {
                const int d = hexDigit(text.at(i + k));
                hex = d >= 0;
                // A non-hex digit gives -1 and spoils code, but hex turns false and the value is
                // discarded.
                code = code * 16 + d;
            }
            if (hex) {
                out += QChar(char16_t(code));
                i += 7;
                continue;
            }
        }
        out += text.at(i++);
    }
    return out;
}

struct Workbook::Source {
    std::variant<XlsxSource, XlsSource> data;
};

// Reads the first eight bytes to choose the format. A compound document is read as xls: the whole
// workbook stream and its globals, kept for later sheets. Otherwise the file must be a zip
// package. Its workbook part, shared-strings name and cell formats are read now, while sheet parts
// wait for selectSheet.
Workbook::Workbook(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ExcelError(QStringLiteral("Cannot open the workbook \"%1\": %2")
                             .arg(fileName, file.errorString()));
    const QByteArray head = file.read(8);
    file.close();
    m_source = std::make_unique<Source>();
    if (CompoundFile::isCompoundFile(head)) {
        XlsSource xls;
        xls.stream = readXlsWorkbookStream(fileName);
        xls.globals = readBiffGlobals(xls.stream, fileName);
        for (const BiffSheet &s : std::as_const(xls.globals.sheets))
            m_sheetNames << s.name;
        m_date1904 = xls.globals.date1904;
        m_source->data = std::move(xls);
        return;
    }
    if (!head.startsWith("PK"))
        throw ExcelError(notAWorkbookMessage(fileName, head));
    XlsxSource x;
    // Held by the source so the package stays open for every later selectSheet.
    x.pkg = std::make_unique<Package>(fileName);
    XlsxWorkbook book = readXlsxWorkbook(*x.pkg);
    for (const Sheet &s : std::as_const(book.structure.sheets))
        m_sheetNames << s.name;
    m_date1904 = book.date1904;
    x.sheetParts = std::move(book.sheetParts);
    const QVector<Relationship> &rels = book.rels;
    // If several relationships share a type, the last one wins. Styles are parsed at once; shared
    // strings are only named and read per sheet.
    for (const Relationship &r : rels) {
        if (typeEndsWith(r, "/sharedStrings"))
            x.stringsPart = r.target;
        else if (typeEndsWith(r, "/styles"))
            x.cellFormats = readCellFormats(*x.pkg, r.target);
    }
    m_source->data = std::move(x);
}

Workbook::~Workbook() = default;

namespace {

// Takes one cell's value at its 1-based row and column with the code of its
// number format.
using CellSink = std::function<void(int, int, CellValue &&, const QString &)>;

// The value of an xlsx cell of type `type` from the text of its value;
// false when the cell holds no value. A shared text is left for the caller:
// its index stands in `number`.
bool cellValue(const QString &type, const QString &value, bool inlineText, bool date1904,
               CellValue &v)
{
    // For a shared string the index goes into number and the text stays empty, which marks it for
    // the caller. A negative or non-integer index means no value.
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        if (!ok || i < 0)
            return false;
        v.kind = CellValue::Kind::Text;
        v.number = i;
    } else if (type == QLatin1String("str") || inlineText || type == QLatin1String("inlineStr")) {
        v.kind = CellValue::Kind::Text;
        v.text = decodeEscapes(value);
        return !v.text.isEmpty();
    } else if (type == QLatin1String("b")) {
        v.kind = CellValue::Kind::Boolean;
        // Only "1" is true; any other non-empty text gives false.
        v.number = value.trimmed() == QLatin1String("1");
        return !value.trimmed().isEmpty();
    } else if (type == QLatin1String("e")) {
        v.kind = CellValue::Kind::Error;
        v.text = value;
        return !value.isEmpty();
    } else if (type == QLatin1String("d")) {
        // An ISO date, date and time, or time of day: its serial, shown
        // through the cell's format.
        const QString t = value.trimmed();
        if (t.isEmpty())
            return false;
        // Text without '-' is a time of day: "12:00:00" gives 43200000 / 86400000 = 0.5. A text
        // that is not a valid time is kept as text.
        if (!t.contains(QLatin1Char('-'))) {
            const QTime time = QTime::fromString(t, Qt::ISODateWithMs);
            if (!time.isValid()) {
                v.kind = CellValue::Kind::Text;
                v.text = t;
                return true;
            }
            v.number = time.msecsSinceStartOfDay() / 86400000.0;
            return true;
        }
        // A date and time is tried first, then a bare date at midnight. A date the workbook's day
        // count cannot express keeps its text.
        QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(t, Qt::ISODate), QTime(0, 0));
        // A day before the first one the workbook's date system counts
        // keeps its text.
        const std::optional<int> day =
            dt.isValid() ? excelDaySerial(dt.date(), date1904) : std::nullopt;
        if (!day) {
            v.kind = CellValue::Kind::Text;
            v.text = t;
            return true;
        }
        v.number = double(*day) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    } else {
        // Any other type is read as a number; text that does not parse is kept as text.
        if (value.trimmed().isEmpty())
            return false;
        bool ok = false;
        v.number = value.toDouble(&ok);
        if (!ok) {
            v.kind = CellValue::Kind::Text;
            v.text = value;
        }
    }
    return true;
}

// The BIFF reader gives 0-based positions, which are made 1-based. The cell's format index is
// looked up in the globals' cell formats and then mapped to a code: custom if defined, otherwise
// built-in. An out-of-range index falls back to format 0.
void readXlsCells(const XlsSource &xls, int index, const QString &fileName, const CellSink &put)
{
    const BiffGlobals &g = xls.globals;
    readBiffCells(xls.stream, g.sheets[index].offset, g.strings, fileName,
                  [&](int row, int column, const CellValue &v) {
                      const int fmt = v.format < g.cellFormats.size() ? g.cellFormats[v.format] : 0;
                      CellValue copy = v;
                      put(row + 1, column + 1, std::move(copy),
                          g.formats.value(fmt, builtInNumberFormat(fmt)));
                  });
}

// Reads the cells of a worksheet part as it is inflated, taking no more of
// it than `budget` answers as it goes. A shared text is put with an empty
// text and its index in `number`; no other text is put empty.
void readXlsxCells(const XlsxSource &x, int index, const QString &sheetName,
                   const QString &fileName, bool date1904, const CellSink &put,
                   const std::function<qint64()> &budget)
{
    // A sheet without a part, such as a chart sheet, or whose part is absent from the package, is
    // reported as holding no cells.
    const QString part = x.sheetParts.value(index);
    if (part.isEmpty() || !x.pkg->has(part))
        throw ExcelError(QStringLiteral("The sheet \"%1\" of the workbook \"%2\" holds no cells")
                             .arg(sheetName, fileName));
    PartReader reader(*x.pkg, part);
    QXmlStreamReader &xml = reader.xml();
    // The position of the last row and cell, so that a row or cell without r follows the one
    // before it.
    int row = 0, column = 0;
    // The cell being read.
    bool inCell = false, inValue = false, inInline = false, inText = false;
    bool hasValue = false, inlineText = false;
    int phonetic = 0;
    QString type, code, value;
    while (true) {
        reader.setBudget(budget());
        if (!reader.next())
            break;
        if (xml.isCharacters()) {
            // Text is collected inside <v>, or inside the t elements of an inline string outside
            // phonetic runs.
            if (inValue || (inInline && inText && phonetic == 0))
                value += xml.text();
            continue;
        }
        if (xml.isEndElement()) {
            const auto name = xml.name();
            if (inInline) {
                if (name == QLatin1String("t"))
                    inText = false;
                else if (name == QLatin1String("rPh"))
                    --phonetic;
                else if (name == QLatin1String("is"))
                    inInline = false;
            } else if (name == QLatin1String("v")) {
                inValue = false;
            } else if (name == QLatin1String("c") && inCell) {
                // A cell is put only when it had a <v> or <is> and cellValue finds a value in it;
                // empty cells are dropped.
                inCell = false;
                CellValue v;
                if (hasValue && cellValue(type, value, inlineText, date1904, v))
                    put(row, column, std::move(v), code);
            }
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (inInline) {
            if (name == QLatin1String("rPh"))
                ++phonetic;
            else if (name == QLatin1String("t"))
                inText = true;
            continue;
        }
        if (name == QLatin1String("row")) {
            const int r = xml.attributes().value(QLatin1String("r")).toInt();
            // A row without a positive r follows the previous row.
            row = r > 0 ? r : row + 1;
            column = 0;
        } else if (name == QLatin1String("c")) {
            const auto a = xml.attributes();
            // Without an r attribute the cell takes the next column of the current row. An r that
            // does not parse is treated as damage.
            int r = row, c = column + 1;
            if (!a.value(QLatin1String("r")).isEmpty() &&
                !parseReference(a.value(QLatin1String("r")), r, c))
                throw ExcelError(QStringLiteral("The sheet \"%1\" of the workbook \"%2\" is "
                                                "damaged: a cell reference is not valid")
                                     .arg(sheetName, fileName));
            row = r, column = c;
            type = a.value(QLatin1String("t")).toString();
            // A missing s reads as index 0; an index past the cell formats gives an empty code.
            code = x.cellFormats.value(a.value(QLatin1String("s")).toInt());
            value.resize(0); // keeps its capacity for the next cell
            inCell = true;
            hasValue = inlineText = false;
        } else if (inCell && name == QLatin1String("v")) {
            value.resize(0);
            inValue = hasValue = true;
        } else if (inCell && name == QLatin1String("is")) {
            value.resize(0);
            inInline = hasValue = inlineText = true;
            phonetic = 0;
            inText = false;
        }
    }
}

} // namespace

// Everything is gathered in local containers and moved into the members only at the end. A sheet
// that throws part-way leaves the previous selection in place.
void Workbook::selectSheet(int index)
{
    if (index < 0 || index >= m_sheetNames.size())
        throw ExcelError(
            QStringLiteral("The workbook \"%1\" has no sheet %2").arg(m_fileName).arg(index + 1));
    QHash<quint64, CellValue> cells;
    QStringList codes;
    QHash<QString, int> codeIndex;
    QVector<quint64> shared; // cells whose text is a shared string
    qint64 rows = 0, columns = 0, chars = 0;
    // Most cells share their format's text with the cell before them.
    QString lastCode;
    int lastCodeIndex = -1;
    // Interns each format code into codes and sets the cell's format index. It checks the sheet's
    // bounding box, not its cell count, against m_cellLimit. With a limit of 1000000, one cell at
    // row 2000, column 600 gives 1200000 and throws.
    auto put = [&](int row, int column, CellValue &&v, const QString &code) {
        // Comparing data pointer and size is only a fast path. When it fails, the hash lookup
        // still finds an equal code, so the index is right either way.
        if (lastCodeIndex < 0 || code.constData() != lastCode.constData() ||
            code.size() != lastCode.size()) {
            auto c = codeIndex.constFind(code);
            if (c == codeIndex.constEnd()) {
                c = codeIndex.insert(code, int(codes.size()));
                codes << code;
            }
            lastCode = code;
            lastCodeIndex = *c;
        }
        v.format = lastCodeIndex;
        rows = std::max<qint64>(rows, row);
        columns = std::max<qint64>(columns, column);
        if (rows * columns > m_cellLimit)
            throw ExcelError(
                QStringLiteral("The sheet \"%1\" of the workbook \"%2\" is too large: it uses "
                               "more than %3 cells")
                    .arg(m_sheetNames[index], m_fileName)
                    .arg(m_cellLimit));
        // chars and cells.size() feed the xlsx budget, which grows as values are kept.
        chars += v.text.size();
        cells.emplace(key(row, column), std::move(v));
    };

    // In xls an empty text is no value, and a text cell's number is cleared so that it carries
    // nothing besides its text.
    if (auto *xls = std::get_if<XlsSource>(&m_source->data)) {
        readXlsCells(*xls, index, m_fileName,
                     [&](int row, int column, CellValue &&v, const QString &code) {
                         if (v.kind == CellValue::Kind::Text && v.text.isEmpty())
                             return; // an empty text is no value
                         v.number = v.kind == CellValue::Kind::Text ? 0 : v.number;
                         put(row, column, std::move(v), code);
                     });
    } else {
        const XlsxSource &x = std::get<XlsxSource>(m_source->data);
        readXlsxCells(
            x, index, m_sheetNames[index], m_fileName, m_date1904,
            [&](int row, int column, CellValue &&v, const QString &code) {
                // An empty xlsx text marks a shared string whose index sits in number; it is
                // resolved after the sheet is read.
                if (v.kind == CellValue::Kind::Text && v.text.isEmpty())
                    shared << key(row, column);
                put(row, column, std::move(v), code);
            },
            [&] { return kBaseSheetBytes + kBytesPerCell * cells.size() + kBytesPerChar * chars; });
        if (!shared.isEmpty()) {
            QSet<int> wanted;
            for (quint64 k : std::as_const(shared))
                wanted.insert(int(cells.value(k).number));
            // Without a shared-strings part nothing is found, so any shared cell throws below.
            const QHash<int, QString> strings =
                x.stringsPart.isEmpty()
                    ? QHash<int, QString>()
                    : readSharedStrings(*x.pkg, x.stringsPart, wanted, m_cellLimit);
            for (quint64 k : std::as_const(shared)) {
                CellValue &v = cells[k];
                const auto s = strings.constFind(int(v.number));
                if (s == strings.constEnd())
                    throw ExcelError(QStringLiteral("The sheet \"%1\" of the workbook \"%2\" "
                                                    "names a shared text that is missing")
                                         .arg(m_sheetNames[index], m_fileName));
                v.number = 0;
                // An empty shared string is no value, so the cell is removed before the used size
                // is counted.
                if (s->isEmpty())
                    cells.remove(k); // an empty text is no value
                else
                    v.text = *s;
            }
        }
    }
    // The used size comes from the cells kept. The row is in the key's high 32 bits and the column
    // in its low 32 bits.
    int usedRows = 0, usedColumns = 0;
    for (auto it = cells.cbegin(); it != cells.cend(); ++it) {
        usedRows = std::max(usedRows, int(it.key() >> 32));
        usedColumns = std::max(usedColumns, int(quint32(it.key())));
    }
    m_cells = std::move(cells);
    m_formatCodes = std::move(codes);
    m_rows = usedRows;
    m_columns = usedColumns;
    m_active = index;
}

// Returns an empty text for a cell without a value.
QString Workbook::cellText(int row, int column) const
{
    const auto it = m_cells.constFind(key(row, column));
    if (it == m_cells.constEnd())
        return {};
    return shownText(*it, m_formatCodes.value(it->format), m_date1904);
}

bool Workbook::hasValue(int row, int column) const
{
    return m_cells.contains(key(row, column));
}

// The format index is internal to this workbook's code list, so it is cleared; the code itself is
// returned in formatCode.
bool Workbook::cellValue(int row, int column, CellValue &value, QString &formatCode) const
{
    const auto it = m_cells.constFind(key(row, column));
    if (it == m_cells.constEnd())
        return false;
    value = *it;
    formatCode = m_formatCodes.value(it->format);
    value.format = 0;
    return true;
}

} // namespace lv::excel
