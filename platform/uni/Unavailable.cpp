/*
 * Turns the name of a connection kind this platform cannot reach into one message, and throws that
 * message as a DbError from every failing call of UnavailableStack.
 */
#include "Unavailable.h"

#include "DbError.h"

namespace lv {

QString UnavailableStack::message() const
{
    // With m_what "SQL Server Compact" this reads "SQL Server Compact is not available on this
    // platform".
    return QStringLiteral("%1 is not available on this platform").arg(m_what);
}

void UnavailableStack::fail() const
{
    throw DbError(message());
}

QString oracleUnavailableName()
{
    return QStringLiteral("The native Oracle client (direct Oracle connections)");
}

QString bdeUnavailableName()
{
    return QStringLiteral("The Borland Database Engine (BDE)");
}

QString sqlServerCompactUnavailableName()
{
    return QStringLiteral("SQL Server Compact");
}

} // namespace lv
