// File services the program needs from the system: a private folder for
// temporary files, exclusive creation, and advisory locks between processes.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace lv::os {

// The user's private folder for temporary files: <temp>/lumivane-<uid>,
// created with mode 0700 when missing. An existing folder that is not a real
// directory owned by this user is refused, so another user cannot plant or
// read our files. Returns an empty text and fills error when refused.
QString privateTempDir(QString *error = nullptr);

// Creates path exclusively (mode 0600); false when it already exists or
// cannot be created (errnoOut receives the reason).
bool createFileExclusive(const QString &path, int *errnoOut = nullptr);

// True when another process holds an advisory lock on the file (flock or
// POSIX record locks), so opening it exclusively would conflict. A missing
// or unreadable file is not locked.
bool isLockedByAnotherProcess(const QString &path);

// An exclusive advisory lock on a file, held until destruction. Other
// processes see the file as in use meanwhile.
class FileLock {
public:
    explicit FileLock(const QString &path);
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;

    bool isLocked() const { return m_fd >= 0; }
    const QString &errorString() const { return m_error; }

private:
    void release() noexcept;
    int m_fd = -1;
    QString m_error;
};

} // namespace lv::os

namespace lv::os {

// A new content for `target`, written into a locked side file in the same
// folder and renamed over the target by commit(), once every byte was written
// and synced; until then, and after any failure, the old file stays whole.
// A short write (disk full, file size limit) is a failure. An existing target
// is locked (flock) from open to the end, and the side file too, so a second
// writer of the same target, or one appending to it, is refused as in use;
// side files that a killed writer left behind are removed on open.
class ReplacingFile {
public:
    explicit ReplacingFile(QString target);
    ~ReplacingFile(); // discards the side file unless committed
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    // Creates the side file with `mode` (the umask applies). An existing
    // target keeps its own permissions. False when it cannot be created, or
    // when another writer is writing the target (inUse() then holds).
    bool open(unsigned mode = 0666);
    bool isOpen() const { return m_fd >= 0; }
    bool inUse() const { return m_inUse; }
    // Writes all of `bytes` or fails; after a failure every further call fails.
    bool write(QByteArrayView bytes);
    // Syncs, closes and renames over the target.
    bool commit();
    // Drops the side file; the target is left as it was.
    void discard() noexcept;

    const QString &target() const { return m_target; }
    // The side file, for a library that writes a path itself; commit() then
    // takes what it wrote.
    const QString &sidePath() const { return m_side; }
    // "Cannot write "<target>": <reason>"; empty while all went well.
    const QString &errorString() const { return m_error; }

private:
    bool failWith(const QString &what, int code);
    void removeStaleSideFiles();
    bool lockTarget();
    void releaseTarget() noexcept;

    QString m_target;
    QString m_side;
    QString m_error;
    int m_fd = -1;
    int m_targetFd = -1; // holds the lock on an existing target
    bool m_inUse = false;
    bool m_failed = false;
};

// Removes the side files that killed writers of `target` left behind (those
// no writer holds); true when a live writer's side file is there.
bool removeStaleSideFiles(const QString &target, const QString &keep = {});

// Why `size` bytes cannot be written as a new content of `target` now, for a
// writer that gives no reason of its own: the same write is tried in a side
// file that is dropped again, the target untouched. "Cannot write "<target>":
// <reason>", or empty when the write would succeed.
QString replaceProbe(const QString &target, qint64 size);

// Writes `bytes` as the new content of `target` through a ReplacingFile;
// false with the reason in `error` when any step fails.
bool replaceFileContent(const QString &target, QByteArrayView bytes, QString *error = nullptr,
                        unsigned mode = 0666);

} // namespace lv::os
