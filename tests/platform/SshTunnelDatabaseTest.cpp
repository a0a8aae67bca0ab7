// PostgreSQL and MariaDB reached through the SSH tunnel that their
// connection records ask for, with both connection kinds.
#include <gtest/gtest.h>

#include "ConnectionTunnel.h"
#include "TestSupport.h"
#include "ssh/SshTunnel.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace lv::ssh;

namespace {

// Empty when the service value is not set.
QString value(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

struct Engine {
    const char *name;
    TDataSourceType type;
    const char *driver;
    const char *prefix; // of the service values
    const char *query;  // answers the database's name
};

// Lets gtest print an Engine parameter by its name instead of by its raw bytes.
void PrintTo(const Engine &e, std::ostream *os)
{
    *os << e.name;
}

// The parameters are an engine and an SSH connection kind; the name generator below calls kind 1
// LocalPortForwarding and any other value Direct.
class SshTunnelDatabaseTest : public ::testing::TestWithParam<std::tuple<Engine, int>> {};

// Builds a service key from the engine's prefix, so "PG" and "PORT" give "PG_PORT".
QString key(const Engine &e, const char *suffix)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(e.prefix), QLatin1String(suffix));
}

} // namespace

TEST_P(SshTunnelDatabaseTest, ConnectsThroughTheTunnelAndLeavesNothingBehind)
{
    const auto [engine, kind] = GetParam();
    LV_REQUIRE_SERVICE("SSH_PORT");
    // Skips the test unless both the SSH server and this engine's database service are configured.
    LV_REQUIRE_SERVICE(key(engine, "PORT").toLatin1().constData());
    auto v = [&](const char *suffix) { return value(key(engine, suffix).toLatin1().constData()); };

    TReaderConnection r;
    r.ConnectionType = engine.type;
    r.TLS = 2;
    r.Server = v("HOST");
    r.Port = v("PORT").toInt();
    r.DataBase = v("DATABASE");
    r.UserName = v("USER");
    r.Password = v("PASSWORD");
    r.SSHServer = value("SSH_HOST");
    r.SSHPort = value("SSH_PORT").toInt();
    r.SSHUserName = value("SSH_USER");
    r.SSHAuthenticationKind = 1;
    r.SSHConnectionKind = kind;
    r.SSHListenPort = kind == 1 ? 0 : 1; // ignored by the direct kind
    // The record must be one the tunnel code takes up, or the connection below would not go
    // through the tunnel at all.
    ASSERT_TRUE(tunnelApplies(r));

    QTemporaryDir dir;
    SshTunnel tunnel;
    tunnel.setHostKeyStore(HostKeyStore(dir.filePath(QStringLiteral("known_hosts"))));
    // A fresh known_hosts file and a callback that accepts every question, so the first-seen host
    // key never stops the run.
    tunnel.setHostKeyCallback([](const HostKeyQuestion &) { return true; });
    tunnel.start(tunnelSettingsFor(r, value("SSH_KEY")));
    const int port = tunnel.localPort();
    // Connecting to a port other than the server's own shows that the traffic goes through the
    // tunnel's listener.
    ASSERT_NE(port, r.Port);

    // One connection name per engine and kind, so the parameterized runs never share a registered
    // QSqlDatabase.
    const QString name = QStringLiteral("tunnel-%1-%2").arg(QLatin1String(engine.name)).arg(kind);
    {
        // Kept in a scope so every QSqlDatabase and QSqlQuery handle is gone before
        // removeDatabase, as Qt expects.
        QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(engine.driver), name);
        db.setHostName(tunnel.localHost());
        db.setPort(port);
        db.setDatabaseName(r.DataBase);
        db.setUserName(r.UserName);
        db.setPassword(r.Password);
        // TLS end to end: the server's certificate is checked through the
        // tunnel as it would be without it.
        if (engine.type == dsPostgreSQL)
            db.setConnectOptions(QStringLiteral("sslmode=verify-full;sslrootcert=%1").arg(v("CA")));
        else
            db.setConnectOptions(QStringLiteral("SSL_CA=%1").arg(v("CA")));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QLatin1String(engine.query))) << q.lastError().text().toStdString();
        ASSERT_TRUE(q.next());
        // The server reports the database it was connected to, which must match the record.
        EXPECT_EQ(q.value(0).toString(), r.DataBase);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);

    tunnel.stop();
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    // After stop, the former local port must refuse connections within two seconds.
    EXPECT_FALSE(probe.waitForConnected(2000));
}

INSTANTIATE_TEST_SUITE_P(
    Engines, SshTunnelDatabaseTest,
    ::testing::Combine(::testing::Values(Engine{"PostgreSQL", dsPostgreSQL, "QPSQL", "PG",
                                                "SELECT current_database()"},
                                         Engine{"MariaDB", dsMySql, "QMYSQL", "MARIADB",
                                                "SELECT DATABASE()"}),
                       ::testing::Values(0, 1)),
    [](const auto &test) {
        return std::string(std::get<0>(test.param).name) +
               (std::get<1>(test.param) == 1 ? "LocalPortForwarding" : "Direct");
    });
