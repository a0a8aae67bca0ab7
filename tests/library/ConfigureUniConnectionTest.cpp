/*
 * Tests that ConfigureUniConnection copies a TReaderConnection record into a TUniConnection. Each
 * case checks the provider name, the provider options in the order they are written, and the login
 * fields. A single reused connection then shows which options survive from one call to the next
 * and which are replaced in place. Finally, kinds this platform cannot reach are configured
 * without complaint but raise lv::DbError with a readable reason on open(). The BDE and Oracle
 * session classes are checked the same way.
 */
#include "UniConnectionSetup.h"

#include <gtest/gtest.h>

namespace {

// Fills every login field with a distinct value so that each expected option can be traced back to
// the field it came from; callers set TLS, UseUnicode, Compress and AdditionalParameters per case.
TReaderConnection record(TDataSourceType type)
{
    TReaderConnection c;
    c.ConnectionType = type;
    c.Server = "db.example";
    c.DataBase = "sales";
    c.UserName = "ann";
    c.Password = "pw";
    c.Port = 4242;
    c.TimeOut = 15;
    c.SSLCACert = "/ca.pem";
    c.SSLCert = "/c.pem";
    c.SSLKey = "/k.pem";
    return c;
}

// Returns the options as "Name=Value" strings in their stored order, so comparing two lists also
// checks the order in which ConfigureUniConnection wrote them.
QStringList options(const TUniConnection &u)
{
    return u.specificOptions().toStringList();
}

TEST(ConfigureUniConnection, WritesEachProvidersOptionsInOrder)
{
    // One configuration and its expected result: tls is 0 for plain, 1 for TLS and 2 for SSH;
    // provider and expected are what the connection must show afterwards, with expected in exact
    // order.
    struct Case {
        TDataSourceType type;
        int tls;
        bool unicode, compress;
        QString additional;
        QString provider;
        QStringList expected;
    };
    const QVector<Case> cases = {
        {dsMySql,
         0,
         true,
         true,
         "",
         "MYSQL",
         {"MySQL.SSLCACert=/ca.pem", "MySQL.SSLCert=/c.pem", "MySQL.SSLKey=/k.pem",
          "MySQL.Compress=True", "MySQL.ConnectionTimeout=15", "MySQL.UseUnicode=True",
          "MySQL.Protocol=mpDefault"}},
        {dsMySql,
         1,
         false,
         false,
         "",
         "MYSQL",
         {"MySQL.SSLCACert=/ca.pem", "MySQL.SSLCert=/c.pem", "MySQL.SSLKey=/k.pem",
          "MySQL.Compress=False", "MySQL.ConnectionTimeout=15", "MySQL.UseUnicode=False",
          "MySQL.Protocol=mpSSL"}},
        // SSH (2) selects TLS too.
        {dsMySql,
         2,
         false,
         false,
         "",
         "MYSQL",
         {"MySQL.SSLCACert=/ca.pem", "MySQL.SSLCert=/c.pem", "MySQL.SSLKey=/k.pem",
          "MySQL.Compress=False", "MySQL.ConnectionTimeout=15", "MySQL.UseUnicode=False",
          "MySQL.Protocol=mpSSL"}},
        {dsPostgreSQL,
         0,
         false,
         true,
         "",
         "POSTGRESQL",
         {"PostgreSQL.SSLCACert=/ca.pem", "PostgreSQL.SSLCert=/c.pem", "PostgreSQL.SSLKey=/k.pem",
          "PostgreSQL.ConnectionTimeout=15", "PostgreSQL.UseUnicode=False",
          "PostgreSQL.SSLMode=smDisable"}},
        {dsPostgreSQL,
         1,
         true,
         false,
         "",
         "POSTGRESQL",
         {"PostgreSQL.SSLCACert=/ca.pem", "PostgreSQL.SSLCert=/c.pem", "PostgreSQL.SSLKey=/k.pem",
          "PostgreSQL.ConnectionTimeout=15", "PostgreSQL.UseUnicode=True",
          "PostgreSQL.SSLMode=smRequire"}},
        {dsInterbase,
         1,
         false,
         true,
         "",
         "INTERBASE",
         {"InterBase.UseUnicode=False", "InterBase.ConnectionTimeout=15"}},
        {dsSqLite, 0, true, false, "", "SQLITE", {"SQLite.UseUnicode=True"}},
        {dsSqlServerCE, 0, true, false, "", "SQL SERVER", {"SQL Server.OLEDBProvider=prCompact"}},
        {dsOracle, 0, true, false, "", "ORACLE", {}},
        {dsMongoDB, 0, false, false, "", "MongoDB", {"MongoDB.UseUnicode=False"}},
        {dsMongoDB,
         0,
         true,
         false,
         "tls=true",
         "MongoDB",
         {"MongoDB.UseUnicode=True", "MongoDB.ConnectionOptions=tls=true"}},
    };
    // Each case gets a fresh TUniConnection, so no option can carry over from an earlier provider;
    // reuse is checked separately below.
    for (const Case &c : cases) {
        TReaderConnection r = record(c.type);
        r.TLS = c.tls;
        r.UseUnicode = c.unicode;
        r.Compress = c.compress;
        r.AdditionalParameters = c.additional;
        TUniConnection u;
        ConfigureUniConnection(r, u);
        // Label for failure messages, e.g. "MYSQL TLS 1", because several cases share a provider.
        const std::string where = c.provider.toStdString() + " TLS " + std::to_string(c.tls);
        EXPECT_EQ(u.providerName(), c.provider) << where;
        EXPECT_EQ(options(u), c.expected) << where;
        // Every provider must leave the connection closed, without a login prompt and with both
        // BCD flags on.
        EXPECT_FALSE(u.loginPrompt());
        EXPECT_FALSE(u.connected());
        EXPECT_TRUE(u.enableBCD());
        EXPECT_TRUE(u.enableFMTBCD());
        // Firebird names its server inside the database text.
        EXPECT_EQ(u.server(), c.type == dsInterbase ? QString() : QString("db.example")) << where;
        EXPECT_EQ(u.database(), "sales");
        EXPECT_EQ(u.username(), "ann");
        EXPECT_EQ(u.password(), "pw");
        EXPECT_EQ(u.port(), 4242);
    }
}

// One connection goes through five calls in a fixed order; each check depends on what the earlier
// calls left behind.
TEST(ConfigureUniConnection, ReuseKeepsOtherProvidersOptionsButNotStaleMongoOptions)
{
    TUniConnection u;
    // Starts from another provider so the first call visibly replaces the provider name.
    u.setProviderName("SQLITE");

    TReaderConnection mongo = record(dsMongoDB);
    mongo.AdditionalParameters = "replicaSet=rs0&tls=true";
    ConfigureUniConnection(mongo, u);
    // The additional parameters are stored verbatim as one option, '&' included.
    EXPECT_EQ(u.specificOptions().valueOr("MongoDB.ConnectionOptions"), "replicaSet=rs0&tls=true");

    // A MySQL record in between changes provider and its own options only.
    TReaderConnection my = record(dsMySql);
    my.TLS = 1;
    ConfigureUniConnection(my, u);
    EXPECT_EQ(u.providerName(), "MYSQL");
    EXPECT_EQ(u.specificOptions().valueOr("MySQL.Protocol"), "mpSSL");
    // The MySQL call leaves the MongoDB option written by the first call in place and only adds or
    // replaces its own.
    EXPECT_EQ(u.specificOptions().valueOr("MongoDB.UseUnicode"), "False");

    // A type outside the table keeps the provider and touches only the login.
    TReaderConnection odbc = record(dsODBC);
    odbc.Server = "dsn";
    odbc.Port = 0;
    ConfigureUniConnection(odbc, u);
    EXPECT_EQ(u.providerName(), "MYSQL");
    // Only the login changes: the server becomes "dsn" and port 0 is stored as given, not replaced
    // by a default.
    EXPECT_EQ(u.server(), "dsn");
    EXPECT_EQ(u.port(), 0);

    // A second MongoDB record without options must not inherit the first's.
    TReaderConnection plain = record(dsMongoDB);
    plain.UseUnicode = true;
    ConfigureUniConnection(plain, u);
    // With empty AdditionalParameters the option is removed, not left at the previous record's
    // value.
    EXPECT_FALSE(u.specificOptions().contains("MongoDB.ConnectionOptions"));
    EXPECT_EQ(u.specificOptions().valueOr("MongoDB.UseUnicode"), "True");
    // Replacing a value keeps its position.
    EXPECT_EQ(u.specificOptions().entries().first().name.toStdString(), "MongoDB.UseUnicode");

    // Reconfiguring PostgreSQL from TLS to plain replaces the mode in place.
    TReaderConnection pg = record(dsPostgreSQL);
    pg.TLS = 1;
    ConfigureUniConnection(pg, u);
    // The position of the TLS mode; the second call must write smDisable at the same index.
    const int at = u.specificOptions().toStringList().indexOf("PostgreSQL.SSLMode=smRequire");
    pg.TLS = 0;
    ConfigureUniConnection(pg, u);
    EXPECT_EQ(u.specificOptions().toStringList().indexOf("PostgreSQL.SSLMode=smDisable"), at);
}

} // namespace

#include "uni/DbError.h"
#include "uni/Unavailable.h"

namespace {

// Oracle and SQL Server Compact can be configured but not opened here; the error must name the
// kind and end with the fixed phrase.
TEST(ConfigureUniConnection, KindsThisPlatformCannotReachSayWhy)
{
    for (TDataSourceType type : {dsOracle, dsSqlServerCE}) {
        TUniConnection u;
        ConfigureUniConnection(record(type), u);
        try {
            u.open();
            // Reached only if open() returns instead of throwing.
            ADD_FAILURE() << "opened type " << int(type);
        } catch (const lv::DbError &e) {
            EXPECT_TRUE(e.text().endsWith("is not available on this platform")) << e.what();
            EXPECT_TRUE(e.text().contains(type == dsOracle ? "Oracle" : "SQL Server Compact"));
        }
        // A failed open leaves the connection closed while keeping its settings.
        EXPECT_FALSE(u.connected());
        // The settings stay for editing and saving.
        EXPECT_EQ(u.server(), "db.example");
    }
    lv::BdeDatabase bde;
    bde.driverName = "PARADOX";
    bde.params << "PATH=/data";
    EXPECT_THROW(bde.open(), lv::DbError);
    EXPECT_THROW(bde.tableNames(false), lv::DbError);
    EXPECT_EQ(bde.params, QStringList{"PATH=/data"});
    lv::OracleSession ora;
    ora.server = "ORCL";
    try {
        // logOn must throw an lv::DbError that names Oracle.
        ora.logOn();
        ADD_FAILURE() << "logged on";
    } catch (const lv::DbError &e) {
        EXPECT_TRUE(e.text().contains("Oracle"));
    }
}

} // namespace
