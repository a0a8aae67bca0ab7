// Workbook structure of xlsx packages. The parts read are the workbook
// (sheets and defined names), its relationships and the relationships of
// each worksheet (its tables); cell data is never opened.
#include "ExcelStructure.h"

#include "ExcelPackage.h"

#include <QFile>
#include <QXmlStreamReader>

namespace lv::excel {

// Defined with the xls reader; readWorkbookStructure hands files that begin with the
// compound-document signature to it.
WorkbookStructure readXlsStructure(const QString &fileName); // ExcelStructure_xls.cpp

namespace {

// Reads the whole table part through Package::read, so its default size cap applies, and looks
// only at the first start element. For <table displayName="Sales" name="Table1"> it returns
// "Sales". When displayName is empty or missing it falls back to name.
QString tableName(const Package &pkg, const QString &part)
{
    QXmlStreamReader xml(pkg.read(part));
    if (xml.readNextStartElement() && xml.name() == QLatin1String("table")) {
        // Formulas and the user see the display name.
        const auto a = xml.attributes();
        const QString display = a.value(QLatin1String("displayName")).toString();
        return display.isEmpty() ? a.value(QLatin1String("name")).toString() : display;
    }
    // Reached only when the first element is not a table. Damaged XML throws here. Well-formed XML
    // of another kind yields an empty name, which readXlsxStructure drops.
    checkXml(xml, pkg, part);
    return {};
}

// Builds on readXlsxWorkbook for the sheets and defined names, then adds each worksheet's tables.
// Only relationship parts and table parts are opened, never the sheet parts.
WorkbookStructure readXlsxStructure(const QString &fileName)
{
    const Package pkg(fileName);
    XlsxWorkbook workbook = readXlsxWorkbook(pkg);
    // Only the structure is moved out, so workbook.sheetParts and workbook.worksheets stay usable
    // inside the loop.
    WorkbookStructure book = std::move(workbook.structure);
    for (qsizetype i = 0; i < book.sheets.size(); ++i) {
        // readXlsxWorkbook appends one sheetParts entry and one worksheets entry for each sheet,
        // in sheet order, so i indexes all three alike.
        const QString &sheetPart = workbook.sheetParts[i];
        if (sheetPart.isEmpty() || !workbook.worksheets[i])
            continue; // a chart or dialog sheet holds no tables
        // The sheet's own relationships name its tables; the sheet part,
        // which holds the cells, is not read.
        for (const Relationship &r : readRelationships(pkg, sheetPart))
            if (typeEndsWith(r, "/table")) {
                // Tables whose part yields no name, such as an empty displayName and an empty
                // name, are left out of the sheet's list.
                const QString name = tableName(pkg, r.target);
                if (!name.isEmpty())
                    book.sheets[i].tables << name;
            }
    }
    return book;
}

} // namespace

// Finds the workbook part through the package relationships and rejects xlsb. It then streams the
// workbook XML once, collecting sheets, the date1904 flag and defined names. Finally it maps each
// sheet's relationship id to a part through the workbook's own relationships.
XlsxWorkbook readXlsxWorkbook(const Package &pkg)
{
    XlsxWorkbook book;
    book.part = workbookPart(pkg);
    // A binary workbook is recognised in either of two ways: the relationships point at a .bin
    // part, or the package holds xl/workbook.bin under the usual name.
    if (book.part.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive) ||
        pkg.has(QStringLiteral("xl/workbook.bin")))
        throw ExcelError(QStringLiteral("The workbook \"%1\" is in the Excel binary format (xlsb), "
                                        "which cannot be read here; save it as xlsx or xls")
                             .arg(pkg.fileName()));
    // Parallel to book.structure.sheets: one id per sheet element, empty when the sheet has no id
    // attribute.
    QStringList sheetRelIds;
    {
        // The workbook part is read whole, within Package::read's default size cap.
        QXmlStreamReader xml(pkg.read(book.part));
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("sheet")) {
                Sheet s;
                s.name = a.value(QLatin1String("name")).toString();
                book.structure.sheets.append(s);
                // The r:id attribute, whatever prefix the file gives its namespace.
                QString id;
                // Attribute names are compared without their prefix. The sheetId attribute does
                // not match, because its local name differs. If several attributes are named id,
                // the last one wins.
                for (const QXmlStreamAttribute &attr : a)
                    if (attr.name() == QLatin1String("id"))
                        id = attr.value().toString();
                sheetRelIds << id;
            } else if (xml.name() == QLatin1String("workbookPr")) {
                const auto v = a.value(QLatin1String("date1904"));
                // Only "1" or "true" set the flag; any other value, or none, leaves it false.
                book.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (xml.name() == QLatin1String("definedName")) {
                DefinedName n;
                n.name = a.value(QLatin1String("name")).toString();
                bool ok = false;
                // A missing or non-numeric localSheetId fails toInt and makes the name
                // workbook-wide. localSheetId="2" scopes it to the third sheet.
                const int local = a.value(QLatin1String("localSheetId")).toInt(&ok);
                n.scopeSheet = ok ? local : -1;
                const auto hidden = a.value(QLatin1String("hidden"));
                n.hidden = hidden == QLatin1String("1") || hidden == QLatin1String("true");
                // Built-in names read as in the older format: Print_Area,
                // not _xlnm.Print_Area.
                n.builtIn = n.name.startsWith(QLatin1String("_xlnm."));
                if (n.builtIn)
                    n.name.remove(0, 6);
                // readElementText consumes the element through its end tag, so the next readNext
                // resumes after the defined name. "=Sheet1!$A$1" is stored as "Sheet1!$A$1".
                n.refersTo = xml.readElementText();
                if (n.refersTo.startsWith(QLatin1Char('=')))
                    n.refersTo.remove(0, 1);
                n.rangeSheet = referenceSheet(n.refersTo);
                book.structure.names.append(n);
            }
        }
        // QXmlStreamReader reports atEnd on an error too, so damaged XML ends the loop quietly and
        // is turned into an ExcelError here.
        checkXml(xml, pkg, book.part);
    }
    // Checked only after the whole part is read, when the number of sheets is known. A scope past
    // the last sheet becomes workbook-wide.
    for (DefinedName &n : book.structure.names)
        if (n.scopeSheet >= book.structure.sheets.size())
            n.scopeSheet = -1;

    book.rels = readRelationships(pkg, book.part);
    // Each sheet's id is looked up among the workbook relationships, and the last match wins. With
    // no match, the part stays empty and cells stays false. A target whose type ends in
    // "/worksheet" is marked as holding cells; a chart sheet's target is not.
    for (const QString &id : std::as_const(sheetRelIds)) {
        QString part;
        bool cells = false;
        for (const Relationship &r : std::as_const(book.rels))
            if (r.id == id) {
                part = r.target;
                cells = typeEndsWith(r, "/worksheet");
            }
        book.sheetParts << part;
        book.worksheets << cells;
    }
    return book;
}

// Quoted and unquoted sheet names take separate paths. Both leave i at the first character after
// the '!' so the same check of the reference can follow.
QString referenceSheet(const QString &reference)
{
    QString text = reference.trimmed();
    QString sheet;
    qsizetype i = 0;
    // Inside quotes, a doubled quote stands for one. "'It''s here'!$A$1" gives the sheet "It's
    // here" and leaves "$A$1" to check.
    if (text.startsWith(QLatin1Char('\''))) {
        // 'It''s here'!$A$1
        for (i = 1; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('\'')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\'')) {
                    sheet += QLatin1Char('\'');
                    ++i;
                    continue;
                }
                break;
            }
            sheet += text.at(i);
        }
        // After the loop, i is at the closing quote or past the end. An unclosed quote, or a
        // closing quote not followed by '!', is no sheet reference.
        if (i >= text.size() || i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('!'))
            return {};
        i += 2;
    } else {
        const qsizetype bang = text.indexOf(QLatin1Char('!'));
        // No '!', or a '!' as the first character, means there is no sheet name to take.
        if (bang <= 0)
            return {};
        sheet = text.left(bang);
        // A sheet range (Sheet1:Sheet3!) or a book reference ([1]Sheet1!)
        // is no one-sheet range.
        for (QChar c : sheet)
            if (c == QLatin1Char(':') || c == QLatin1Char('[') || c == QLatin1Char('(') ||
                c == QLatin1Char(',') || c == QLatin1Char(' '))
                return {};
        i = bang + 1;
    }
    // What follows must be one cell or area reference: $A$1, A1:B2, $A:$A, 1:3.
    const QString rest = text.mid(i);
    // A reference to a deleted range, such as "Sheet1!#REF!", names no sheet.
    if (rest.isEmpty() || rest.startsWith(QLatin1String("#REF")))
        return {};
    // Only letters, digits, '$' and ':' may follow. "Sheet1!$A$1:$B$2" yields "Sheet1", while
    // "Sheet1!A1+1" yields nothing because of the '+'.
    for (QChar c : rest)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('$') || c == QLatin1Char(':')))
            return {};
    return sheet;
}

// Chooses the reader by the first eight bytes, not by the extension. A file shorter than eight
// bytes matches neither test and gets notAWorkbookMessage.
WorkbookStructure readWorkbookStructure(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ExcelError(QStringLiteral("Cannot open the workbook \"%1\": %2")
                             .arg(fileName, file.errorString()));
    const QByteArray head = file.read(8);
    // Closed before dispatch; both readers open the file again by name.
    file.close();
    if (head.startsWith("PK"))
        return readXlsxStructure(fileName);
    if (head == QByteArray::fromHex("D0CF11E0A1B11AE1"))
        return readXlsStructure(fileName);
    throw ExcelError(notAWorkbookMessage(fileName, head));
}

QString notAWorkbookMessage(const QString &fileName, const QByteArray &head)
{
    // Excel 2 to 4 (and 5 saved as a bare stream) start with a BOF record
    // of type 0x0009, 0x0209, 0x0409 or 0x0809.
    if (head.size() >= 4 && head.at(0) == 0x09 &&
        (head.at(1) == 0x00 || head.at(1) == 0x02 || head.at(1) == 0x04 || head.at(1) == 0x08))
        return QStringLiteral("The workbook \"%1\" is in an older Excel format (before Excel 97), "
                              "which cannot be read here; save it as xlsx or xls (97-2003)")
            .arg(fileName);
    // Any other head, including the empty head of an empty file, gets the generic message.
    return QStringLiteral("The file \"%1\" is not an Excel workbook (xlsx, xlsm or xls)")
        .arg(fileName);
}

} // namespace lv::excel
