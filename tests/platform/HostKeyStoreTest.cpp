#include <gtest/gtest.h>

#include <sys/file.h>

#include <chrono>
#include <thread>

#include "ConnectionTunnel.h"
#include "ssh/HostKeyStore.h"

#include <QFile>
#include <QTemporaryDir>

using namespace lv::ssh;

TEST(HostKeyStore, ReadsOpenSshLinesByHostAndPort)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("known_hosts"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# comment\n"
            "db.example.org,10.0.0.5 ssh-ed25519 AAAA22\n"
            "[db.example.org]:2222 ecdsa-sha2-nistp256 AAAA2222\n"
            "|1|hashed= ssh-ed25519 AAAAHASHED\n"
            "@revoked db.example.org ssh-rsa AAAAREVOKED\n"
            "broken-line\n");
    f.close();
    const HostKeyStore store(path);

    struct Case {
        const char *host;
        int port;
        QList<HostKey> expected;
    } cases[] = {
        {"db.example.org", 22, {{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAA22")}}},
        {"DB.Example.ORG", 22, {{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAA22")}}},
        {"10.0.0.5", 22, {{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAA22")}}},
        {"db.example.org",
         2222,
         {{QStringLiteral("ecdsa-sha2-nistp256"), QStringLiteral("AAAA2222")}}},
        {"10.0.0.5", 2222, {}},
        {"other", 22, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        EXPECT_EQ(store.keys(QString::fromLatin1(c.host), c.port), c.expected);
    }

    const HostKey known{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAA22")};
    EXPECT_EQ(store.check(QStringLiteral("db.example.org"), 22, known), HostKeyStore::Match::Known);
    EXPECT_EQ(store.check(QStringLiteral("db.example.org"), 22,
                          {QStringLiteral("ssh-ed25519"), QStringLiteral("AAAAother")}),
              HostKeyStore::Match::Changed);
    EXPECT_EQ(store.check(QStringLiteral("db.example.org"), 22,
                          {QStringLiteral("ssh-rsa"), QStringLiteral("AAAA22")}),
              HostKeyStore::Match::Changed);
    EXPECT_EQ(store.check(QStringLiteral("new"), 22, known), HostKeyStore::Match::Unknown);
}

TEST(HostKeyStore, AddKeepsOtherLinesAndRemoveDropsOnlyThatServer)
{
    QTemporaryDir dir;
    HostKeyStore store(dir.filePath(QStringLiteral("sub/known_hosts")));
    const HostKey a{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAAa")};
    const HostKey b{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAAb")};
    store.add(QStringLiteral("Host"), 22, a);
    store.add(QStringLiteral("host"), 22, a); // already there
    store.add(QStringLiteral("host"), 2200, b);
    EXPECT_EQ(store.keys(QStringLiteral("host"), 22), QList<HostKey>{a});
    EXPECT_EQ(store.keys(QStringLiteral("host"), 2200), QList<HostKey>{b});

    EXPECT_TRUE(store.remove(QStringLiteral("host"), 22));
    EXPECT_FALSE(store.remove(QStringLiteral("host"), 22));
    EXPECT_TRUE(store.keys(QStringLiteral("host"), 22).isEmpty());
    EXPECT_EQ(store.keys(QStringLiteral("host"), 2200), QList<HostKey>{b});
    EXPECT_EQ(QFile::permissions(store.filePath()) & 0x0077, 0); // nothing for group or others
}

// A lock file that a killed program left (empty, or naming a process that is
// gone) does not block the next write; a live holder is waited for.
TEST(HostKeyStore, LeftoverLockFilesAreStaleAndALiveHolderIsWaitedFor)
{
    QTemporaryDir dir;
    HostKeyStore store(dir.filePath(QStringLiteral("ssh_known_hosts")));
    const QString lockPath = store.filePath() + QStringLiteral(".lock");
    const HostKey a{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAAa")};
    const HostKey b{QStringLiteral("ssh-ed25519"), QStringLiteral("AAAAb")};
    for (const QByteArray &left : {QByteArray(), QByteArray("999999999\nlumivane\nhost\n")}) {
        QFile f(lockPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(left);
        f.close();
        store.add(QStringLiteral("h%1").arg(left.size()), 22, a);
        EXPECT_EQ(store.keys(QStringLiteral("h%1").arg(left.size()), 22), QList<HostKey>{a});
        EXPECT_FALSE(QFile::exists(lockPath));
    }

    // Held by another writer for a moment: the write waits, then goes in.
    QFile f(lockPath);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(::flock(f.handle(), LOCK_EX | LOCK_NB), 0);
    std::thread release([&f] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::flock(f.handle(), LOCK_UN);
    });
    store.add(QStringLiteral("late"), 22, b);
    release.join();
    EXPECT_EQ(store.keys(QStringLiteral("late"), 22), QList<HostKey>{b});
    EXPECT_EQ(store.keys(QStringLiteral("h0"), 22), QList<HostKey>{a});
}

TEST(HostKeyStore, DefaultStoreIsInTheUsersConfigFolder)
{
    QTemporaryDir dir;
    qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(dir.path()));
    EXPECT_EQ(HostKeyStore().filePath(), dir.filePath(QStringLiteral("ssh_known_hosts")));
    qunsetenv("LUMIVANE_CONFIG_DIR");
}

TEST(ConnectionTunnel, OnlyMySqlPostgreSqlAndMongoDbViaSshAreTunnelled)
{
    struct Case {
        TDataSourceType type;
        int tls;
        bool tunnelled;
    } cases[] = {
        {dsMySql, 2, true},      {dsPostgreSQL, 2, true},  {dsMongoDB, 2, true},
        {dsMySql, 1, false},     {dsPostgreSQL, 0, false}, {dsInterbase, 2, false},
        {dsSqlServer, 2, false}, {dsSqLite, 2, false},
    };
    for (const Case &c : cases) {
        TReaderConnection r;
        r.ConnectionType = c.type;
        r.TLS = c.tls;
        EXPECT_EQ(tunnelApplies(r), c.tunnelled) << c.type << " TLS " << c.tls;
    }
}

TEST(ConnectionTunnel, SettingsComeFromTheRecord)
{
    TReaderConnection r;
    r.ConnectionType = dsPostgreSQL;
    r.TLS = 2;
    r.Server = QStringLiteral("db.internal");
    r.SSHServer = QStringLiteral(" bastion ");
    r.SSHUserName = QStringLiteral("ann");
    r.SSHPassword = QStringLiteral("pw");
    r.SSHListenPort = 15432;

    TunnelSettings t = tunnelSettingsFor(r, QStringLiteral("/keys/id"));
    EXPECT_EQ(t.sshHost, QStringLiteral("bastion"));
    EXPECT_EQ(t.sshPort, 22);
    EXPECT_EQ(t.userName, QStringLiteral("ann"));
    EXPECT_EQ(t.authentication, AuthenticationKind::Password);
    EXPECT_EQ(t.password, QStringLiteral("pw"));
    EXPECT_TRUE(t.privateKeyFile.isEmpty());
    EXPECT_EQ(t.kind, ConnectionKind::Direct);
    EXPECT_EQ(t.listenPort, 0); // the direct kind picks its own port
    EXPECT_EQ(t.targetHost, QStringLiteral("db.internal"));
    EXPECT_EQ(t.targetPort, 5432);

    r.SSHPort = 2222;
    r.SSHAuthenticationKind = 1;
    r.SSHConnectionKind = 1;
    r.Port = 6543;
    r.Server.clear();
    t = tunnelSettingsFor(r, QStringLiteral("/keys/id"));
    EXPECT_EQ(t.sshPort, 2222);
    EXPECT_EQ(t.authentication, AuthenticationKind::PublicKey);
    EXPECT_EQ(t.privateKeyFile, QStringLiteral("/keys/id"));
    EXPECT_EQ(t.password, QStringLiteral("pw")); // the key's passphrase
    EXPECT_EQ(t.kind, ConnectionKind::LocalPortForwarding);
    EXPECT_EQ(t.listenPort, 15432);
    EXPECT_EQ(t.targetHost, QStringLiteral("localhost"));
    EXPECT_EQ(t.targetPort, 6543);
}

TEST(ConnectionTunnel, AlgorithmListsKeepTheProgramsOrder)
{
    const AlgorithmLists &a = preferredAlgorithms();
    EXPECT_TRUE(a.ciphers.startsWith(QStringLiteral("aes256-ctr,aes192-ctr,aes128-ctr,")));
    EXPECT_TRUE(a.macs.startsWith(
        QStringLiteral("hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,")));
    EXPECT_TRUE(a.keyExchange.startsWith(QStringLiteral("curve25519-sha256,")));
    EXPECT_TRUE(a.hostKeys.startsWith(QStringLiteral("rsa-sha2-512,")));
    EXPECT_TRUE(a.hostKeys.contains(QStringLiteral("ecdsa-sha2-nistp256")));
}
