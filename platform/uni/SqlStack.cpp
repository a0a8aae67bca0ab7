#include "SqlStack.h"

#include "DbError.h"
#include "dataset/SqlResolver.h"

#include <QAtomicInteger>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <dlfcn.h>

namespace lv {

namespace {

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

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("lv-sql-%1").arg(counter.fetchAndAddRelaxed(1) + 1);
}

QMetaType::Type fieldType(int id)
{
    switch (id) {
    case QMetaType::Bool:
        return QMetaType::Bool;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return QMetaType::Int;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QMetaType::LongLong;
    case QMetaType::Float:
    case QMetaType::Double:
        return QMetaType::Double;
    case QMetaType::QDate:
        return QMetaType::QDate;
    case QMetaType::QTime:
        return QMetaType::QTime;
    case QMetaType::QDateTime:
        return QMetaType::QDateTime;
    case QMetaType::QByteArray:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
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

// Reads SQL_DBMS_NAME from an open QODBC connection through the driver
// manager that the Qt plugin has already loaded.
void *nativeOdbcHandle(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    // SQLHANDLE is a void pointer, registered under either name.
    if (!h.isValid() ||
        (qstrcmp(h.typeName(), "SQLHANDLE") != 0 && qstrcmp(h.typeName(), "void*") != 0))
        return nullptr;
    return *static_cast<void *const *>(h.constData());
}

QString odbcDbmsName(const QSqlDatabase &db)
{
    void *hdbc = nativeOdbcHandle(db);
    if (!hdbc)
        return {};
    void *lib = dlopen("libodbc.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return {};
    using GetInfo = short (*)(void *, unsigned short, void *, short, short *);
    auto getInfo = reinterpret_cast<GetInfo>(dlsym(lib, "SQLGetInfo"));
    QString name;
    if (getInfo) {
        char buffer[256] = {};
        short len = 0;
        constexpr unsigned short SQL_DBMS_NAME = 17;
        const short rc = getInfo(hdbc, SQL_DBMS_NAME, buffer, sizeof buffer, &len);
        if (rc == 0 || rc == 1)
            name = QString::fromUtf8(buffer);
    }
    dlclose(lib);
    return name;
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

} // namespace

struct SqlStack::Session {
    QString name;
    QSqlDatabase db;
    bool closed = false;
    explicit Session(const QString &driver) : name(nextConnectionName())
    {
        db = QSqlDatabase::addDatabase(driver, name);
    }
    ~Session()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
};

namespace {

// A forward-only cursor over one executed statement. It shares its session so
// the Qt connection outlives it; once the connection closes it reports that
// instead of reading a dead handle.
class SqlRowSource : public RowSource {
public:
    SqlRowSource(std::shared_ptr<SqlStack::Session> session, QSqlQuery &&query)
        : m_session(std::move(session)), m_query(std::move(query))
    {
        const QSqlRecord rec = m_query.record();
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField f = rec.field(i);
            FieldDef d;
            d.name = f.name();
            d.type = fieldType(f.metaType().id());
            d.size = f.length() > 0 ? f.length() : 0;
            d.precision = f.precision() > 0 ? f.precision() : 0;
            d.required = f.requiredStatus() == QSqlField::Required;
            d.readOnly = f.isReadOnly() || f.isAutoValue();
            d.isBlob = d.type == QMetaType::QByteArray;
            m_fields.append(d);
            // Rows can be written back only when every column names one
            // table. Qt's ODBC driver hands the name over with the rest of
            // its buffer (nulls) attached.
            const QString table = f.tableName().section(QChar(u'\0'), 0, 0);
            if (i == 0)
                m_table = table;
            else if (m_table.compare(table, Qt::CaseInsensitive) != 0)
                m_table.clear();
        }
        m_atEnd = !m_query.isSelect() || m_fields.isEmpty();
    }

    std::shared_ptr<Resolver> makeResolver(const QStringList &keyFields) const override;

    const QVector<FieldDef> &fields() const override { return m_fields; }

    int fetch(int maxRows, QVector<QVariant> &values) override
    {
        if (m_atEnd)
            return 0;
        if (m_session->closed)
            throw DbError(QStringLiteral("Cannot read further rows"),
                          QStringLiteral("the connection has been closed"));
        int n = 0;
        const int columns = m_fields.size();
        while (n < maxRows) {
            if (!m_query.next()) {
                m_atEnd = true;
                if (m_query.lastError().isValid())
                    throw DbError(QStringLiteral("Reading rows failed"),
                                  sqlErrorText(m_query.lastError()));
                m_query.finish();
                break;
            }
            for (int c = 0; c < columns; ++c) {
                const QVariant v = m_query.value(c);
                values.append(v.isNull() ? QVariant() : v);
            }
            ++n;
        }
        return n;
    }

    bool atEnd() const override { return m_atEnd; }

private:
    std::shared_ptr<SqlStack::Session> m_session; // declared first: destroyed after the query
    QSqlQuery m_query;
    QVector<FieldDef> m_fields;
    QString m_table;
    bool m_atEnd = false;
};

// Keeps the session (and so the Qt connection) alive while a result that was
// read from it can still be edited.
class SessionResolver : public SqlResolver {
public:
    SessionResolver(std::shared_ptr<SqlStack::Session> session, const QString &table,
                    const QStringList &keyFields)
        : SqlResolver(session->name, table, keyFields), m_session(std::move(session))
    {}

private:
    std::shared_ptr<SqlStack::Session> m_session;
};

std::shared_ptr<Resolver> SqlRowSource::makeResolver(const QStringList &keyFields) const
{
    if (m_table.isEmpty() || m_session->closed)
        return nullptr;
    QStringList keys = keyFields;
    if (keys.isEmpty()) {
        // The table's primary key finds a row most surely, when the result
        // holds every column of it.
        const QSqlIndex primary = m_session->db.primaryIndex(m_table);
        for (int i = 0; i < primary.count(); ++i) {
            const QString name = primary.fieldName(i);
            const bool present =
                std::any_of(m_fields.begin(), m_fields.end(), [&](const FieldDef &f) {
                    return f.name.compare(name, Qt::CaseInsensitive) == 0;
                });
            if (!present) {
                keys.clear();
                break;
            }
            keys << name;
        }
    }
    return std::make_shared<SessionResolver>(m_session, m_table, keys);
}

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
    auto session = std::make_shared<Session>(m_config.driver);
    QSqlDatabase &db = session->db;
    if (!m_config.hostName.isEmpty())
        db.setHostName(m_config.hostName);
    if (m_config.port > 0)
        db.setPort(m_config.port);
    db.setDatabaseName(m_config.driver == QLatin1String("QODBC")
                           ? qodbcDatabaseName(m_config.databaseName)
                           : m_config.databaseName);
    db.setUserName(m_config.userName);
    db.setPassword(m_config.password);
    db.setConnectOptions(m_config.connectOptions);
    if (!db.open())
        throw DbError(QStringLiteral("Cannot connect to %1").arg(m_config.kind),
                      sqlErrorText(db.lastError()));
    m_session = std::move(session);
    try {
        probe();
    } catch (...) {
        close();
        throw;
    }
}

void SqlStack::probe()
{
    m_dialect = m_config.dialect;
    if (m_dialect == SqlDialect::Unknown)
        m_dialect = dialectFromDbmsName(odbcDbmsName(m_session->db));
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
    m_session->closed = true;
    m_session->db.close();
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
    return nativeOdbcHandle(m_session->db);
}

qint64 SqlStack::execute(const QString &sql)
{
    open();
    QSqlQuery q(m_session->db);
    q.setForwardOnly(true);
    if (!q.exec(sql))
        throw DbError(QStringLiteral("The statement failed"), sqlErrorText(q.lastError()));
    const qint64 affected = q.isSelect() ? -1 : q.numRowsAffected();
    q.finish();
    return affected;
}

std::unique_ptr<RowSource> SqlStack::openQuery(const QString &sql)
{
    open();
    QSqlQuery q(m_session->db);
    q.setForwardOnly(true);
    if (m_config.exactNumerics)
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.exec(sql))
        throw DbError(QStringLiteral("The query failed"), sqlErrorText(q.lastError()));
    return std::make_unique<SqlRowSource>(m_session, std::move(q));
}

std::unique_ptr<RowSource> SqlStack::openPrepared(const QString &sql, const QVariantList &binds)
{
    open();
    QSqlQuery q(m_session->db);
    q.setForwardOnly(true);
    if (m_config.exactNumerics)
        q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!q.prepare(sql))
        throw DbError(QStringLiteral("The query failed"), sqlErrorText(q.lastError()));
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec())
        throw DbError(QStringLiteral("The query failed"), sqlErrorText(q.lastError()));
    return std::make_unique<SqlRowSource>(m_session, std::move(q));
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

QStringList SqlStack::databases()
{
    open();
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

QVector<MetaObject> SqlStack::objects(MetaKind kind, const QString &schema, const QString &name)
{
    open();
    if (m_dialect == SqlDialect::Unknown)
        return odbcFallbackObjects(kind, name);

    QString sql;
    QVariantList binds;
    QString schemaColumn, nameColumn;
    const bool routines = kind == MetaKind::Procedures;
    switch (m_dialect) {
    case SqlDialect::PostgreSQL:
    case SqlDialect::MySQL:
    case SqlDialect::SqlServer: {
        // MySQL reports "def" as every catalog; its schemas are the databases.
        const bool mysql = m_dialect == SqlDialect::MySQL;
        if (routines) {
            sql = QStringLiteral("SELECT %1, routine_schema, routine_name, routine_type "
                                 "FROM information_schema.routines WHERE 1 = 1")
                      .arg(mysql ? QStringLiteral("''") : QStringLiteral("routine_catalog"));
            schemaColumn = QStringLiteral("routine_schema");
            nameColumn = QStringLiteral("routine_name");
        } else {
            QString system = QStringLiteral("'SYSTEM TABLE'");
            QString systemSchemas;
            if (m_dialect == SqlDialect::PostgreSQL)
                systemSchemas = QStringLiteral("WHEN table_schema IN ('pg_catalog', "
                                               "'information_schema') THEN 'SYSTEM TABLE' ");
            else if (m_dialect == SqlDialect::MySQL)
                systemSchemas = QStringLiteral(
                    "WHEN table_schema IN ('mysql', 'information_schema', 'performance_schema', "
                    "'sys') THEN 'SYSTEM TABLE' ");
            sql = QStringLiteral("SELECT %1, table_schema, table_name, CASE %2"
                                 "WHEN table_type = 'BASE TABLE' THEN 'TABLE' "
                                 "WHEN table_type = 'VIEW' THEN 'VIEW' "
                                 "WHEN table_type = 'SYSTEM VIEW' THEN %3 "
                                 "ELSE table_type END FROM information_schema.tables WHERE 1 = 1")
                      .arg(mysql ? QStringLiteral("''") : QStringLiteral("table_catalog"),
                           systemSchemas, system);
            if (kind == MetaKind::Views)
                sql += QStringLiteral(" AND table_type = 'VIEW'");
            schemaColumn = QStringLiteral("table_schema");
            nameColumn = QStringLiteral("table_name");
        }
        break;
    }
    case SqlDialect::Firebird:
        if (routines) {
            sql = QStringLiteral("SELECT '', '', RDB$PROCEDURE_NAME, 'PROCEDURE' FROM "
                                 "RDB$PROCEDURES WHERE RDB$PACKAGE_NAME IS NULL");
            nameColumn = QStringLiteral("RDB$PROCEDURE_NAME");
        } else {
            sql = QStringLiteral("SELECT '', '', RDB$RELATION_NAME, CASE "
                                 "WHEN COALESCE(RDB$SYSTEM_FLAG, 0) <> 0 THEN 'SYSTEM TABLE' "
                                 "WHEN RDB$VIEW_BLR IS NOT NULL THEN 'VIEW' ELSE 'TABLE' END "
                                 "FROM RDB$RELATIONS WHERE 1 = 1");
            if (kind == MetaKind::Views)
                sql += QStringLiteral(" AND RDB$VIEW_BLR IS NOT NULL");
            nameColumn = QStringLiteral("RDB$RELATION_NAME");
        }
        break;
    case SqlDialect::SQLite:
        if (routines)
            return {};
        sql = QStringLiteral("SELECT '', '', name, CASE WHEN name LIKE 'sqlite\\_%' ESCAPE '\\' "
                             "THEN 'SYSTEM TABLE' WHEN type = 'view' THEN 'VIEW' ELSE 'TABLE' END "
                             "FROM sqlite_master WHERE type IN ('table', 'view')");
        if (kind == MetaKind::Views)
            sql += QStringLiteral(" AND type = 'view'");
        nameColumn = QStringLiteral("name");
        break;
    case SqlDialect::Unknown:
        break;
    }
    if (!schema.isEmpty() && !schemaColumn.isEmpty()) {
        sql += QStringLiteral(" AND %1 = ?").arg(schemaColumn);
        binds << schema;
    }
    if (!name.isEmpty()) {
        // Firebird pads its CHAR name columns; compare the trimmed name.
        if (m_dialect == SqlDialect::Firebird)
            sql += QStringLiteral(" AND TRIM(TRAILING FROM %1) = ?").arg(nameColumn);
        else
            sql += QStringLiteral(" AND %1 = ?").arg(nameColumn);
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
