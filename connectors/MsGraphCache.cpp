/*
 * Keeps one process-wide list of token records, keyed by client id, secret, tenant and account,
 * and a clock that a test may replace. FindOrAddToken returns a copy of the matching record and
 * appends a new one on a first lookup. UpdateToken writes a new token and expiry back into the
 * stored record, so later lookups with the same keys see them. Entries are only ever appended.
 */
#include "MsGraphCache.h"

#include <QList>

namespace {

// A function-local static is built on its first call, so the list exists before any use whatever
// the order of static initialization.
QList<TMsGraphCacheRecord> &cache()
{
    static QList<TMsGraphCacheRecord> entries;
    return entries;
}

std::function<TDateTime()> &overrideClock()
{
    static std::function<TDateTime()> c;
    return c;
}

bool sameKeys(const TMsGraphCacheRecord &e, const QString &id, const QString &secret,
              const QString &tenant, const QString &account)
{
    return e.ClientId == id && e.ClientSecret == secret && e.Tenant == tenant &&
           e.ClientAccount == account;
}

} // namespace

namespace lv::msgraph {

TDateTime ToDateTime(const QDateTime &time)
{
    static const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    // Whole days since the epoch, plus the fraction of a day, both counted in local time. For
    // example, noon on 31 December 1899 gives 1.5.
    return double(epoch.msecsTo(time.toLocalTime())) / 86400000.0;
}

TDateTime Now()
{
    // An empty std::function tests false, so the system clock is used until SetClock installs a
    // function.
    if (overrideClock())
        return overrideClock()();
    return ToDateTime(QDateTime::currentDateTime());
}

void SetClock(std::function<TDateTime()> c)
{
    overrideClock() = std::move(c);
}

} // namespace lv::msgraph

TMsGraphCacheRecord FindOrAddToken(const QString &ClientId, const QString &ClientSecret,
                                   const QString &Tenant, const QString &ClientAccount)
{
    for (const TMsGraphCacheRecord &e : cache())
        if (sameKeys(e, ClientId, ClientSecret, Tenant, ClientAccount))
            return e;
    TMsGraphCacheRecord e;
    e.ClientId = ClientId;
    e.ClientSecret = ClientSecret;
    e.Tenant = Tenant;
    e.ClientAccount = ClientAccount;
    e.AccessTokenExpiry = lv::msgraph::Now();
    cache().append(e);
    return e;
}

void UpdateToken(const TMsGraphCacheRecord &Entry)
{
    for (TMsGraphCacheRecord &e : cache())
        if (sameKeys(e, Entry.ClientId, Entry.ClientSecret, Entry.Tenant, Entry.ClientAccount)) {
            e.AccessToken = Entry.AccessToken;
            e.AccessTokenExpiry = Entry.AccessTokenExpiry;
        }
}

int MsGraphCacheSize()
{
    return int(cache().size());
}
