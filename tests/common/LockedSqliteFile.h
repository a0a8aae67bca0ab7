// A SQLite file held locked by another process: a child sqlite3 shell inside
// BEGIN EXCLUSIVE, until the object goes.
#pragma once

#include <QProcess>
#include <QThread>

namespace lv::test {

class LockedSqliteFile {
public:
    explicit LockedSqliteFile(const QString &file) : m_file(file)
    {
        m_holder.start(QStringLiteral("sqlite3"), {file});
        m_holder.waitForStarted();
        // The holder waits out the probes below: one that holds its shared
        // lock while the holder starts would otherwise make BEGIN EXCLUSIVE
        // fail at once, and the file would never be locked.
        m_holder.write(".timeout 10000\nBEGIN EXCLUSIVE;\nCREATE TABLE lock_holder(x);\n");
        m_holder.waitForBytesWritten();
        for (int i = 0; i < 200 && !isLocked(); ++i)
            QThread::msleep(25);
    }
    ~LockedSqliteFile()
    {
        m_holder.write("ROLLBACK;\n");
        m_holder.waitForBytesWritten();
        m_holder.closeWriteChannel();
        if (!m_holder.waitForFinished(5000)) {
            m_holder.kill();
            m_holder.waitForFinished();
        }
    }
    LockedSqliteFile(const LockedSqliteFile &) = delete;
    LockedSqliteFile &operator=(const LockedSqliteFile &) = delete;

    // Whether a reader that does not wait finds the file locked.
    bool isLocked() const
    {
        QProcess reader;
        reader.start(QStringLiteral("sqlite3"),
                     {QStringLiteral("-cmd"), QStringLiteral(".timeout 0"), m_file,
                      QStringLiteral("SELECT count(*) FROM sqlite_master")});
        reader.waitForFinished();
        return reader.exitCode() != 0;
    }

private:
    QString m_file;
    QProcess m_holder;
};

} // namespace lv::test
