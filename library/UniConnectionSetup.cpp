/*
 * Maps a connection record onto a universal connection in three steps. First come fixed settings:
 * no login prompt, disconnected, and BCD enabled. Then the provider name and that provider's
 * specific options are chosen by connection type. Last come the server, user, password, database
 * and port. A type that falls to the default case keeps whatever provider name an earlier call
 * set.
 */
#include "UniConnectionSetup.h"

namespace {

QString boolText(bool v)
{
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

void ConfigureUniConnection(TReaderConnection C, TUniConnection &Connection)
{
    // Dropped before anything else changes, so the connection is left closed whatever state it was
    // in.
    Connection.setLoginPrompt(false);
    Connection.setConnected(false);
    Connection.setEnableBCD(true);
    Connection.setEnableFMTBCD(true);

    lv::SpecificOptions &o = Connection.specificOptions();
    switch (C.ConnectionType) {
    case dsOracle:
        Connection.setProviderName(QStringLiteral("ORACLE"));
        break;
    case dsMySql:
        Connection.setProviderName(QStringLiteral("MYSQL"));
        o.setValue(QStringLiteral("MySQL.SSLCACert"), C.SSLCACert);
        o.setValue(QStringLiteral("MySQL.SSLCert"), C.SSLCert);
        o.setValue(QStringLiteral("MySQL.SSLKey"), C.SSLKey);
        o.setValue(QStringLiteral("MySQL.Compress"), boolText(C.Compress));
        // Numbers and flags are stored as text: a TimeOut of 30 becomes "30", and true becomes
        // "True" through boolText.
        o.setValue(QStringLiteral("MySQL.ConnectionTimeout"), QString::number(C.TimeOut));
        o.setValue(QStringLiteral("MySQL.UseUnicode"), boolText(C.UseUnicode));
        // TLS 0 keeps the default protocol; any other value, such as 1 or 2, selects SSL.
        o.setValue(QStringLiteral("MySQL.Protocol"),
                   C.TLS == 0 ? QStringLiteral("mpDefault") : QStringLiteral("mpSSL"));
        break;
    case dsPostgreSQL:
        Connection.setProviderName(QStringLiteral("POSTGRESQL"));
        o.setValue(QStringLiteral("PostgreSQL.SSLCACert"), C.SSLCACert);
        o.setValue(QStringLiteral("PostgreSQL.SSLCert"), C.SSLCert);
        o.setValue(QStringLiteral("PostgreSQL.SSLKey"), C.SSLKey);
        o.setValue(QStringLiteral("PostgreSQL.ConnectionTimeout"), QString::number(C.TimeOut));
        o.setValue(QStringLiteral("PostgreSQL.UseUnicode"), boolText(C.UseUnicode));
        // Same rule as for MySQL: TLS 0 disables SSL, and any other value requires it.
        o.setValue(QStringLiteral("PostgreSQL.SSLMode"),
                   C.TLS == 0 ? QStringLiteral("smDisable") : QStringLiteral("smRequire"));
        break;
    // Only the copy's server is emptied, so the caller's record keeps it, and setServer below
    // receives an empty text.
    case dsInterbase:
        Connection.setProviderName(QStringLiteral("INTERBASE"));
        o.setValue(QStringLiteral("InterBase.UseUnicode"), boolText(C.UseUnicode));
        o.setValue(QStringLiteral("InterBase.ConnectionTimeout"), QString::number(C.TimeOut));
        // The database text names host and port itself ("host/port:path").
        C.Server.clear();
        break;
    case dsSqLite:
        Connection.setProviderName(QStringLiteral("SQLITE"));
        o.setValue(QStringLiteral("SQLite.UseUnicode"), boolText(C.UseUnicode));
        break;
    case dsSqlServerCE:
        Connection.setProviderName(QStringLiteral("SQL SERVER"));
        // The compact variant shares the SQL Server provider name and is told apart only by this
        // option.
        o.setValue(QStringLiteral("SQL Server.OLEDBProvider"), QStringLiteral("prCompact"));
        break;
    case dsMongoDB:
        Connection.setProviderName(QStringLiteral("MongoDB"));
        o.setValue(QStringLiteral("MongoDB.UseUnicode"), boolText(C.UseUnicode));
        // A reused connection must not carry the previous record's options
        // (a host list, credentials source or TLS settings) into this one.
        if (!C.AdditionalParameters.isEmpty())
            o.setValue(QStringLiteral("MongoDB.ConnectionOptions"), C.AdditionalParameters);
        else
            o.remove(QStringLiteral("MongoDB.ConnectionOptions"));
        break;
    default:
        break;
    }

    // Applied after the switch so that the server emptied in the InterBase case is the one sent.
    // The port is set for every type, SQLite included.
    Connection.setServer(C.Server);
    Connection.setUsername(C.UserName);
    Connection.setPassword(C.Password);
    Connection.setDatabase(C.DataBase);
    Connection.setPort(C.Port);
}
