// The connection record a benchmark opens on the test services: SQLite on a
// file, or the PostgreSQL or MariaDB service named by the PG_* or MARIADB_*
// settings of the run, over verified TLS.
#pragma once

#include "VelTypes.h"

#include <QString>

namespace bench {

inline TReaderConnection serviceConnection(const QString &kind, const QString &database)
{
    TReaderConnection c;
    if (kind == QLatin1String("sqlite")) {
        c.ConnectionType = dsSqLite;
        c.DataBase = database;
        return c;
    }
    const bool pg = kind == QLatin1String("postgresql");
    const QString prefix = pg ? QStringLiteral("PG_") : QStringLiteral("MARIADB_");
    auto value = [&](const char *name) { return qEnvironmentVariable(qPrintable(prefix + name)); };
    c.ConnectionType = pg ? dsPostgreSQL : dsMySql;
    c.Server = value("HOST");
    c.Port = value("PORT").toInt();
    c.DataBase = value("DATABASE");
    c.UserName = value("USER");
    c.Password = value("PASSWORD");
    c.TLS = 1;
    c.SSLCACert = value("CA");
    return c;
}

} // namespace bench
