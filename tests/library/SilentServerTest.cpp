// Connecting, testing and listing against a server that accepts connections
// and never answers: every stack gives up within the connection's time-out
// (15 seconds when it names none) and says so, through the import data
// module as the connection editor and the workspace call it.
#include "MuteListener.h"
#include "ServiceRecords.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "impDMun.h"
#include "ssh/HostKeyStore.h"
#include "uni/ServerProbe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace {

using lv::test::MuteListener;
using lv::test::secondsTaken;

// Looks up a named value of the run's services; an unset name yields an empty QString instead of
// an empty optional, so callers can paste the result straight into connection strings.
QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

// Sets an environment variable for the scope and puts the old value back.
class ScopedEnv {
public:
    // The old value is recorded only when the variable is set, so the destructor can tell an unset
    // variable from one set to an empty value and restore either exactly.
    ScopedEnv(const char *name, const QString &value) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        qputenv(name, QFile::encodeName(value));
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Keeps the caller's pointer, not a copy, so the name passed to the constructor must outlive
    // this object; every caller here passes a string literal.
    const char *m_name;
    // Empty when the variable was unset at construction; the destructor then unsets it instead of
    // writing a value back.
    std::optional<QByteArray> m_old;
};

class SilentServer : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, and the config variable points into it before
    // initializeTools runs. Setting the variable first means the tools see that directory from
    // their first read.
    void SetUp() override
    {
        // An invalid directory or a listener without a port would make every case below
        // meaningless, so the test stops here.
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_GT(mute.port(), 0);
        // emplace sets the variable only after the directory is known valid; when the fixture is
        // destroyed, m_config puts the old value back.
        m_config.emplace("LUMIVANE_CONFIG_DIR", m_dir.filePath("cfg"));
        lv::initializeTools();
    }

    // The failure text of a call that must fail, and a guard against hangs.
    QString failure(const std::function<void()> &call)
    {
        // The call is timed as a whole. A call that returns normally is itself a failure, since
        // every caller passes something that must throw. Only std::exception subclasses are
        // caught, and their what() text is returned for the caller to match.
        QString text;
        const double seconds = secondsTaken([&] {
            try {
                call();
                ADD_FAILURE() << "the call succeeded against a silent server";
            } catch (const std::exception &e) {
                text = QString::fromUtf8(e.what());
            }
        });
        // 20 seconds leaves room over the 15-second default time-out, so a call that waits out the
        // default still passes while a hang is reported with whatever text was caught.
        EXPECT_LT(seconds, 20.0) << text.toStdString();
        // An empty text means either the call succeeded or it threw with no message; both count as
        // failures.
        EXPECT_FALSE(text.isEmpty());
        return text;
    }

    TReaderConnection record(TDataSourceType type, int timeOut = 2) const
    {
        TReaderConnection c;
        c.ConnectionType = type;
        c.Server = "127.0.0.1";
        c.Port = mute.port();
        c.DataBase = "shop";
        c.UserName = "ann";
        c.Password = "pw";
        c.TLS = 0;
        c.TimeOut = timeOut;
        return c;
    }

    QTemporaryDir m_dir;
    std::optional<ScopedEnv> m_config;
    MuteListener mute;
    TimpDM dm;
};

TEST_F(SilentServer, DatabaseClientsGiveUpWithinTheTimeOut)
{
    TReaderConnection firebird = record(dsInterbase);
    // The host and port go into the database text itself, in the host/port:path form that
    // firebirdServerAddress accepts (see the last test), so the silent port is named there as well
    // as in Port.
    firebird.DataBase = QString("127.0.0.1/%1:/data/shop.fdb").arg(mute.port());
    // Each stack is matched by a word from its own failure text, compared case-insensitively; the
    // firebird text must name the 2-second limit that record gave it.
    const struct {
        TReaderConnection record;
        const char *said;
    } cases[] = {
        {record(dsPostgreSQL), "timeout"},
        {record(dsMySql), "handshake"},
        {firebird, "did not answer within 2 seconds"},
    };
    // Testing the connection and listing its tables must both fail, each with the same
    // stack-specific word.
    for (const auto &c : cases) {
        const QString test = failure([&] { dm.TestRConnection(c.record); });
        EXPECT_TRUE(test.contains(c.said, Qt::CaseInsensitive)) << test.toStdString();
        QStringList list;
        const QString listing =
            failure([&] { dm.GetTablesListR(c.record, list, false, true, false); });
        EXPECT_TRUE(listing.contains(c.said, Qt::CaseInsensitive)) << listing.toStdString();
    }
    // Listing databases is checked once, for dsMySql. failure requires a throw even though the
    // call also takes an error string.
    QStringList databases;
    QString error;
    const QString text =
        failure([&] { dm.GetListOfDataBasesR(record(dsMySql), databases, error); });
    EXPECT_TRUE(text.contains("handshake", Qt::CaseInsensitive)) << text.toStdString();
}

TEST_F(SilentServer, NoTimeOutMeansFifteenSeconds)
{
    // This clock wraps failure's own timing so the lower bound can be checked here; failure itself
    // bounds the wait above at 20 seconds.
    QElapsedTimer clock;
    clock.start();
    const QString text = failure([&] { dm.TestRConnection(record(dsPostgreSQL, 0)); });
    EXPECT_TRUE(text.contains("timeout", Qt::CaseInsensitive)) << text.toStdString();
    // With TimeOut 0 the client must wait out the 15-second default; 14000 ms leaves one second of
    // margin below it.
    EXPECT_GE(clock.elapsed(), 14000) << "gave up before the default time-out";
}

TEST_F(SilentServer, OdbcDriversGetTheLoginTimeOutBeforeConnecting)
{
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    for (const char *driver : {"ODBC_PG_DRIVER", "ODBC_MARIADB_DRIVER"}) {
        TReaderConnection c = record(dsODBC);
        // The driver name comes from the run's services, and the silent port is written into the
        // driver's own connection keys.
        c.Server = QString("DRIVER={%1};SERVER=127.0.0.1;PORT=%2;DATABASE=shop;")
                       .arg(sv(driver))
                       .arg(mute.port());
        const QString test = failure([&] { dm.TestRConnection(c); });
        // Only the prefix is fixed; the driver's message after it is not matched.
        EXPECT_TRUE(test.startsWith("SQLDriverConnect Failed:")) << test.toStdString();
        QStringList list;
        // The listing is checked only for failing within the time limit, not for its text.
        failure([&] { dm.GetTablesListR(c, list, false, true, false); });
    }
}

TEST_F(SilentServer, TunnelledConnectionGivesUpToo)
{
    LV_REQUIRE_SERVICE("SSH_PORT");
    TReaderConnection c = record(dsPostgreSQL);
    c.TLS = 2;
    c.SSHServer = sv("SSH_HOST");
    c.SSHPort = sv("SSH_PORT").toInt();
    c.SSHUserName = sv("SSH_USER");
    c.SSHPassword = sv("SSH_PASSWORD");
    c.SSHAuthenticationKind = 0;
    c.SSHConnectionKind = 1;
    // Host keys go to a file in the test's own directory, and every host-key question is answered
    // yes, so an unknown SSH host does not stop the test before the silent database is reached.
    dm.setHostKeyStore(lv::ssh::HostKeyStore(m_dir.filePath("known_hosts")));
    dm.setHostKeyQuestion([](const lv::ssh::HostKeyQuestion &) { return true; });
    const QString text = failure([&] { dm.TestRConnection(c); });
    EXPECT_TRUE(text.contains("timeout", Qt::CaseInsensitive)) << text.toStdString();

    // A silent SSH server: the tunnel itself gives up.
    c.SSHServer = "127.0.0.1";
    // Pointing the tunnel at the listener makes the SSH stage itself wait. Only the failure in
    // time is checked, not its text.
    c.SSHPort = mute.port();
    failure([&] { dm.TestRConnection(c); });
}

TEST(FirebirdServerAddress, DatabaseTextsNameTheirServer)
{
    const struct {
        const char *text;
        bool remote;
        const char *host;
        int port;
    } cases[] = {
        {"db.example:/data/x.fdb", true, "db.example", 3050},
        {"db.example/3051:/data/x.fdb", true, "db.example", 3051},
        {"[::1]/3052:/data/x.fdb", true, "::1", 3052},
        {"inet://db.example:3053//data/x.fdb", true, "db.example", 3053},
        {"inet://db.example/data/x.fdb", true, "db.example", 3050},
        {"/data/x.fdb", false, "", 0},
        {"x.fdb", false, "", 0},
        {"xnet://x.fdb", false, "", 0},
    };
    for (const auto &c : cases) {
        QString host;
        int port = 0;
        EXPECT_EQ(lv::firebirdServerAddress(c.text, host, port), c.remote) << c.text;
        // Local texts check only the return value; host and port are compared only for remote
        // ones.
        if (c.remote) {
            EXPECT_EQ(host, c.host) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}

} // namespace
