// The zip package of an xlsx workbook: its parts, their relationships and
// checked XML reading. Shared by the structure reader and the cell reader.
#pragma once

#include "ExcelStructure.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class QXmlStreamReader;
struct zip;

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
    QByteArray read(const QString &part, qint64 maxBytes = 64ll * 1024 * 1024) const;
    const QString &fileName() const { return m_fileName; }

private:
    QString m_fileName;
    struct zip *m_zip = nullptr;
};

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
