// What the SQL connection stack and its read paths share: the Qt connection
// (which keeps everything but reading results), and the native cursors open on
// its client handle.
#pragma once

#include "UniQuery.h"
#include "dataset/Resolver.h"
#include "dataset/RowSource.h"
#include "dataset/RowStore.h"
#include "dataset/SqlResolver.h"
#include "os/ResponsiveWait.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace lv {

// A cursor that reads through the client library below a Qt connection.
class NativeCursor {
public:
    virtual ~NativeCursor() = default;
    // The connection is wanted for another statement: take in whatever the
    // server is still sending, so that the rows stay readable.
    virtual void park() = 0;
    // The connection closes: free every handle that belongs to it.
    virtual void release() noexcept = 0;
};

class SqlSession {
public:
    explicit SqlSession(const QString &driver);
    ~SqlSession();
    SqlSession(const SqlSession &) = delete;
    SqlSession &operator=(const SqlSession &) = delete;

    // Called before anything else uses the connection.
    void settle();
    void close() noexcept;

    void addCursor(NativeCursor *cursor) { m_cursors.push_back(cursor); }
    void removeCursor(NativeCursor *cursor) noexcept;

    QString name;
    QSqlDatabase db;
    bool closed = false;
    // A call on the connection runs on another thread while this one waits
    // for it (os::runResponsively): the cursors are not read meanwhile.
    bool busy = false;
    // The thread the call runs on while busy; a call it makes on the
    // session in turn runs there too.
    std::atomic<std::thread::id> runningOn{};
    // The one thread kept for the session's calls, started with the first.
    os::CallThread callThread;
    // How long a Firebird statement, or a write of a result's rows, waits
    // for a row lock held elsewhere.
    int lockTimeOutSeconds = 0;
    // The session's own row-lock wait while writes have replaced it with
    // lockTimeOutSeconds (PostgreSQL and MariaDB); invalid otherwise.
    QVariant ownLockWait;
    // The INSERTs of writes back to the session's tables, prepared once for
    // a run of rows; freed when the session closes.
    std::shared_ptr<KeptStatements> keptInserts = std::make_shared<KeptStatements>();

private:
    std::vector<NativeCursor *> m_cursors;
};

// Error text of a Qt SQL error: the driver's words, then the server's.
QString sqlErrorText(const QSqlError &e);

// Something that writes edits of a result read from `table` back through the
// session; keys as RowSource::makeResolver takes them. Null when the table is
// empty, its columns do not match `fields`, or the session is closed.
std::shared_ptr<Resolver> sessionResolver(const std::shared_ptr<SqlSession> &session,
                                          const SourceTable &table, const QVector<FieldDef> &fields,
                                          const QStringList &keyFields);
// The same for a table named bare, whose columns are named as in the result:
// the server finds it by its search path. Only for sources that cannot tell
// the table's schema or database.
std::shared_ptr<Resolver> sessionResolver(const std::shared_ptr<SqlSession> &session,
                                          const QString &table, const QVector<FieldDef> &fields,
                                          const QStringList &keyFields);

// Runs `call` as the session's one user, on the session's kept thread while
// the window waits (os::runResponsively). Every call on the session passes
// here: a second caller while one runs (a timer that fires during the wait)
// is refused with "The connection is busy"; a call the running one makes in
// turn runs at once.
void whileSessionBusy(SqlSession &session, const std::function<void()> &call);

// Throws "Cannot read further rows: the connection is busy with another
// statement" while a call on the session runs on another thread (a cursor
// reading meanwhile would use the client handle from two threads).
void requireIdle(const SqlSession &session);
// requireIdle(), then "Cannot read further rows: the connection has been
// closed" when a cursor is asked for rows after its connection or statement
// (`open` false) has gone.
void requireReadable(const SqlSession &session, bool open);

// RowSource::fetch() of a source that reads into a row store: the rows go
// through a store of their own.
int fetchThroughStore(RowSource &source, int maxRows, QVector<QVariant> &values);

// What every native read path's rows share: the cursor is known to its
// session for as long as it lives, describes its fields and the table they
// come from, hands rows out through a store and writes edits back through
// the session. A subclass's destructor calls its own release() first.
class NativeRows : public RowSource, public NativeCursor {
public:
    const QVector<FieldDef> &fields() const override { return m_fields; }
    bool atEnd() const override { return m_done; }
    bool busy() const override { return m_session->busy; }
    int fetch(int maxRows, QVector<QVariant> &values) override
    {
        return fetchThroughStore(*this, maxRows, values);
    }
    std::shared_ptr<Resolver> makeResolver(const QStringList &keyFields) const override
    {
        return sessionResolver(m_session, m_table, m_fields, keyFields);
    }

protected:
    explicit NativeRows(std::shared_ptr<SqlSession> session) : m_session(std::move(session))
    {
        m_session->addCursor(this);
    }
    ~NativeRows() override { m_session->removeCursor(this); }
    NativeRows(const NativeRows &) = delete;
    NativeRows &operator=(const NativeRows &) = delete;

    std::shared_ptr<SqlSession> m_session;
    QVector<FieldDef> m_fields;
    // The one table every column comes from; empty when there is none.
    SourceTable m_table;
    bool m_done = false;
};

// Rows a streaming cursor took in from the server while another statement
// needed the connection, handed out before anything more is read.
class ParkedRows {
public:
    // Makes room for rows of `columns` columns, dropping any parked ones.
    void reset(int columns)
    {
        m_rows.reset(columns);
        m_next = 0;
    }
    RowStore::Row append() { return m_rows.appendRow(); }
    bool empty() const { return m_next >= m_rows.rowCount(); }
    // Moves up to maxRows parked rows to `store`; the parked store is freed
    // once every row has gone.
    int take(int maxRows, RowStore &store)
    {
        int rows = 0;
        while (rows < maxRows && m_next < m_rows.rowCount()) {
            store.appendRowOf(m_rows, m_next++);
            ++rows;
        }
        if (m_next > 0 && m_next >= m_rows.rowCount())
            reset(m_rows.columnCount());
        return rows;
    }

private:
    RowStore m_rows;
    int m_next = 0;
};

// The client library's connection handle behind the session's Qt driver, when
// the driver registers it under one of `typeNames` (Qt names the pointer type;
// the metatype may name the struct); null otherwise or when not open.
void *nativeDriverHandle(const SqlSession &session, std::initializer_list<const char *> typeNames);

// Native read paths; each returns null when the session's driver has none.
std::unique_ptr<RowSource> openNativeSqlite(const std::shared_ptr<SqlSession> &session,
                                            const QString &sql);
// Decimals stay exact (as text) when `exactNumerics` holds.
std::unique_ptr<RowSource> openNativePostgres(const std::shared_ptr<SqlSession> &session,
                                              const QString &sql, bool exactNumerics);
std::unique_ptr<RowSource> openNativeMysql(const std::shared_ptr<SqlSession> &session,
                                           const QString &sql, bool exactNumerics);
// Firebird: a plain SELECT only; exact decimals are read from the scaled
// integer, never through a double.
std::unique_ptr<RowSource> openNativeFirebird(const std::shared_ptr<SqlSession> &session,
                                              const QString &sql, bool exactNumerics,
                                              int lockTimeOutSeconds);

// Runs `write` (statements through Qt's driver) on the session, waiting for
// a row lock held by another session at most the session's lock time-out.
// Firebird's Qt driver waits for such a lock without end: a write still
// running after the time-out is cancelled and reported as waiting for that
// lock. PostgreSQL (which waits without end unless told) and MariaDB (50
// seconds) are told the time-out at the first of a run of writes; the
// session's own setting is put back by restoreOwnLockWait, which its next
// statement calls first. Elsewhere `write` just runs. `table`, when given,
// is the written row's table, which the message of a wait that ended names.
void withLockTimeOut(SqlSession &session, const std::function<void()> &write,
                     const QString &table = {});
void restoreOwnLockWait(SqlSession &session);
void withFirebirdLockTimeOut(const SqlSession &session, const std::function<void()> &write,
                             const QString &table = {});

// Runs a Firebird statement that returns no values in a transaction of its
// own: a row lock held elsewhere is waited for at most `lockTimeOutSeconds`,
// and a commit that fails throws DbError with the server's reason. Returns
// the rows changed (-1 when the statement changes none by rows); nothing when
// the statement goes the way of Qt's driver (it returns values or controls
// transactions itself, or the session is no Firebird one).
std::optional<qint64> executeNativeFirebird(const SqlSession &session, const QString &sql,
                                            int lockTimeOutSeconds);
std::unique_ptr<RowSource> openNativeOdbc(const std::shared_ptr<SqlSession> &session,
                                          const QString &sql, bool exactNumerics);

} // namespace lv
