// Schema rowsets of the ADO stand-in: the provider's tables, procedures and
// literals, read with the ODBC catalog functions on the connection that Qt's
// ODBC driver holds. The driver manager is the one that driver loaded; the
// program's one binding of it (os/libs/Odbc.h) hands back that copy.
#include "AdoConnection.h"

#include "uni/DbError.h"
#include "uni/OdbcCalls.h"
#include "uni/UniQuery.h"

#include "os/libs/Odbc.h"

#include <initializer_list>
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

// The literals rowset: the catalog separator and the quote characters.
std::unique_ptr<RowSource> literalsRows(SQLHDBC dbc)
{
    QVector<FieldDef> fields;
    QVector<QVariant> values;
    fields << textField(QStringLiteral("LiteralName")) << textField(QStringLiteral("LiteralValue"));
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

// The restrictions as arguments of a catalog function, and the check of the
// rows it returns against them.
class CatalogNames {
public:
    CatalogNames(const AdoRestrictions &restrictions, const QString &escape)
        : m_given(restrictions), m_catalog(restrictions.catalog.toStdU16String()),
          m_schema(patternArg(restrictions.schema, escape)),
          m_name(patternArg(restrictions.name, escape))
    {}

    // Catalog, schema and name as pointer and length, null for no restriction.
    SQLWCHAR *catalog() { return arg(m_catalog, m_given.catalog); }
    SQLSMALLINT catalogLength() const { return len(m_catalog, m_given.catalog); }
    SQLWCHAR *schema() { return arg(m_schema, m_given.schema); }
    SQLSMALLINT schemaLength() const { return len(m_schema, m_given.schema); }
    SQLWCHAR *name() { return arg(m_name, m_given.name); }
    SQLSMALLINT nameLength() const { return len(m_name, m_given.name); }

    // Rows are checked against the names as well: a driver without an
    // escape character reads "_" as a wildcard.
    bool keep(const QVector<QVariant> &row) const
    {
        return (m_given.catalog.isEmpty() || row[0].toString() == m_given.catalog) &&
               (m_given.schema.isEmpty() || row[1].toString() == m_given.schema) &&
               (m_given.name.isEmpty() || row[2].toString() == m_given.name);
    }

private:
    static SQLWCHAR *arg(std::u16string &s, const QString &given)
    {
        return given.isEmpty() ? nullptr : argPtr(s);
    }
    static SQLSMALLINT len(const std::u16string &s, const QString &given)
    {
        return given.isEmpty() ? SQLSMALLINT(0) : SQLSMALLINT(s.size());
    }

    const AdoRestrictions &m_given;
    std::u16string m_catalog, m_schema, m_name;
};

// Fails with the statement's diagnostics unless the catalog call succeeded.
void requireSucceeded(SQLRETURN rc, const Statement &stmt)
{
    if (!SQL_SUCCEEDED(rc))
        throw DbError(QStringLiteral("Reading the schema failed"), diagnostics(stmt.get()));
}

// Reads the catalog function's result: `columns` of each row, handed to
// `take` when the row matches the restrictions.
template <typename Take>
void readCatalogRows(const Statement &stmt, std::initializer_list<SQLUSMALLINT> columns,
                     const CatalogNames &names, Take take)
{
    for (;;) {
        const SQLRETURN f = SQLFetch(stmt.get());
        if (f == SQL_NO_DATA)
            break;
        requireSucceeded(f, stmt);
        QVector<QVariant> row;
        for (SQLUSMALLINT c : columns)
            row << readCell(stmt.get(), c);
        if (names.keep(row))
            take(row);
    }
}

// The columns rowset, from SQLColumns.
std::unique_ptr<RowSource> columnsRows(SQLHDBC dbc, CatalogNames &names)
{
    QVector<FieldDef> fields;
    QVector<QVariant> values;
    for (const char *col :
         {"TABLE_CATALOG", "TABLE_SCHEMA", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE",
          "CHARACTER_MAXIMUM_LENGTH", "NUMERIC_PRECISION", "NUMERIC_SCALE", "IS_NULLABLE"})
        fields << textField(QLatin1String(col));
    Statement stmt(dbc);
    requireSucceeded(SQLColumnsW(stmt.get(), names.catalog(), names.catalogLength(), names.schema(),
                                 names.schemaLength(), names.name(), names.nameLength(), nullptr,
                                 0),
                     stmt);
    // SQLColumns: 1-3 names, 4 column, 6 type name, 7 column size,
    // 9 decimal digits, 11 nullable (0 no, 1 yes, 2 unknown)
    readCatalogRows(stmt, {1, 2, 3, 4, 6, 7, 9, 11}, names, [&](const QVector<QVariant> &row) {
        // size as the character length and as the precision; the
        // nullable code becomes YES or NO
        values << row[0] << row[1] << row[2] << row[3] << row[4] << row[5] << row[5] << row[6]
               << QVariant(row[7].toInt() == 0 ? QStringLiteral("NO") : QStringLiteral("YES"));
    });
    return std::make_unique<MemoryRowSource>(fields, values);
}

// The tables or the procedures rowset, from SQLTables or SQLProcedures.
std::unique_ptr<RowSource> objectRows(SQLHDBC dbc, bool tables, CatalogNames &names)
{
    QVector<FieldDef> fields;
    QVector<QVariant> values;
    const QString prefix = tables ? QStringLiteral("TABLE_") : QStringLiteral("PROCEDURE_");
    for (const char *col : {"CATALOG", "SCHEMA", "NAME", "TYPE"})
        fields << textField(prefix + QLatin1String(col));
    Statement stmt(dbc);
    requireSucceeded(
        tables ? SQLTablesW(stmt.get(), names.catalog(), names.catalogLength(), names.schema(),
                            names.schemaLength(), names.name(), names.nameLength(), nullptr, 0)
               : SQLProceduresW(stmt.get(), names.catalog(), names.catalogLength(), names.schema(),
                                names.schemaLength(), names.name(), names.nameLength()),
        stmt);
    // Result columns of SQLTables and SQLProcedures: catalog, schema and name
    // first; the type is the fourth of tables and the eighth of procedures.
    readCatalogRows(stmt, {1, 2, 3, SQLUSMALLINT(tables ? 4 : 8)}, names,
                    [&](const QVector<QVariant> &row) { values += row; });
    return std::make_unique<MemoryRowSource>(fields, values);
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
    if (schema == AdoSchema::Literals)
        return literalsRows(dbc);
    CatalogNames names(restrictions, odbcInfoText(dbc, SQL_SEARCH_PATTERN_ESCAPE));
    if (schema == AdoSchema::Columns)
        return columnsRows(dbc, names);
    return objectRows(dbc, schema == AdoSchema::Tables, names);
}

} // namespace lv
