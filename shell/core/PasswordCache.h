// The passwords a workspace tab was given for connections that ask for one
// at connect time. The cache lives with its tab: a new tab asks again, and
// nothing of it is ever written to disk or shown.
#pragma once

#include <QString>
#include <QVector>
#include <cstdint>

// One connection's entry; it stays once made, with or without a password.
struct TPasswords {
    std::int32_t ConnectionID = 0;
    bool PasswordSet = false;
    QString Password;
};

namespace lv {

class PasswordCache {
public:
    bool HasCachedPassword(std::int32_t ConnectionID) const;
    // Empty when the connection has no entry or its password was forgotten.
    QString CachedPassword(std::int32_t ConnectionID) const;
    // Fills the connection's entry, made at the end when there is none.
    void CachePassword(std::int32_t ConnectionID, const QString &Password);
    // Empties every entry of the connection; the entries stay.
    void ForgetPassword(std::int32_t ConnectionID);

    const QVector<TPasswords> &entries() const { return m_entries; }

private:
    const TPasswords *find(std::int32_t ConnectionID) const;

    QVector<TPasswords> m_entries;
};

} // namespace lv
