#include "VelTools.h"

#include "os/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

std::int64_t FileSizeOf(const QString &FileName)
{
    // Folders count as missing, as they do for every "file exists" test here.
    if (!QFileInfo(FileName).isFile())
        return 0;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw lv::ToolsError(QStringLiteral("Cannot open file \"%1\". %2")
                                 .arg(FileName, file.errorString())
                                 .toStdString());
    return file.size();
}

bool FileInUse(const QString &FileName)
{
    return QFileInfo(FileName).isFile() && lv::os::isLockedByAnotherProcess(FileName);
}

QString UniqueTempFileName(const QString &Prefix, const QString &Extension, bool AlwaysNumber)
{
    QString error;
    const QString dir = lv::os::privateTempDir(&error);
    if (dir.isEmpty())
        throw lv::ToolsError(error.toStdString());
    const QString base = QDir(dir).filePath(Prefix);

    // The file is created here, exclusively, so that nobody can take the
    // name between our choice and the caller's write.
    auto tryCreate = [](const QString &path) {
        int code = 0;
        if (lv::os::createFileExclusive(path, &code))
            return true;
        if (code != EEXIST)
            throw lv::ToolsError(QStringLiteral("Cannot create the temporary file \"%1\": %2")
                                     .arg(path, QString::fromLocal8Bit(std::strerror(code)))
                                     .toStdString());
        return false;
    };
    if (!AlwaysNumber && tryCreate(base + Extension))
        return base + Extension;
    for (int n = 1;; ++n) {
        const QString path = base + QString::number(n) + Extension;
        if (tryCreate(path))
            return path;
    }
}

StringArray SplitToStringArray(const QString &Text, const QString &Delimiter)
{
    if (Delimiter.isEmpty())
        return {};
    return Text.split(Delimiter, Qt::KeepEmptyParts);
}

QString XmlElementText(const QString &Text, const QString &Tag)
{
    const QString closing = QStringLiteral("</") + Tag + QLatin1Char('>');
    const QString opening = QLatin1Char('<') + Tag + QLatin1Char('>');
    const qsizetype end = Text.indexOf(closing, 0, Qt::CaseInsensitive);
    const QString head = end < 0 ? Text : Text.left(end);
    const qsizetype start = head.indexOf(opening, 0, Qt::CaseInsensitive);
    if (start < 0)
        return {};
    return head.mid(start + opening.size());
}

QString BoolToText(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}
