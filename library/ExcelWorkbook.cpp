/*
 * Opens an Excel workbook once and decides from its first bytes whether it is an xls compound file
 * or a zip package. It keeps the sheet names, the date system and the parsed source in a private
 * variant. For xlsx the constructor reads the workbook part's sheet list, maps each sheet's
 * relationship id to its part, and loads the shared strings and the number format code of each
 * cell format. selectSheet then reads one sheet through readXlsCells or readXlsxCells, which turn
 * each raw value into shown text via shownText and pass it to a sink that fills the cell table and
 * the used row and column counts. cellText and hasValue only look up that table, so they see the
 * last selected sheet.
 */
#include "ExcelWorkbook.h"

#include "BiffReader.h"
#include "CompoundFile.h"
#include "ExcelNumberFormat.h"
#include "ExcelPackage.h"

#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>
#include <functional>

#include <variant>

namespace lv::excel {

namespace {

// Worksheet parts may be large; beyond this they are refused, not inflated.
constexpr qint64 kMaxSheetBytes = 1024ll * 1024 * 1024;

// Booleans show as TRUE or FALSE whatever the format, and error cells show their stored text
// unformatted. Text goes through the format code's text handling. Numbers, including dates stored
// as serials, leave the switch and go to formatNumber with the workbook's date system.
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
    // Letters are read as a base-26 number with A as 1 and no zero digit, ignoring case. The cap
    // is checked after each letter, so a long run of letters cannot overflow column.
    while (i < ref.size() && ref[i].isLetter()) {
        column = column * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (column > 16384)
            return false;
        ++i;
    }
    // A reference with no letters, or with nothing after them, is refused; so are "12" and "AB".
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    // toInt fails on any trailing non-digit, so "A1B" is refused; the row must then lie between 1
    // and 1048576.
    row = ref.mid(i).toInt(&ok);
    return ok && row >= 1 && row <= 1048576;
}

// Everything a later sheet read needs: the open package, each sheet's part in workbook order
// (empty where no relationship matched), the shared strings by index, and the format code by cell
// format index.
struct XlsxSource {
    std::unique_ptr<Package> pkg;
    QStringList sheetParts;
    QStringList strings;
    QVector<QString> cellFormats; // number format code of each cell format
};

// The whole workbook stream is held in memory with its global records, which give each sheet's
// offset and the shared strings and formats that cell records refer to.
struct XlsSource {
    QByteArray stream;
    BiffGlobals globals;
};

// Collects one string per si element by joining its t elements, which handles both plain text and
// rich runs. t elements inside rPh phonetic runs are left out by counting how deeply the reader is
// nested in rPh.
QStringList readSharedStrings(const Package &pkg, const QString &part)
{
    QStringList out;
    // The shared string table is read under the same size cap as a worksheet part.
    QXmlStreamReader xml(pkg.read(part, kMaxSheetBytes));
    QString current;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("si"))
                current.clear();
            else if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                current += xml.readElementText();
        } else if (xml.isEndElement()) {
            // The string is appended on the closing si, so an empty si still takes its index and
            // later indices stay aligned with the cells that name them.
            if (xml.name() == QLatin1String("si"))
                out << current;
            else if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    // The loop stops at the end of the document or at the reader's first error, so the reader is
    // checked once here.
    checkXml(xml, pkg, part);
    return out;
}

// Builds the format code of each xf under cellXfs in document order, so a cell's s attribute
// indexes the result directly. A custom code is looked up when its xf is read, so the numFmt
// entries must come before cellXfs. xf elements outside cellXfs are not counted.
QVector<QString> readCellFormats(const Package &pkg, const QString &part)
{
    QHash<int, QString> custom;
    QVector<QString> out;
    QXmlStreamReader xml(pkg.read(part));
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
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
                // A custom numFmt with the same id takes precedence over the built-in code. For
                // example, id 164 with a custom entry takes its formatCode, while an id with no
                // entry takes builtInNumberFormat(id).
                out << custom.value(id, builtInNumberFormat(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    checkXml(xml, pkg, part);
    return out;
}

} // namespace

// Holds the state of exactly one of the two readers; selectSheet dispatches on which alternative
// the constructor stored.
struct Workbook::Source {
    std::variant<XlsxSource, XlsSource> data;
};

Workbook::Workbook(const QString &fileName) : m_fileName(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ExcelError(QStringLiteral("Cannot open the workbook \"%1\": %2")
                             .arg(fileName, file.errorString()));
    // Eight bytes are enough to tell a compound file from a zip package, which starts with PK. The
    // file is closed again because each reader below is given the file name and not this handle.
    const QByteArray head = file.read(8);
    file.close();
    m_source = std::make_unique<Source>();
    // For xls, the workbook stream is read whole, and its globals supply the sheet names and date
    // system; nothing else is prepared.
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
    // Anything that is not a compound file must be a zip package; other files are refused before a
    // package is opened.
    if (!head.startsWith("PK"))
        throw ExcelError(
            QStringLiteral("The file \"%1\" is not an Excel workbook (xlsx, xlsm or xls)")
                .arg(fileName));
    XlsxSource x;
    x.pkg = std::make_unique<Package>(fileName);
    const QString wbPart = workbookPart(*x.pkg);
    // xlsb is also a zip package, so it is recognised by a workbook part ending in .bin or by an
    // xl/workbook.bin part. It is refused here with a message rather than failing later while
    // parsing.
    if (wbPart.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive) ||
        x.pkg->has(QStringLiteral("xl/workbook.bin")))
        throw ExcelError(QStringLiteral("The workbook \"%1\" is in the Excel binary format (xlsb), "
                                        "which cannot be read here; save it as xlsx or xls")
                             .arg(fileName));
    // Holds each sheet's relationship id in the same order as m_sheetNames, keeping the two lists
    // index-aligned.
    QStringList relIds;
    {
        QXmlStreamReader xml(x.pkg->read(wbPart));
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("sheet")) {
                m_sheetNames << a.value(QLatin1String("name")).toString();
                QString id;
                // The id attribute is matched by local name alone, since it sits in the
                // relationships namespace, whose prefix can vary.
                for (const QXmlStreamAttribute &attr : a)
                    if (attr.name() == QLatin1String("id"))
                        id = attr.value().toString();
                relIds << id;
            } else if (xml.name() == QLatin1String("workbookPr")) {
                const auto v = a.value(QLatin1String("date1904"));
                // date1904 is an XML boolean, so both 1 and true select the 1904 date system; when
                // the attribute is absent the flag stays false.
                m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            }
        }
        checkXml(xml, *x.pkg, wbPart);
    }
    const QVector<Relationship> rels = readRelationships(*x.pkg, wbPart);
    // Each sheet gets the target of the relationship carrying its id, or an empty part when none
    // matches. readXlsxCells reports an empty part as a sheet with no cells.
    for (const QString &id : std::as_const(relIds)) {
        QString part;
        for (const Relationship &r : rels)
            if (r.id == id)
                part = r.target;
        x.sheetParts << part;
    }
    // Shared strings and styles are found by relationship type rather than by part name. Without
    // them the lists stay empty: shared-text cells then raise an error, and every format code is
    // empty.
    for (const Relationship &r : rels) {
        if (typeEndsWith(r, "/sharedStrings"))
            x.strings = readSharedStrings(*x.pkg, r.target);
        else if (typeEndsWith(r, "/styles"))
            x.cellFormats = readCellFormats(*x.pkg, r.target);
    }
    m_source->data = std::move(x);
}

// Defined here, where Source is a complete type, as the unique_ptr member requires.
Workbook::~Workbook() = default;

namespace {

// Takes one cell's shown text at its 1-based row and column.
using CellSink = std::function<void(int, int, const QString &)>;

// The text of an inline string ("is"): its t elements, outside phonetic
// runs. Reads up to the element's end.
QString inlineCellText(QXmlStreamReader &xml)
{
    // depth counts the open elements under is, starting at 1 for is itself. rPh is skipped whole
    // and t is read whole, so neither changes depth. For "<is><r><t>a</t></r></is>", r raises
    // depth to 2, its end lowers it to 1, and the end of is brings it to 0.
    QString value;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                xml.skipCurrentElement();
            else if (xml.name() == QLatin1String("t"))
                value += xml.readElementText();
            else
                ++depth;
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return value;
}

// The value of an xlsx cell of type `type` from the text of its value;
// false when it names a shared text that `strings` lacks.
bool cellValue(const QString &type, const QString &value, bool inlineText,
               const QStringList &strings, bool date1904, CellValue &v)
{
    // For type s the value is an index into the shared strings. An unparsable or out-of-range
    // index returns false, and the caller raises an error naming the sheet.
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int i = value.toInt(&ok);
        if (!ok || i < 0 || i >= strings.size())
            return false;
        v.kind = CellValue::Kind::Text;
        v.text = strings.at(i);
    } else if (type == QLatin1String("str") || inlineText || type == QLatin1String("inlineStr")) {
        v.kind = CellValue::Kind::Text;
        v.text = value;
    } else if (type == QLatin1String("b")) {
        v.kind = CellValue::Kind::Boolean;
        // Only the text 1, after trimming, is true; every other value is false.
        v.number = value.trimmed() == QLatin1String("1");
    } else if (type == QLatin1String("e")) {
        v.kind = CellValue::Kind::Error;
        v.text = value;
    } else if (type == QLatin1String("d")) {
        // an ISO date: shown through the format as its serial
        QDateTime dt = QDateTime::fromString(value, Qt::ISODateWithMs);
        // A value with a date and no time fails ISODateWithMs and is parsed again as a date at
        // midnight.
        if (!dt.isValid())
            dt = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0));
        // Serial 0 is 30 Dec 1899 in the 1900 system and 1 Jan 1904 in the other. For example,
        // 1900-01-01T12:00 lies 2 days after the 1900 base plus half a day, giving serial 2.5.
        const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
        v.number = double(base.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    } else {
        // Untyped cells and type n are parsed as doubles; a value that is not a number is kept as
        // text rather than dropped.
        bool ok = false;
        v.number = value.toDouble(&ok);
        if (!ok) {
            v.kind = CellValue::Kind::Text;
            v.text = value;
        }
    }
    return true;
}

// The BIFF reader reports 0-based positions and each cell's XF index. The XF index maps to a
// format id, the id maps to a custom code or the built-in one, and the cell is passed on 1-based.
// An XF index outside the table falls back to format 0.
void readXlsCells(const XlsSource &xls, int index, const QString &fileName, bool date1904,
                  const CellSink &put)
{
    const BiffGlobals &g = xls.globals;
    readBiffCells(xls.stream, g.sheets[index].offset, g.strings, fileName,
                  [&](int row, int column, const CellValue &v) {
                      const int fmt = v.format < g.cellFormats.size() ? g.cellFormats[v.format] : 0;
                      const QString code = g.formats.value(fmt, builtInNumberFormat(fmt));
                      put(row + 1, column + 1, shownText(v, code, date1904));
                  });
}

void readXlsxCells(const XlsxSource &x, int index, const QString &sheetName,
                   const QString &fileName, bool date1904, const CellSink &put)
{
    // value() returns an empty part for an index beyond the list, which the check below reports.
    const QString part = x.sheetParts.value(index);
    if (part.isEmpty() || !x.pkg->has(part))
        throw ExcelError(QStringLiteral("The sheet \"%1\" of the workbook \"%2\" holds no cells")
                             .arg(sheetName, fileName));
    QXmlStreamReader xml(x.pkg->read(part, kMaxSheetBytes));
    int row = 0, column = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // A row without r follows the previous row, and each row resets the implicit column.
        // Example: <row r="5"> is row 5, and a following <row> without r is row 6.
        if (xml.name() == QLatin1String("row")) {
            const int r = xml.attributes().value(QLatin1String("r")).toInt();
            row = r > 0 ? r : row + 1;
            column = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;
        const auto a = xml.attributes();
        // By default a cell goes to the next column of the current row. An explicit r overrides
        // both, and the counters follow it, so a later cell without r continues after it.
        int r = row, c = column + 1;
        if (!a.value(QLatin1String("r")).isEmpty() &&
            !parseReference(a.value(QLatin1String("r")), r, c))
            throw ExcelError(QStringLiteral("The sheet \"%1\" of the workbook \"%2\" is "
                                            "damaged: a cell reference is not valid")
                                 .arg(sheetName, fileName));
        row = r, column = c;
        const QString type = a.value(QLatin1String("t")).toString();
        // A missing s reads as 0 and picks the first cell format; an index past the table gives an
        // empty code.
        const int style = a.value(QLatin1String("s")).toInt();
        const QString code = x.cellFormats.value(style);
        QString value;
        bool hasValue = false, inlineText = false;
        // Only the children of c are read: v holds the stored value, and is holds an inline
        // string. Anything else, including a formula element, is skipped, so the shown value comes
        // from v.
        while (xml.readNextStartElement()) {
            if (xml.name() == QLatin1String("v")) {
                value = xml.readElementText();
                hasValue = true;
            } else if (xml.name() == QLatin1String("is")) {
                value = inlineCellText(xml);
                hasValue = inlineText = true;
            } else {
                xml.skipCurrentElement();
            }
        }
        // A cell without v or is, such as one carrying only a style, adds nothing to the table.
        if (!hasValue)
            continue;
        CellValue v;
        if (!cellValue(type, value, inlineText, x.strings, date1904, v))
            throw ExcelError(QStringLiteral("The sheet \"%1\" of the workbook \"%2\" "
                                            "names a shared text that is missing")
                                 .arg(sheetName, fileName));
        put(row, column, shownText(v, code, date1904));
    }
    checkXml(xml, *x.pkg, part);
}

} // namespace

void Workbook::selectSheet(int index)
{
    if (index < 0 || index >= m_sheetNames.size())
        throw ExcelError(
            QStringLiteral("The workbook \"%1\" has no sheet %2").arg(m_fileName).arg(index + 1));
    QHash<quint64, QString> cells;
    int rows = 0, columns = 0;
    // Empty text at a new position is ignored, so blank cells do not widen the used range. Empty
    // text at a position already filled overwrites it. rows and columns keep the largest position
    // given.
    auto put = [&](int row, int column, const QString &text) {
        if (text.isEmpty() && !cells.contains(key(row, column)))
            return;
        cells.insert(key(row, column), text);
        rows = std::max(rows, row);
        columns = std::max(columns, column);
    };

    // The table is built in locals and moved into the members only after the read succeeds, so an
    // exception leaves the previous sheet selected and intact.
    if (auto *xls = std::get_if<XlsSource>(&m_source->data))
        readXlsCells(*xls, index, m_fileName, m_date1904, put);
    else
        readXlsxCells(std::get<XlsxSource>(m_source->data), index, m_sheetNames[index], m_fileName,
                      m_date1904, put);
    m_cells = std::move(cells);
    m_rows = rows;
    m_columns = columns;
    m_active = index;
}

QString Workbook::cellText(int row, int column) const
{
    return m_cells.value(key(row, column));
}

// Unlike cellText, this tells a position never filled apart from one that holds text.
bool Workbook::hasValue(int row, int column) const
{
    return m_cells.contains(key(row, column));
}

} // namespace lv::excel
