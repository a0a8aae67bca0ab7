// Workbook structure of xlsx packages. The parts read are the workbook
// (sheets and defined names), its relationships and the relationships of
// each worksheet (its tables); cell data is never opened.
#include "ExcelStructure.h"

#include <QFile>
#include <QXmlStreamReader>

#include <zip.h>

namespace lv::excel {

// Declared here so that readWorkbookStructure can pass compound-document files to the xls reader.
// It sits outside the anonymous namespace so that the definition in the other file links to it.
WorkbookStructure readXlsStructure(const QString &fileName); // ExcelStructure_xls.cpp

namespace {

// Parts larger than this are refused rather than inflated (a workbook part
// holding only names and relationships is far smaller).
constexpr zip_uint64_t kMaxPartBytes = 64u * 1024u * 1024u;

// Holds a libzip archive that is opened read-only and kept for the object's whole lifetime.
// Copying is deleted because the destructor discards the single handle.
class Package {
public:
    explicit Package(const QString &fileName) : m_fileName(fileName)
    {
        int error = 0;
        // On failure zip_open leaves a libzip error code in `error`. It is turned into readable
        // text below, so the ExcelError names both the file and the reason.
        m_zip = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
        if (!m_zip) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const QString reason = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            throw ExcelError(
                QStringLiteral("Cannot open the workbook \"%1\": %2").arg(fileName, reason));
        }
    }
    // zip_discard closes the archive without writing anything. Nothing could be written here
    // anyway, because the archive was opened with ZIP_RDONLY.
    ~Package() { zip_discard(m_zip); }
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    bool has(const QString &part) const
    {
        // The lookup ignores case, as read does, so a relationship target whose case differs from
        // the stored entry still matches. readRelationships calls this first, so a missing .rels
        // part gives an empty list instead of an exception.
        return zip_name_locate(m_zip, part.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
    }

    QByteArray read(const QString &part) const
    {
        const QByteArray name = part.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(m_zip, name.constData(), ZIP_FL_NOCASE, &st) != 0)
            throw ExcelError(
                QStringLiteral("The workbook \"%1\" lacks its part %2").arg(m_fileName, part));
        // The size comes from the zip directory and is checked before any buffer is allocated. An
        // unknown size, or one above 64 MiB, is refused.
        if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxPartBytes)
            throw ExcelError(QStringLiteral("The part %2 of the workbook \"%1\" is too large")
                                 .arg(m_fileName, part));
        zip_file_t *f = zip_fopen(m_zip, name.constData(), ZIP_FL_NOCASE);
        if (!f)
            throw ExcelError(QStringLiteral("Cannot read the part %2 of the workbook \"%1\"")
                                 .arg(m_fileName, part));
        // The buffer is sized from the stat result. A short read or a failed read throws, so a
        // partly filled buffer is never returned.
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        const zip_int64_t n = zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        if (n < 0 || zip_uint64_t(n) != st.size)
            throw ExcelError(QStringLiteral("Cannot read the part %2 of the workbook \"%1\"")
                                 .arg(m_fileName, part));
        return data;
    }

    const QString &fileName() const { return m_fileName; }

private:
    QString m_fileName;
    zip_t *m_zip = nullptr;
};

struct Relationship {
    QString id;
    QString type;
    QString target; // resolved to a part name
};

// "worksheets/sheet1.xml" against "xl/workbook.xml" → "xl/worksheets/sheet1.xml";
// "/xl/x.xml" is absolute; ".." steps up.
QString resolvePart(const QString &source, const QString &target)
{
    // A relative target starts from the source's folder. For example, "xl/workbook.xml" leaves
    // ["xl"]. An empty source (the package's own relationships) splits to [""], and removing that
    // leaves nothing, so "xl/workbook.xml" resolves to itself. An absolute target starts empty, so
    // the leading slash is dropped: "/xl/x.xml" gives "xl/x.xml".
    QStringList parts;
    if (!target.startsWith(QLatin1Char('/'))) {
        parts = source.split(QLatin1Char('/'));
        parts.removeLast();
    }
    for (const QString &piece : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // A ".." above the root is ignored instead of failing. For example, "../../a.xml" against
        // "xl/workbook.xml" gives "a.xml".
        if (piece == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (piece != QLatin1String("."))
            parts << piece;
    }
    return parts.join(QLatin1Char('/'));
}

// Maps "xl/workbook.xml" to "xl/_rels/workbook.xml.rels". A part with no slash gets -1 from
// lastIndexOf, so "a.xml" maps to "_rels/a.xml.rels".
QString relsPartOf(const QString &part)
{
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

// Called after a reading loop. QXmlStreamReader stops at its first error and reports atEnd, so the
// loop ends and the error is raised here.
void checkXml(const QXmlStreamReader &xml, const Package &pkg, const QString &part)
{
    if (xml.hasError())
        throw ExcelError(QStringLiteral("The part %2 of the workbook \"%1\" is damaged: %3")
                             .arg(pkg.fileName(), part, xml.errorString()));
}

QVector<Relationship> readRelationships(const Package &pkg, const QString &sourcePart)
{
    const QString relsPart =
        sourcePart.isEmpty() ? QStringLiteral("_rels/.rels") : relsPartOf(sourcePart);
    QVector<Relationship> out;
    if (!pkg.has(relsPart))
        return out;
    QXmlStreamReader xml(pkg.read(relsPart));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        const auto a = xml.attributes();
        // External targets point outside the package, so they have no part to resolve and are
        // skipped.
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        out.append({a.value(QLatin1String("Id")).toString(),
                    a.value(QLatin1String("Type")).toString(),
                    resolvePart(sourcePart, a.value(QLatin1String("Target")).toString())});
    }
    checkXml(xml, pkg, relsPart);
    return out;
}

bool typeEndsWith(const Relationship &r, const char *tail)
{
    return r.type.endsWith(QLatin1String(tail));
}

// Only the root element is examined. If it is not a table, the result is empty and the caller
// skips the part. Malformed XML throws instead.
QString tableName(const Package &pkg, const QString &part)
{
    QXmlStreamReader xml(pkg.read(part));
    if (xml.readNextStartElement() && xml.name() == QLatin1String("table")) {
        // Formulas and the user see the display name.
        const auto a = xml.attributes();
        const QString display = a.value(QLatin1String("displayName")).toString();
        return display.isEmpty() ? a.value(QLatin1String("name")).toString() : display;
    }
    checkXml(xml, pkg, part);
    return {};
}

WorkbookStructure readXlsxStructure(const QString &fileName)
{
    const Package pkg(fileName);
    // This is the default when the package relationships name no officeDocument; when several do,
    // the last one wins.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    for (const Relationship &r : readRelationships(pkg, QString()))
        if (typeEndsWith(r, "/officeDocument"))
            workbookPart = r.target;

    WorkbookStructure book;
    // Kept parallel to book.sheets: exactly one id is appended per sheet, even an empty one, so
    // index i refers to the same sheet in both lists.
    QStringList sheetRelIds;
    {
        QXmlStreamReader xml(pkg.read(workbookPart));
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("sheet")) {
                Sheet s;
                s.name = a.value(QLatin1String("name")).toString();
                book.sheets.append(s);
                // The r:id attribute, whatever prefix the file gives its namespace.
                QString id;
                // The attribute is matched by local name only, so any namespace prefix works. If
                // several attributes are called id, the last one wins.
                for (const QXmlStreamAttribute &attr : a)
                    if (attr.name() == QLatin1String("id"))
                        id = attr.value().toString();
                sheetRelIds << id;
            } else if (xml.name() == QLatin1String("definedName")) {
                DefinedName n;
                n.name = a.value(QLatin1String("name")).toString();
                bool ok = false;
                // A missing or non-numeric localSheetId leaves ok false, which gives -1: a name
                // for the whole workbook.
                const int local = a.value(QLatin1String("localSheetId")).toInt(&ok);
                n.scopeSheet = ok ? local : -1;
                const auto hidden = a.value(QLatin1String("hidden"));
                n.hidden = hidden == QLatin1String("1") || hidden == QLatin1String("true");
                // Built-in names read as in the older format: Print_Area,
                // not _xlnm.Print_Area.
                n.builtIn = n.name.startsWith(QLatin1String("_xlnm."));
                if (n.builtIn)
                    n.name.remove(0, 6);
                // readElementText reads through the closing tag, so the loop continues after this
                // definedName.
                n.refersTo = xml.readElementText();
                if (n.refersTo.startsWith(QLatin1Char('=')))
                    n.refersTo.remove(0, 1);
                n.rangeSheet = referenceSheet(n.refersTo);
                book.names.append(n);
            }
        }
        checkXml(xml, pkg, workbookPart);
    }
    // Runs once every sheet is known. A localSheetId that names no sheet read here is treated as
    // workbook scope.
    for (DefinedName &n : book.names)
        if (n.scopeSheet >= book.sheets.size())
            n.scopeSheet = -1;

    const QVector<Relationship> workbookRels = readRelationships(pkg, workbookPart);
    for (qsizetype i = 0; i < book.sheets.size(); ++i) {
        QString sheetPart;
        // The sheet's r:id must match and the type must be a worksheet. Chartsheets fail the type
        // test and leave the part empty.
        for (const Relationship &r : workbookRels)
            if (r.id == sheetRelIds[i] && typeEndsWith(r, "/worksheet"))
                sheetPart = r.target;
        if (sheetPart.isEmpty())
            continue; // a chart or dialog sheet holds no tables
        // The sheet's own relationships name its tables; the sheet part,
        // which holds the cells, is not read.
        for (const Relationship &r : readRelationships(pkg, sheetPart))
            if (typeEndsWith(r, "/table")) {
                const QString name = tableName(pkg, r.target);
                if (!name.isEmpty())
                    book.sheets[i].tables << name;
            }
    }
    return book;
}

} // namespace

// Returns the sheet of a reference confined to one sheet, otherwise empty. Examples: "'It''s
// here'!$A$1" gives "It's here", "Sheet1!$A$1:$B$2" gives "Sheet1", and "Sheet1:Sheet3!A1" or
// "SUM(Sheet1!A1)" give empty.
QString referenceSheet(const QString &reference)
{
    QString text = reference.trimmed();
    QString sheet;
    qsizetype i = 0;
    if (text.startsWith(QLatin1Char('\''))) {
        // 'It''s here'!$A$1
        for (i = 1; i < text.size(); ++i) {
            if (text.at(i) == QLatin1Char('\'')) {
                // A doubled quote inside a quoted name stands for one quote, so one is kept and
                // the second is skipped.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\'')) {
                    sheet += QLatin1Char('\'');
                    ++i;
                    continue;
                }
                break;
            }
            sheet += text.at(i);
        }
        // The closing quote must be followed directly by '!'. An unterminated quote or any other
        // character gives no sheet.
        if (i >= text.size() || i + 1 >= text.size() || text.at(i + 1) != QLatin1Char('!'))
            return {};
        i += 2;
    } else {
        const qsizetype bang = text.indexOf(QLatin1Char('!'));
        // There must be a '!' preceded by at least one character; otherwise there is no sheet.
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
    if (rest.isEmpty() || rest.startsWith(QLatin1String("#REF")))
        return {};
    // Any operator, comma, parenthesis or space after the '!' means a formula rather than a single
    // range, so no sheet is returned.
    for (QChar c : rest)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('$') || c == QLatin1Char(':')))
            return {};
    return sheet;
}

WorkbookStructure readWorkbookStructure(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ExcelError(QStringLiteral("Cannot open the workbook \"%1\": %2")
                             .arg(fileName, file.errorString()));
    // Only the first eight bytes are needed. "PK" begins a zip archive (xlsx), and the eight-byte
    // value is the compound-document signature used by xls files.
    const QByteArray head = file.read(8);
    file.close();
    if (head.startsWith("PK"))
        return readXlsxStructure(fileName);
    if (head == QByteArray::fromHex("D0CF11E0A1B11AE1"))
        return readXlsStructure(fileName);
    throw ExcelError(
        QStringLiteral("The file \"%1\" is not an Excel workbook (xlsx or xls)").arg(fileName));
}

} // namespace lv::excel
