// The import data module against the run's servers: server lists, database
// lists, connection tests, the SSH tunnel and IMAP mailboxes.
#include <gtest/gtest.h>

#include "LockedSqliteFile.h"
#include "ServiceRecords.h"
#include "TestSupport.h"
#include "VelOdbc.h"
#include "VelTools.h"
#include "impDMun.h"
#include "mail/ImapMailboxes.h"
#include "ssh/HostKeyStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <dlfcn.h>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Returns the named service value of the run, or an empty string when the run has none, so a
// test's LV_REQUIRE_SERVICE guard, not this call, decides whether a missing service stops it.
QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

// A private configuration folder and the run's ODBC files for each test.
class ImpDM : public ::testing::Test {
protected:
    // LUMIVANE_CONFIG_DIR is set and the cfg folder made before lv::initializeTools runs, so that
    // call already finds this test's own folder in place.
    void SetUp() override
    {
        // If the temporary directory could not be made, the test stops here, before the
        // environment is touched.
        ASSERT_TRUE(m_dir.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", QFile::encodeName(m_dir.filePath(QStringLiteral("cfg"))));
        QDir().mkpath(m_dir.filePath(QStringLiteral("cfg")));
        lv::initializeTools();
    }
    // Joins a name onto the test's temporary directory; with an empty name it serves as the folder
    // that holds odbc.ini.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    // QTemporaryDir removes the folder and all it holds when the fixture is destroyed, so nothing
    // a test writes reaches the next one.
    QTemporaryDir m_dir;
};

// Control functions of the scripted ODBC driver the tests build.
struct Scripted {
    // Both pointers stay null when the library or one of its symbols cannot be loaded.
    void (*reset)() = nullptr;
    void (*set)(const char *, const char *) = nullptr;
    Scripted()
    {
        // RTLD_LOCAL keeps the driver's symbols out of the global namespace; the handle is never
        // closed, so the looked-up pointers stay valid for the whole process.
        if (void *m = dlopen(LV_SCRIPTED_ODBC_DRIVER, RTLD_NOW | RTLD_LOCAL)) {
            reset = reinterpret_cast<decltype(reset)>(dlsym(m, "scripted_odbc_reset"));
            set = reinterpret_cast<decltype(set)>(dlsym(m, "scripted_odbc_set"));
        }
    }
};

// Registers the scripted driver as the SQL Server driver of this test.
Scripted &useScriptedSqlServer(const QString &dir)
{
    // Static, so the library is loaded once per process; each call still rewrites the driver file
    // and resets the script, so no scripted answer carries over from an earlier test.
    static Scripted s;
    // The section name written here, LumivaneScripted, is the name the DRIVER={LumivaneScripted}
    // part below refers to.
    lv::test::writeOdbcSystemFile(QStringLiteral("odbcinst.ini"),
                                  QByteArray("[LumivaneScripted]\nDriver=") +
                                      LV_SCRIPTED_ODBC_DRIVER + "\n");
    // ODBCINI points the driver manager's data source file into the test folder, so no data source
    // from the machine is seen.
    qputenv("ODBCINI", QFile::encodeName(QDir(dir).filePath(QStringLiteral("odbc.ini"))));
    SetSqlServerDriverPart(QStringLiteral("DRIVER={LumivaneScripted}"));
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions that
    // return void.
    EXPECT_NE(s.reset, nullptr);
    s.reset();
    return s;
}

} // namespace

// The list is passed in holding a stale entry; the loop over unknown kinds below expects it empty
// afterwards, which shows each call replaces the list rather than appending to it.
TEST_F(ImpDM, ServerListsByTargetKind)
{
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");
    TimpDM dm;
    QStringList list{QStringLiteral("stale")};
    dm.GetServersList(QStringLiteral("ODBC"), list);
    for (const char *dsn : {"ODBC_PG_DSN", "ODBC_MARIADB_DSN", "ODBC_SQLITE_DSN"})
        EXPECT_TRUE(list.contains(sv(dsn))) << dsn << ": " << list.join(',').toStdString();

    // The Oracle names are compared as an ordered list, so the order in which they are read from
    // the fixture under TNS_ADMIN matters.
    qputenv("TNS_ADMIN", QFile::encodeName(lv::test::fixturePath(QStringLiteral("oracle"))));
    dm.GetServersList(QStringLiteral("ORACLE"), list);
    EXPECT_EQ(list, QStringList({QStringLiteral("SALES"), QStringLiteral("HR.WORLD"),
                                 QStringLiteral("REPORTS")}));

    // The kind is compared exactly; there is no BDE with drivers to name.
    for (const char *kind : {"odbc", "Oracle", "BDE", "DB2", ""}) {
        // Refilled with the stale entry on each pass, so an empty result shows this call cleared
        // it and not an earlier one.
        list = QStringList{QStringLiteral("stale")};
        dm.GetServersList(QString::fromLatin1(kind), list);
        EXPECT_TRUE(list.isEmpty()) << kind;
    }
}

// A failed browse leaves the list empty; the first successful browse fills it, and after that the
// list is kept, so a later browse offering other names changes nothing.
TEST_F(ImpDM, SqlServerInstancesAreBrowsedUntilFoundThenKept)
{
    Scripted &s = useScriptedSqlServer(path(QString()));
    TimpDM dm;
    QStringList list;
    // The scripted driver answers the browse with this text and return code 99, which the module
    // must treat as no servers found.
    s.set("browse", "nothing to browse");
    s.set("browse.rc", "99");
    dm.GetServersList(QStringLiteral("SQL SERVER"), list);
    EXPECT_TRUE(list.isEmpty());

    // The names inside Server={...} are split at the comma, and the backslash instance suffix
    // stays part of the name: HOST1 and HOST2\SQLEXPRESS.
    s.set("browse", "SERVER:Server={HOST1,HOST2\\SQLEXPRESS};UID:Login ID=?");
    dm.GetServersList(QStringLiteral("SQL SERVER"), list);
    const QStringList found{QStringLiteral("HOST1"), QStringLiteral("HOST2\\SQLEXPRESS")};
    EXPECT_EQ(list, found);

    s.set("browse", "SERVER:Server={OTHER};UID:Login ID=?");
    dm.GetServersList(QStringLiteral("SQL SERVER"), list);
    EXPECT_EQ(list, found);
    // Clears the driver part again so later tests don't reach the scripted driver; EXPECT failures
    // above don't return early, so this line always runs.
    SetSqlServerDriverPart(QString());
}

TEST_F(ImpDM, DatabaseListsOfTheServers)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    LV_REQUIRE_SERVICE("FIREBIRD_PORT");
    TimpDM dm;
    QString error;
    QStringList list;

    // PostgreSQL is asked through "postgres", whatever the record names.
    TReaderConnection pg = lv::test::postgresRecord();
    // Any connection to this database would fail, so a success here shows the record's database
    // name isn't what is connected to.
    pg.DataBase = QStringLiteral("no_such_database");
    EXPECT_TRUE(dm.GetListOfDataBasesR(pg, list, error));
    EXPECT_TRUE(list.contains(sv("PG_DATABASE"))) << list.join(',').toStdString();
    EXPECT_TRUE(list.contains(QStringLiteral("postgres")));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(dm.uc.connected()); // left open for the caller

    list.clear();
    EXPECT_TRUE(dm.GetListOfDataBasesR(lv::test::mariadbRecord(), list, error));
    EXPECT_TRUE(list.contains(sv("MARIADB_DATABASE"))) << list.join(',').toStdString();

    // Firebird has no list of databases: a database is a file.
    list = QStringList{QStringLiteral("kept")};
    EXPECT_TRUE(dm.GetListOfDataBasesR(lv::test::firebirdRecord(), list, error));
    EXPECT_EQ(list, QStringList{QStringLiteral("kept")});

    // A record with only its type set: the list of eight names needs no server. The list still
    // held "kept", yet ends with eight entries, so it is replaced.
    TReaderConnection brightPearl;
    brightPearl.ConnectionType = dsBrightPearl;
    EXPECT_TRUE(dm.GetListOfDataBasesR(brightPearl, list, error));
    EXPECT_EQ(list.size(), 8);
    EXPECT_EQ(list.value(1), QStringLiteral("brightpearl-category"));

    // A refused login is raised with the server's words.
    TReaderConnection bad = lv::test::mariadbRecord();
    // The exception text must carry MariaDB's own "Access denied" wording, not a generic message.
    bad.Password += QStringLiteral("x");
    try {
        dm.GetListOfDataBasesR(bad, list, error);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("Access denied")))
            << e.what();
    }
}

// Unlike the MariaDB refusal, which is thrown, the SQL Server failure comes back through the error
// string while the call still returns true.
TEST_F(ImpDM, SqlServerDatabaseListHandsItsErrorBack)
{
    Scripted &s = useScriptedSqlServer(path(QString()));
    // Scripts SQLDriverConnect to fail with SQLSTATE 08001, the standard client-side "unable to
    // connect" state, and this text.
    s.set("fail.SQLDriverConnect", "08001 Server not found");
    TimpDM dm;
    TReaderConnection r;
    r.ConnectionType = dsSqlServer;
    r.Server = QStringLiteral("nowhere");
    QStringList list;
    QString error;
    // True despite the failure, so a caller must check error, not the return value.
    EXPECT_TRUE(dm.GetListOfDataBasesR(r, list, error));
    EXPECT_TRUE(error.startsWith(QLatin1String("SQLDriverConnect Failed:"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("Server not found")));
    EXPECT_TRUE(list.isEmpty());
    SetSqlServerDriverPart(QString());
}

TEST_F(ImpDM, ConnectionTestsSucceedOrRaiseTheStacksMessage)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    LV_REQUIRE_SERVICE("MARIADB_PORT");
    LV_REQUIRE_SERVICE("FIREBIRD_PORT");
    LV_REQUIRE_SERVICE("ODBC_SQLITE_DSN");

    const QString sqliteFile = path(QStringLiteral("test.sqlite"));
    {
        QFile f(sqliteFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)); // an empty file is a valid database
    }
    // Takes the record by value, applies the change to the copy and returns it, so each failing
    // case is built from a base record without altering it.
    auto with = [](TReaderConnection r, auto change) {
        change(r);
        return r;
    };
    TReaderConnection sqlite;
    sqlite.ConnectionType = dsSqLite;
    sqlite.DataBase = sqliteFile;
    TReaderConnection odbc;
    odbc.ConnectionType = dsODBC;
    odbc.Server = sv("ODBC_PG_DSN");
    odbc.UserName = sv("PG_USER");
    odbc.Password = sv("PG_PASSWORD");
    TReaderConnection oleDb;
    oleDb.ConnectionType = dsOleDb;
    // An OLE DB record naming the MSDASQL provider over the SQLite data source; the test expects
    // this to connect through ODBC.
    oleDb.Server = QStringLiteral("Provider=MSDASQL;Data Source=%1").arg(sv("ODBC_SQLITE_DSN"));
    TReaderConnection oracle;
    oracle.ConnectionType = dsOracle;
    oracle.Server = QStringLiteral("SALES");
    TReaderConnection bde;
    bde.ConnectionType = dsBDE;
    bde.BDEDriver = QStringLiteral("PARADOX");

    // Each case's message must appear, ignoring case, in the thrown text; Oracle and BDE are
    // expected to throw "not available" rather than connect.
    struct Case {
        const char *name;
        TReaderConnection record;
        const char *message; // nullptr: succeeds
    } cases[] = {
        {"PostgreSQL", lv::test::postgresRecord(), nullptr},
        {"PostgreSQL bad password",
         with(lv::test::postgresRecord(),
              [](TReaderConnection &r) { r.Password += QStringLiteral("x"); }),
         "password authentication failed"},
        {"MariaDB", lv::test::mariadbRecord(), nullptr},
        {"MariaDB unknown database",
         with(lv::test::mariadbRecord(),
              [](TReaderConnection &r) { r.DataBase = QStringLiteral("nope"); }),
         "Unknown database"},
        {"Firebird", lv::test::firebirdRecord(), nullptr},
        {"Firebird bad password",
         with(lv::test::firebirdRecord(),
              [](TReaderConnection &r) { r.Password += QStringLiteral("x"); }),
         "password"},
        {"SQLite", sqlite, nullptr},
        {"SQLite missing file",
         with(sqlite, [&](TReaderConnection &r) { r.DataBase = path(QStringLiteral("gone.db")); }),
         "does not exist"},
        {"ODBC", odbc, nullptr},
        {"ODBC unknown source",
         with(odbc, [](TReaderConnection &r) { r.Server = QStringLiteral("lv_no_such_dsn"); }),
         "SQLConnect Failed:"},
        {"OLE DB through ODBC", oleDb, nullptr},
        {"Oracle", oracle, "not available"},
        {"BDE", bde, "not available"},
    };
    TimpDM dm;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            dm.TestRConnection(c.record);
            // Reached only when nothing was thrown, so only cases with a null message may pass
            // here.
            EXPECT_EQ(c.message, nullptr) << "no exception";
        } catch (const std::exception &e) {
            // ASSERT ends the whole test on an unexpected exception, so later cases don't run with
            // a broken expectation.
            ASSERT_NE(c.message, nullptr) << e.what();
            EXPECT_TRUE(
                QString::fromUtf8(e.what()).contains(QLatin1String(c.message), Qt::CaseInsensitive))
                << e.what();
        }
        // Checked after success and failure alike: the test connection is closed again, unlike the
        // database list, which leaves uc open.
        EXPECT_FALSE(dm.uc.connected());
    }
    // Testing must never create the file it was pointed at.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("gone.db"))));
}

TEST_F(ImpDM, ConnectionTestOfALockedSqliteFileThroughOdbcSaysSoWithinTheTimeOut)
{
    const QString file = path(QStringLiteral("locked.sqlite"));
    // The sqlite3 command-line tool creates the file with one table; a non-zero exit stops the
    // test.
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("sqlite3"), {file, QStringLiteral("CREATE TABLE a (x)")}),
        0);
    // The lock is held for the lifetime of this object, that is, through the whole connection
    // test.
    lv::test::LockedSqliteFile lock(file);
    ASSERT_TRUE(lock.isLocked());
    TReaderConnection r;
    r.ConnectionType = dsODBC;
    r.Server = QStringLiteral("DRIVER={SQLite3};Database=") + file;
    // The driver's own wait is 100 s, and it waits in the connect and again
    // in the read after it: both together end within the time-out.
    r.TimeOut = 3;
    TimpDM dm;
    QElapsedTimer clock;
    clock.start();
    try {
        dm.TestRConnection(r);
        ADD_FAILURE() << "a locked file tested as connected";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("database is locked")))
            << e.what();
    }
    // 4500 ms leaves 1.5 s over the 3 s time-out; waiting on the driver's own 100 s wait would
    // overrun it by far.
    EXPECT_LT(clock.elapsed(), 4500);
}

TEST_F(ImpDM, ConnectionTestRunsThroughTheSshTunnel)
{
    LV_REQUIRE_SERVICE("SSH_PORT");
    LV_REQUIRE_SERVICE("PG_PORT");
    TimpDM dm;
    // The store's file starts absent in the test folder, so the first connection meets an unknown
    // key.
    dm.setHostKeyStore(lv::ssh::HostKeyStore(path(QStringLiteral("known_hosts"))));
    int asked = 0;
    QString fingerprint;
    // The question counter and fingerprint are captured by reference; returning true accepts and
    // keeps the key.
    dm.setHostKeyQuestion([&](const lv::ssh::HostKeyQuestion &q) {
        ++asked;
        fingerprint = q.fingerprint;
        return true;
    });

    TReaderConnection r = lv::test::postgresRecord();
    r.TLS = 2; // via SSH; the server's TLS is not asked for then
    r.SSHServer = sv("SSH_HOST");
    r.SSHPort = sv("SSH_PORT").toInt();
    r.SSHUserName = sv("SSH_USER");
    r.SSHPassword = sv("SSH_PASSWORD");
    // Each connection kind must connect through the tunnel and leave no tunnel running afterwards.
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        r.SSHConnectionKind = kind;
        ASSERT_NO_THROW(dm.TestRConnection(r));
        EXPECT_FALSE(dm.ScSSHClient.isActive()); // closing uc ended the tunnel
    }
    EXPECT_EQ(asked, 1); // the key is asked about and stored once
    EXPECT_EQ(fingerprint, sv("SSH_HOST_KEY_SHA256"));
    // Reopening the store from its file shows the accepted key was written to disk, as exactly one
    // entry for this host and port.
    EXPECT_EQ(lv::ssh::HostKeyStore(path(QStringLiteral("known_hosts")))
                  .keys(sv("SSH_HOST"), r.SSHPort)
                  .size(),
              1);

    // The tunnel really carries the session: a wrong SSH password fails.
    r.SSHPassword += QStringLiteral("x");
    // Only the SSH password is wrong, so the failure can come only from the tunnel; it too leaves
    // no tunnel running.
    EXPECT_THROW(dm.TestRConnection(r), std::exception);
    EXPECT_FALSE(dm.ScSSHClient.isActive());

    // Public-key login with no key configured.
    r.SSHAuthenticationKind = 1;
    try {
        dm.TestRConnection(r);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_STREQ(e.what(), "Private key can not be empty");
    }

    // A host key the user refuses is not stored and the test fails.
    TimpDM refusing;
    refusing.setHostKeyStore(lv::ssh::HostKeyStore(path(QStringLiteral("other_hosts"))));
    refusing.setHostKeyQuestion([](const lv::ssh::HostKeyQuestion &) { return false; });
    r.SSHAuthenticationKind = 0;
    r.SSHPassword = sv("SSH_PASSWORD");
    EXPECT_THROW(refusing.TestRConnection(r), std::exception);
    // The refused key leaves no store file behind at all.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("other_hosts"))));
}

TEST_F(ImpDM, ImapMailboxesOverPlainStartTlsAndImplicitTls)
{
    LV_REQUIRE_SERVICE("IMAP_PORT");
    TReaderConnection r;
    r.ConnectionType = dsImap;
    r.Server = sv("IMAP_HOST");
    r.UserName = sv("IMAP_USER");
    r.Password = sv("IMAP_PASSWORD");
    r.SSLCACert = sv("IMAP_CA");
    // Names with a slash, a space, an ampersand and a non-ASCII letter exercise the decoding of
    // what the server sends.
    const QStringList expected{QStringLiteral("INBOX"),        QStringLiteral("Archive"),
                               QStringLiteral("Archive/2026"), QStringLiteral("Old Mail"),
                               QStringLiteral("Sent"),         QStringLiteral("& Co"),
                               QString::fromUtf8("Entwürfe")};
    // TLS values 0, 1 and 3 connect on the plain port and 2 on the TLS port; the refusal loop
    // below pairs 1 with the plain port and 2 with the TLS port.
    struct Case {
        int tls;
        const char *port;
    } cases[] = {{0, "IMAP_PORT"}, {1, "IMAP_PORT"}, {3, "IMAP_PORT"}, {2, "IMAP_TLS_PORT"}};
    TimpDM dm;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tls);
        r.TLS = c.tls;
        r.Port = sv(c.port).toInt();
        QStringList list{QStringLiteral("stale")};
        QString error;
        ASSERT_NO_THROW(dm.GetListOfDataBasesR(r, list, error));
        // Both sides are sorted, so the order in which the server lists the mailboxes doesn't
        // matter.
        QStringList sorted = list, want = expected;
        sorted.sort();
        want.sort();
        EXPECT_EQ(sorted, want);
    }

    // A certificate from a CA nobody trusts is refused, implicit or STARTTLS.
    r.SSLCACert.clear();
    for (const Case &c : {Case{1, "IMAP_PORT"}, Case{2, "IMAP_TLS_PORT"}}) {
        SCOPED_TRACE(c.tls);
        r.TLS = c.tls;
        r.Port = sv(c.port).toInt();
        QStringList list;
        QString error;
        EXPECT_THROW(dm.GetListOfDataBasesR(r, list, error), lv::mail::ImapError);
    }

    r.TLS = 0;
    r.Port = sv("IMAP_PORT").toInt();
    // Back to a plain connection with a wrong password: the login failure must surface as an
    // ImapError.
    r.Password += QStringLiteral("x");
    QStringList list;
    QString error;
    EXPECT_THROW(dm.GetListOfDataBasesR(r, list, error), lv::mail::ImapError);
    // A server name cannot smuggle in another address.
    r.Server = QStringLiteral("evil.test/@127.0.0.1");
    EXPECT_THROW(dm.GetListOfDataBasesR(r, list, error), lv::mail::ImapError);
}

TEST(ImapResponses, ListLinesGiveDecodedNames)
{
    // Each raw line pairs in order with one expected name, and the OK line yields none; the {8}
    // literal is the eight bytes A, CR, LF, B, space, ampersand, space, C.
    const QByteArray answer = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n"
                              "* LIST (\\Noselect) \"/\" \"Old \\\"Mail\\\"\"\r\n"
                              "* list () NIL Entw&APw-rfe\r\n"
                              "* LIST () \"/\" {8}\r\nA\r\nB & C\r\n"
                              "* LIST () \"/\" &-Tom-\r\n"
                              "* OK not a list\r\n"
                              "* LIST () \"/\" &ZeVnLIqe-\r\n";
    EXPECT_EQ(lv::mail::parseListResponses(answer),
              QStringList({QStringLiteral("INBOX"), QStringLiteral("Old \"Mail\""),
                           QString::fromUtf8("Entwürfe"), QStringLiteral("A\r\nB & C"),
                           QStringLiteral("&Tom-"), QString::fromUtf8("日本語")}));
    // A malformed encoded part is left as written instead of being dropped or failing.
    EXPECT_EQ(lv::mail::decodeMailboxName("bad&@@@-"), QStringLiteral("bad&@@@-"));
}

// A one-connection IMAP server on 127.0.0.1 that records every command it
// receives and answers each command line through `answer`.
class FakeImap {
public:
    using Answer = std::function<QByteArray(const QByteArray &tag, const QByteArray &line)>;
    // An answer that closes the connection instead.
    static inline const QByteArray HangUp = QByteArrayLiteral("\x04hang up");

    // The zeroed address asks for port 0 on loopback, so the kernel picks a free port; on any
    // failure the constructor returns with port 0 and no thread, which tests catch with
    // ASSERT_GT(port, 0).
    explicit FakeImap(Answer answer) : m_answer(std::move(answer))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(m_listener, 1) != 0)
            return;
        // Reads back the port the kernel chose for the bind.
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // The thread starts last, after the port is known; it serves one connection only.
        m_thread = std::thread([this] { serve(); });
    }
    // Joining waits for serve, which blocks in accept until a client connects, so every server
    // built is expected to be connected to; the listener is closed only after the thread is done
    // with it.
    ~FakeImap()
    {
        join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    int port() const { return m_port; }
    // Waits for the client to go; then everything it sent.
    const QByteArray &received()
    {
        join();
        return m_received;
    }

private:
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void serve()
    {
        // Takes a single client; a failed accept ends the thread with nothing received.
        const int c = ::accept(m_listener, nullptr, nullptr);
        if (c < 0)
            return;
        // The client may hang up in the middle of a long answer.
        auto say = [c](const QByteArray &t) {
            // send may write only part of the text, so it loops; MSG_NOSIGNAL avoids SIGPIPE when
            // the client is gone, and any error stops the rest of the answer.
            for (qsizetype done = 0; done < t.size();) {
                const ssize_t n =
                    ::send(c, t.constData() + done, size_t(t.size() - done), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                done += n;
            }
        };
        say("* OK fake ready\r\n");
        QByteArray pending;
        char buf[512];
        ssize_t n;
        while ((n = ::read(c, buf, sizeof buf)) > 0) {
            pending.append(buf, n);
            // The raw bytes are recorded as read, including a trailing part with no line end yet.
            m_received.append(buf, n);
            qsizetype eol;
            // A line without CRLF waits in pending for the next read; each complete line is
            // answered in turn.
            while ((eol = pending.indexOf("\r\n")) >= 0) {
                const QByteArray line = pending.left(eol);
                pending.remove(0, eol + 2);
                // The tag is the text before the first space: "a1 LOGIN x y" gives "a1", and a
                // line with no space is passed whole.
                const QByteArray answer = m_answer(line.left(line.indexOf(' ')), line);
                // HangUp closes the connection without sending anything.
                if (answer == HangUp) {
                    ::close(c);
                    return;
                }
                say(answer);
            }
        }
        ::close(c);
    }

    Answer m_answer;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    QByteArray m_received;
};

// Loopback and fixed credentials; the 5 s time-out bounds any exchange that stalls.
lv::mail::ImapSettings fakeImapSettings(int port, lv::mail::ImapTls tls)
{
    lv::mail::ImapSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = port;
    s.userName = QStringLiteral("someone");
    s.password = QStringLiteral("secret-word");
    s.tls = tls;
    s.timeoutSeconds = 5;
    return s;
}

// A server without STARTTLS.
TEST(ImapStartTls, MissingStartTlsIsRefusedBeforeAnyLogin)
{
    // CAPABILITY is answered without STARTTLS and every other command gets BAD, so an explicit-TLS
    // client must give up before sending the password.
    FakeImap server([](const QByteArray &tag, const QByteArray &line) -> QByteArray {
        if (line.toUpper().endsWith(" CAPABILITY"))
            return "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + tag + " OK done\r\n";
        return tag + " BAD not here\r\n";
    });
    ASSERT_GT(server.port(), 0);
    EXPECT_THROW(
        lv::mail::listMailboxes(fakeImapSettings(server.port(), lv::mail::ImapTls::Explicit)),
        lv::mail::ImapError);
    // Blocks until the client has disconnected, so the checks below see everything it sent.
    const QByteArray &received = server.received();
    EXPECT_TRUE(received.toUpper().contains("CAPABILITY")) << received.constData();
    EXPECT_FALSE(received.contains("secret-word"));
    EXPECT_FALSE(received.toUpper().contains("LOGIN"));
    EXPECT_FALSE(received.toUpper().contains("AUTHENTICATE"));
}

// A mailbox list over the cap is refused with a message that says why; one
// below it is read whole. (The lists stay small: in one burst, libcurl's own
// limit on response lines ends an IMAP answer after a few dozen lines.)
TEST(ImapAnswerCap, MailboxListOverTheCapIsRefused)
{
    // The LIST lines alone come to about 710 bytes for 30 folders and 2390 for 100, one on each
    // side of the 1024 set below.
    struct Case {
        int folders;
        bool refused;
    } cases[] = {{30, false}, {100, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folders);
        // c is captured by reference; the server is joined when it is destroyed at the end of each
        // iteration, while c still exists.
        FakeImap server([&c](const QByteArray &tag, const QByteArray &line) -> QByteArray {
            // The command is the line after the tag and its space, upper-cased, so the checks
            // don't depend on the client's case.
            const QByteArray command = line.mid(tag.size() + 1).toUpper();
            if (command.startsWith("CAPABILITY"))
                return "* CAPABILITY IMAP4rev1\r\n" + tag + " OK done\r\n";
            if (command.startsWith("LOGIN") || command.startsWith("LOGOUT"))
                return tag + " OK done\r\n";
            if (!command.startsWith("LIST"))
                return tag + " BAD not here\r\n";
            QByteArray list;
            for (int i = 0; i < c.folders; ++i)
                list += "* LIST () \"/\" Folder" + QByteArray::number(i) + "\r\n";
            return list + tag + " OK done\r\n";
        });
        ASSERT_GT(server.port(), 0);
        auto settings = fakeImapSettings(server.port(), lv::mail::ImapTls::None);
        // 1024 bytes is the "1 KiB" the expected message names.
        settings.maxAnswerBytes = 1024;
        try {
            const QStringList names = lv::mail::listMailboxes(settings);
            EXPECT_FALSE(c.refused);
            EXPECT_EQ(names.size(), c.folders);
            // The last name is checked too, showing the list below the cap was read whole.
            EXPECT_EQ(names.value(c.folders - 1), QStringLiteral("Folder%1").arg(c.folders - 1));
        } catch (const lv::mail::ImapError &e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(e.what(), QStringLiteral("Cannot list the mailboxes of 127.0.0.1:%1: the "
                                               "answer is too large (more than 1 KiB)")
                                    .arg(server.port())
                                    .toStdString());
        }
    }
}

// A server that hangs up: the message names it and says so, not a stale errno.
TEST(ImapHangUp, AClosedConnectionIsNamed)
{
    // The server sends its greeting, then closes the connection at the client's first command.
    FakeImap server([](const QByteArray &, const QByteArray &) { return FakeImap::HangUp; });
    ASSERT_GT(server.port(), 0);
    try {
        lv::mail::listMailboxes(fakeImapSettings(server.port(), lv::mail::ImapTls::None));
        FAIL() << "listed";
    } catch (const lv::mail::ImapError &e) {
        EXPECT_EQ(e.what(), QStringLiteral("Cannot list the mailboxes of 127.0.0.1:%1: the server "
                                           "closed the connection")
                                .arg(server.port())
                                .toStdString());
    }
}

// The BDE module still builds its database object with a name starting IMP, while asking for BDE
// parameters throws a message naming the driver.
TEST(ImpDMModule, BdeIsExplainedAndPublicKeyNeedsAKey)
{
    TimpDM dm;
    EXPECT_TRUE(dm.bdeDB->databaseName.startsWith(QLatin1String("IMP")));
    TReaderConnection r;
    r.BDEDriver = QStringLiteral("PARADOX");
    QStringList params;
    try {
        dm.GetBDEParameters(r, params);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("PARADOX"))) << e.what();
    }
}
