#include "SqlStack.h"
#include "MysqlServerName.h"

#include "DbError.h"
#include "OdbcCalls.h"
#include "ServerProbe.h"
#include "SqlSession.h"
#include "dataset/SqlResolver.h"
#include "dataset/SqlRowSource.h"
#include "os/ResponsiveWait.h"
#include "os/libs/Fbclient.h"
#include "os/libs/Odbc.h"
#include "sql/SqlScanner.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <utility>

namespace lv {

namespace {

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("lv-sql-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

// Firebird's system tables keep names in CHAR columns padded with blanks.
// Only the right side is padding: a quoted name may begin with a blank.
QString trimmedRight(const QString &s)
{
    int n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return s.left(n);
}

// The connection handle (SQLHDBC) under Qt's ODBC driver; SQLHANDLE is a
// void pointer, registered under either name.
void *odbcHandleOf(const SqlSession &session)
{
    return nativeDriverHandle(session, {"SQLHANDLE", "void*"});
}

SqlDialect dialectFromDbmsName(const QString &name)
{
    if (name.startsWith(QLatin1String("PostgreSQL"), Qt::CaseInsensitive))
        return SqlDialect::PostgreSQL;
    if (name.startsWith(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
        name.startsWith(QLatin1String("MariaDB"), Qt::CaseInsensitive))
        return SqlDialect::MySQL;
    if (name.startsWith(QLatin1String("SQLite"), Qt::CaseInsensitive))
        return SqlDialect::SQLite;
    if (name.contains(QLatin1String("SQL Server"), Qt::CaseInsensitive))
        return SqlDialect::SqlServer;
    if (name.contains(QLatin1String("Firebird"), Qt::CaseInsensitive) ||
        name.contains(QLatin1String("Interbase"), Qt::CaseInsensitive))
        return SqlDialect::Firebird;
    return SqlDialect::Unknown;
}

// Qt's ODBC driver passes a text holding "DRIVER=" or "SERVER=" on as it
// stands and puts "DSN=" (or "FILEDSN=" when it sees ".dsn") in front of
// anything else; hand it a DSN string without the prefix it will add.
QString qodbcDatabaseName(const QString &text)
{
    if (text.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) ||
        text.contains(QLatin1String("SERVER="), Qt::CaseInsensitive))
        return text;
    const QString prefix = text.contains(QLatin1String(".dsn"), Qt::CaseInsensitive)
                               ? QStringLiteral("FILEDSN=")
                               : QStringLiteral("DSN=");
    if (text.startsWith(prefix, Qt::CaseInsensitive))
        return text.mid(prefix.size());
    return text;
}

// A connection string for the driver manager: MariaDB's driver refuses one
// that ends in ";" ("Error while parsing DSN") when called through the wide
// functions, as Qt's driver calls it; the others take it either way.
QString withoutTrailingSeparators(const QString &text)
{
    QString out = text.trimmed();
    while (out.endsWith(QLatin1Char(';')))
        out = out.chopped(1).trimmed();
    return out;
}

} // namespace

QString sqlErrorText(const QSqlError &e)
{
    QString text = e.driverText();
    const QString db = e.databaseText();
    if (!db.isEmpty() && !text.contains(db))
        text = text.isEmpty() ? db : text + QStringLiteral(": ") + db;
    if (text.isEmpty())
        text = e.text();
    return text.trimmed();
}

SqlSession::SqlSession(const QString &driver) : name(nextConnectionName())
{
    db = QSqlDatabase::addDatabase(driver, name);
}

SqlSession::~SqlSession()
{
    close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

void SqlSession::settle()
{
    for (NativeCursor *cursor : m_cursors)
        cursor->park();
}

void SqlSession::close() noexcept
{
    closed = true;
    // Statements of the client library first: a connection with statements
    // still open does not close.
    for (NativeCursor *cursor : m_cursors)
        cursor->release();
    m_cursors.clear();
    keptInserts->release();
    db.close();
}

void SqlSession::removeCursor(NativeCursor *cursor) noexcept
{
    m_cursors.erase(std::remove(m_cursors.begin(), m_cursors.end(), cursor), m_cursors.end());
}

void requireIdle(const SqlSession &session)
{
    if (session.busy)
        throw DbError(QStringLiteral("Cannot read further rows"),
                      QStringLiteral("the connection is busy with another statement"));
}

void requireReadable(const SqlSession &session, bool open)
{
    requireIdle(session);
    if (session.closed || !open)
        throw DbError(QStringLiteral("Cannot read further rows"),
                      QStringLiteral("the connection has been closed"));
}

int fetchThroughStore(RowSource &source, int maxRows, QVector<QVariant> &values)
{
    const int columns = int(source.fields().size());
    RowStore store(columns);
    const int rows = source.fetchInto(maxRows, store);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            values << store.value(r, c);
    return rows;
}

void *nativeDriverHandle(const SqlSession &session, std::initializer_list<const char *> typeNames)
{
    if (!session.db.isOpen() || !session.db.driver())
        return nullptr;
    const QVariant handle = session.db.driver()->handle();
    if (!handle.isValid())
        return nullptr;
    for (const char *name : typeNames)
        if (qstrcmp(handle.typeName(), name) == 0)
            return *static_cast<void *const *>(handle.constData());
    return nullptr;
}

namespace {

// What the ODBC driver below Qt's tells of the columns of an open statement
// (SQLColAttribute): the one table they all come from, with its catalog and
// schema, and each column's name in it. Nothing when a column has no base
// column or the columns come from more than one table.
std::optional<SourceTable> odbcSourceTable(const QSqlQuery &query, qsizetype columns)
{
    const QSqlResult *result = query.result();
    const QVariant h = result ? result->handle() : QVariant();
    if (!h.isValid() || columns <= 0 ||
        (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return std::nullopt;
    SQLHSTMT hstmt = *static_cast<void *const *>(h.constData());
    // Qt's driver has the driver manager loaded already.
    if (!hstmt || !libs::odbc::library().isLoaded())
        return std::nullopt;
    auto text = [&](int column, SQLUSMALLINT field, bool *ok) {
        SQLWCHAR buffer[512] = {};
        SQLSMALLINT bytes = 0;
        SQLLEN number = 0;
        const SQLRETURN rc =
            libs::odbc::SQLColAttributeW(hstmt, static_cast<SQLUSMALLINT>(column), field, buffer,
                                         SQLSMALLINT(sizeof buffer), &bytes, &number);
        *ok = SQL_SUCCEEDED(rc) && bytes >= 0 && std::size_t(bytes) < sizeof buffer;
        return *ok ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), bytes / 2)
                   : QString();
    };
    constexpr SQLUSMALLINT SchemaName = SQL_DESC_SCHEMA_NAME, CatalogName = SQL_DESC_CATALOG_NAME,
                           BaseColumnName = SQL_DESC_BASE_COLUMN_NAME,
                           BaseTableName = SQL_DESC_BASE_TABLE_NAME;
    SourceTable table;
    for (int c = 1; c <= columns; ++c) {
        bool ok = true, okAll = true;
        const QString catalog = text(c, CatalogName, &ok);
        okAll = okAll && ok;
        const QString schema = text(c, SchemaName, &ok);
        okAll = okAll && ok;
        const QString name = text(c, BaseTableName, &ok);
        okAll = okAll && ok;
        const QString column = text(c, BaseColumnName, &ok);
        if (!okAll || !ok || name.isEmpty() || column.isEmpty())
            return std::nullopt;
        if (c == 1) {
            table.catalog = catalog;
            table.schema = schema;
            table.name = name;
        } else if (catalog != table.catalog || schema != table.schema || name != table.name) {
            return std::nullopt;
        }
        table.columns << column;
    }
    return table;
}

// What Firebird tells of the columns of a statement Qt's driver prepared
// (isc_dsql_sql_info): the one table they come from and each column's name in
// it, where Qt's driver names a column by its alias only. Nothing when a
// column is computed or the columns come from more than one table.
std::optional<SourceTable> firebirdSourceTable(const QSqlQuery &query, qsizetype columns)
{
    const QSqlResult *result = query.result();
    const QVariant h = result ? result->handle() : QVariant();
    // The statement handle is an unsigned int (FB_API_HANDLE).
    if (!h.isValid() || columns <= 0 || h.metaType().sizeOf() != int(sizeof(FB_API_HANDLE)))
        return std::nullopt;
    FB_API_HANDLE stmt = *static_cast<const FB_API_HANDLE *>(h.constData());
    // Qt's driver has the client library loaded already.
    if (!stmt || !libs::fbclient::library().isLoaded())
        return std::nullopt;
    enum : char {
        End = 1,
        Truncated = 2,
        Select = 4,
        DescribeVars = 7,
        DescribeEnd = 8,
        SqldaSeq = 9,
        Field = 16,
        Relation = 17,
    };
    const char items[] = {Select, DescribeVars, SqldaSeq, Field, Relation, DescribeEnd};
    std::vector<char> buffer(std::size_t(std::min<qsizetype>(32000, 64 + columns * 160)));
    ISC_STATUS status[20] = {};
    if (libs::fbclient::isc_dsql_sql_info(status, &stmt, short(sizeof items), items,
                                          short(buffer.size()), buffer.data()) != 0)
        return std::nullopt;
    // Items follow one another: a tag, then (for all but the markers) a
    // two-byte little-endian length and that many bytes.
    QStringList fields(columns), relations(columns);
    int seq = 0;
    std::size_t at = 0;
    auto length = [&](std::size_t p) {
        return std::size_t(static_cast<unsigned char>(buffer[p])) |
               std::size_t(static_cast<unsigned char>(buffer[p + 1])) << 8;
    };
    while (at < buffer.size()) {
        const char tag = buffer[at++];
        if (tag == End)
            break;
        if (tag == Truncated)
            return std::nullopt;
        if (tag == Select || tag == DescribeEnd)
            continue;
        if (at + 2 > buffer.size())
            return std::nullopt;
        const std::size_t n = length(at);
        at += 2;
        if (at + n > buffer.size())
            return std::nullopt;
        const char *data = buffer.data() + at;
        at += n;
        switch (tag) {
        case DescribeVars:
            break;
        case SqldaSeq: {
            seq = 0;
            for (std::size_t i = 0; i < n; ++i)
                seq |= int(static_cast<unsigned char>(data[i])) << (8 * i);
            break;
        }
        case Field:
        case Relation:
            if (seq < 1 || seq > columns)
                return std::nullopt;
            (tag == Field ? fields : relations)[seq - 1] = QString::fromUtf8(data, qsizetype(n));
            break;
        default:
            return std::nullopt;
        }
    }
    SourceTable table;
    for (qsizetype c = 0; c < columns; ++c) {
        if (fields[c].isEmpty() || relations[c].isEmpty() ||
            (c > 0 && relations[c] != relations[0]))
            return std::nullopt;
    }
    table.name = relations[0];
    table.columns = fields;
    return table;
}

// What SQLite tells of the columns of a statement Qt's driver runs: the
// database and table of each, and the column each shows.
std::optional<SourceTable> sqliteSourceTable(const QSqlQuery &query, qsizetype columns)
{
    const QSqlResult *result = query.result();
    const QVariant h = result ? result->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0 || columns <= 0)
        return std::nullopt;
    auto *stmt = *static_cast<sqlite3_stmt *const *>(h.constData());
    if (!stmt || sqlite3_column_count(stmt) != columns)
        return std::nullopt;
    SourceTable table;
    for (int c = 0; c < columns; ++c) {
        const char *base = sqlite3_column_database_name(stmt, c);
        const char *name = sqlite3_column_table_name(stmt, c);
        const char *origin = sqlite3_column_origin_name(stmt, c);
        if (!base || !name || !origin)
            return std::nullopt;
        if (c == 0) {
            table.catalog = QString::fromUtf8(base);
            table.name = QString::fromUtf8(name);
        } else if (table.catalog != QString::fromUtf8(base) ||
                   table.name != QString::fromUtf8(name)) {
            return std::nullopt;
        }
        table.columns << QString::fromUtf8(origin);
    }
    return table;
}

struct SessionHolder {
    std::shared_ptr<SqlSession> m_session;
};

// A Qt cursor over one executed statement. It shares its session so the Qt
// connection outlives it (the holder is built first and destroyed last); once
// the connection closes it reports that instead of reading a dead handle.
class SessionRowSource : private SessionHolder, public SqlRowSource {
public:
    SessionRowSource(std::shared_ptr<SqlSession> session, QSqlQuery &&query)
        : SessionHolder{std::move(session)}, SqlRowSource(std::move(query))
    {
        // Qt's ODBC driver names the table bare; the driver below it tells
        // the schema and catalog, and the column each alias shows. Read
        // while the statement is still open.
        // Qt's Firebird driver names each column by its alias.
        const QString driver = m_session->db.driverName();
        m_described = true;
        if (driver == QLatin1String("QODBC"))
            m_source = odbcSourceTable(this->query(), fields().size());
        else if (driver == QLatin1String("QIBASE"))
            m_source = firebirdSourceTable(this->query(), fields().size());
        else if (driver == QLatin1String("QSQLITE"))
            m_source = sqliteSourceTable(this->query(), fields().size());
        // Qt's PostgreSQL and MariaDB drivers name a column's table bare,
        // without the schema or database it is in (their native read paths
        // name both): such a result is not written back.
        else if (driver != QLatin1String("QPSQL") && driver != QLatin1String("QMYSQL"))
            m_described = false;
    }

    std::shared_ptr<Resolver> makeResolver(const QStringList &keyFields) const override
    {
        if (m_described)
            return m_source ? sessionResolver(m_session, *m_source, fields(), keyFields) : nullptr;
        return sessionResolver(m_session, tableName(), fields(), keyFields);
    }
    bool busy() const override { return m_session->busy; }

protected:
    void checkReadable() const override { requireReadable(*m_session, true); }
    void failRead(const QSqlError &error) const override
    {
        throw DbError(QStringLiteral("Reading rows failed"), sqlErrorText(error));
    }

private:
    // The driver's own description of where the columns come from, for
    // drivers that have one; without it such a result is not written back.
    bool m_described = false;
    std::optional<SourceTable> m_source;
};

} // namespace

// The cursors of earlier results on the session read no rows until the call
// has ended, so the client handle is never used by two threads.
void whileSessionBusy(SqlSession &session, const std::function<void()> &call)
{
    if (session.busy) {
        if (session.runningOn.load() == std::this_thread::get_id()) {
            call();
            return;
        }
        throw DbError(QStringLiteral("The connection is busy"),
                      QStringLiteral("another statement is still running on it; try again once "
                                     "it has ended"));
    }
    session.busy = true;
    const auto idle = qScopeGuard([&] { session.busy = false; });
    os::runResponsively(
        [&] {
            session.runningOn = std::this_thread::get_id();
            const auto done = qScopeGuard([&] { session.runningOn = std::thread::id(); });
            call();
        },
        &session.callThread);
}

namespace {

// Keeps the session (and so the Qt connection) alive while a result that was
// read from it can still be edited, and frees the connection for each write.
// The connection is first asked for anything (the table's key and generated
// columns) at the first write: a result still streaming stays on the server
// until then.
class SessionResolver : public Resolver {
public:
    SessionResolver(std::shared_ptr<SqlSession> session, SourceTable table,
                    const QVector<FieldDef> &fields, const QStringList &keyFields)
        : m_session(std::move(session)), m_table(std::move(table)), m_fields(fields),
          m_keyFields(keyFields)
    {}

    void insertRow(const QVector<FieldDef> &fields, QVector<QVariant> &values) override
    {
        write([&](SqlResolver &r) { r.insertRow(fields, values); });
    }
    void updateRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                   const QVector<QVariant> &newValues) override
    {
        write([&](SqlResolver &r) { r.updateRow(fields, oldValues, newValues); });
    }
    void deleteRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues) override
    {
        write([&](SqlResolver &r) { r.deleteRow(fields, oldValues); });
    }
    bool refreshRow(const QVector<FieldDef> &fields, QVector<QVariant> &values) override
    {
        bool found = false;
        write([&](SqlResolver &r) { found = r.refreshRow(fields, values); });
        return found;
    }
    bool isGenerated(const QVector<FieldDef> &fields, int column) const override
    {
        // The table's facts may be read here first: on the session's thread,
        // as a write is.
        settle();
        bool generated = false;
        const os::ResponsiveWaits waits;
        whileSessionBusy(*m_session, [&] { generated = resolver().isGenerated(fields, column); });
        return generated;
    }
    const SourceTable &table() const { return m_table; }
    bool lastChangeAwaitsCommit() const override
    {
        return m_resolver && m_resolver->lastChangeAwaitsCommit();
    }

private:
    // A write waits for the server as a statement run from the editor does:
    // on the main thread the window keeps drawing meanwhile, and keys and
    // clicks given during it are dropped. A result still streaming is read in first,
    // here, for its rows go to the data set the window draws.
    void write(const std::function<void(SqlResolver &)> &change)
    {
        settle();
        const os::ResponsiveWaits waits;
        whileSessionBusy(*m_session, [&] {
            withLockTimeOut(
                *m_session, [&] { change(resolver()); }, m_table.name);
        });
    }

    void settle() const
    {
        if (m_session->closed)
            throw DbError(QStringLiteral("Cannot write the change"),
                          QStringLiteral("the connection has been closed"));
        m_session->settle();
    }

    // The table's facts are read at the first write.
    SqlResolver &resolver() const
    {
        if (!m_resolver) {
            const TableFacts facts = SqlResolver::readTableFacts(m_session->db, m_table);
            m_resolver = std::make_unique<SqlResolver>(m_session->db, m_table, keys(facts));
            m_resolver->setTableFacts(facts);
            m_resolver->keepInsertsIn(m_session->keptInserts);
        }
        return *m_resolver;
    }

    // The table column result column `i` shows.
    QString sourceOf(int i) const
    {
        return m_table.columns.isEmpty() ? m_fields[i].name : m_table.columns[i];
    }

    QStringList keys(const TableFacts &facts) const
    {
        // The table's primary key finds a row most surely, when the result
        // holds every column of it: before any other columns the caller
        // names, whose values (a floating-point one read back through a
        // driver) may not compare equal to what the server holds.
        QStringList keys;
        for (const QString &name : facts.primaryKey) {
            bool present = false;
            for (int i = 0; i < m_fields.size() && !present; ++i)
                present = sourceOf(i).compare(name, Qt::CaseInsensitive) == 0;
            if (!present) {
                keys.clear();
                break;
            }
            keys << name;
        }
        if (!keys.isEmpty())
            return keys;
        // Keys the caller names are result columns: the table knows them by
        // the names of the columns they show.
        for (const QString &key : m_keyFields) {
            QString source = key;
            for (int i = 0; i < m_fields.size(); ++i)
                if (m_fields[i].name.compare(key, Qt::CaseInsensitive) == 0) {
                    source = sourceOf(i);
                    break;
                }
            keys << source;
        }
        return keys;
    }

    std::shared_ptr<SqlSession> m_session;
    SourceTable m_table;
    QVector<FieldDef> m_fields;
    QStringList m_keyFields;
    mutable std::unique_ptr<SqlResolver> m_resolver;
};

} // namespace

namespace {

bool isPostgres(const SqlSession &session)
{
    return session.db.driverName() == QLatin1String("QPSQL");
}

// Sets the session's row-lock wait (PostgreSQL's lock_timeout, MariaDB's
// innodb_lock_wait_timeout) to `value`, and returns the setting it replaced:
// invalid when the session could not take it (a transaction the server has
// failed, which takes the setting back itself when it ends).
QVariant replaceLockWait(const SqlSession &session, const QVariant &value)
{
    QSqlQuery q(session.db);
    if (isPostgres(session)) {
        q.prepare(QStringLiteral("SELECT pg_catalog.current_setting('lock_timeout'), "
                                 "pg_catalog.set_config('lock_timeout', ?, false)"));
        q.addBindValue(value.toString());
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    if (!q.exec(QStringLiteral("SELECT @@SESSION.innodb_lock_wait_timeout")) || !q.next())
        return {};
    const QVariant own = q.value(0);
    return q.exec(
               QStringLiteral("SET SESSION innodb_lock_wait_timeout = %1").arg(value.toLongLong()))
               ? own
               : QVariant();
}

} // namespace

void withLockTimeOut(SqlSession &session, const std::function<void()> &write, const QString &table)
{
    const bool mysql = session.db.driverName() == QLatin1String("QMYSQL");
    if (session.lockTimeOutSeconds <= 0 || (!isPostgres(session) && !mysql)) {
        withFirebirdLockTimeOut(session, write, table);
        return;
    }
    // Set once for a run of writes (an import writes row after row): the
    // session's next statement puts the user's own setting back.
    if (!session.ownLockWait.isValid())
        session.ownLockWait = replaceLockWait(
            session, mysql ? QVariant(session.lockTimeOutSeconds)
                           : QVariant(QStringLiteral("%1s").arg(session.lockTimeOutSeconds)));
    write();
}

void restoreOwnLockWait(SqlSession &session)
{
    if (!session.ownLockWait.isValid())
        return;
    const QVariant own = std::exchange(session.ownLockWait, QVariant());
    if (!replaceLockWait(session, own).isValid())
        qWarning("the session's own lock wait was not put back");
}

std::shared_ptr<Resolver> sessionResolver(const std::shared_ptr<SqlSession> &session,
                                          const SourceTable &table, const QVector<FieldDef> &fields,
                                          const QStringList &keyFields)
{
    if (table.isEmpty() || session->closed)
        return nullptr;
    if (!table.columns.isEmpty() && table.columns.size() != fields.size())
        return nullptr;
    return std::make_shared<SessionResolver>(session, table, fields, keyFields);
}

std::shared_ptr<Resolver> sessionResolver(const std::shared_ptr<SqlSession> &session,
                                          const QString &table, const QVector<FieldDef> &fields,
                                          const QStringList &keyFields)
{
    return sessionResolver(session, SourceTable{{}, {}, table, {}}, fields, keyFields);
}

namespace {

sql::Dialect scanDialect(SqlDialect dialect)
{
    switch (dialect) {
    case SqlDialect::PostgreSQL:
        return sql::Dialect::PostgreSQL;
    case SqlDialect::MySQL:
        return sql::Dialect::MySql;
    case SqlDialect::Firebird:
        return sql::Dialect::Firebird;
    case SqlDialect::SQLite:
        return sql::Dialect::SQLite;
    case SqlDialect::SqlServer:
        return sql::Dialect::SqlServer;
    case SqlDialect::Unknown:
        break;
    }
    return sql::Dialect::Generic;
}

// The rows of a statement, written back only where the statement itself
// shows which row of which table each one is. A driver names the table a
// column comes from, never which occurrence of it: in a self-join, or in the
// rows of a UNION, the row it would find by the shown values is another one.
// A table the statement does not name at all is reached through a view.
class StatementRows : public RowSource {
public:
    StatementRows(std::unique_ptr<RowSource> rows, QString sql, sql::Dialect dialect)
        : m_rows(std::move(rows)), m_sql(std::move(sql)), m_dialect(dialect)
    {}
    const QVector<FieldDef> &fields() const override { return m_rows->fields(); }
    int fetch(int maxRows, QVector<QVariant> &values) override
    {
        return m_rows->fetch(maxRows, values);
    }
    int fetchInto(int maxRows, RowStore &store) override
    {
        return m_rows->fetchInto(maxRows, store);
    }
    bool atEnd() const override { return m_rows->atEnd(); }
    bool busy() const override { return m_rows->busy(); }
    std::shared_ptr<Resolver> makeResolver(const QStringList &keyFields) const override
    {
        std::shared_ptr<Resolver> resolver = m_rows->makeResolver(keyFields);
        const auto *session = dynamic_cast<const SessionResolver *>(resolver.get());
        if (!session || sql::isCompoundQuery(m_sql, m_dialect) ||
            sql::tableOccurrences(m_sql, session->table().name, m_dialect) != 1)
            return nullptr;
        return resolver;
    }

private:
    std::unique_ptr<RowSource> m_rows;
    QString m_sql;
    sql::Dialect m_dialect;
};

} // namespace

QString libpqQuoted(const QString &value)
{
    QString out = value;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    out.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

SqlStack::SqlStack(SqlStackConfig config) : m_config(std::move(config)) {}

SqlStack::~SqlStack()
{
    close();
}

void SqlStack::open()
{
    if (isOpen())
        return;
    if (!QSqlDatabase::isDriverAvailable(m_config.driver))
        throw DbError(
            QStringLiteral("Cannot connect to %1").arg(m_config.kind),
            QStringLiteral("the database driver %1 is not installed").arg(m_config.driver));
    if (m_config.requireEncryption && m_config.driver == QLatin1String("QMYSQL") &&
        !mysqlServerNameChecked())
        throw DbError(QStringLiteral("Cannot connect to %1").arg(m_config.kind),
                      QStringLiteral("this build cannot check the server's name in its TLS "
                                     "certificate, so no TLS connection is made"));
    auto session = std::make_shared<SqlSession>(m_config.driver);
    QSqlDatabase &db = session->db;
    if (!m_config.hostName.isEmpty())
        db.setHostName(m_config.hostName);
    if (m_config.port > 0)
        db.setPort(m_config.port);
    db.setDatabaseName(
        m_config.driver == QLatin1String("QODBC")
            ? qodbcDatabaseName(withoutTrailingSeparators(withDriverConnectTimeout(
                  withSqliteBusyTimeout(m_config.databaseName, m_config.timeOutSeconds),
                  m_config.timeOutSeconds)))
            : m_config.databaseName);
    db.setUserName(m_config.userName);
    db.setPassword(m_config.password);
    QString options = m_config.connectOptions;
    if (m_config.driver == QLatin1String("QODBC") &&
        !options.contains(QLatin1String("SQL_ATTR_LOGIN_TIMEOUT"))) {
        // Set before the driver connects, so it bounds the login itself.
        if (!options.isEmpty())
            options += QLatin1Char(';');
        options += QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(m_config.timeOutSeconds);
    }
    db.setConnectOptions(options);
    session->lockTimeOutSeconds = m_config.timeOutSeconds;
    // The session (and Qt's driver object) belongs to this thread; the
    // client's own connect runs on the session's kept thread while the window
    // waits. A second open meanwhile (a timer's) is refused, never a second
    // connect.
    if (m_connecting)
        throw DbError(QStringLiteral("Cannot connect to %1").arg(m_config.kind),
                      QStringLiteral("a connect is still under way"));
    {
        m_connecting = true;
        const auto connected = qScopeGuard([this] { m_connecting = false; });
        whileSessionBusy(*session, [&] { connectSession(*session); });
    }
    m_session = std::move(session);
    try {
        whileSessionBusy(*m_session, [&] { probe(); });
    } catch (...) {
        close();
        throw;
    }
}

void SqlStack::connectSession(SqlSession &session)
{
    QSqlDatabase &db = session.db;
    QElapsedTimer clock;
    clock.start();
    const bool firebird = m_config.driver == QLatin1String("QIBASE");
    if (firebird)
        probeFirebirdServer(m_config.databaseName, m_config.timeOutSeconds);
    {
        // The probe's time counts: the whole connect ends within the
        // time-out (and a moment for the client to give up).
        std::optional<FirebirdConnectWatch> watch;
        if (firebird && m_config.timeOutSeconds > 0)
            watch.emplace(
                m_config.databaseName,
                std::max<qint64>(qint64(m_config.timeOutSeconds) * 1000 - clock.elapsed(), 500));
        const bool opened = db.open();
        if (watch && watch->stop()) {
            db.close();
            QString host;
            int port = 0;
            firebirdServerAddress(m_config.databaseName, host, port);
            throw DbError(QStringLiteral("Cannot connect to %1").arg(m_config.kind),
                          QStringLiteral("the server %1, port %2, did not answer within %3 seconds")
                              .arg(host)
                              .arg(port)
                              .arg(m_config.timeOutSeconds));
        }
        if (!opened)
            throw DbError(QStringLiteral("Cannot connect to %1").arg(m_config.kind),
                          sqlErrorText(db.lastError()));
    }
}

void SqlStack::probe()
{
    m_dialect = m_config.dialect;
    if (m_dialect == SqlDialect::Unknown)
        m_dialect = dialectFromDbmsName(odbcInfoText(odbcHandleOf(*m_session), SQL_DBMS_NAME));
    m_features = {};
    m_features.transactions = m_session->db.driver()->hasFeature(QSqlDriver::Transactions);
    m_features.procedures = m_dialect != SqlDialect::SQLite && m_dialect != SqlDialect::Unknown;

    QString check;
    switch (m_dialect) {
    case SqlDialect::PostgreSQL:
        check = QStringLiteral("SELECT CASE WHEN ssl THEN 'on' ELSE '' END FROM pg_stat_ssl "
                               "WHERE pid = pg_backend_pid()");
        break;
    case SqlDialect::MySQL:
        check = QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'");
        break;
    case SqlDialect::Firebird:
        check = QStringLiteral("SELECT CASE WHEN RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') = "
                               "'TRUE' THEN 'on' ELSE '' END FROM RDB$DATABASE");
        break;
    default:
        break;
    }
    if (!check.isEmpty()) {
        QSqlQuery q(m_session->db);
        q.setForwardOnly(true);
        if (q.exec(check) && q.next()) {
            const int col = m_dialect == SqlDialect::MySQL ? 1 : 0;
            m_features.encrypted = !q.value(col).toString().trimmed().isEmpty();
        }
    }
    if (m_config.requireEncryption && !m_features.encrypted)
        throw DbError(
            QStringLiteral("Cannot connect to %1").arg(m_config.kind),
            QStringLiteral("TLS/SSL was requested but the server did not encrypt the "
                           "session; the connection was closed before any statement was sent"));
}

void SqlStack::close() noexcept
{
    if (!m_session)
        return;
    m_session->close();
    m_session.reset();
}

bool SqlStack::isOpen() const
{
    return m_session && m_session->db.isOpen();
}

void *SqlStack::odbcConnectionHandle() const
{
    if (!isOpen() || m_config.driver != QLatin1String("QODBC"))
        return nullptr;
    return odbcHandleOf(*m_session);
}

// The calls that run on the session's thread never connect: a connection is
// opened on the thread that owns it, before the call is handed on.
void SqlStack::requireOpen() const
{
    if (!isOpen())
        throw DbError(QStringLiteral("Cannot use the connection"),
                      QStringLiteral("the connection has been closed"));
}

// Statements and listings run while the window keeps drawing.
void SqlStack::whileBusy(const std::function<void()> &call)
{
    const std::shared_ptr<SqlSession> session = m_session;
    whileSessionBusy(*session, call);
}

QStringList SqlStack::databases()
{
    open();
    QStringList result;
    whileBusy([&] { result = databasesNow(); });
    return result;
}

QVector<MetaObject> SqlStack::objects(MetaKind kind, const QString &schema, const QString &name)
{
    open();
    QVector<MetaObject> result;
    whileBusy([&] { result = objectsNow(kind, schema, name); });
    return result;
}

qint64 SqlStack::execute(const QString &sql)
{
    open();
    qint64 result = -1;
    whileBusy([&] { result = executeNow(sql); });
    return result;
}

std::unique_ptr<RowSource> SqlStack::openQuery(const QString &sql)
{
    open();
    std::unique_ptr<RowSource> result;
    whileBusy([&] { result = openQueryNow(sql); });
    return std::make_unique<StatementRows>(std::move(result), sql, scanDialect(m_dialect));
}

std::unique_ptr<RowSource> SqlStack::openPrepared(const QString &sql, const QVariantList &binds)
{
    open();
    std::unique_ptr<RowSource> result;
    whileBusy([&] { result = openPreparedNow(sql, binds); });
    return std::make_unique<StatementRows>(std::move(result), sql, scanDialect(m_dialect));
}

qint64 SqlStack::executeNow(const QString &sql)
{
    requireOpen();
    m_session->settle();
    restoreOwnLockWait(*m_session);
    if (m_config.driver == QLatin1String("QIBASE"))
        if (const auto affected = executeNativeFirebird(*m_session, sql, m_config.timeOutSeconds))
            return *affected;
    QSqlQuery q(m_session->db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(QStringLiteral("The statement failed"), sqlErrorText(q.lastError()));
    // Qt's Firebird driver commits a statement without rows itself and, when
    // that commit fails, keeps the failure as the query's error while
    // reporting success.
    if (q.lastError().isValid())
        throw DbError(QStringLiteral("The statement failed"), sqlErrorText(q.lastError()));
    const qint64 affected = q.isSelect() ? -1 : q.numRowsAffected();
    q.finish();
    return affected;
}

std::unique_ptr<RowSource> SqlStack::openQueryNow(const QString &sql)
{
    requireOpen();
    m_session->settle();
    restoreOwnLockWait(*m_session);
    // The client library's own read path where there is one: values go from
    // its buffers into the row store with no QVariant between.
    if (m_config.driver == QLatin1String("QSQLITE")) {
        if (auto source = openNativeSqlite(m_session, sql))
            return source;
    } else if (m_config.driver == QLatin1String("QPSQL")) {
        if (auto source = openNativePostgres(m_session, sql, m_config.exactNumerics))
            return source;
    } else if (m_config.driver == QLatin1String("QMYSQL")) {
        if (auto source = openNativeMysql(m_session, sql, m_config.exactNumerics))
            return source;
    } else if (m_config.driver == QLatin1String("QIBASE")) {
        if (auto source =
                openNativeFirebird(m_session, sql, m_config.exactNumerics, m_config.timeOutSeconds))
            return source;
    } else if (m_config.driver == QLatin1String("QODBC")) {
        if (auto source = openNativeOdbc(m_session, sql, m_config.exactNumerics))
            return source;
    }
    QSqlQuery q(m_session->db);
    q.setForwardOnly(true);
    if (m_config.exactNumerics)
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    // A failed commit of Qt's Firebird driver stays behind as the error of a
    // statement that reports success.
    if (!q.exec(sql) || q.lastError().isValid())
        throw DbError(QStringLiteral("The query failed"), sqlErrorText(q.lastError()));
    return std::make_unique<SessionRowSource>(m_session, std::move(q));
}

std::unique_ptr<RowSource> SqlStack::openPreparedNow(const QString &sql, const QVariantList &binds)
{
    requireOpen();
    m_session->settle();
    restoreOwnLockWait(*m_session);
    QSqlQuery q(m_session->db);
    q.setForwardOnly(true);
    if (m_config.exactNumerics)
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.prepare(sql))
        throw DbError(QStringLiteral("The query failed"), sqlErrorText(q.lastError()));
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec() || q.lastError().isValid())
        throw DbError(QStringLiteral("The query failed"), sqlErrorText(q.lastError()));
    return std::make_unique<SessionRowSource>(m_session, std::move(q));
}

namespace {

QVector<QStringList> runCatalog(QSqlDatabase &db, const QString &sql, const QVariantList &binds,
                                int columns, bool padded = false)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw DbError(QStringLiteral("Reading the catalog failed"), sqlErrorText(q.lastError()));
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec())
        throw DbError(QStringLiteral("Reading the catalog failed"), sqlErrorText(q.lastError()));
    QVector<QStringList> rows;
    while (q.next()) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << (padded ? trimmedRight(q.value(c).toString()) : q.value(c).toString());
        rows << row;
    }
    return rows;
}

} // namespace

QStringList SqlStack::databasesNow()
{
    requireOpen();
    m_session->settle();
    QString sql;
    switch (m_dialect) {
    case SqlDialect::PostgreSQL:
        sql = QStringLiteral("SELECT datname FROM pg_database WHERE datallowconn ORDER BY 1");
        break;
    case SqlDialect::MySQL:
        sql = QStringLiteral("SELECT schema_name FROM information_schema.schemata ORDER BY 1");
        break;
    case SqlDialect::SqlServer:
        sql = QStringLiteral("SELECT name FROM sys.databases ORDER BY 1");
        break;
    case SqlDialect::SQLite:
        sql = QStringLiteral("SELECT name FROM pragma_database_list ORDER BY seq");
        break;
    case SqlDialect::Firebird:
        // A Firebird connection is one database file; it is its own list.
        return {m_config.databaseName};
    case SqlDialect::Unknown:
        throw DbError(QStringLiteral("Listing databases failed"),
                      QStringLiteral("this data source does not tell its databases"));
    }
    QStringList out;
    for (const QStringList &row : runCatalog(m_session->db, sql, {}, 1))
        out << row[0];
    return out;
}

namespace {

// The catalog query of one dialect for objectsNow: its text up to the
// filters, and the columns that the schema and name filters compare.
struct CatalogQuery {
    QString sql;
    QString schemaColumn;
    QString nameColumn;
};

// PostgreSQL, MySQL and SQL Server: the information schema.
CatalogQuery informationSchemaObjects(SqlDialect dialect, MetaKind kind)
{
    // MySQL reports "def" as every catalog; its schemas are the databases.
    const bool mysql = dialect == SqlDialect::MySQL;
    if (kind == MetaKind::Procedures)
        return {QStringLiteral("SELECT %1, routine_schema, routine_name, routine_type "
                               "FROM information_schema.routines WHERE 1 = 1")
                    .arg(mysql ? QStringLiteral("''") : QStringLiteral("routine_catalog")),
                QStringLiteral("routine_schema"), QStringLiteral("routine_name")};

    QString systemSchemas;
    if (dialect == SqlDialect::PostgreSQL)
        systemSchemas = QStringLiteral("WHEN table_schema IN ('pg_catalog', "
                                       "'information_schema') THEN 'SYSTEM TABLE' ");
    else if (mysql)
        systemSchemas = QStringLiteral("WHEN table_schema IN ('mysql', 'information_schema', "
                                       "'performance_schema', 'sys') THEN 'SYSTEM TABLE' ");
    QString sql = QStringLiteral("SELECT %1, table_schema, table_name, CASE %2"
                                 "WHEN table_type = 'BASE TABLE' THEN 'TABLE' "
                                 "WHEN table_type = 'VIEW' THEN 'VIEW' "
                                 "WHEN table_type = 'SYSTEM VIEW' THEN %3 "
                                 "ELSE table_type END FROM information_schema.tables WHERE 1 = 1")
                      .arg(mysql ? QStringLiteral("''") : QStringLiteral("table_catalog"),
                           systemSchemas, QStringLiteral("'SYSTEM TABLE'"));
    if (kind == MetaKind::Views)
        sql += QStringLiteral(" AND table_type = 'VIEW'");
    if (dialect == SqlDialect::PostgreSQL) {
        // The standard view leaves materialised views out; they are listed
        // as views, under the view's own rule of which relations the user
        // may see.
        sql = QStringLiteral("SELECT * FROM (%1 UNION ALL SELECT pg_catalog.current_database(), "
                             "n.nspname, c.relname, 'VIEW' FROM pg_catalog.pg_class c "
                             "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE c.relkind = 'm' AND (pg_catalog.pg_has_role(c.relowner, "
                             "'USAGE') OR pg_catalog.has_table_privilege(c.oid, 'SELECT, INSERT, "
                             "UPDATE, DELETE, TRUNCATE, REFERENCES, TRIGGER') OR "
                             "pg_catalog.has_any_column_privilege(c.oid, 'SELECT, INSERT, UPDATE, "
                             "REFERENCES'))) o (table_catalog, table_schema, table_name, "
                             "table_type) WHERE 1 = 1")
                  .arg(sql);
    }
    return {sql, QStringLiteral("table_schema"), QStringLiteral("table_name")};
}

// Firebird: the RDB$ system tables; no schemas.
CatalogQuery firebirdObjects(MetaKind kind)
{
    if (kind == MetaKind::Procedures)
        return {QStringLiteral("SELECT '', '', RDB$PROCEDURE_NAME, 'PROCEDURE' FROM "
                               "RDB$PROCEDURES WHERE RDB$PACKAGE_NAME IS NULL"),
                QString(), QStringLiteral("RDB$PROCEDURE_NAME")};
    QString sql = QStringLiteral("SELECT '', '', RDB$RELATION_NAME, CASE "
                                 "WHEN COALESCE(RDB$SYSTEM_FLAG, 0) <> 0 THEN 'SYSTEM TABLE' "
                                 "WHEN RDB$VIEW_BLR IS NOT NULL THEN 'VIEW' ELSE 'TABLE' END "
                                 "FROM RDB$RELATIONS WHERE 1 = 1");
    if (kind == MetaKind::Views)
        sql += QStringLiteral(" AND RDB$VIEW_BLR IS NOT NULL");
    return {sql, QString(), QStringLiteral("RDB$RELATION_NAME")};
}

// SQLite: sqlite_master (never asked for procedures; it has none).
CatalogQuery sqliteObjects(MetaKind kind)
{
    QString sql =
        QStringLiteral("SELECT '', '', name, CASE WHEN name LIKE 'sqlite\\_%' ESCAPE '\\' "
                       "THEN 'SYSTEM TABLE' WHEN type = 'view' THEN 'VIEW' ELSE 'TABLE' END "
                       "FROM sqlite_master WHERE type IN ('table', 'view')");
    if (kind == MetaKind::Views)
        sql += QStringLiteral(" AND type = 'view'");
    return {sql, QString(), QStringLiteral("name")};
}

} // namespace

QVector<MetaObject> SqlStack::objectsNow(MetaKind kind, const QString &schema, const QString &name)
{
    requireOpen();
    m_session->settle();
    if (m_dialect == SqlDialect::Unknown)
        return odbcFallbackObjects(kind, name);

    CatalogQuery query;
    switch (m_dialect) {
    case SqlDialect::PostgreSQL:
    case SqlDialect::MySQL:
    case SqlDialect::SqlServer:
        query = informationSchemaObjects(m_dialect, kind);
        break;
    case SqlDialect::Firebird:
        query = firebirdObjects(kind);
        break;
    case SqlDialect::SQLite:
        if (kind == MetaKind::Procedures)
            return {};
        query = sqliteObjects(kind);
        break;
    case SqlDialect::Unknown:
        break;
    }
    QString &sql = query.sql;
    QVariantList binds;
    if (!schema.isEmpty() && !query.schemaColumn.isEmpty()) {
        sql += QStringLiteral(" AND %1 = ?").arg(query.schemaColumn);
        binds << schema;
    }
    if (!name.isEmpty()) {
        // Firebird pads its CHAR name columns; compare the trimmed name.
        if (m_dialect == SqlDialect::Firebird)
            sql += QStringLiteral(" AND TRIM(TRAILING FROM %1) = ?").arg(query.nameColumn);
        else
            sql += QStringLiteral(" AND %1 = ?").arg(query.nameColumn);
        binds << name;
    }
    sql += QStringLiteral(" ORDER BY 2, 3");

    QVector<MetaObject> out;
    const bool padded = m_dialect == SqlDialect::Firebird;
    for (const QStringList &row : runCatalog(m_session->db, sql, binds, 4, padded))
        out.append({row[0], row[1], row[2], row[3]});
    return out;
}

QVector<MetaObject> SqlStack::odbcFallbackObjects(MetaKind kind, const QString &name)
{
    QVector<MetaObject> out;
    if (kind == MetaKind::Procedures)
        throw DbError(QStringLiteral("Listing procedures failed"),
                      QStringLiteral("this data source does not tell its procedures"));
    auto add = [&](QSql::TableType t, const QString &type) {
        for (const QString &n : m_session->db.tables(t))
            if (name.isEmpty() || n == name)
                out.append({QString(), QString(), n, type});
    };
    if (kind == MetaKind::Tables) {
        add(QSql::Tables, QStringLiteral("TABLE"));
        add(QSql::SystemTables, QStringLiteral("SYSTEM TABLE"));
    }
    add(QSql::Views, QStringLiteral("VIEW"));
    return out;
}

} // namespace lv
