#include "FindFile.h"

#include "VelTools.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

TFindFile::TFindFile()
{
    SetPath(QDir::currentPath() + QLatin1Char('/'));
    FPathIsValid = true;
}

void TFindFile::SetPath(const QString &Value)
{
    QString path = Value;
    path.remove(QLatin1Char('"'));
    if (path.isEmpty() || path == FPath)
        return;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    FPathIsValid = QFileInfo(path).isDir();
    FPath = path;
}

void TFindFile::SearchForFiles()
{
    clear();
    if (FPathIsValid)
        searchFolder(FPath);
}

void TFindFile::searchFolder(const QString &folder)
{
    const int word = FileAttr.word();
    QDir dir(folder);
    // "*.*" is every name here, as it is in the file dialogs users know;
    // masks ignore case.
    QStringList masks;
    if (FileMask != QLatin1String("*.*") && FileMask != QLatin1String("*") && !FileMask.isEmpty())
        masks << FileMask;
    const QFileInfoList entries = dir.entryInfoList(
        masks, QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        const QString full = folder + name;
        if (name == QLatin1String(".") || name == QLatin1String("..")) {
            if ((word & 16) && IncludeDirectory)
                append(full);
            continue;
        }
        // An entry comes back only when each of its hidden and directory
        // attributes is asked for.
        if (name.startsWith(QLatin1Char('.')) && !(word & 2))
            continue;
        if (entry.isDir() && !(word & 16))
            continue;
        bool add = false;
        bool folderFull = false;
        switch (WhichFile) {
        case 0:
            add = true;
            break;
        case 1:
        case 2: {
            const qint64 days = qAbs(entry.lastModified().secsTo(now)) / 86400;
            add = WhichFile == 1 ? days <= FileAge : days > FileAge;
            break;
        }
        case 4:
            add = FileSizeOf(full) > FileAge;
            break;
        default:
            // The count is of the whole list: a later folder stops at once.
            folderFull = size() >= FileAge;
            add = !folderFull;
            break;
        }
        if (folderFull)
            break;
        if (add)
            append(full);
    }
    if (!InSubFolders)
        return;
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &sub : folders) {
        // Hidden folders are not searched, and links to folders are not
        // followed (a link to a parent would never end).
        if (sub.fileName().startsWith(QLatin1Char('.')) || sub.isSymLink())
            continue;
        searchFolder(folder + sub.fileName() + QLatin1Char('/'));
    }
}
