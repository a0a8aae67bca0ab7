/*
 * Opens a workbook as a zip archive through libzip and reads its parts, either whole with a size
 * cap or as a stream that PartReader feeds to a QXmlStreamReader in chunks up to a byte budget.
 * Relationship parts map a source part to target parts, whose paths resolvePart turns into archive
 * paths, and workbookPart uses them to find the main workbook part. replaceCellValues reads one
 * part through a read-only Package, rewrites cell values in the XML text, then reopens the archive
 * to write that part back. Every failure is reported as an ExcelError that names the file and the
 * part.
 */
#include "ExcelPackage.h"

#include "os/libs/Zip.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

#include <limits>

namespace lv::excel {

// libzip is opened with the first workbook.
using namespace lv::libs::zip;

Package::Package(const QString &fileName) : m_fileName(fileName)
{
    try {
        // A missing library is rethrown as ExcelError, so callers handle one error type.
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw ExcelError(
            QStringLiteral("Cannot open the workbook \"%1\": %2").arg(fileName, e.message()));
    }
    int error = 0;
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

Package::~Package()
{
    // The archive is opened read-only, so it is discarded without writing anything.
    zip_discard(m_zip);
}

bool Package::has(const QString &part) const
{
    // Names match regardless of case, and a negative index means the part is absent.
    return zip_name_locate(m_zip, part.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

QByteArray Package::read(const QString &part, qint64 maxBytes) const
{
    const QByteArray name = part.toUtf8();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(m_zip, name.constData(), ZIP_FL_NOCASE, &st) != 0)
        throw ExcelError(
            QStringLiteral("The workbook \"%1\" lacks its part %2").arg(m_fileName, part));
    // The size is checked before allocating, so a part of unknown size or one above maxBytes is
    // rejected before any buffer is made.
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(maxBytes))
        throw ExcelError(QStringLiteral("The part %2 of the workbook \"%1\" is too large")
                             .arg(m_fileName, part));
    zip_file_t *f = zip_fopen(m_zip, name.constData(), ZIP_FL_NOCASE);
    if (!f)
        throw ExcelError(
            QStringLiteral("Cannot read the part %2 of the workbook \"%1\"").arg(m_fileName, part));
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(f, data.data(), st.size);
    zip_fclose(f);
    // A short read counts as a failure, so the result is the whole part or an exception.
    if (n < 0 || zip_uint64_t(n) != st.size)
        throw ExcelError(
            QStringLiteral("Cannot read the part %2 of the workbook \"%1\"").arg(m_fileName, part));
    return data;
}

namespace {

// The part's XML with the <v> text of each cell named in `values` replaced.
QByteArray withCellValues(const QByteArray &xml, const QHash<QByteArray, QByteArray> &values)
{
    // The XML is scanned as text for `<c r="`. For example, `<c r="A1"><v>3</v></c>` with A1
    // mapped to 7 copies everything through `<v>`, then 7, then continues at `</v>`. Cells not in
    // `values` are copied unchanged.
    QByteArray out;
    out.reserve(xml.size() + 64 * values.size());
    qsizetype from = 0;
    for (qsizetype at = xml.indexOf("<c r=\"", from); at >= 0; at = xml.indexOf("<c r=\"", from)) {
        const qsizetype refStart = at + 6;
        const qsizetype refEnd = xml.indexOf('"', refStart);
        const qsizetype end = xml.indexOf("</c>", refStart);
        // A cell without its closing quote or `</c>` stops the scan, and the rest of the text is
        // copied unchanged below.
        if (refEnd < 0 || end < 0)
            break;
        const auto found = values.constFind(xml.mid(refStart, refEnd - refStart));
        const qsizetype open = xml.indexOf("<v>", refEnd);
        const qsizetype close = open >= 0 ? xml.indexOf("</v>", open) : -1;
        // A `<v>` that opens after this cell's `</c>` belongs to a later cell, so this cell is
        // copied as it is.
        if (found == values.constEnd() || open < 0 || close < 0 || close > end) {
            out.append(xml.constData() + from, end - from);
            from = end;
            continue;
        }
        out.append(xml.constData() + from, open + 3 - from);
        out.append(found.value());
        from = close;
    }
    out.append(xml.constData() + from, xml.size() - from);
    return out;
}

} // namespace

void replaceCellValues(const QString &fileName, const QString &part,
                       const QHash<QByteArray, QByteArray> &values)
{
    QByteArray xml;
    {
        // The writer's own file: no size bound beyond what it wrote.
        const Package pkg(fileName);
        xml = pkg.read(part, std::numeric_limits<qint64>::max());
    }
    const QByteArray text = withCellValues(xml, values);
    // Only `text` is needed from here on, so the original copy is freed.
    xml.clear();
    auto failed = [&](const char *reason) {
        return ExcelError(QStringLiteral("Cannot write the workbook \"%1\": %2")
                              .arg(fileName, QString::fromUtf8(reason)));
    };
    int error = 0;
    // Flags 0 open the existing archive for writing. The name lookup below is case-sensitive,
    // unlike the lookups used for reading.
    zip_t *zip = zip_open(QFile::encodeName(fileName).constData(), 0, &error);
    if (!zip)
        throw failed("it cannot be opened again");
    const zip_int64_t index = zip_name_locate(zip, part.toUtf8().constData(), 0);
    // The buffer is not owned by libzip, so `text` must stay alive until zip_close, which it does
    // as a local.
    zip_source_t *source =
        index >= 0 ? zip_source_buffer(zip, text.constData(), zip_uint64_t(text.size()), 0)
                   : nullptr;
    if (!source || zip_file_replace(zip, zip_uint64_t(index), source, 0) < 0) {
        const QByteArray reason = zip_strerror(zip);
        // When replacing fails, the source is still ours and is freed here.
        if (source)
            zip_source_free(source);
        zip_discard(zip);
        throw failed(reason.constData());
    }
    // The buffer is read while the archive is written, here.
    if (zip_close(zip) < 0) {
        const QByteArray reason = zip_strerror(zip);
        // A failed close leaves the archive open, so it is discarded.
        zip_discard(zip);
        throw failed(reason.constData());
    }
}

PartReader::PartReader(const Package &pkg, const QString &part) : m_pkg(pkg), m_part(part)
{
    // The reader keeps a reference to the Package, so the Package must outlive it.
    m_file = zip_fopen(pkg.m_zip, part.toUtf8().constData(), ZIP_FL_NOCASE);
    if (!m_file)
        throw ExcelError(
            QStringLiteral("The workbook \"%1\" lacks its part %2").arg(pkg.fileName(), part));
}

PartReader::~PartReader()
{
    zip_fclose(m_file);
}

bool PartReader::feed()
{
    if (m_eof)
        return false;
    // The budget caps the total bytes fed to the parser.
    if (m_read >= m_budget)
        throw ExcelError(QStringLiteral("The part %2 of the workbook \"%1\" is too large to be "
                                        "read for what it shows")
                             .arg(m_pkg.fileName(), m_part));
    constexpr qint64 kChunk = 64 * 1024;
    // Each chunk is the smaller of 64 KiB and the budget left. With a 100 KiB budget, the reads
    // are 64 KiB, then 36 KiB, then an exception.
    QByteArray chunk(qsizetype(std::min(kChunk, m_budget - m_read)), Qt::Uninitialized);
    const zip_int64_t n = zip_fread(m_file, chunk.data(), zip_uint64_t(chunk.size()));
    if (n < 0)
        throw ExcelError(QStringLiteral("Cannot read the part %2 of the workbook \"%1\"")
                             .arg(m_pkg.fileName(), m_part));
    // A zero-byte read marks the end, and later calls return false without reading.
    if (n == 0) {
        m_eof = true;
        return false;
    }
    chunk.truncate(qsizetype(n));
    m_read += n;
    m_xml.addData(chunk);
    return true;
}

bool PartReader::next()
{
    // Once the root element has closed, nothing after it is read.
    if (m_started && m_depth == 0)
        return false;
    for (;;) {
        m_xml.readNext();
        // This error only means the parser ran out of input. More data is fed and the step is
        // retried, and the part counts as damaged only when the archive has no more bytes.
        if (m_xml.error() == QXmlStreamReader::PrematureEndOfDocumentError) {
            if (feed())
                continue;
            throw ExcelError(QStringLiteral("The part %2 of the workbook \"%1\" is damaged: "
                                            "it ends early")
                                 .arg(m_pkg.fileName(), m_part));
        }
        checkXml(m_xml, m_pkg, m_part);
        if (m_xml.isStartElement()) {
            m_started = true;
            ++m_depth;
        } else if (m_xml.isEndElement()) {
            --m_depth;
        } else if (m_xml.isEndDocument()) {
            return false;
        }
        return true;
    }
}

QString resolvePart(const QString &source, const QString &target)
{
    // A relative target starts from the source's folder: "xl/workbook.xml" with
    // "worksheets/s1.xml" gives "xl/worksheets/s1.xml". An absolute "/xl/styles.xml" gives
    // "xl/styles.xml", and ".." beyond the root is ignored.
    QStringList parts;
    if (!target.startsWith(QLatin1Char('/'))) {
        parts = source.split(QLatin1Char('/'));
        parts.removeLast();
    }
    for (const QString &piece : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (piece == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (piece != QLatin1String("."))
            parts << piece;
    }
    return parts.join(QLatin1Char('/'));
}

namespace {

QString relsPartOf(const QString &part)
{
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". With no slash, lastIndexOf returns -1
    // and the prefix is empty.
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

} // namespace

void checkXml(const QXmlStreamReader &xml, const Package &pkg, const QString &part)
{
    if (xml.hasError())
        throw ExcelError(QStringLiteral("The part %2 of the workbook \"%1\" is damaged: %3")
                             .arg(pkg.fileName(), part, xml.errorString()));
}

QVector<Relationship> readRelationships(const Package &pkg, const QString &sourcePart)
{
    // An empty source means the package's own relationships.
    const QString relsPart =
        sourcePart.isEmpty() ? QStringLiteral("_rels/.rels") : relsPartOf(sourcePart);
    QVector<Relationship> out;
    // A part without relationships yields an empty list, not an error.
    if (!pkg.has(relsPart))
        return out;
    QXmlStreamReader xml(pkg.read(relsPart));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        const auto a = xml.attributes();
        // External targets are not parts of the archive, so they are skipped.
        if (a.value(QLatin1String("TargetMode")) == QLatin1String("External"))
            continue;
        out.append({a.value(QLatin1String("Id")).toString(),
                    a.value(QLatin1String("Type")).toString(),
                    resolvePart(sourcePart, a.value(QLatin1String("Target")).toString())});
    }
    // atEnd also becomes true on a parse error, so the error is checked after the loop.
    checkXml(xml, pkg, relsPart);
    return out;
}

bool typeEndsWith(const Relationship &r, const char *tail)
{
    // Only the tail of the type URI is compared, so any type ending in `tail` matches.
    return r.type.endsWith(QLatin1String(tail));
}

QString workbookPart(const Package &pkg)
{
    // This default is used when no officeDocument relationship exists. If there are several, the
    // last one wins.
    QString part = QStringLiteral("xl/workbook.xml");
    for (const Relationship &r : readRelationships(pkg, QString()))
        if (typeEndsWith(r, "/officeDocument"))
            part = r.target;
    return part;
}

} // namespace lv::excel
