// File services the program needs from the system: a private folder for
// temporary files, exclusive creation, and advisory locks between processes.
#pragma once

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
