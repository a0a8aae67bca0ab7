// Version information: one string value (CompanyName, FileVersion,
// FileDescription and the like) of the version block of an executable.
//
// The block has the layout of the published VS_VERSION_INFO resource and is
// embedded in the executable at build time, in the ELF section
// ".lumivane_version".
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

inline constexpr char VersionSectionName[] = ".lumivane_version";

// The header in front of every block of a version resource.
struct TVerInfoHeader {
    std::uint16_t Len = 0;      // the block's length in bytes
    std::uint16_t ValueLen = 0; // the length of its value
    std::uint16_t DataType = 0; // 1 text, 0 binary
    QString Key;
};

// The value of Key in the first string table of the file's version block;
// empty when the file has none, or the table has no such key.
QString GetVersionString(const QString &FileName, const QString &Key);

// The version block inside an executable file's bytes, or empty.
QByteArray VersionBlockOfExecutable(const QByteArray &Executable);
// The value of Key in the first string table of a version block.
QString VersionStringOfBlock(const QByteArray &Block, const QString &Key);

namespace lv {
// One block of a version resource, for writing.
struct VersionNode {
    QString key;
    std::uint16_t type = 1;        // 1 text, 0 binary
    QByteArray value;              // binary value, or text already in UTF-16 with its zero
    std::uint16_t valueLength = 0; // in words for text, bytes for binary
    QList<VersionNode> children;
};
QByteArray writeVersionNode(const VersionNode &node);
// A complete block: the fixed file information for a dotted version
// ("1.2.3.4"), one string table (language and code page as 8 hex digits,
// "040904B0"), then the translation.
QByteArray makeVersionBlock(const QString &fileVersion, const QString &table,
                            const QList<QPair<QString, QString>> &strings);
} // namespace lv
