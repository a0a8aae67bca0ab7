/*
 * Builds connection settings for the test services in three shapes: TReaderConnection records,
 * settings applied to a UniConnection, and SqlStackConfig values for a SQL stack. Every value is
 * read by name through the local value helper, so the functions share no state and may be called
 * in any order.
 */
#include "ServiceRecords.h"

#include "TestSupport.h"
#include "uni/UniConnection.h"

namespace lv::test {

namespace {

// A name the services did not publish yields an empty string, so toInt on a port gives 0.
QString value(const char *name)
{
    return serviceValue(name).value_or(QString());
}

} // namespace

TReaderConnection postgresRecord(const QString &database)
{
    TReaderConnection r;
    r.ConnectionType = dsPostgreSQL;
    r.Server = value("PG_HOST");
    r.Port = value("PG_PORT").toInt();
    // A non-empty argument replaces only the database; host, login and certificate still come from
    // the service.
    r.DataBase = database.isEmpty() ? value("PG_DATABASE") : database;
    r.UserName = value("PG_USER");
    r.Password = value("PG_PASSWORD");
    r.TLS = 1;
    r.SSLCACert = value("PG_CA");
    return r;
}

TReaderConnection mariadbRecord(const QString &database)
{
    TReaderConnection r;
    r.ConnectionType = dsMySql;
    r.Server = value("MARIADB_HOST");
    r.Port = value("MARIADB_PORT").toInt();
    r.DataBase = database.isEmpty() ? value("MARIADB_DATABASE") : database;
    r.UserName = value("MARIADB_USER");
    r.Password = value("MARIADB_PASSWORD");
    r.TLS = 1;
    r.SSLCACert = value("MARIADB_CA");
    return r;
}

// This record sets neither a port nor TLS, and its database is the FIREBIRD_DSN value.
TReaderConnection firebirdRecord()
{
    TReaderConnection r;
    r.ConnectionType = dsInterbase;
    r.Server = value("FIREBIRD_HOST");
    r.DataBase = value("FIREBIRD_DSN");
    r.UserName = value("FIREBIRD_USER");
    r.Password = value("FIREBIRD_PASSWORD");
    return r;
}

void configurePostgres(UniConnection &c)
{
    c.setProviderName("POSTGRESQL");
    c.setServer(value("PG_HOST"));
    c.setPort(value("PG_PORT").toInt());
    c.setDatabase(value("PG_DATABASE"));
    c.setUsername(value("PG_USER"));
    c.setPassword(value("PG_PASSWORD"));
    // smRequire asks for an encrypted link; the stack setting below adds certificate and host name
    // checks.
    c.specificOptions().setValue("PostgreSQL.SSLMode", "smRequire");
    c.specificOptions().setValue("PostgreSQL.SSLCACert", value("PG_CA"));
}

void configureMariadb(UniConnection &c)
{
    c.setProviderName("MYSQL");
    c.setServer(value("MARIADB_HOST"));
    c.setPort(value("MARIADB_PORT").toInt());
    c.setDatabase(value("MARIADB_DATABASE"));
    c.setUsername(value("MARIADB_USER"));
    c.setPassword(value("MARIADB_PASSWORD"));
    // mpSSL asks for an encrypted link; the certificate authority file goes under its own option
    // key.
    c.specificOptions().setValue("MySQL.Protocol", "mpSSL");
    c.specificOptions().setValue("MySQL.SSLCACert", value("MARIADB_CA"));
}

SqlStackConfig postgresStackConfig()
{
    SqlStackConfig config;
    config.driver = QStringLiteral("QPSQL");
    config.kind = QStringLiteral("PostgreSQL");
    config.hostName = value("PG_HOST");
    config.port = value("PG_PORT").toInt();
    config.databaseName = value("PG_DATABASE");
    config.userName = value("PG_USER");
    config.password = value("PG_PASSWORD");
    // For libpq, verify-full requires the server certificate to chain to sslrootcert and to carry
    // the host name dialled.
    config.connectOptions = QStringLiteral("sslmode=verify-full;sslrootcert=") + value("PG_CA");
    config.dialect = SqlDialect::PostgreSQL;
    return config;
}

SqlStackConfig mariadbStackConfig()
{
    SqlStackConfig config;
    config.driver = QStringLiteral("QMYSQL");
    config.kind = QStringLiteral("MySQL");
    config.hostName = value("MARIADB_HOST");
    config.port = value("MARIADB_PORT").toInt();
    config.databaseName = value("MARIADB_DATABASE");
    config.userName = value("MARIADB_USER");
    config.password = value("MARIADB_PASSWORD");
    config.connectOptions = QStringLiteral("SSL_CA=") + value("MARIADB_CA");
    config.dialect = SqlDialect::MySQL;
    return config;
}

SqlStackConfig firebirdStackConfig()
{
    SqlStackConfig config;
    config.driver = QStringLiteral("QIBASE");
    config.kind = QStringLiteral("Firebird");
    config.hostName = value("FIREBIRD_HOST");
    // Unlike firebirdRecord, this reads FIREBIRD_PORT and FIREBIRD_DATABASE rather than
    // FIREBIRD_DSN.
    config.port = value("FIREBIRD_PORT").toInt();
    config.databaseName = value("FIREBIRD_DATABASE");
    config.userName = value("FIREBIRD_USER");
    config.password = value("FIREBIRD_PASSWORD");
    // Sets the connection character set to UTF-8 for the Qt InterBase driver.
    config.connectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");
    config.dialect = SqlDialect::Firebird;
    return config;
}

} // namespace lv::test
