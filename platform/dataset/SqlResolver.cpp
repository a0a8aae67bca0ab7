#include "SqlResolver.h"

#include "CellText.h"
#include "os/libs/Mariadb.h"
#include "os/libs/Pq.h"
#include "sql/Identifiers.h"
#include "uni/OdbcCalls.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>
#include <sqlite3.h>

namespace lv {

namespace {

bool isSqlite(const QSqlDatabase &db)
{
    return db.driverName().startsWith(QLatin1String("QSQLITE"));
}

bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName().startsWith(QLatin1String("QPSQL"));
}

bool isMysql(const QSqlDatabase &db)
{
    return db.driverName().startsWith(QLatin1String("QMYSQL")) ||
           db.driverName().startsWith(QLatin1String("QMARIADB"));
}

bool isFirebird(const QSqlDatabase &db)
{
    return db.driverName().startsWith(QLatin1String("QIBASE"));
}

// An ODBC source whose driver quotes names as MariaDB and MySQL do.
bool isOdbcToMysql(const QSqlDatabase &db)
{
    return db.driverName().startsWith(QLatin1String("QODBC")) && db.driver() &&
           db.driver()->escapeIdentifier(QStringLiteral("a"), QSqlDriver::TableName) ==
               QLatin1String("`a`");
}

// Whether the server reads MySQL's SQL: MariaDB through Qt's driver, or
// through an ODBC driver that quotes names as MySQL does.
bool speaksMysql(const QSqlDatabase &db)
{
    return isMysql(db) || isOdbcToMysql(db);
}

// Whether statements may be kept prepared between writes. Firebird holds a
// table in use while a statement prepared on it lives, so the user's own
// DROP or ALTER of it would fail; ODBC drivers are not known to all allow it.
bool mayKeepStatements(const QSqlDatabase &db)
{
    return isPostgres(db) || isMysql(db) || isSqlite(db);
}

// The client handle below Qt's driver when it is of one of the types
// `typeNames` (the library's name for it, or the structure's own).
void *driverHandle(const QSqlDatabase &db, std::initializer_list<const char *> typeNames)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid())
        return nullptr;
    for (const char *name : typeNames)
        if (qstrcmp(handle.typeName(), name) == 0)
            return *static_cast<void *const *>(handle.constData());
    return nullptr;
}

// Whether the client library below Qt's driver can be called: Qt's driver
// has loaded it once a connection of its kind is open.
bool clientLoaded(os::SharedLibrary &library)
{
    try {
        library.require();
        return true;
    } catch (const os::LibraryError &) {
        return false;
    }
}

// An ODBC source whose driver's database is SQLite.
bool isOdbcToSqlite(const QSqlDatabase &db)
{
    if (!db.driverName().startsWith(QLatin1String("QODBC")))
        return false;
    auto *dbc = static_cast<SQLHDBC>(driverHandle(db, {"SQLHANDLE", "void*"}));
    return dbc && clientLoaded(libs::odbc::library()) &&
           odbcInfoText(dbc, SQL_DBMS_NAME).compare(QLatin1String("SQLite"), Qt::CaseInsensitive) ==
               0;
}

// Whether the session is inside a transaction the user began (BEGIN, START
// TRANSACTION, autocommit off): the server says so on each answer.
bool inUserTransaction(const QSqlDatabase &db)
{
    if (isPostgres(db)) {
        auto *conn = static_cast<PGconn *>(driverHandle(db, {"PGconn*", "pg_conn*"}));
        if (!conn || !clientLoaded(libs::pq::library()))
            return false;
        const PGTransactionStatusType state = libs::pq::PQtransactionStatus(conn);
        return state == PQTRANS_INTRANS || state == PQTRANS_INERROR;
    }
    if (isMysql(db)) {
        auto *conn = static_cast<MYSQL *>(driverHandle(db, {"MYSQL*", "st_mysql*"}));
        unsigned int status = 0;
        return conn && clientLoaded(libs::mariadb::library()) &&
               libs::mariadb::mariadb_get_infov(conn, MARIADB_CONNECTION_SERVER_STATUS, &status) ==
                   0 &&
               (status & SERVER_STATUS_IN_TRANS) != 0;
    }
    if (isSqlite(db)) {
        auto *conn = static_cast<sqlite3 *>(driverHandle(db, {"sqlite3*"}));
        return conn && sqlite3_get_autocommit(conn) == 0;
    }
    // Through ODBC the client's handle is the driver's; MariaDB tells it
    // in a variable of the session.
    if (isOdbcToMysql(db)) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        return q.exec(QStringLiteral("SELECT @@in_transaction")) && q.next() &&
               q.value(0).toInt() != 0;
    }
    // SQLite's driver keeps no state that can be asked for, but SQLite
    // refuses to begin a transaction inside one. A BEGIN outside takes no
    // lock and is ended at once.
    if (isOdbcToSqlite(db)) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("BEGIN")))
            return true;
        if (!q.exec(QStringLiteral("ROLLBACK")))
            throw DataSetError(q.lastError().text());
        return false;
    }
    return false;
}

// Whether a statement run now commits by itself when it ends (the session
// is in autocommit, no transaction of the user's open): a single INSERT then
// needs no transaction around it, as the server's own client runs it.
bool commitsAlone(const QSqlDatabase &db)
{
    if (inUserTransaction(db))
        return false;
    if (isPostgres(db) || isSqlite(db))
        return true;
    if (isMysql(db)) {
        // A session told SET autocommit = 0 keeps what it writes open.
        auto *conn = static_cast<MYSQL *>(driverHandle(db, {"MYSQL*", "st_mysql*"}));
        unsigned int status = 0;
        return conn && clientLoaded(libs::mariadb::library()) &&
               libs::mariadb::mariadb_get_infov(conn, MARIADB_CONNECTION_SERVER_STATUS, &status) ==
                   0 &&
               (status & SERVER_STATUS_AUTOCOMMIT) != 0;
    }
    return false;
}

// The rows an UPDATE found, as MariaDB's answer to it tells them ("Rows
// matched: 1  Changed: 0  Warnings: 0"); nothing when it does not say.
std::optional<qint64> mysqlRowsMatched(const QSqlDatabase &db)
{
    auto *conn = static_cast<MYSQL *>(driverHandle(db, {"MYSQL*", "st_mysql*"}));
    if (!conn || !clientLoaded(libs::mariadb::library()))
        return std::nullopt;
    const char *info = libs::mariadb::mysql_info(conn);
    if (!info)
        return std::nullopt;
    static const QRegularExpression matched(QStringLiteral("^Rows matched: *(\\d+)"));
    const QRegularExpressionMatch m = matched.match(QString::fromUtf8(info));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

// A date and time as the server writes it, in the value's own offset from
// UTC. A column without a zone takes the wall time and ignores the offset;
// one with a zone takes the instant. Never through a zone of this machine
// or of the session.
QString dateTimeText(const QDateTime &at)
{
    QString text = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    const int offset = at.offsetFromUtc();
    const int magnitude = offset < 0 ? -offset : offset;
    text += QLatin1Char(offset < 0 ? '-' : '+') +
            QStringLiteral("%1:%2")
                .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
                .arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'));
    return text;
}

// The Firebird type a value of `field` is written as when it goes to the
// server as text: Qt's driver would hand a scaled decimal over as a double
// and a time only to the millisecond. Empty for other fields.
QString firebirdTextType(const FieldDef &field)
{
    if (field.type == QMetaType::Double && field.scale > 0)
        return QStringLiteral("NUMERIC(18,%1)").arg(field.scale);
    if (field.type == QMetaType::QTime)
        return QStringLiteral("TIME");
    if (field.type == QMetaType::QDateTime)
        return QStringLiteral("TIMESTAMP");
    return {};
}

// A time text cut to the 1/10,000 s that Firebird keeps, where the digits
// cut are zeros ("02:30:00.000100" as a microsecond reader gives it).
QString firebirdFraction(QString text)
{
    static const QRegularExpression fraction(QStringLiteral("\\.(\\d{4})(0+)(?=\\D|$)"));
    text.replace(fraction, QStringLiteral(".\\1"));
    return text;
}

// A value of a Firebird field written as text (firebirdTextType).
QVariant firebirdText(const FieldDef &field, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'f', field.scale);
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default:
        return firebirdFraction(value.toString());
    }
}

// Rows of a catalog query, one list of texts per row; nothing when it fails.
QVector<QStringList> catalogRows(const QSqlDatabase &db, const QString &sql,
                                 const QVariantList &bindings, int columns, bool *ok)
{
    QVector<QStringList> rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    *ok = q.prepare(sql);
    for (const QVariant &value : bindings)
        q.addBindValue(value);
    *ok = *ok && q.exec();
    while (*ok && q.next()) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << q.value(c).toString();
        rows << row;
    }
    return rows;
}

// SQLite has no date types: a date, time or date and time is kept as the
// ISO text its date functions read and write ("2023-04-03 10:20:30"), the
// text the grid shows, never Qt's own form of it.
QVariant sqliteForm(const QSqlDatabase &db, const QVariant &value)
{
    const int type = value.typeId();
    if (!isSqlite(db) || value.isNull() ||
        (type != QMetaType::QDate && type != QMetaType::QTime && type != QMetaType::QDateTime))
        return value;
    return CellText(value);
}

// What a bound value is for: a value written must fit its column; one that
// finds a row was read from the server and goes back as it was read.
enum class BoundFor { Write, Lookup };

// A value bound for `field`: one the column's type cannot hold is refused
// here, naming both, rather than cut down to fit by a driver.
QVariant boundValue(const QSqlDatabase &db, const FieldDef &field, const QVariant &value,
                    BoundFor use = BoundFor::Write)
{
    const bool asText = isFirebird(db) && !firebirdTextType(field).isEmpty();
    if (value.isNull())
        return QVariant(QMetaType(asText ? QMetaType::QString : field.type));
    if (asText)
        return firebirdText(field, value);
    if (isSqlite(db))
        return sqliteForm(db, value);
    // Qt's driver would send it as an instant in UTC, which the server reads
    // back for a column without a zone through the session's zone.
    if (isPostgres(db) && value.typeId() == QMetaType::QDateTime)
        return dateTimeText(value.toDateTime());
    // Qt's PostgreSQL driver writes a double into the statement as its
    // shortest text, which drops the sign of a negative zero; the server
    // keeps that sign when it is given it.
    if (isPostgres(db) && value.typeId() == QMetaType::Double && value.toDouble() == 0 &&
        std::signbit(value.toDouble()))
        return QStringLiteral("-0");
    if (field.type == QMetaType::Int && use == BoundFor::Write) {
        bool ok = false;
        const qlonglong whole = value.toLongLong(&ok);
        if (ok && (whole < std::numeric_limits<qint32>::min() ||
                   whole > std::numeric_limits<qint32>::max()))
            throw DataSetError(
                QStringLiteral("The value %1 does not fit column %2 (a 32-bit integer)")
                    .arg(value.toString(), field.name));
    }
    return value;
}

// The value that finds a row by a column: a single-precision column is
// compared with the float it holds, widened exactly, never with the double
// nearest to the text it was read as (1.1 is not the float 1.1).
QVariant lookupValue(bool singlePrecision, const QVariant &value)
{
    if (singlePrecision && value.typeId() == QMetaType::Double)
        return QVariant(double(float(value.toDouble())));
    return value;
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a.typeId() == b.typeId() && a == b;
}

// A session the server has ended (killed, or the server stopped): the
// driver reports it closed and keeps the reason in the client only. The
// statement that is run next opens a new session.
QString lostConnectionText(const QSqlDatabase &db)
{
    QString reason;
    if (db.driverName() == QLatin1String("QPSQL")) {
        const QVariant handle = db.driver()->handle();
        // Qt names the type after libpq's struct.
        if (handle.isValid() && (qstrcmp(handle.typeName(), "pg_conn*") == 0 ||
                                 qstrcmp(handle.typeName(), "PGconn*") == 0))
            if (auto *conn = *static_cast<PGconn *const *>(handle.data()))
                reason = QString::fromUtf8(libs::pq::PQerrorMessage(conn)).simplified();
    }
    return QStringLiteral("The connection to the server was lost%1. Nothing was changed; running "
                          "the statement again reconnects.")
        .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason));
}

} // namespace

// --- SqlTransaction

namespace {
const QLatin1String RowSavepoint("lv_row_write");
}

SqlTransaction::SqlTransaction(const QSqlDatabase &db) : m_db(db)
{
    if (inUserTransaction(m_db)) {
        // The user's own transaction stays theirs: the change goes inside
        // it, and a refused one takes back only itself.
        QSqlQuery q(m_db);
        if (!q.exec(QLatin1String("SAVEPOINT ") + RowSavepoint))
            throw DataSetError(q.lastError().text());
        m_savepoint = true;
    } else if (isSqlite(m_db)) {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throw DataSetError(q.lastError().text());
    } else if (!m_db.driver()->hasFeature(QSqlDriver::Transactions)) {
        return;
    } else if (!m_db.transaction()) {
        const QString reason = m_db.lastError().text();
        if (!m_db.isOpen())
            throw DataSetError(lostConnectionText(m_db));
        throw DataSetError(reason.trimmed().isEmpty()
                               ? QStringLiteral("The database could not begin a transaction")
                               : reason);
    }
    m_active = true;
}

SqlTransaction::~SqlTransaction()
{
    if (!m_active)
        return;
    if (m_savepoint) {
        QSqlQuery q(m_db);
        if (!q.exec(QLatin1String("ROLLBACK TO SAVEPOINT ") + RowSavepoint) ||
            !q.exec(QLatin1String("RELEASE SAVEPOINT ") + RowSavepoint))
            qWarning("rollback to the savepoint failed: %s", qPrintable(q.lastError().text()));
    } else if (!m_db.rollback()) {
        qWarning("rollback failed: %s", qPrintable(m_db.lastError().text()));
    }
}

void SqlTransaction::commit()
{
    if (m_savepoint) {
        QSqlQuery q(m_db);
        if (!q.exec(QLatin1String("RELEASE SAVEPOINT ") + RowSavepoint))
            throw DataSetError(q.lastError().text());
    } else if (!m_db.commit()) {
        throw DataSetError(m_db.lastError().text());
    }
    m_active = false;
}

// --- KeptStatements

namespace {
// More shapes than this in one run: they are prepared afresh.
constexpr std::size_t KeptShapes = 16;
} // namespace

KeptStatements::KeptStatements() = default;

KeptStatements::~KeptStatements()
{
    release();
}

QSqlQuery &KeptStatements::prepared(const QSqlDatabase &db, const QString &sql)
{
    for (auto &[text, query] : m_statements)
        if (text == sql)
            return *query;
    if (m_statements.size() >= KeptShapes)
        release();
    auto query = std::make_unique<QSqlQuery>(db);
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        throw DataSetError(query->lastError().text());
    m_statements.emplace_back(sql, std::move(query));
    return *m_statements.back().second;
}

void KeptStatements::release(const QString &sql) noexcept
{
    std::erase_if(m_statements, [&](const auto &kept) { return kept.first == sql; });
}

void KeptStatements::release() noexcept
{
    m_statements.clear();
}

// --- SqlResolver

SqlResolver::SqlResolver(const QString &connectionName, const QString &table,
                         const QStringList &keyFields, Transaction transaction)
    : SqlResolver(connectionName, SourceTable{{}, {}, table, {}}, keyFields, transaction)
{}

SqlResolver::SqlResolver(const QString &connectionName, SourceTable table,
                         const QStringList &keyFields, Transaction transaction)
    : m_connection(connectionName), m_table(std::move(table)), m_keyFields(keyFields),
      m_transaction(transaction)
{}

SqlResolver::SqlResolver(const QSqlDatabase &db, SourceTable table, const QStringList &keyFields,
                         Transaction transaction)
    : SqlResolver(db.connectionName(), std::move(table), keyFields, transaction)
{
    m_db = &db;
}

namespace {

TableFacts postgresFacts(const QSqlDatabase &db, const SourceTable &table)
{
    TableFacts facts;
    bool ok = false;
    // Without a schema the name goes by the search path, as the
    // statements written with it do.
    const QString relation =
        table.schema.isEmpty()
            ? QStringLiteral("(SELECT to_regclass(?)::oid)")
            : QStringLiteral("(SELECT c.oid FROM pg_catalog.pg_class c JOIN "
                             "pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = ? AND c.relname = ?)");
    const QVariantList bindings =
        table.schema.isEmpty() ? QVariantList{sql::quoteName(table.name, sql::Stack::PostgreSQL)}
                               : QVariantList{table.schema, table.name};
    const auto rows = catalogRows(
        db,
        QStringLiteral(
            "SELECT a.attname, "
            "CASE WHEN a.attnum = ANY(i.indkey) THEN 1 + array_position(i.indkey::int2[], "
            "a.attnum) - array_lower(i.indkey::int2[], 1) ELSE 0 END, "
            "CASE WHEN a.attidentity <> '' OR a.attgenerated <> '' OR "
            "pg_catalog.pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%' THEN 1 ELSE 0 END, "
            "CASE WHEN a.attidentity <> '' OR "
            "pg_catalog.pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%' THEN 1 ELSE 0 END "
            "FROM pg_catalog.pg_attribute a "
            "LEFT JOIN pg_catalog.pg_index i ON i.indrelid = a.attrelid AND i.indisprimary "
            "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = "
            "a.attnum WHERE a.attrelid = %1 AND a.attnum > 0 AND NOT a.attisdropped "
            "ORDER BY 2, a.attnum")
            .arg(relation),
        bindings, 4, &ok);
    for (const QStringList &row : rows) {
        if (row[1].toInt() > 0)
            facts.primaryKey << row[0];
        if (row[2] == QLatin1String("1"))
            facts.generated << row[0];
        if (row[3] == QLatin1String("1"))
            facts.numbered << row[0];
    }
    return facts;
}

TableFacts mysqlFacts(const QSqlDatabase &db, const SourceTable &table)
{
    TableFacts facts;
    bool ok = false;
    const QString schema =
        table.catalog.isEmpty() ? QStringLiteral("DATABASE()") : QStringLiteral("?");
    QVariantList bindings;
    if (!table.catalog.isEmpty())
        bindings << table.catalog;
    bindings << table.name;
    const auto rows =
        catalogRows(db,
                    QStringLiteral("SELECT column_name, column_key, extra FROM "
                                   "information_schema.columns WHERE table_schema = %1 AND "
                                   "table_name = ? ORDER BY ordinal_position")
                        .arg(schema),
                    bindings, 3, &ok);
    for (const QStringList &row : rows) {
        if (row[1] == QLatin1String("PRI"))
            facts.primaryKey << row[0];
        const bool numbered = row[2].contains(QLatin1String("auto_increment"), Qt::CaseInsensitive);
        if (numbered || row[2].contains(QLatin1String("generated"), Qt::CaseInsensitive))
            facts.generated << row[0];
        if (numbered)
            facts.numbered << row[0];
    }
    return facts;
}

TableFacts sqliteFacts(const QSqlDatabase &db, const SourceTable &table)
{
    TableFacts facts;
    bool ok = false;
    QVariantList bindings{table.name};
    if (!table.catalog.isEmpty())
        bindings << table.catalog;
    const auto rows =
        catalogRows(db,
                    QStringLiteral("SELECT name, pk, upper(type) FROM pragma_table_info(?%1) "
                                   "WHERE pk > 0 ORDER BY pk")
                        .arg(table.catalog.isEmpty() ? QString() : QStringLiteral(", ?")),
                    bindings, 3, &ok);
    for (const QStringList &row : rows)
        facts.primaryKey << row[0];
    // A one-column INTEGER PRIMARY KEY names the row id, which SQLite
    // numbers when an insert leaves it out.
    if (rows.size() == 1 && rows[0][2] == QLatin1String("INTEGER"))
        facts.generated = facts.numbered = QStringList{rows[0][0]};
    return facts;
}

TableFacts firebirdFacts(const QSqlDatabase &db, const SourceTable &table)
{
    TableFacts facts;
    bool ok = false;
    const auto keys = catalogRows(
        db,
        QStringLiteral("SELECT TRIM(s.RDB$FIELD_NAME) FROM RDB$RELATION_CONSTRAINTS c "
                       "JOIN RDB$INDEX_SEGMENTS s ON s.RDB$INDEX_NAME = c.RDB$INDEX_NAME "
                       "WHERE c.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY' AND "
                       "c.RDB$RELATION_NAME = ? ORDER BY s.RDB$FIELD_POSITION"),
        {table.name}, 1, &ok);
    for (const QStringList &row : keys)
        facts.primaryKey << row[0];
    // Identity columns (Firebird 3 on); an older server has no such
    // column in its catalog, and no identity columns either.
    const auto identities =
        catalogRows(db,
                    QStringLiteral("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE "
                                   "RDB$RELATION_NAME = ? AND RDB$IDENTITY_TYPE IS NOT NULL"),
                    {table.name}, 1, &ok);
    for (const QStringList &row : identities)
        facts.generated << row[0];
    facts.numbered = facts.generated;
    return facts;
}

TableFacts driverFacts(const QSqlDatabase &db, const SourceTable &table)
{
    TableFacts facts;
    // Other drivers (ODBC) split the name at its dots themselves, into
    // catalog, schema and table when there are three parts; a part in
    // the driver's quotes keeps its case.
    QString qualified;
    if (!table.catalog.isEmpty() || !table.schema.isEmpty()) {
        for (const QString &part : {table.catalog, table.schema})
            qualified +=
                db.driver()->escapeIdentifier(part, QSqlDriver::TableName) + QLatin1Char('.');
    }
    const QString bare = db.driver()->escapeIdentifier(table.name, QSqlDriver::TableName);
    qualified += bare;
    // A driver without schemas (SQLite's, MariaDB's) takes the whole
    // qualified text as the table's name and finds none: it is asked by the
    // bare name, which it looks for where the result was read.
    if (table.schema.isEmpty() && db.primaryIndex(qualified).isEmpty())
        qualified = bare;
    const QSqlIndex primary = db.primaryIndex(qualified);
    for (int i = 0; i < primary.count(); ++i)
        facts.primaryKey << primary.fieldName(i);
    // Qt's ODBC driver keeps the column's ODBC type (SQLColumns) as the
    // field's type id.
    constexpr int OdbcReal = 7; // SQL_REAL
    const QSqlRecord columns = db.record(qualified);
    for (int i = 0; i < columns.count(); ++i)
        if (columns.field(i).typeID() == OdbcReal)
            facts.singlePrecision << columns.fieldName(i);
    return facts;
}

// The table's four-byte floating-point columns, from the server's catalog.
QStringList singlePrecisionColumns(const QSqlDatabase &db, const SourceTable &table)
{
    bool ok = false;
    QString sql;
    QVariantList bindings;
    if (isPostgres(db)) {
        sql = table.schema.isEmpty()
                  ? QStringLiteral("SELECT attname FROM pg_catalog.pg_attribute WHERE attrelid = "
                                   "to_regclass(?)::oid AND atttypid = 700 AND attnum > 0")
                  : QStringLiteral("SELECT a.attname FROM pg_catalog.pg_attribute a JOIN "
                                   "pg_catalog.pg_class c ON c.oid = a.attrelid JOIN "
                                   "pg_catalog.pg_namespace n ON n.oid = c.relnamespace WHERE "
                                   "n.nspname = ? AND c.relname = ? AND a.atttypid = 700 AND "
                                   "a.attnum > 0");
        bindings = table.schema.isEmpty()
                       ? QVariantList{sql::quoteName(table.name, sql::Stack::PostgreSQL)}
                       : QVariantList{table.schema, table.name};
    } else if (speaksMysql(db)) {
        sql =
            QStringLiteral("SELECT column_name FROM information_schema.columns WHERE "
                           "table_schema = %1 AND table_name = ? AND data_type = 'float'")
                .arg(table.catalog.isEmpty() ? QStringLiteral("DATABASE()") : QStringLiteral("?"));
        if (!table.catalog.isEmpty())
            bindings << table.catalog;
        bindings << table.name;
    } else if (db.driverName().startsWith(QLatin1String("QIBASE"))) {
        sql = QStringLiteral("SELECT TRIM(r.RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS r JOIN "
                             "RDB$FIELDS f ON f.RDB$FIELD_NAME = r.RDB$FIELD_SOURCE WHERE "
                             "r.RDB$RELATION_NAME = ? AND f.RDB$FIELD_TYPE = 10");
        bindings << table.name;
    } else {
        return {}; // SQLite has none; ODBC sources: driverFacts
    }
    QStringList columns;
    for (const QStringList &row : catalogRows(db, sql, bindings, 1, &ok))
        columns << row[0];
    return columns;
}

// What the catalog tells of the table's key and generated columns.
TableFacts keyFacts(const QSqlDatabase &db, const SourceTable &table)
{
    if (isPostgres(db))
        return postgresFacts(db, table);
    // MariaDB's ODBC driver finds no key by its catalog calls; the
    // server's own catalog tells.
    if (speaksMysql(db))
        return mysqlFacts(db, table);
    if (isSqlite(db))
        return sqliteFacts(db, table);
    if (db.driverName().startsWith(QLatin1String("QIBASE")))
        return firebirdFacts(db, table);
    return driverFacts(db, table);
}

} // namespace

TableFacts SqlResolver::readTableFacts(const QSqlDatabase &db, const SourceTable &table)
{
    TableFacts facts = keyFacts(db, table);
    facts.singlePrecision << singlePrecisionColumns(db, table);
    return facts;
}

QSqlDatabase SqlResolver::database() const
{
    return m_db ? *m_db : QSqlDatabase::database(m_connection, false);
}

QString SqlResolver::quoted(const QString &identifier) const
{
    // Always quoted: the name is the server's own spelling, which a bare
    // name would lose to case folding.
    const QSqlDatabase db = database();
    sql::Stack stack = sql::stackForDriver(db.driverName());
    // An ODBC source quotes as its driver says (SQL_IDENTIFIER_QUOTE_CHAR,
    // which Qt's driver has read): MariaDB's takes back quotes.
    if (stack == sql::Stack::Generic && speaksMysql(db))
        stack = sql::Stack::MySql;
    return sql::quoteName(identifier, stack);
}

QString SqlResolver::qualifiedTable() const
{
    QString out;
    for (const QString &part : {m_table.catalog, m_table.schema})
        if (!part.isEmpty())
            out += quoted(part) + QLatin1Char('.');
    return out + quoted(m_table.name);
}

QString SqlResolver::sourceColumn(const QVector<FieldDef> &fields, int i) const
{
    if (m_table.columns.isEmpty())
        return fields[i].name;
    return m_table.columns.value(i);
}

QString SqlResolver::valueMark(const FieldDef &field, const QVariant &bound) const
{
    const QSqlDatabase db = database();
    // Qt's ODBC driver binds a text with its terminating zero counted in its
    // length, and MariaDB's driver keeps that zero as part of the text: the
    // server takes the text's own characters only (a count this program
    // writes, never a value).
    if (bound.typeId() == QMetaType::QString && !bound.isNull() && isOdbcToMysql(db))
        return QStringLiteral("SUBSTRING(?, 1, %1)").arg(bound.toString().toUcs4().size());
    const QString type = isFirebird(db) ? firebirdTextType(field) : QString();
    if (type.isEmpty())
        return QStringLiteral("?");
    return QStringLiteral("CAST(CAST(? AS VARCHAR(64)) AS %1)").arg(type);
}

const TableFacts &SqlResolver::tableFacts() const
{
    if (!m_facts)
        m_facts = readTableFacts(database(), m_table);
    return *m_facts;
}

bool SqlResolver::isGenerated(const QVector<FieldDef> &fields, int column) const
{
    if (column < 0 || column >= fields.size())
        return false;
    const QString source = sourceColumn(fields, column);
    return !source.isEmpty() && tableFacts().generated.contains(source, Qt::CaseInsensitive);
}

QString SqlResolver::whereClause(const QVector<FieldDef> &fields,
                                 const QVector<QVariant> &oldValues, QVariantList &bindings) const
{
    const QSqlDatabase db = database();
    QStringList parts;
    QStringList used;
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef &f = fields[i];
        const QString column = sourceColumn(fields, i);
        if (column.isEmpty() || used.contains(column))
            continue;
        const bool key =
            m_keyFields.isEmpty() ? !f.isBlob : m_keyFields.contains(column, Qt::CaseInsensitive);
        if (!key)
            continue;
        used << column;
        if (oldValues[i].isNull()) {
            parts << quoted(column) + QLatin1String(" IS NULL");
        } else {
            const QVariant bound = boundValue(
                db, f,
                lookupValue(tableFacts().singlePrecision.contains(column, Qt::CaseInsensitive),
                            oldValues[i]),
                BoundFor::Lookup);
            parts << quoted(column) + QLatin1String(" = ") + valueMark(f, bound);
            bindings << bound;
        }
    }
    if (parts.isEmpty())
        throw DataSetError(QStringLiteral("No key fields to find the row in %1").arg(m_table.name));
    return QLatin1String(" WHERE ") + parts.join(QLatin1String(" AND "));
}

void SqlResolver::requireExactRow(const QVector<FieldDef> &fields,
                                  const QVector<QVariant> &oldValues, const QString &what) const
{
    // The columns that find the row, parted into floating-point ones and
    // the others; with no other one there is nothing to tell by.
    QStringList inexact, exact;
    for (int i = 0; i < fields.size(); ++i) {
        const QString column = sourceColumn(fields, i);
        if (column.isEmpty() ||
            (m_keyFields.isEmpty() ? fields[i].isBlob
                                   : !m_keyFields.contains(column, Qt::CaseInsensitive)))
            continue;
        (oldValues[i].typeId() == QMetaType::Double ? inexact : exact) << column;
    }
    if (inexact.isEmpty() || exact.isEmpty())
        return;
    SqlResolver byExactValues = *this;
    byExactValues.m_keyFields = exact;
    const QSqlDatabase db = database();
    auto count = [&](const SqlResolver &lookup) {
        QVariantList bindings;
        const QString where = lookup.whereClause(fields, oldValues, bindings);
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(QLatin1String("SELECT COUNT(*) FROM ") + qualifiedTable() + where))
            throw DataSetError(q.lastError().text());
        for (const QVariant &value : bindings)
            q.addBindValue(value);
        if (!q.exec() || !q.next())
            throw DataSetError(q.lastError().text());
        return q.value(0).toLongLong();
    };
    if (count(*this) != 0 || count(byExactValues) == 0)
        return;
    throw DataSetError(
        QStringLiteral("The %1 was refused: the row cannot be found exactly in %2 by its values: "
                       "the floating-point value of %3 as read does not compare equal to what "
                       "the server holds. Nothing was changed.")
            .arg(what, m_table.name, inexact.join(QLatin1String(", "))));
}

void SqlResolver::execOne(const QString &head, const QVariantList &headBindings,
                          const QString &where, const QVariantList &whereBindings,
                          const QString &what)
{
    QSqlDatabase db = database();
    // Made before the transaction so that it goes after it: a failed write
    // is rolled back first, and PostgreSQL's driver can then free the
    // prepared statement, which it cannot inside the failed transaction.
    QSqlQuery q(db);
    std::optional<SqlTransaction> transaction;
    if (m_transaction == Transaction::Own)
        transaction.emplace(db);
    m_awaitsCommit = transaction && transaction->insideUserTransaction();
    auto refuse = [&](qint64 affected) {
        if (affected == 0)
            throw DataSetError(
                QStringLiteral("The %1 was refused: the row was not found in %2 (it may have been "
                               "changed or deleted by someone else). Nothing was changed.")
                    .arg(what, m_table.name));
        throw DataSetError(QStringLiteral("The %1 was refused: it would affect %2 rows of %3, "
                                          "which cannot be told apart. Nothing was changed.")
                               .arg(what)
                               .arg(affected)
                               .arg(m_table.name));
    };
    auto run = [&](QSqlQuery &query, const QString &sql, const QVariantList &bindings) {
        if (!query.prepare(sql))
            throw DataSetError(query.lastError().text());
        for (const QVariant &value : bindings)
            query.addBindValue(value);
        if (!query.exec())
            throw DataSetError(query.lastError().text());
    };
    auto countRows = [&](const QString &lock = {}) {
        QSqlQuery count(db);
        run(count, QLatin1String("SELECT COUNT(*) FROM ") + qualifiedTable() + where + lock,
            whereBindings);
        const qint64 rows = count.next() ? count.value(0).toLongLong() : 0;
        count.finish();
        return rows;
    };
    // Count first: some tables (MySQL's MyISAM) and drivers cannot roll
    // back a statement that hit several rows. The count after the write
    // still guards against a change slipping in between.
    if (const qint64 rows = countRows(); rows != 1)
        refuse(rows);
    run(q, head + where, headBindings + whereBindings);
    qint64 affected = q.numRowsAffected();
    // MariaDB counts the rows it changed, not those it found: an update
    // that gives a row the values it has reports none. Its answer to the
    // update tells the rows found as well. (A second read would not do: in
    // a repeatable-read snapshot it still sees a row that another session
    // deleted while the update waited for its lock.)
    if (isMysql(db) && head.startsWith(QLatin1String("UPDATE")))
        affected = mysqlRowsMatched(db).value_or(affected);
    // Through ODBC that answer is not at hand, and the driver counts rows
    // found only when the data source asks for it. A locking read sees the
    // rows as the update saw them, the latest committed ones with the
    // update's own locks on them, never an older snapshot: a row that gave
    // itself its own values is there, one deleted or changed meanwhile is not.
    if (affected == 0 && isOdbcToMysql(db) && head.startsWith(QLatin1String("UPDATE")))
        affected = countRows(QStringLiteral(" FOR UPDATE"));
    q.finish();
    if (affected != 1)
        refuse(affected);
    if (transaction)
        transaction->commit();
}

void SqlResolver::insertRow(const QVector<FieldDef> &fields, QVector<QVariant> &values)
{
    QSqlDatabase db = database();
    // Only values that were set go in, so the table's defaults fill the rest.
    QStringList columns;
    QStringList marks;
    QVariantList bindings;
    for (int i = 0; i < fields.size(); ++i) {
        const QString column = sourceColumn(fields, i);
        if (values[i].isNull() || column.isEmpty())
            continue;
        const qsizetype seen = columns.indexOf(column);
        if (seen >= 0) {
            if (!sameValue(bindings[seen], values[i]))
                throw DataSetError(
                    QStringLiteral("Two columns of the row show column %1 of %2 with different "
                                   "values. Nothing was changed.")
                        .arg(column, m_table.name));
            continue;
        }
        columns << column;
        bindings << boundValue(db, fields[i], values[i]);
        marks << valueMark(fields[i], bindings.last());
    }
    QStringList names;
    for (const QString &column : columns)
        names << quoted(column);
    QString sql = QLatin1String("INSERT INTO ") + qualifiedTable();
    if (names.isEmpty())
        sql += QLatin1String(" DEFAULT VALUES");
    else
        sql += QLatin1String(" (") + names.join(QLatin1String(", ")) + QLatin1String(") VALUES (") +
               marks.join(QLatin1String(", ")) + QLatin1Char(')');

    // The columns the server fills for this row: those left empty.
    QStringList numbered;
    for (const QString &column : tableFacts().generated)
        if (!columns.contains(column, Qt::CaseInsensitive))
            numbered << column;
    // PostgreSQL and Firebird hand the numbers back with the insert itself.
    // Asking for them afterwards (lastval()) fails on a table without a
    // sequence and takes the transaction, and so the row, with it.
    const bool returning = (isPostgres(db) || isFirebird(db)) && !numbered.isEmpty();
    if (returning) {
        QStringList list;
        for (const QString &column : numbered)
            list << quoted(column);
        sql += QLatin1String(" RETURNING ") + list.join(QLatin1String(", "));
    }

    // A statement of its own is made before the transaction so that it goes
    // after it, as in execOne. A kept one that failed is freed after the
    // rollback as well, and prepared anew for the next row.
    KeptStatements *const kept = mayKeepStatements(db) ? m_kept.get() : nullptr;
    std::optional<QSqlQuery> own;
    if (!kept)
        own.emplace(db);
    bool failed = true;
    const auto freeFailed = qScopeGuard([&] {
        if (failed && kept)
            kept->release(sql);
    });
    // A single INSERT is whole or nothing by itself: where the session
    // commits each statement, none is opened around it.
    std::optional<SqlTransaction> transaction;
    if (m_transaction == Transaction::Own && !commitsAlone(db))
        transaction.emplace(db);
    m_awaitsCommit = transaction && transaction->insideUserTransaction();
    if (own && !own->prepare(sql))
        throw DataSetError(own->lastError().text());
    QSqlQuery &q = own ? *own : kept->prepared(db, sql);
    for (qsizetype k = 0; k < bindings.size(); ++k)
        q.bindValue(int(k), bindings[k]);
    if (!q.exec())
        throw DataSetError(q.lastError().text());
    const QVariantList given = givenValues(q, numbered, returning);
    failed = false;
    q.finish();
    if (transaction)
        transaction->commit();
    for (int k = 0; k < numbered.size(); ++k) {
        if (!given[k].isValid() || given[k].isNull())
            continue;
        for (int i = 0; i < fields.size(); ++i) {
            if (sourceColumn(fields, i).compare(numbered[k], Qt::CaseInsensitive) != 0)
                continue;
            QVariant v = given[k];
            if (v.canConvert(QMetaType(fields[i].type)))
                v.convert(QMetaType(fields[i].type));
            values[i] = v;
        }
    }
}

QVariantList SqlResolver::givenValues(QSqlQuery &q, const QStringList &numbered,
                                      bool returning) const
{
    QVariantList given(numbered.size());
    const QSqlDatabase db = database();
    if (returning && q.next()) {
        for (int k = 0; k < numbered.size(); ++k)
            given[k] = q.value(k);
    } else if (isMysql(db) || isSqlite(db)) {
        // The client keeps the id of its last insert: asking for it sends
        // nothing to the server. It is the one numbered column's.
        qsizetype only = -1;
        for (qsizetype k = 0; k < numbered.size(); ++k)
            if (tableFacts().numbered.contains(numbered[k], Qt::CaseInsensitive))
                only = only == -1 ? k : -2;
        if (only >= 0)
            given[only] = q.lastInsertId();
    }
    return given;
}

void SqlResolver::updateRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues,
                            const QVector<QVariant> &newValues)
{
    const QSqlDatabase db = database();
    QStringList columns;
    QStringList marks;
    QVariantList bindings;
    for (int i = 0; i < fields.size(); ++i) {
        const QString column = sourceColumn(fields, i);
        if (fields[i].readOnly || column.isEmpty() || sameValue(oldValues[i], newValues[i]))
            continue;
        const QVariant value = boundValue(db, fields[i], newValues[i]);
        const qsizetype seen = columns.indexOf(column);
        if (seen >= 0) {
            if (!sameValue(bindings[seen], value))
                throw DataSetError(
                    QStringLiteral("Two columns of the row show column %1 of %2 and were changed "
                                   "to different values. Nothing was changed.")
                        .arg(column, m_table.name));
            continue;
        }
        columns << column;
        marks << valueMark(fields[i], value);
        bindings << value;
    }
    if (columns.isEmpty())
        return;
    QStringList sets;
    for (qsizetype k = 0; k < columns.size(); ++k)
        sets << quoted(columns[k]) + QLatin1String(" = ") + marks[k];
    const QString head = QLatin1String("UPDATE ") + qualifiedTable() + QLatin1String(" SET ") +
                         sets.join(QLatin1String(", "));
    QVariantList whereBindings;
    const QString where = whereClause(fields, oldValues, whereBindings);
    requireExactRow(fields, oldValues, QStringLiteral("update"));
    execOne(head, bindings, where, whereBindings, QStringLiteral("update"));
}

void SqlResolver::deleteRow(const QVector<FieldDef> &fields, const QVector<QVariant> &oldValues)
{
    QVariantList bindings;
    const QString where = whereClause(fields, oldValues, bindings);
    requireExactRow(fields, oldValues, QStringLiteral("delete"));
    execOne(QLatin1String("DELETE FROM ") + qualifiedTable(), {}, where, bindings,
            QStringLiteral("delete"));
}

bool SqlResolver::refreshRow(const QVector<FieldDef> &fields, QVector<QVariant> &values)
{
    if (m_keyFields.isEmpty())
        return false;
    QStringList names;
    QVector<int> read; // result column of each selected column
    for (int i = 0; i < fields.size(); ++i) {
        const QString column = sourceColumn(fields, i);
        if (column.isEmpty())
            continue;
        names << quoted(column);
        read << i;
    }
    for (const QString &key : m_keyFields) {
        bool present = false;
        for (int i = 0; i < fields.size() && !present; ++i)
            present = sourceColumn(fields, i).compare(key, Qt::CaseInsensitive) == 0 &&
                      !values[i].isNull();
        if (!present)
            return false;
    }
    QVariantList bindings;
    const QString where = whereClause(fields, values, bindings);
    const QString sql = QLatin1String("SELECT ") + names.join(QLatin1String(", ")) +
                        QLatin1String(" FROM ") + qualifiedTable() + where;
    // Each new row is read back after its insert: the statement is kept
    // with the insert's.
    KeptStatements *const kept = mayKeepStatements(database()) ? m_kept.get() : nullptr;
    std::optional<QSqlQuery> own;
    if (!kept) {
        own.emplace(database());
        own->setForwardOnly(true);
        if (!own->prepare(sql))
            throw DataSetError(own->lastError().text());
    }
    bool failed = false;
    const auto freeFailed = qScopeGuard([&] {
        if (failed && kept)
            kept->release(sql);
    });
    QSqlQuery &q = own ? *own : kept->prepared(database(), sql);
    const auto done = qScopeGuard([&] { q.finish(); });
    for (qsizetype k = 0; k < bindings.size(); ++k)
        q.bindValue(int(k), bindings[k]);
    if (!q.exec()) {
        failed = true;
        throw DataSetError(q.lastError().text());
    }
    if (!q.next())
        return false;
    QVector<QVariant> fresh = values;
    for (int k = 0; k < read.size(); ++k) {
        const QVariant v = q.value(k);
        fresh[read[k]] = v.isNull() ? QVariant() : v;
    }
    // A key that matches more than one row cannot tell which one was written.
    if (q.next())
        return false;
    values = fresh;
    return true;
}

} // namespace lv
