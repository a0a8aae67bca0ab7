// The compound document container (the "OLE2" file system that xls files are
// stored in): a bounds-checked reader of its streams and a writer of a file
// with one stream. Readers meet untrusted files, so every offset is checked
// against the file, every allocation is limited by the file's size and every
// sector chain is followed at most once round.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

namespace lv::excel {

class CompoundFile {
public:
    // Throws ExcelError naming `fileName` when the container is damaged.
    CompoundFile(QByteArray data, QString fileName);

    static bool isCompoundFile(const QByteArray &head);

    // The stream of that name (case-blind) anywhere in the directory;
    // false when there is none.
    bool stream(const QString &name, QByteArray &out) const;

private:
    qsizetype offset(quint32 sector) const;
    QByteArray chain(quint32 start, qint64 size) const;
    QByteArray miniChain(quint32 start, qint64 size) const;

    QByteArray m_data;
    QString m_fileName;
    int m_sector = 512;
    int m_miniSector = 64;
    quint32 m_miniCutoff = 4096;
    QVector<quint32> m_fat;
    QVector<quint32> m_miniFat;
    QByteArray m_directory;
};

// A compound document of 512-byte sectors holding one stream under the root.
QByteArray writeCompoundFile(const QString &streamName, QByteArray stream);

// Little-endian writers of the compound document and the BIFF records.
void put16(QByteArray &out, quint32 v);
void put32(QByteArray &out, quint32 v);

} // namespace lv::excel
