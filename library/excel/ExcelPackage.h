// The zip package of an xlsx workbook: its parts, their relationships and
// checked XML reading. Shared by the structure reader and the cell reader.
#pragma once

#include "ExcelError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

#include <QXmlStreamReader>

struct zip;
struct zip_file;

namespace lv::excel {

class Package {
public:
    // Throws ExcelError naming the file when it is no zip package.
    explicit Package(const QString &fileName);
    ~Package();
    Package(const Package &) = delete;
    Package &operator=(const Package &) = delete;

    bool has(const QString &part) const;
    // The part's bytes; parts larger than `maxBytes` are refused rather
    // than inflated.
    QByteArray read(const QString &part, qint64 maxBytes = 16ll * 1024 * 1024) const;
    const QString &fileName() const { return m_fileName; }

private:
    friend class PartReader;
    QString m_fileName;
    struct zip *m_zip = nullptr;
};

// Reads the XML of a part as it is inflated, a chunk at a time, so that
// neither the part nor its text is ever held whole. The caller sets how many
// inflated bytes it will take (and may raise that as it keeps what it
// reads); past it the part is refused.
class PartReader {
public:
    // Throws ExcelError when the package lacks the part.
    PartReader(const Package &pkg, const QString &part);
    ~PartReader();
    PartReader(const PartReader &) = delete;
    PartReader &operator=(const PartReader &) = delete;

    // The next token of the part; false after the document element has
    // ended. Throws ExcelError when the XML is damaged or the part grows
    // past the budget.
    bool next();
    QXmlStreamReader &xml() { return m_xml; }
    void setBudget(qint64 bytes) { m_budget = bytes; }
    qint64 bytesRead() const { return m_read; }

private:
    bool feed();

    const Package &m_pkg;
    QString m_part;
    struct zip_file *m_file = nullptr;
    QXmlStreamReader m_xml;
    qint64 m_read = 0;
    qint64 m_budget = 16ll * 1024 * 1024;
    int m_depth = 0;
    bool m_started = false;
    bool m_eof = false;
};

// Gives cells of the worksheet `part` of the package `fileName` new value
// texts: `values` maps a cell reference ("B7") to the text of its <v>
// element. For numbers a writer could not write exactly. The package is
// changed in place: the caller works on a file of its own. Throws
// ExcelError.
void replaceCellValues(const QString &fileName, const QString &part,
                       const QHash<QByteArray, QByteArray> &values);

struct Relationship {
    QString id;
    QString type;
    QString target; // resolved to a part name
};

// "worksheets/sheet1.xml" against "xl/workbook.xml" gives
// "xl/worksheets/sheet1.xml"; "/xl/x.xml" is absolute; ".." steps up.
QString resolvePart(const QString &source, const QString &target);
// The relationships of a part; of the package itself for an empty name.
QVector<Relationship> readRelationships(const Package &pkg, const QString &sourcePart);
bool typeEndsWith(const Relationship &r, const char *tail);
// Throws ExcelError when the reader met malformed XML.
void checkXml(const QXmlStreamReader &xml, const Package &pkg, const QString &part);
// The part of the workbook itself, as the package's relationships name it.
QString workbookPart(const Package &pkg);

} // namespace lv::excel
