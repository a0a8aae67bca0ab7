// A string list that fills itself with the full paths of the files in a
// folder (optionally its whole tree) that match a mask and a set of
// attributes, optionally only those younger or older than some days, larger
// than some bytes, or the first so many.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Attributes as this platform has them: hidden is a name beginning with a
// dot, read-only is a file the user cannot write; system files and volume
// labels do not exist, and every file counts as archived.
enum TFileAttrKind : std::uint8_t {
    ffaReadOnly,
    ffaHidden,
    ffaSysFile,
    ffaVolumeID,
    ffaDirectory,
    ffaArchive,
    ffaAnyFile,
};

struct TFileAttr {
    std::uint8_t bits = 0;
    constexpr TFileAttr() = default;
    constexpr TFileAttr(std::initializer_list<TFileAttrKind> kinds)
    {
        for (TFileAttrKind k : kinds)
            bits |= static_cast<std::uint8_t>(1u << k);
    }
    constexpr bool has(TFileAttrKind k) const { return (bits >> k) & 1u; }
    constexpr bool operator==(const TFileAttr &) const = default;
    // The search attribute word: 1, 2, 4, 8, 16, 32 for the first six
    // kinds, 511 for ffaAnyFile.
    constexpr int word() const
    {
        int w = 0;
        for (int k = 0; k < 6; ++k) {
            if (has(static_cast<TFileAttrKind>(k)))
                w |= 1 << k;
        }
        return has(ffaAnyFile) ? w | 511 : w;
    }
};

class TFindFile : public QStringList {
public:
    TFindFile();

    QString Path() const { return FPath; }
    // Double quotes are removed; an empty name or the current one changes
    // nothing; a trailing separator is added.
    void SetPath(const QString &Value);
    bool PathIsValid() const { return FPathIsValid; }

    QString FileMask = QStringLiteral("*.*");
    TFileAttr FileAttr{ffaReadOnly, ffaHidden, ffaSysFile, ffaArchive};
    bool InSubFolders = false;
    bool IncludeDirectory = false; // list the "." and ".." entries
    // 0 every file; 1 at most FileAge whole days old; 2 older; 4 larger than
    // FileAge bytes; anything else the first FileAge entries.
    int WhichFile = 0;
    int FileAge = 30;

    // Clears the list and searches. A missing folder gives an empty list;
    // with WhichFile 4 a matching file that cannot be read throws
    // lv::ToolsError.
    void SearchForFiles();

private:
    void searchFolder(const QString &folder);

    QString FPath;
    bool FPathIsValid = true;
};
