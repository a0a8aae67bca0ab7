// A result grid's edits reach the row shown with the value typed, or are
// refused, on each server: a session zone other than UTC, another session
// committing while the write waits for its lock, the user's own open
// transaction, exact decimals and 1/10,000 s, and a new row numbered by the
// server. What reached the server is read back with its own client.
#include <gtest/gtest.h>

#include "ServiceRecords.h"
#include "TestSupport.h"
#include "dataset/CellText.h"
#include "dataset/DataSet.h"
#include "dataset/Resolver.h"
#include "uni/DbError.h"
#include "uni/UniConnection.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace {

QString sv(const char *name)
{
    return lv::test::serviceValue(name).value_or(QString());
}

enum class Kind { SQLite, PostgreSQL, MariaDB, Firebird, OdbcMariaDB, OdbcPostgreSQL, OdbcSQLite };

struct Stack {
    const char *label;
    const char *service; // null: needs none
    Kind kind;
};

void PrintTo(const Stack &s, std::ostream *os)
{
    *os << s.label;
}

const Stack sqlite{"SQLite", nullptr, Kind::SQLite};
const Stack postgres{"PostgreSQL", "PG_PORT", Kind::PostgreSQL};
const Stack mariadb{"MariaDB", "MARIADB_PORT", Kind::MariaDB};
const Stack firebird{"Firebird", "FIREBIRD_DSN", Kind::Firebird};
const Stack odbcMariadb{"OdbcMariaDB", "ODBC_MARIADB_DSN", Kind::OdbcMariaDB};
const Stack odbcPostgres{"OdbcPostgreSQL", "ODBC_PG_DSN", Kind::OdbcPostgreSQL};
const Stack odbcSqlite{"OdbcSQLite", "ODBC_SQLITE_DRIVER", Kind::OdbcSQLite};

// Suffixes the prefix with the process id, e.g. "lv_user_tx" in process 4242 becomes
// "lv_user_tx_4242", so separate test processes on one shared server use separate tables.
QString table(const char *prefix)
{
    return QStringLiteral("%1_%2")
        .arg(QLatin1String(prefix))
        .arg(QCoreApplication::applicationPid());
}

// Output lines of a client program, blanks between values made single.
QStringList clientLines(const QString &program, const QStringList &arguments,
                        const QByteArray &input = {})
{
    // The client gets input only when some is given; closing the write channel then lets it see
    // the end of its script and exit.
    QProcess client;
    client.start(program, arguments);
    if (!input.isEmpty()) {
        client.write(input);
        client.closeWriteChannel();
    }
    // A client that runs past 30 s or exits nonzero adds a non-fatal failure with its stderr and
    // yields no lines, so the caller's comparison fails as well.
    if (!client.waitForFinished(30000) || client.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ": "
                      << client.readAllStandardError().toStdString();
        return {};
    }
    QStringList out;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Each run of whitespace, tabs and a trailing carriage return included, becomes one space
    // before trimming, e.g. "1    10\r" becomes "1 10"; lines left empty are dropped.
    for (QString line : QString::fromUtf8(client.readAllStandardOutput()).split(u'\n')) {
        line = line.replace(blanks, QStringLiteral(" ")).trimmed();
        if (!line.isEmpty())
            out << line;
    }
    return out;
}

// The rows of `sql` as the stack's own command-line client prints them.
QStringList serverRows(const Stack &stack, const QString &file, const QString &sql)
{
    // The ODBC kinds reach the same servers as their native kinds, so they are read back with the
    // same client.
    switch (stack.kind) {
    case Kind::PostgreSQL:
    case Kind::MariaDB:
    case Kind::OdbcMariaDB:
    case Kind::OdbcPostgreSQL: {
        const bool pg = stack.kind == Kind::PostgreSQL || stack.kind == Kind::OdbcPostgreSQL;
        QStringList out;
        for (const QString &line : lv::test::serverClientRows(pg, sql))
            out << QString(line).replace(u'\t', u' ');
        return out;
    }
    case Kind::SQLite:
    case Kind::OdbcSQLite:
        // sqlite3 opens the fixture's file directly and prints columns separated by one space.
        return clientLines(QStringLiteral("sqlite3"),
                           {QStringLiteral("-separator"), QStringLiteral(" "), file, sql});
    case Kind::Firebird:
        // isql-fb reads the statement from its standard input, with headings off and a terminating
        // semicolon added.
        return clientLines(QStringLiteral("isql-fb"),
                           {QStringLiteral("-q"), QStringLiteral("-u"), sv("FIREBIRD_USER"),
                            QStringLiteral("-p"), sv("FIREBIRD_PASSWORD"), sv("FIREBIRD_DSN")},
                           ("set heading off;\n" + sql + ";\n").toUtf8());
    }
    // Reached only by a value outside the enum.
    return {};
}

// Each test builds tables with make, which records them so TearDown drops them, and opens the grid
// with open; type and post then edit the current row, and rows reads back what the server holds.
class WriteFixture : public ::testing::TestWithParam<Stack> {
protected:
    void SetUp() override
    {
        // Stacks that name a service go through LV_REQUIRE_SERVICE with that name; SQLite names
        // none.
        if (GetParam().service)
            LV_REQUIRE_SERVICE(GetParam().service);
        // The temporary directory holds the database file for both SQLite kinds.
        ASSERT_TRUE(m_dir.isValid());
        configure(connection);
        connection.setLoginPrompt(false);
        // Decimals kept exact, as the workspace reads them.
        connection.setEnableBCD(true);
        connection.setEnableFMTBCD(true);
    }
    void TearDown() override
    {
        // The grid is closed first, so the drops run with no grid open on the tables.
        grid.close();
        for (const QString &t : m_tables)
            drop(t);
    }

    // Both SQLite kinds use the file in the temporary directory, native SQLite through a creation
    // option and ODBC through a driver string passed as the server; ODBC PostgreSQL sets no
    // database, leaving it to the DSN.
    void configure(lv::UniConnection &c) const
    {
        switch (GetParam().kind) {
        case Kind::SQLite:
            c.setProviderName("SQLITE");
            c.setDatabase(file());
            c.specificOptions().setValue("SQLite.ForceCreateDatabase", "True");
            break;
        case Kind::PostgreSQL:
            lv::test::configurePostgres(c);
            break;
        case Kind::MariaDB:
            lv::test::configureMariadb(c);
            break;
        case Kind::OdbcMariaDB:
            c.setProviderName("ODBC");
            c.setServer(sv("ODBC_MARIADB_DSN"));
            c.setDatabase(sv("MARIADB_DATABASE"));
            c.setUsername(sv("MARIADB_USER"));
            c.setPassword(sv("MARIADB_PASSWORD"));
            break;
        case Kind::OdbcPostgreSQL:
            c.setProviderName("ODBC");
            c.setServer(sv("ODBC_PG_DSN"));
            c.setUsername(sv("PG_USER"));
            c.setPassword(sv("PG_PASSWORD"));
            break;
        case Kind::OdbcSQLite:
            c.setProviderName("ODBC");
            c.setServer(
                QStringLiteral("DRIVER=%1;Database=%2;").arg(sv("ODBC_SQLITE_DRIVER"), file()));
            break;
        case Kind::Firebird:
            c.setProviderName("INTERBASE");
            c.setDatabase(sv("FIREBIRD_DSN"));
            c.setUsername(sv("FIREBIRD_USER"));
            c.setPassword(sv("FIREBIRD_PASSWORD"));
            break;
        }
    }

    QString file() const { return m_dir.filePath(QStringLiteral("write.sqlite")); }

    // Errors are swallowed, so dropping a table that does not exist does nothing; make and
    // TearDown both rely on this.
    void drop(const QString &name)
    {
        try {
            connection.execSQL(QStringLiteral("drop table ") + name);
        } catch (const lv::DbError &) {
            // not there
        }
    }

    // (Re)makes table `name` from `columns` with `rows` ("(..), (..)").
    void make(const QString &name, const QString &columns, const QStringList &rows)
    {
        // Dropping first clears a table left by an earlier run that stopped before TearDown.
        drop(name);
        // The name is kept even if create fails; a name made twice in one test is kept twice, and
        // its second drop in TearDown fails silently.
        m_tables << name;
        connection.execSQL(QStringLiteral("create table %1 (%2)").arg(name, columns));
        for (const QString &row : rows)
            connection.execSQL(QStringLiteral("insert into %1 values %2").arg(name, row));
    }

    // The grid on the rows of `sql`, written back as the workspace does.
    void open(const QString &sql)
    {
        grid.close();
        // The opener takes the query text by value and gives the grid a resolver from each source
        // it opens, so every opening writes back through a resolver for the query now open.
        grid.setOpener([this, sql] {
            auto source = connection.openQuery(sql);
            grid.setResolver(source->makeResolver({}));
            return source;
        });
        grid.open();
        // All rows are fetched so record numbers and navigation see the whole result.
        grid.fetchAll();
        ASSERT_NE(grid.resolver(), nullptr) << sql.toStdString();
    }

    // `text` typed into field `name` of the current row, as the grid's
    // editor hands it over.
    void type(const QString &name, const QString &text)
    {
        // The first field typed starts the edit; later fields join it, so one post writes them
        // all.
        if (!grid.inEditMode())
            grid.edit();
        const lv::FieldDef &field = grid.fieldDefs().at(grid.fieldIndex(name));
        QVariant value;
        QString error;
        // The text is turned into a value by the field's definition and current value, as the
        // editor would; a refusal fails with the converter's message.
        ASSERT_TRUE(
            lv::CellValueFromText(text, field, grid.fieldByName(name).value(), value, error))
            << error.toStdString();
        grid.fieldByName(name).setValue(value);
    }

    // The text the post was refused with; empty when it went through.
    QString post()
    {
        // A refused post cancels the edit, so the row leaves edit mode and the next type starts a
        // fresh edit; the message is returned for matching, e.g. "not found".
        try {
            grid.post();
            return {};
        } catch (const std::exception &e) {
            grid.cancel();
            return QString::fromUtf8(e.what());
        }
    }

    // The file path matters only to the SQLite kinds.
    QStringList rows(const QString &sql) const { return serverRows(GetParam(), file(), sql); }

    lv::UniConnection connection;
    lv::DataSet grid;

private:
    QTemporaryDir m_dir;
    // Every name given to make, in order, duplicates kept.
    QStringList m_tables;
};

// ---- PostgreSQL in a session zone east and west of UTC --------------------

struct ZoneCase {
    // Set as the PostgreSQL session time zone after the rows are inserted.
    const char *zone;
    // Whether the timestamp column is the primary key; keyless tables have no key at all.
    bool keyed;
};

void PrintTo(const ZoneCase &c, std::ostream *os)
{
    *os << c.zone << (c.keyed ? ", keyed" : ", keyless");
}

// Uses its own connection rather than WriteFixture, since the session zone must change between
// filling the table and opening the grid.
class ZoneWrite : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneWrite, TheRowShownIsTheRowWritten)
{
    LV_REQUIRE_SERVICE("PG_PORT");
    const ZoneCase c = GetParam();
    lv::UniConnection connection;
    lv::test::configurePostgres(connection);
    connection.setLoginPrompt(false);
    connection.setEnableBCD(true);
    connection.setEnableFMTBCD(true);
    const QString t = table(c.keyed ? "lv_zone_key" : "lv_zone_bare");
    connection.execSQL(QStringLiteral("drop table if exists ") + t);
    // The column is a timestamp without time zone, so a shift by the session zone while reading or
    // writing would move the time and miss the row, or hit another.
    connection.execSQL(QStringLiteral("create table %1 (at timestamp%2, v text)")
                           .arg(t, c.keyed ? QStringLiteral(" primary key") : QString()));
    connection.execSQL(QStringLiteral("insert into %1 values ('2024-03-01 04:30', 'a'), "
                                      "('2024-03-01 10:00', 'b'), ('2024-03-01 11:00', 'c'), "
                                      "('2024-03-01 12:00', 'd')")
                           .arg(t));
    connection.execSQL(QStringLiteral("set timezone = '%1'").arg(QLatin1String(c.zone)));

    lv::DataSet grid;
    grid.setOpener([&] {
        auto source =
            connection.openQuery(QStringLiteral("select at, v from %1 order by at").arg(t));
        grid.setResolver(source->makeResolver({}));
        return source;
    });
    grid.open();
    grid.fetchAll();
    ASSERT_NE(grid.resolver(), nullptr);
    // Records count from 1: ordered by time, row 2 is the 10:00 row "b", which the next line
    // asserts.
    grid.setRecNo(2);
    ASSERT_EQ(grid.fieldByName("v").value().toString(), "b");
    grid.edit();
    grid.fieldByName("v").setValue(QStringLiteral("typed"));
    // The first post changes only v; the second changes the key time itself.
    EXPECT_NO_THROW(grid.post());
    // The time of the row typed into, as well.
    grid.edit();
    QVariant at;
    QString error;
    // Field 0 is "at", the first column selected.
    ASSERT_TRUE(lv::CellValueFromText(QStringLiteral("2024-03-01 10:15:00"), grid.fieldDefs()[0],
                                      grid.fieldByName("at").value(), at, error));
    grid.fieldByName("at").setValue(at);
    EXPECT_NO_THROW(grid.post());
    grid.close();
    // to_char formats on the server, so the readback does not depend on any client zone; only the
    // 10:00 row may change.
    EXPECT_EQ(
        lv::test::serverClientRows(
            true, QStringLiteral("select to_char(at, 'HH24:MI'), v from %1 order by at").arg(t))
            .join(u'|')
            .toStdString(),
        "04:30\ta|10:15\ttyped|11:00\tc|12:00\td");
    // Runs only when no assertion stopped the test earlier; the next run's drop if exists clears a
    // table left behind.
    connection.execSQL(QStringLiteral("drop table ") + t);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneWrite,
    ::testing::Values(ZoneCase{"Europe/Berlin", true}, ZoneCase{"Europe/Berlin", false},
                      ZoneCase{"America/St_Johns", true}, ZoneCase{"America/St_Johns", false}),
    [](const auto &param) {
        // Non-letters are removed for the test name, e.g. "America/St_Johns" keyed gives
        // "AmericaStJohnsKeyed".
        QString name = QString::fromLatin1(param.param.zone);
        name.remove(QRegularExpression(QStringLiteral("[^A-Za-z]")));
        return (name + (param.param.keyed ? "Keyed" : "Keyless")).toStdString();
    });

// ---- another session commits while the write waits for its lock ----------

// Another session, on a thread of its own, that runs `hold` in a
// transaction, lets the test go on, and after a second runs `then` and
// commits.
class Committer {
public:
    // The constructor returns only after the other session has run hold or failed to, so the row
    // lock is held before the test posts; the fixed connection name allows one Committer at a
    // time.
    Committer(bool pg, const QString &hold, const QString &then)
    {
        m_thread = std::thread([this, pg, hold, then] {
            const QString name = QStringLiteral("write-exact-committer");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(
                    pg ? QStringLiteral("QPSQL") : QStringLiteral("QMYSQL"), name);
                const char *p = pg ? "PG_" : "MARIADB_";
                // Each setting comes from the prefixed service value, e.g. "PG_HOST" or
                // "MARIADB_HOST".
                db.setHostName(sv((QByteArray(p) + "HOST").constData()));
                db.setPort(sv((QByteArray(p) + "PORT").constData()).toInt());
                db.setDatabaseName(sv((QByteArray(p) + "DATABASE").constData()));
                db.setUserName(sv((QByteArray(p) + "USER").constData()));
                db.setPassword(sv((QByteArray(p) + "PASSWORD").constData()));
                QSqlQuery q(db);
                // Holding is signalled even after a failure, so the constructor never waits
                // forever; the error says which step failed.
                if (!db.open() || !db.transaction() || !q.exec(hold))
                    error = db.lastError().text() + q.lastError().text();
                {
                    std::lock_guard lock(m_mutex);
                    m_holding = true;
                }
                m_changed.notify_all();
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
                // then and commit are skipped if opening, beginning or hold already failed.
                if (error.isEmpty() && (!q.exec(then) || !db.commit()))
                    error = q.lastError().text() + db.lastError().text();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
        std::unique_lock lock(m_mutex);
        // The predicate covers a notify sent before the wait starts and spurious wakeups.
        m_changed.wait(lock, [&] { return m_holding; });
    }
    // Joins when the test did not, so the thread is never destroyed while joinable.
    ~Committer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Must come before reading error, which the thread writes.
    void join() { m_thread.join(); }
    QString error;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_holding = false;
    std::thread m_thread;
};

class LockWaitCommit : public WriteFixture {};

TEST_P(LockWaitCommit, ARowDeletedOrChangedMeanwhileIsRefused)
{
    // Only native PostgreSQL uses QPSQL for the other session; both MariaDB stacks use QMYSQL.
    const bool pg = GetParam().kind == Kind::PostgreSQL;
    struct Case {
        const char *label;
        const char *columns;
        const char *then;
        const char *after;
    };
    // Keyed, the other session deletes row 1, leaving only "2 2"; keyless, it sets v to 10, and "1
    // 10" shows that the grid's 5 was not written over it.
    const Case cases[] = {
        {"keyed, deleted", "id int primary key, v int", "delete from %1 where id = 1", "2 2"},
        {"keyless, changed", "id int, v int", "update %1 set v = 10 where id = 1", "1 10|2 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Both cases use one name; make drops the first case's table before creating the second.
        const QString t = table("lv_wait_commit");
        make(t, QString::fromLatin1(c.columns), {"(1, 1)", "(2, 2)"});
        open(QStringLiteral("select id, v from %1 order by id").arg(t));
        type("v", "5");
        // The no-op update takes the lock on row 1 without changing it, so the grid's write on
        // that row waits about a second until then commits.
        Committer other(pg, QStringLiteral("update %1 set v = v where id = 1").arg(t),
                        QString::fromLatin1(c.then).arg(t));
        const QString refused = post();
        other.join();
        ASSERT_TRUE(other.error.isEmpty()) << other.error.toStdString();
        // The write that waited must be refused with "not found" rather than land on a row that
        // changed.
        EXPECT_TRUE(refused.contains("not found")) << refused.toStdString();
        EXPECT_EQ(rows(QStringLiteral("select id, v from %1 order by id").arg(t))
                      .join(u'|')
                      .toStdString(),
                  c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, LockWaitCommit, ::testing::Values(postgres, mariadb, odbcMariadb),
                         [](const auto &param) { return std::string(param.param.label); });

// ---- the user's own open transaction --------------------------------------

class UserTransaction : public WriteFixture {};

TEST_P(UserTransaction, AGridWriteStaysInsideItAndARefusedRowUndoesOnlyItself)
{
    const Kind kind = GetParam().kind;
    const QString t = table("lv_user_tx");
    make(t, "id int primary key, v int", {"(1, 1)", "(2, 2)"});
    // MariaDB stacks open the transaction with "start transaction", the rest with "begin".
    connection.execSQL(kind == Kind::MariaDB || kind == Kind::OdbcMariaDB ? "start transaction"
                                                                          : "begin");
    // The user's own uncommitted change on row 2 comes before the grid opens, so the grid shows 77
    // there.
    connection.execSQL(QStringLiteral("update %1 set v = 77 where id = 2").arg(t));
    open(QStringLiteral("select id, v from %1 order by id").arg(t));

    // After opening, the current row is row 1, so its v becomes 5.
    type("v", "5");
    EXPECT_EQ(post().toStdString(), "");
    EXPECT_TRUE(grid.resolver()->lastChangeAwaitsCommit());
    // A row the server refuses (a key that is taken) takes back only itself.
    grid.first();
    // id 2 belongs to the other row, so the primary key refuses this post.
    type("id", "2");
    EXPECT_FALSE(post().isEmpty());
    // Nothing is committed: another session sees the rows as they were.
    const QString all = QStringLiteral("select id, v from %1 order by id").arg(t);
    // Another session sees only committed data: neither the user's 77 nor the grid's 5.
    EXPECT_EQ(rows(all).join(u'|').toStdString(), "1 1|2 2");
    // The session still holds the user's change and the grid's.
    grid.close();
    // The grid is closed and the session's own query reads the rows; fetch flattens them, so 1, 5,
    // 2, 77 means row 1 kept the grid's 5 with id 1 and row 2 kept 77.
    auto own = connection.openQuery(all);
    QVector<QVariant> values;
    own->fetch(10, values);
    // The query is released before the rollback.
    own.reset();
    EXPECT_EQ(values, (QVector<QVariant>{1, 5, 2, 77}));
    // The user decides: their rollback takes both back, their commit would
    // keep both.
    connection.execSQL("rollback");
    EXPECT_EQ(rows(all).join(u'|').toStdString(), "1 1|2 2");
}

INSTANTIATE_TEST_SUITE_P(Servers, UserTransaction,
                         ::testing::Values(sqlite, postgres, mariadb, odbcMariadb, odbcSqlite),
                         [](const auto &param) { return std::string(param.param.label); });

// ---- Firebird: exact decimals and fractions, a new row's generated values ----

class FirebirdWrite : public WriteFixture {};

TEST_P(FirebirdWrite, DecimalsAndTenThousandthsAreWrittenAsTyped)
{
    for (const bool keyed : {true, false}) {
        SCOPED_TRACE(keyed ? "keyed" : "keyless");
        const QString t = table("lv_fb_exact");
        // 922337203685477.5807 is the signed 64-bit limit 9223372036854775807 at scale 4, and
        // -999999999.999999998 has all 18 digits of decimal(18,9).
        make(t,
             QStringLiteral("id int%1, n numeric(18,4), d decimal(18,9), t time, ts timestamp")
                 .arg(keyed ? QStringLiteral(" not null primary key") : QString()),
             {"(1, 0, 0, '02:30:00', '2024-01-01 02:30:00')"});
        open(QStringLiteral("select id, n, d, t, ts from %1").arg(t));
        // Firebird keeps unquoted names in upper case, so fields are named "N", "D", "T" and "TS".
        type("N", "-922337203685477.5807");
        type("D", "-999999999.999999998");
        type("T", "02:30:00.0001");
        type("TS", "2024-01-01 02:30:00.0001");
        EXPECT_EQ(post().toStdString(), "");
        const QString read = QStringLiteral("select id, n, d, t, ts from %1").arg(t);
        // Times must come back to the ten-thousandth and both decimals digit for digit.
        EXPECT_EQ(rows(read).join(u'|').toStdString(),
                  "1 -922337203685477.5807 -999999999.999999998 02:30:00.0001 "
                  "2024-01-01 02:30:00.0001");
        // The row read back finds itself by these values once more.
        open(QStringLiteral("select id, n, d, t, ts from %1").arg(t));
        // The second pass goes to the positive limit and the last ten-thousandth of the day,
        // leaving D and TS as written.
        type("N", "922337203685477.5807");
        type("T", "23:59:59.9999");
        EXPECT_EQ(post().toStdString(), "");
        EXPECT_EQ(rows(read).join(u'|').toStdString(),
                  "1 922337203685477.5807 -999999999.999999998 23:59:59.9999 "
                  "2024-01-01 02:30:00.0001");
    }
}

TEST_P(FirebirdWrite, ANewRowShowsItsIdentityAndCanBeEditedAgain)
{
    const QString t = table("lv_fb_ident");
    make(t, "id int generated by default as identity primary key, d int default 7, tag varchar(10)",
         {});
    // The row inserted outside the grid takes identity 1, so the grid's new row should get 2.
    connection.execSQL(QStringLiteral("insert into %1 (tag) values ('first')").arg(t));
    open(QStringLiteral("select id, d, tag from %1").arg(t));
    // Only TAG is typed; the server supplies the id and the default for D.
    grid.append();
    type("TAG", "new");
    EXPECT_EQ(post().toStdString(), "");
    // The server's identity shows in the grid right after the post.
    EXPECT_EQ(grid.fieldByName("ID").value().toInt(), 2);
    // The workspace reads the new row back by its key: the default shows.
    grid.refreshRecord();
    EXPECT_EQ(grid.fieldByName("D").value().toInt(), 7);
    // A second edit of the new row finds it by the identity read back.
    type("TAG", "again");
    EXPECT_EQ(post().toStdString(), "");
    EXPECT_EQ(rows(QStringLiteral("select id, d, tag from %1 order by id").arg(t))
                  .join(u'|')
                  .toStdString(),
              "1 7 first|2 7 again");
    // The delete also goes through the key read back, leaving only the first row.
    grid.deleteRecord();
    EXPECT_EQ(rows(QStringLiteral("select count(*) from %1").arg(t)).join(u'|').toStdString(), "1");
}

INSTANTIATE_TEST_SUITE_P(Servers, FirebirdWrite, ::testing::Values(firebird),
                         [](const auto &param) { return std::string(param.param.label); });

// ---- texts as typed, without a terminating zero ---------------------------

class TypedTexts : public WriteFixture {};

TEST_P(TypedTexts, ReachTheServerWithTheirOwnLength)
{
    const QString t = table("lv_typed");
    make(t, "id int primary key, tag varchar(20)", {"(1, 'one')", "(2, 'two')"});
    open(QStringLiteral("select id, tag from %1 order by id").arg(t));
    // "one" becomes "u": hex 75 and length 1 show nothing of the old text or a terminating zero
    // after it.
    type("tag", "u");
    EXPECT_EQ(post().toStdString(), "");
    grid.append();
    type("id", "3");
    // The text has bytes beyond ASCII, so its byte and character counts differ; the next post
    // finds the row by it.
    type("tag", QString::fromUtf8("ab\xc3\xa9"));
    EXPECT_EQ(post().toStdString(), "");
    // The new row is found again by its text.
    type("tag", "abcd");
    EXPECT_EQ(post().toStdString(), "");
    grid.append();
    type("id", "4");
    // The expected readback gives this text two characters in six bytes, so it must be sent by
    // byte length.
    type("tag", QString::fromUtf8("\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_EQ(post().toStdString(), "");
    EXPECT_EQ(
        rows(QStringLiteral("select id, hex(tag), char_length(tag) from %1 order by id").arg(t))
            .join(u'|')
            .toStdString(),
        "1 75 1|2 74776F 3|3 61626364 4|4 C3A9F09F9880 2");
}

INSTANTIATE_TEST_SUITE_P(Servers, TypedTexts, ::testing::Values(mariadb, odbcMariadb),
                         [](const auto &param) { return std::string(param.param.label); });

// ---- MariaDB's own types: the text shown, typed back, changes nothing -----

class ShownValues : public WriteFixture {};

TEST_P(ShownValues, TypedBackChangeNothingAndNewOnesAreWrittenAsTyped)
{
    const QString t = table("lv_shown");
    make(t, "id int primary key, b bit(1), y year, d date, dt datetime",
         {"(1, b'1', 0, '2024-02-29', '2024-02-29 10:20:30')",
          "(2, b'0', 2024, '2000-01-01', '2000-01-01 00:00:00')"});
    // b+0 makes the client print the bit as a digit.
    const QString read = QStringLiteral("select id, b+0, y, d, dt from %1 order by id").arg(t);
    const QString before = rows(read).join(u'|');
    open(QStringLiteral("select id, b, y, d, dt from %1 order by id").arg(t));
    const struct {
        const char *field;
        const char *shown;
    } cells[] = {{"b", "1"}, {"y", "0000"}, {"d", "2024-02-29"}, {"dt", "2024-02-29 10:20:30"}};
    for (const auto &cell : cells) {
        SCOPED_TRACE(cell.field);
        // CellText is the text the grid shows; each shown text is typed back and posted on its
        // own, and none may change the row.
        const QString shown = lv::CellText(grid.fieldByName(cell.field).value());
        EXPECT_EQ(shown.toStdString(), cell.shown);
        type(cell.field, shown);
        EXPECT_EQ(post().toStdString(), "");
    }
    // The server still holds the rows read before the grid opened.
    EXPECT_EQ(rows(read).join(u'|'), before);
    // New values for all four columns go in one post on row 1.
    type("b", "0");
    type("y", "1999");
    type("d", "2023-12-31");
    type("dt", "2023-12-31 23:59:59");
    EXPECT_EQ(post().toStdString(), "");
    grid.next();
    type("b", "1");
    // Year 0000 typed as shown must be written as year 0, as row 1 held it.
    type("y", "0000");
    EXPECT_EQ(post().toStdString(), "");
    EXPECT_EQ(rows(read).join(u'|').toStdString(),
              "1 0 1999 2023-12-31 2023-12-31 23:59:59|2 1 0000 2000-01-01 2000-01-01 00:00:00");
}

INSTANTIATE_TEST_SUITE_P(Servers, ShownValues, ::testing::Values(mariadb, odbcMariadb),
                         [](const auto &param) { return std::string(param.param.label); });

} // namespace
