// Schema rowsets of the ADO stand-in: the provider's tables, procedures and
// literals, read with the ODBC catalog functions on the connection that Qt's
// ODBC driver holds. The driver manager is the one that driver loaded; the
// program's one binding of it (os/libs/Odbc.h) hands back that copy.
#include "AdoConnection.h"

#include "uni/DbError.h"
#include "uni/OdbcCalls.h"
#include "uni/UniQuery.h"

#include "os/libs/Odbc.h"

#include <vector>

namespace lv {

using namespace lv::libs::odbc;

namespace {

QString wide(const SQLWCHAR *text, qsizetype chars)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), chars);
}

QString diagnostics(SQLHSTMT stmt)
{
    return odbcDiagnostics(SQL_HANDLE_STMT, stmt).trimmed();
}

class Statement {
public:
    explicit Statement(SQLHDBC dbc)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &m_handle)))
            throw DbError(QStringLiteral("Reading the schema failed"),
                          QStringLiteral("no statement could be allocated"));
    }
    ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, m_handle); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    SQLHSTMT get() const { return m_handle; }

private:
    SQLHSTMT m_handle = SQL_NULL_HSTMT;
};

// One column of the current row as text, read in pieces; null stays null.
QVariant readCell(SQLHSTMT stmt, SQLUSMALLINT column)
{
    QString text;
    std::vector<SQLWCHAR> buffer(512);
    for (;;) {
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_WCHAR, buffer.data(),
                                        SQLLEN(buffer.size() * sizeof(SQLWCHAR)), &indicator);
        if (rc == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(rc))
            throw DbError(QStringLiteral("Reading the schema failed"), diagnostics(stmt));
        if (indicator == SQL_NULL_DATA)
            return QVariant();
        const qsizetype room = qsizetype(buffer.size()) - 1;
        const qsizetype got =
            indicator == SQL_NO_TOTAL || indicator / 2 > room ? room : qsizetype(indicator / 2);
        text += wide(buffer.data(), got);
        if (rc == SQL_SUCCESS)
            break;
    }
    return text;
}

FieldDef textField(const QString &name)
{
    FieldDef f;
    f.name = name;
    return f;
}

// A name as a catalog-function argument: pattern characters escaped with
// the driver's escape, so the name matches only itself.
std::u16string patternArg(const QString &name, const QString &escape)
{
    QString out;
    for (QChar c : name) {
        if (!escape.isEmpty() &&
            (c == QLatin1Char('_') || c == QLatin1Char('%') || QString(c) == escape))
            out += escape;
        out += c;
    }
    return out.toStdU16String();
}

SQLWCHAR *argPtr(std::u16string &s)
{
    return reinterpret_cast<SQLWCHAR *>(s.data());
}

} // namespace

std::unique_ptr<RowSource> AdoConnection::openSchema(AdoSchema schema)
{
    return openSchema(schema, AdoRestrictions{});
}

std::unique_ptr<RowSource> AdoConnection::openSchema(AdoSchema schema,
                                                     const AdoRestrictions &restrictions)
{
    open();
    auto *dbc = static_cast<SQLHDBC>(m_stack->odbcConnectionHandle());
    if (!dbc)
        throw DbError(QStringLiteral("Reading the schema failed"),
                      QStringLiteral("the connection has no ODBC handle"));
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw DbError(QStringLiteral("Reading the schema failed"), e.message());
    }
    QVector<FieldDef> fields;
    QVector<QVariant> values;

    if (schema == AdoSchema::Literals) {
        fields << textField(QStringLiteral("LiteralName"))
               << textField(QStringLiteral("LiteralValue"));
        const QString separator = odbcInfoText(dbc, SQL_CATALOG_NAME_SEPARATOR);
        if (!separator.isEmpty())
            values << QStringLiteral("CATALOG_SEPARATOR") << separator;
        // A blank quote character means the driver has no quoting.
        const QString quote = odbcInfoText(dbc, SQL_IDENTIFIER_QUOTE_CHAR);
        if (!quote.trimmed().isEmpty())
            values << QStringLiteral("QUOTE_PREFIX") << quote << QStringLiteral("QUOTE_SUFFIX")
                   << quote;
        return std::make_unique<MemoryRowSource>(fields, values);
    }

    const QString escape = odbcInfoText(dbc, SQL_SEARCH_PATTERN_ESCAPE);
    std::u16string cat = restrictions.catalog.toStdU16String();
    std::u16string sch = patternArg(restrictions.schema, escape);
    std::u16string nam = patternArg(restrictions.name, escape);
    auto arg = [](std::u16string &s, const QString &given) {
        return given.isEmpty() ? nullptr : argPtr(s);
    };
    auto len = [](const std::u16string &s, const QString &given) {
        return given.isEmpty() ? SQLSMALLINT(0) : SQLSMALLINT(s.size());
    };
    // Rows are checked against the names as well: a driver without an
    // escape character reads "_" as a wildcard.
    auto keep = [&](const QVector<QVariant> &row) {
        return (restrictions.catalog.isEmpty() || row[0].toString() == restrictions.catalog) &&
               (restrictions.schema.isEmpty() || row[1].toString() == restrictions.schema) &&
               (restrictions.name.isEmpty() || row[2].toString() == restrictions.name);
    };

    if (schema == AdoSchema::Columns) {
        for (const char *col :
             {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE",
              "CHARACTER_MAXIMUM_LENGTH", "NUMERIC_PRECISION", "NUMERIC_SCALE", "IS_NULLABLE"})
            fields << textField(QLatin1String(col));
        Statement stmt(dbc);
        const SQLRETURN rc =
            SQLColumnsW(stmt.get(), arg(cat, restrictions.catalog), len(cat, restrictions.catalog),
                        arg(sch, restrictions.schema), len(sch, restrictions.schema),
                        arg(nam, restrictions.name), len(nam, restrictions.name), nullptr, 0);
        if (!SQL_SUCCEEDED(rc))
            throw DbError(QStringLiteral("Reading the schema failed"), diagnostics(stmt.get()));
        // SQLColumns: 1-3 names, 4 column, 6 type name, 7 column size,
        // 9 decimal digits, 11 nullable (0 no, 1 yes, 2 unknown)
        const SQLUSMALLINT columns[] = {1, 2, 3, 4, 6, 7, 9, 11};
        for (;;) {
            const SQLRETURN f = SQLFetch(stmt.get());
            if (f == SQL_NO_DATA)
                break;
            if (!SQL_SUCCEEDED(f))
                throw DbError(QStringLiteral("Reading the schema failed"), diagnostics(stmt.get()));
            QVector<QVariant> row;
            for (SQLUSMALLINT c : columns)
                row << readCell(stmt.get(), c);
            if (!keep(row))
                continue;
            // size as the character length and as the precision; the
            // nullable code becomes YES or NO
            values << row[0] << row[1] << row[2] << row[3] << row[4] << row[5] << row[5] << row[6]
                   << QVariant(row[7].toInt() == 0 ? QStringLiteral("NO") : QStringLiteral("YES"));
        }
        return std::make_unique<MemoryRowSource>(fields, values);
    }

    const bool tables = schema == AdoSchema::Tables;
    const QString prefix = tables ? QStringLiteral("TABLE_") : QStringLiteral("PROCEDURE_");
    for (const char *col : {"CATALOG", "SCHEMA", "NAME", "TYPE"})
        fields << textField(prefix + QLatin1String(col));
    // Result columns of SQLTables and SQLProcedures: catalog, schema and name
    // first; the type is the fourth of tables and the eighth of procedures.
    const SQLUSMALLINT columns[] = {1, 2, 3, SQLUSMALLINT(tables ? 4 : 8)};

    Statement stmt(dbc);
    const SQLRETURN rc =
        tables
            ? SQLTablesW(stmt.get(), arg(cat, restrictions.catalog), len(cat, restrictions.catalog),
                         arg(sch, restrictions.schema), len(sch, restrictions.schema),
                         arg(nam, restrictions.name), len(nam, restrictions.name), nullptr, 0)
            : SQLProceduresW(stmt.get(), arg(cat, restrictions.catalog),
                             len(cat, restrictions.catalog), arg(sch, restrictions.schema),
                             len(sch, restrictions.schema), arg(nam, restrictions.name),
                             len(nam, restrictions.name));
    if (!SQL_SUCCEEDED(rc))
        throw DbError(QStringLiteral("Reading the schema failed"), diagnostics(stmt.get()));
    for (;;) {
        const SQLRETURN f = SQLFetch(stmt.get());
        if (f == SQL_NO_DATA)
            break;
        if (!SQL_SUCCEEDED(f))
            throw DbError(QStringLiteral("Reading the schema failed"), diagnostics(stmt.get()));
        QVector<QVariant> row;
        for (SQLUSMALLINT c : columns)
            row << readCell(stmt.get(), c);
        if (keep(row))
            values += row;
    }
    return std::make_unique<MemoryRowSource>(fields, values);
}

} // namespace lv
