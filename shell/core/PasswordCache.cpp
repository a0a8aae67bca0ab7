/*
 * Keeps one tab's connect-time passwords in a flat list searched linearly by connection ID.
 * CachePassword adds entries, and ForgetPassword only empties them and never removes them.
 */
#include "PasswordCache.h"

namespace lv {

const TPasswords *PasswordCache::find(std::int32_t ConnectionID) const
{
    for (const TPasswords &p : m_entries)
        if (p.ConnectionID == ConnectionID)
            return &p;
    return nullptr;
}

bool PasswordCache::HasCachedPassword(std::int32_t ConnectionID) const
{
    const TPasswords *p = find(ConnectionID);
    // A forgotten password leaves its entry behind, so finding an entry is not enough and
    // PasswordSet decides.
    return p && p->PasswordSet;
}

QString PasswordCache::CachedPassword(std::int32_t ConnectionID) const
{
    const TPasswords *p = find(ConnectionID);
    return p ? p->Password : QString();
}

void PasswordCache::CachePassword(std::int32_t ConnectionID, const QString &Password)
{
    for (TPasswords &p : m_entries)
        if (p.ConnectionID == ConnectionID) {
            p.Password = Password;
            p.PasswordSet = true;
            return;
        }
    m_entries.append(TPasswords{ConnectionID, true, Password});
}

void PasswordCache::ForgetPassword(std::int32_t ConnectionID)
{
    // Goes through every entry instead of stopping at the first, unlike CachePassword.
    for (TPasswords &p : m_entries)
        if (p.ConnectionID == ConnectionID) {
            p.Password.clear();
            p.PasswordSet = false;
        }
}

} // namespace lv
