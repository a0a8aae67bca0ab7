// Shared pieces of the fuzz targets: input written to a private temporary
// file for the readers that take a file name.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace lv::fuzz {

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// A file holding `bytes`, removed with the object.
class InputFile {
public:
    InputFile(const QByteArray &bytes, const QString &name)
    {
        m_path = m_dir.filePath(name);
        QFile f(m_path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }
    const QString &path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace lv::fuzz
