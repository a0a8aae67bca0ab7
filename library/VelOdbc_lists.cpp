// Listings through the driver manager: data sources, drivers, SQL Server
// instances and databases, tables and procedures.
#include "VelOdbc.h"
#include "VelOdbc_p.h"

#include "VelTools.h"
#include "sql/Identifiers.h"
#include "uni/OdbcCalls.h"

#include <QSet>

#include <vector>

namespace odbc = lv::libs::odbc;
using lv::detail::diagnostics;
using lv::detail::readColumn;
using lv::detail::Statement;

namespace {

// Longer than any name the driver manager keeps in its ini files.
constexpr SQLSMALLINT kNameBufferChars = 1025;

// Copies at most `length` UTF-16 units out of a buffer that a driver-manager call filled. It never
// reads the terminator slot, so a name reported longer than the buffer is cut rather than
// overread.
QString wideText(const std::vector<SQLWCHAR> &buffer, SQLSMALLINT length)
{
    // A negative length counts as 0, and the length is capped at size minus one. With the
    // 1025-unit buffer, a reported length of 2000 gives n = 1024 and a length of 7 gives 7.
    const qsizetype n =
        std::min<qsizetype>(std::max<SQLSMALLINT>(length, 0), qsizetype(buffer.size()) - 1);
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer.data()), n);
}

// Lists the names the driver manager hands out one call at a time
// (SQLDataSources, SQLDrivers): `call` fills the buffer for the direction
// given. False with `Error` set when a call fails; what was listed stays.
template <typename Call>
bool listEnumeration(QStringList &List, QString &Error, const QString &failure, Call call)
{
    // The list is cleared before anything can fail, so an early failure leaves it empty rather
    // than stale.
    List.clear();
    OdbcLoadApi();
    // The environment lives only for this listing and is released on every return path when `env`
    // goes out of scope.
    std::shared_ptr<lv::detail::OdbcEnvState> env;
    if (!lv::detail::allocEnvironment(
            env,
            "SQLSetEnvAttr(FHENV,SQL_ATTR_ODBC_VERSION, Pointer(SQL_OV_ODBC3),0) Failed:", Error))
        return false;
    // One buffer is reused for every call. `call` writes the full name length into `length`, and
    // wideText clamps it to what the buffer holds.
    std::vector<SQLWCHAR> name(kNameBufferChars);
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT length = 0;
        const SQLRETURN rc = call(env->handle, direction, name, length);
        // SQL_NO_DATA is the normal end. When nothing is defined, it comes on the first call and
        // gives true with an empty list.
        if (rc == SQL_NO_DATA)
            return true;
        // SQL_SUCCEEDED also accepts SQL_SUCCESS_WITH_INFO, so a truncated name is still appended
        // in its clamped form.
        if (!SQL_SUCCEEDED(rc)) {
            Error = failure + diagnostics(SQL_HANDLE_ENV, env->handle);
            return false;
        }
        List.append(wideText(name, length));
        direction = SQL_FETCH_NEXT;
    }
}

// Fetches every row, handing each to addRow; a fetch or read error ends the
// listing with its text.
template <typename AddRow>
bool fetchRows(SQLHSTMT stmt, int columns, bool wide, QString &error, AddRow addRow)
{
    for (;;) {
        const SQLRETURN rc = odbc::SQLFetch(stmt);
        if (rc == SQL_NO_DATA)
            return true;
        if (!SQL_SUCCEEDED(rc)) {
            error = QStringLiteral("SQLFetch Failed:") + diagnostics(SQL_HANDLE_STMT, stmt);
            return false;
        }
        // Columns are read left to right, from 1 to `columns`, which is the order SQLGetData
        // accepts from any driver.
        std::vector<QString> row;
        for (int c = 1; c <= columns; ++c) {
            const lv::detail::ColumnValue value = readColumn(stmt, SQLUSMALLINT(c), wide);
            if (!value.ok) {
                error = QStringLiteral("SQLGetData Failed:") + diagnostics(SQL_HANDLE_STMT, stmt);
                return false;
            }
            row.push_back(value.text);
        }
        // addRow only ever receives a complete row. A column that fails to read ends the listing
        // before its row is handed on.
        addRow(row);
    }
}

// How the data source writes names, as its driver says: the quote
// character, the case bare names fold to, its key words, the catalog
// separator and the catalog the connection is in.
class SourceNaming {
public:
    // All answers come from the driver once, when the object is built, so it must be made after
    // the connection succeeds. Later calls only read the stored values.
    explicit SourceNaming(const lv::OdbcDbcHandle &dbc)
    {
        const QString quote = lv::odbcInfoText(dbc.get(), SQL_IDENTIFIER_QUOTE_CHAR);
        if (!quote.isEmpty()) // no answer: the double quote of SQL
            m_naming.quote = quote;
        // SQL_IC_SENSITIVE is the fallback when the driver gives no answer, and any unlisted
        // answer also maps to Sensitive.
        switch (lv::odbcInfoShort(dbc.get(), SQL_IDENTIFIER_CASE, SQL_IC_SENSITIVE)) {
        case SQL_IC_UPPER:
            m_naming.folding = lv::sql::DriverNaming::Folding::Upper;
            break;
        case SQL_IC_LOWER:
            m_naming.folding = lv::sql::DriverNaming::Folding::Lower;
            break;
        case SQL_IC_MIXED:
            m_naming.folding = lv::sql::DriverNaming::Folding::Mixed;
            break;
        default:
            m_naming.folding = lv::sql::DriverNaming::Folding::Sensitive;
            break;
        }
        // SQL_KEYWORDS is a comma-separated list. Entries are kept trimmed and upper-cased so that
        // quoted() can compare an upper-cased word against them, and an empty answer adds nothing.
        for (const QString &word :
             lv::odbcInfoText(dbc.get(), SQL_KEYWORDS).split(QLatin1Char(',')))
            if (!word.trimmed().isEmpty())
                m_keywords.insert(word.trimmed().toUpper());
        m_separator = lv::odbcInfoText(dbc.get(), SQL_CATALOG_NAME_SEPARATOR);
        // A separator that is missing or only blanks falls back to ".".
        if (m_separator.trimmed().isEmpty())
            m_separator = QStringLiteral(".");
        // qualified() uses this to drop the catalog prefix for names in the connection's own
        // catalog.
        m_currentCatalog = lv::odbcInfoText(dbc.get(), SQL_DATABASE_NAME);
        const QString dbms = lv::odbcInfoText(dbc.get(), SQL_DBMS_NAME);
        // The DBMS name is matched by prefix, ignoring case; this flag alone decides whether
        // isSystemCatalog can return true.
        m_mysqlFamily = dbms.startsWith(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
                        dbms.startsWith(QLatin1String("MariaDB"), Qt::CaseInsensitive);
    }

    // A name counts as a reserved word if it is in the library's reserved-word list or among the
    // driver's own keywords. The keyword check ignores case because both sides are upper-cased.
    QString quoted(const QString &name) const
    {
        return lv::sql::quoteNameIfNeeded(name, m_naming, [this](QStringView word) {
            return isListedReservedWord(word) || m_keywords.contains(word.toString().toUpper());
        });
    }

    // catalog, schema, name as one name ready for SQL. A catalog without a
    // schema is left out for the connection's own catalog, or when the driver
    // does not say which that is.
    QString qualified(const QString &catalog, const QString &schema, const QString &name) const
    {
        // Example: catalog "sales", schema "dbo" and name "Orders" with separator "." give
        // sales.dbo.Orders, with each part quoted only where quoteNameIfNeeded requires it.
        if (!catalog.isEmpty() && !schema.isEmpty())
            return quoted(catalog) + m_separator + quoted(schema) + m_separator + quoted(name);
        if (!schema.isEmpty())
            return quoted(schema) + m_separator + quoted(name);
        // With catalog "a" and current catalog "b", the result is a.name. If the current catalog
        // is "a" or unknown, only the name remains.
        if (!catalog.isEmpty() && !m_currentCatalog.isEmpty() && catalog != m_currentCatalog)
            return quoted(catalog) + m_separator + quoted(name);
        return quoted(name);
    }

    // The server's own catalogs (MySQL and MariaDB list them beside the
    // user's databases).
    bool isSystemCatalog(const QString &catalog) const
    {
        // Every catalog counts as a user catalog outside the MySQL family.
        if (!m_mysqlFamily)
            return false;
        for (const char *name : {"information_schema", "mysql", "performance_schema", "sys"})
            if (catalog.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }

private:
    // Starts from DriverNaming's defaults; the constructor overwrites the quote only when the
    // driver names one.
    lv::sql::DriverNaming m_naming;
    QSet<QString> m_keywords;
    QString m_separator;
    QString m_currentCatalog;
    bool m_mysqlFamily = false;
};

// The text of a failed connect of a listing: the data source (passwords
// masked) and the driver's reason.
// Connects for a listing; false with `error` naming the data source (its
// passwords masked) when that fails.
bool connectForListing(lv::OdbcEnvHandle &env, lv::OdbcDbcHandle &dbc, const QString &dsn,
                       const QString &userName, const QString &password, QString &error)
{
    QString reason;
    // `reason` holds the driver's text and is only copied into `error` on failure.
    if (OdbcConnect(env, dbc, dsn, userName, password, reason))
        return true;
    error = QStringLiteral("Failed to connect to DSN: ") + lv::maskOdbcPasswords(dsn) +
            QStringLiteral(": ") + reason;
    return false;
}

// `wide` picks how readColumn fetches the column text; the two public entries differ only in this
// flag.
bool listTables(const QString &dsn, const QString &userName, const QString &password,
                QStringList &list, QString &error, bool showSystemTables, bool hideSchema,
                bool wide)
{
    list.clear();
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    if (!connectForListing(env, dbc, dsn, userName, password, error))
        return false;
    // Built before the SQLite check and the statement, because the row filter and the name quoting
    // both use it.
    const SourceNaming naming(dbc);
    // After the busy time-out of the connection when another process holds
    // a SQLite file.
    if (QString unreadable; !OdbcSqliteReadable(dbc, unreadable)) {
        error = QStringLiteral("SQLTables Failed:") + unreadable;
        return false;
    }
    Statement stmt;
    if (!stmt.allocate(dbc, error))
        return false;
    // Null arguments ask for every table of every catalog, schema and type. Result columns 1 to 4
    // are TABLE_CAT, TABLE_SCHEM, TABLE_NAME and TABLE_TYPE, which is what row[0] to row[3] refer
    // to.
    if (odbc::SQLTablesW(stmt.handle, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0) !=
        SQL_SUCCESS) {
        error = QStringLiteral("SQLTables Failed:") + diagnostics(SQL_HANDLE_STMT, stmt.handle);
        return false;
    }
    return fetchRows(stmt.handle, 4, wide, error, [&](const std::vector<QString> &row) {
        const QString &name = row[2];
        if (name.contains(QLatin1String("$_")))
            return; // filter ranges of spreadsheet drivers
        // A row counts as a system table by its driver-reported type or, for MySQL and MariaDB, by
        // its catalog. Both checks are skipped when showSystemTables is set.
        if (!showSystemTables &&
            (row[3] == QLatin1String("SYSTEM TABLE") || row[3] == QLatin1String("SYSTEM VIEW") ||
             naming.isSystemCatalog(row[0])))
            return;
        // With hideSchema, the catalog and schema are dropped entirely and only the bare name is
        // quoted.
        list.append(hideSchema ? naming.quoted(name) : naming.qualified(row[0], row[1], name));
    });
}

// The text between the first "{" and the "}" after it, as a list.
QStringList browseResultNames(const QString &text)
{
    // Only the first braced group is read. Example: "X={A, B;C}" becomes " A, B;C", then " A; B;C"
    // after commas turn into semicolons, and then A, B, C after splitting, trimming and dropping
    // blanks.
    const qsizetype open = text.indexOf(QLatin1Char('{'));
    if (open < 0)
        return {};
    const qsizetype close = text.indexOf(QLatin1Char('}'), open + 1);
    if (close < 0)
        return {};
    QString names = text.mid(open + 1, close - open - 1);
    names.replace(QLatin1Char(','), QLatin1Char(';'));
    QStringList result;
    for (const QString &name : names.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!name.trimmed().isEmpty())
            result.append(name.trimmed());
    return result;
}

// What the SQL Server listings put after the driver part.
QString sqlServerLogin(const QString &userName, const QString &password)
{
    // Names made only of blanks count as empty. For example, user " " with password "" gives a
    // trusted connection.
    if ((userName.trimmed() + password.trimmed()).isEmpty())
        return QStringLiteral(";Trusted_Connection=Yes");
    // odbcValue braces any value holding a separator, so a password containing ";" cannot end the
    // item early.
    return QStringLiteral(";UID=") + lv::odbcValue(userName) + QStringLiteral(";PWD=") +
           lv::odbcValue(password);
}

} // namespace

bool OdbcSqliteReadable(const lv::OdbcDbcHandle &Dbc, QString &Error)
{
    // For drivers that are not SQLite, the check passes without running a query.
    if (!lv::odbcInfoText(Dbc.get(), SQL_DBMS_NAME).startsWith(QLatin1String("SQLite")))
        return true;
    Statement probe;
    if (!probe.allocate(Dbc, Error))
        return false;
    const QString sql = QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 1");
    // The probe only has to succeed. Its result set is never fetched, and the probe statement is
    // released when the function returns.
    if (SQL_SUCCEEDED(
            odbc::SQLExecDirectW(probe.handle, const_cast<SQLWCHAR *>(lv::odbcText(sql)), SQL_NTS)))
        return true;
    Error = diagnostics(SQL_HANDLE_STMT, probe.handle);
    return false;
}

// The outcome is reported only through Error; on failure, List keeps the names read before the
// failing call.
void OdbcListDataSources(QStringList &List, QString &Error)
{
    // No description is asked for, so a truncation warning is expected here.
    listEnumeration(
        List, Error, QStringLiteral("SQLDataSources Failed:"),
        [](SQLHENV env, SQLUSMALLINT direction, std::vector<SQLWCHAR> &name, SQLSMALLINT &length) {
            // A null description buffer of length 0 means only names are returned.
            return odbc::SQLDataSourcesW(env, direction, name.data(), SQLSMALLINT(name.size()),
                                         &length, nullptr, 0, nullptr);
        });
}

QString OdbcDataSourceDriver(const QString &Dsn)
{
    return lv::odbcDataSourceDriver(Dsn);
}

bool OdbcListDrivers(QStringList &List, QString &Error)
{
    return listEnumeration(List, Error, QStringLiteral("SQLDrivers Failed:"),
                           [](SQLHENV env, SQLUSMALLINT direction,
                              std::vector<SQLWCHAR> &description, SQLSMALLINT &length) {
                               // The attribute buffer is null with length 0, so only each driver's
                               // description text is listed.
                               return odbc::SQLDriversW(env, direction, description.data(),
                                                        SQLSMALLINT(description.size()), &length,
                                                        nullptr, 0, nullptr);
                           });
}

bool OdbcListServers(QStringList &List, QString &Error)
{
    List.clear();
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    if (!OdbcAllocHandles(env, dbc, Error))
        return false;
    // The request goes through the ANSI call, so the driver part is converted to the local 8-bit
    // encoding.
    const QByteArray request = SqlServerDriverPart().toLocal8Bit();
    // Browsing cannot be repeated to fetch a longer answer, so the buffer is
    // as large as the call allows.
    std::vector<SQLCHAR> result(32768, 0);
    SQLSMALLINT length = 0;
    const SQLRETURN rc = odbc::SQLBrowseConnect(
        dbc.get(), reinterpret_cast<SQLCHAR *>(const_cast<char *>(request.constData())), SQL_NTS,
        result.data(), SQLSMALLINT(result.size() - 1), &length);
    // SQL_NEED_DATA is the usual answer of a first browse step that offers server choices, so it
    // counts as success like SQL_SUCCESS.
    if (rc != SQL_SUCCESS && rc != SQL_NEED_DATA) {
        Error = QStringLiteral("SQLBrowseConnect Failed:") + diagnostics(SQL_HANDLE_DBC, dbc.get());
        return false;
    }
    // Both answers leave the connection in use until it is disconnected.
    lv::OdbcHandleAccess::setConnected(dbc);
    // The same clamp as wideText, here in bytes, so a cut-off answer is parsed only up to the
    // buffer's end.
    const qsizetype n = std::min<qsizetype>(std::max<SQLSMALLINT>(length, 0), result.size() - 1);
    List =
        browseResultNames(QString::fromLocal8Bit(reinterpret_cast<const char *>(result.data()), n));
    // The connection was marked connected above, so it is disconnected as soon as the names have
    // been copied out.
    OdbcDisconnect(env, dbc);
    return true;
}

bool OdbcListDatabases(const QString &Server, const QString &UserName, const QString &Password,
                       QStringList &List, QString &Error)
{
    List.clear();
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    if (!OdbcAllocHandles(env, dbc, Error))
        return false;
    // Example: with driver part "DRIVER={FreeTDS}", server "db1" and no login, this gives
    // DRIVER={FreeTDS};Server=db1;Trusted_Connection=Yes.
    const QString connection = SqlServerDriverPart() + QStringLiteral(";Server=") +
                               lv::odbcValue(Server) + sqlServerLogin(UserName, Password);
    // The completed connection string is required by the call but is not read afterwards.
    std::vector<SQLWCHAR> completed(1024);
    SQLSMALLINT completedLength = 0;
    if (!SQL_SUCCEEDED(odbc::SQLDriverConnectW(
            dbc.get(), nullptr, const_cast<SQLWCHAR *>(lv::odbcText(connection)), SQL_NTS,
            completed.data(), SQLSMALLINT(completed.size()), &completedLength,
            SQL_DRIVER_NOPROMPT))) {
        Error = QStringLiteral("SQLDriverConnect Failed:") + diagnostics(SQL_HANDLE_DBC, dbc.get());
        return false;
    }
    // Marked connected only after SQLDriverConnectW succeeds, as OdbcListServers does after
    // browsing.
    lv::OdbcHandleAccess::setConnected(dbc);
    Statement stmt;
    if (!stmt.allocate(dbc, Error))
        return false;
    const QString sql = QStringLiteral("select name from MASTER.dbo.sysdatabases order by name");
    if (odbc::SQLExecDirectW(stmt.handle, const_cast<SQLWCHAR *>(lv::odbcText(sql)), SQL_NTS) !=
        SQL_SUCCESS) {
        Error = QStringLiteral("SQLExecDirect(FHSMT,PChar ('select name from "
                               "MASTER.dbo.sysdatabases order by name'), SQL_NTS) Failed:") +
                diagnostics(SQL_HANDLE_STMT, stmt.handle);
        return false;
    }
    // The query returns one column, read as wide text, already sorted by the server.
    return fetchRows(stmt.handle, 1, true, Error,
                     [&](const std::vector<QString> &row) { List.append(row[0]); });
}

bool OdbcListTables(const QString &Dsn, const QString &UserName, const QString &Password,
                    QStringList &List, QString &Error, bool ShowSystemTables, bool HideSchema)
{
    return listTables(Dsn, UserName, Password, List, Error, ShowSystemTables, HideSchema, true);
}

bool OdbcListTablesAnsi(const QString &Dsn, const QString &UserName, const QString &Password,
                        QStringList &List, QString &Error, bool ShowSystemTables, bool HideSchema)
{
    return listTables(Dsn, UserName, Password, List, Error, ShowSystemTables, HideSchema, false);
}

bool OdbcListProcedures(const QString &Dsn, const QString &UserName, const QString &Password,
                        QStringList &List, QString &Error)
{
    List.clear();
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    if (!connectForListing(env, dbc, Dsn, UserName, Password, Error))
        return false;
    const SourceNaming naming(dbc);
    Statement stmt;
    if (!stmt.allocate(dbc, Error))
        return false;
    // Result columns 1 to 3 are PROCEDURE_CAT, PROCEDURE_SCHEM and PROCEDURE_NAME, which row[0] to
    // row[2] refer to.
    if (odbc::SQLProceduresW(stmt.handle, nullptr, 0, nullptr, 0, nullptr, 0) != SQL_SUCCESS) {
        Error = QStringLiteral("SQLProcedures Failed:") + diagnostics(SQL_HANDLE_STMT, stmt.handle);
        return false;
    }
    return fetchRows(stmt.handle, 3, true, Error, [&](const std::vector<QString> &row) {
        // Names containing "$_" are skipped, as in listTables, and every other procedure is fully
        // qualified.
        if (!row[2].contains(QLatin1String("$_")))
            List.append(naming.qualified(row[0], row[1], row[2]));
    });
}

bool OdbcListSchemaTables(const QString &Server, const QString &DataBase, const QString &UserName,
                          const QString &Password, QStringList &List, QString &Error,
                          bool ShowViews, bool HideSchema)
{
    lv::OdbcEnvHandle env;
    lv::OdbcDbcHandle dbc;
    QString step, diag;
    // Only the driver's diagnostics reach Error; the failed step in `step` is not used.
    if (!lv::detail::connectBulk(UserName, Password, DataBase, Server, env, dbc, step, diag)) {
        Error = QStringLiteral("Connection Failed:") + diag;
        return false;
    }
    Statement stmt;
    if (!stmt.allocate(dbc, Error))
        return false;
    // A "]" inside a name is doubled so that the bracketed name still reads
    // as one identifier.
    QString sql = HideSchema ? QStringLiteral("SELECT '['+REPLACE(TABLE_NAME,']',']]') + ']' ")
                             : QStringLiteral("SELECT '['+REPLACE(TABLE_CATALOG,']',']]') + "
                                              "'].[' + REPLACE(TABLE_SCHEMA,']',']]') + '].[' + "
                                              "REPLACE(TABLE_NAME,']',']]') + ']' ");
    // "order by 1" sorts on the bracketed text itself. Example: catalog db, schema dbo and table
    // a]b give [db].[dbo].[a]]b].
    sql +=
        ShowViews
            ? QStringLiteral(" AS Expr1 FROM   INFORMATION_SCHEMA.TABLES order by 1")
            : QStringLiteral(
                  " AS Expr1 FROM   INFORMATION_SCHEMA.TABLES where table_type<>'VIEW' order by 1");
    if (odbc::SQLExecDirectW(stmt.handle, const_cast<SQLWCHAR *>(lv::odbcText(sql)), SQL_NTS) !=
        SQL_SUCCESS) {
        // The error text begins with the full SQL that was sent, so it shows whether views were
        // filtered and the schema hidden.
        Error = sql + QStringLiteral(" Failed:") + diagnostics(SQL_HANDLE_STMT, stmt.handle);
        return false;
    }
    return fetchRows(stmt.handle, 1, true, Error,
                     [&](const std::vector<QString> &row) { List.append(row[0]); });
}
