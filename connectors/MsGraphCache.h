// The process's Microsoft Graph access tokens, shared by every mailbox
// connector with the same application and mailbox settings. Held in memory
// only; nothing of it is ever written to disk or logged.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Date-time as days since 30 December 1899, fractional.
using TDateTime = double;

struct TMsGraphCacheRecord {
    QString ClientId;
    QString ClientSecret;
    QString Tenant;
    QString ClientAccount;
    QString AccessToken;
    TDateTime AccessTokenExpiry = 0;
};

// The entry with these four keys (compared exactly); a new one with no token
// and the current time as its expiry is added when there is none.
TMsGraphCacheRecord FindOrAddToken(const QString &ClientId, const QString &ClientSecret,
                                   const QString &Tenant, const QString &ClientAccount);
// Stores the token and expiry in every entry with the given entry's keys;
// keys never looked up change nothing.
void UpdateToken(const TMsGraphCacheRecord &Entry);
// The number of entries (for diagnostics and tests).
int MsGraphCacheSize();

namespace lv::msgraph {
// The current time as a TDateTime. A test may put its own clock in place;
// an empty function restores the system clock.
TDateTime Now();
void SetClock(std::function<TDateTime()> clock);
TDateTime ToDateTime(const QDateTime &time);
} // namespace lv::msgraph
