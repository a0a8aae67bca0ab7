// The ODBC read path: the statement runs on the connection handle of Qt's ODBC
// driver and each value is read with SQLGetData into the row store. Values are
// asked for as the driver's text (binaries as bytes) and stored typed only
// where that keeps them exactly: a driver's fixed C types cut what does not fit
// them (a text in a typed SQLite column reads as null, an integer past 2^53
// goes through a double, a time loses its fraction).
#include "DbError.h"
#include "NativeText.h"
#include "OdbcCalls.h"
#include "SqlSession.h"
#include "sql/SqlScanner.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace lv {

using namespace lv::libs::odbc;

namespace {

struct Column {
    TextKind kind = TextKind::Text;
};

QString wideText(const SQLWCHAR *text, qsizetype chars)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), chars);
}

// A text attribute of one result column; empty when the driver has none.
QString columnAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field)
{
    std::vector<SQLWCHAR> buffer(256, 0);
    SQLSMALLINT length = 0; // bytes
    SQLRETURN rc =
        SQLColAttributeW(stmt, column, field, buffer.data(),
                         SQLSMALLINT(buffer.size() * sizeof(SQLWCHAR)), &length, nullptr);
    if (SQL_SUCCEEDED(rc) && length >= SQLSMALLINT((buffer.size() - 1) * sizeof(SQLWCHAR))) {
        buffer.assign(size_t(length) / sizeof(SQLWCHAR) + 1, 0);
        rc = SQLColAttributeW(stmt, column, field, buffer.data(),
                              SQLSMALLINT(buffer.size() * sizeof(SQLWCHAR)), &length, nullptr);
    }
    if (!SQL_SUCCEEDED(rc) || length <= 0)
        return {};
    const qsizetype chars =
        std::min<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), qsizetype(buffer.size()) - 1);
    // Some drivers count the terminator or pad with nulls.
    return wideText(buffer.data(), chars).section(QChar(0), 0, 0);
}

bool isBinaryType(SQLSMALLINT type)
{
    return type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
}

// The field type and the way of storing a column of SQL type `type`.
TextKind describeType(SQLSMALLINT type, bool exactNumerics, FieldDef &d)
{
    switch (type) {
    case SQL_BIT:
        d.type = QMetaType::Bool;
        return TextKind::Bool;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
        d.type = QMetaType::Int;
        return TextKind::Int32;
    case SQL_BIGINT:
        d.type = QMetaType::LongLong;
        return TextKind::Int64;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        d.type = QMetaType::Double;
        return TextKind::Double;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        d.type = QMetaType::Double;
        return exactNumerics ? TextKind::Exact : TextKind::Double;
    case SQL_TYPE_DATE:
    case SQL_DATE:
        d.type = QMetaType::QDate;
        return TextKind::Date;
    // Times and timestamps stay the server's text: fractions below a
    // millisecond, hours past 24 and the texts a typeless store holds in a
    // declared timestamp column all come back as they are, and an edit finds
    // the row by the very text it read.
    case SQL_TYPE_TIME:
    case SQL_TIME:
        d.type = QMetaType::QTime;
        return TextKind::Text;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
        d.type = QMetaType::QDateTime;
        return TextKind::Text;
    default:
        if (isBinaryType(type)) {
            d.type = QMetaType::QByteArray;
            d.isBlob = true;
            return TextKind::Bytes;
        }
        d.type = QMetaType::QString;
        return TextKind::Text;
    }
}

// MariaDB's and MySQL's types that the ODBC driver reports in a standard
// type that does not fit them: BIT as SQL_BIT, though it holds up to 64
// bits and reads as raw bytes; YEAR as SQL_SMALLINT, though its year 0000
// is not the number 0. They are read as the server's own client shows them.
void describeMysqlType(const QString &typeName, FieldDef &d, TextKind &kind)
{
    if (typeName.compare(QLatin1String("BIT"), Qt::CaseInsensitive) == 0) {
        d.type = QMetaType::LongLong;
        d.isBlob = false;
        kind = TextKind::Bits;
    } else if (typeName.compare(QLatin1String("YEAR"), Qt::CaseInsensitive) == 0) {
        d.type = QMetaType::QString;
        kind = TextKind::Text;
    }
}

// The whole number `n` bytes of a BIT value spell, most significant first.
bool putBits(RowStore::Row &row, int c, const char *v, qsizetype n)
{
    if (n > 8)
        return false;
    std::uint64_t bits = 0;
    for (qsizetype i = 0; i < n; ++i)
        bits = (bits << 8) | static_cast<unsigned char>(v[i]);
    if (bits > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        row.putUInt64(c, bits);
    else
        row.putInt64(c, std::int64_t(bits));
    return true;
}

class OdbcRows : public NativeRows {
public:
    OdbcRows(std::shared_ptr<SqlSession> session, SQLHDBC dbc, bool exactNumerics)
        : NativeRows(std::move(session)), m_dbc(dbc), m_exactNumerics(exactNumerics)
    {}
    ~OdbcRows() override { release(); }

    // Runs the statement and describes its columns. Throws DbError.
    void start(const QString &sql)
    {
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_stmt))) {
            m_stmt = SQL_NULL_HSTMT;
            throw DbError(QStringLiteral("The query failed"),
                          odbcDiagnostics(SQL_HANDLE_DBC, m_dbc).trimmed());
        }
        const SQLRETURN rc = SQLExecDirectW(
            m_stmt, const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(sql.utf16())),
            SQLINTEGER(sql.size()));
        if (rc == SQL_NO_DATA) { // a searched change that touched no row
            finish();
            return;
        }
        if (!SQL_SUCCEEDED(rc))
            fail(QStringLiteral("The query failed"));
        SQLSMALLINT columns = 0;
        if (!SQL_SUCCEEDED(SQLNumResultCols(m_stmt, &columns)))
            fail(QStringLiteral("The query failed"));
        const QString dbms = odbcInfoText(m_dbc, SQL_DBMS_NAME);
        m_mysql = dbms.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
                  dbms.contains(QLatin1String("MySQL"), Qt::CaseInsensitive);
        describe(columns);
        // A driver that serves one statement at a time on a connection has
        // the rest of a result read in before the connection is used again.
        m_oneAtATime = odbcInfoShort(m_dbc, SQL_MAX_CONCURRENT_ACTIVITIES, 0) == 1;
        if (columns == 0)
            finish();
    }

    bool atEnd() const override { return m_done && m_parkedRow >= m_parked.rowCount(); }

    int fetchInto(int maxRows, RowStore &store) override
    {
        // Parked rows are written by park(), which may run on the thread
        // that holds the connection just now.
        requireIdle(*m_session);
        int rows = 0;
        const int columns = int(m_fields.size());
        while (rows < maxRows && m_parkedRow < m_parked.rowCount()) {
            RowStore::Row row = store.appendRow();
            for (int c = 0; c < columns; ++c)
                if (!m_parked.isNull(m_parkedRow, c))
                    row.putValue(c, m_parked.value(m_parkedRow, c));
            ++m_parkedRow;
            ++rows;
        }
        if (m_parkedRow >= m_parked.rowCount() && m_parked.rowCount() > 0) {
            m_parked.reset(columns);
            m_parkedRow = 0;
        }
        if (m_done || rows >= maxRows)
            return rows;
        requireReadable(*m_session, m_stmt != SQL_NULL_HSTMT);
        return rows + readRows(maxRows - rows, store);
    }

    void park() override
    {
        if (!m_oneAtATime || m_done)
            return;
        if (m_parked.columnCount() != int(m_fields.size()))
            m_parked.reset(int(m_fields.size()));
        try {
            readRows(INT_MAX, m_parked);
        } catch (const DbError &) {
            // The error was lost with the statement; what was read stays.
            finish();
        }
    }

    void release() noexcept override
    {
        if (m_stmt != SQL_NULL_HSTMT) {
            SQLFreeHandle(SQL_HANDLE_STMT, m_stmt);
            m_stmt = SQL_NULL_HSTMT;
        }
    }

private:
    [[noreturn]] void fail(const QString &context)
    {
        const QString text = odbcDiagnostics(SQL_HANDLE_STMT, m_stmt).trimmed();
        finish();
        throw DbError(context, text);
    }

    // Ends the statement, so that a SQLite file is not held by an open read.
    void finish() noexcept
    {
        m_done = true;
        release();
    }

    void describe(SQLSMALLINT columns)
    {
        SourceTable table;
        bool whole = true;
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(std::max<SQLSMALLINT>(columns, 0)); ++c) {
            std::vector<SQLWCHAR> name(256, 0);
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            SQLRETURN rc = SQLDescribeColW(m_stmt, c, name.data(), SQLSMALLINT(name.size()),
                                           &nameLength, &type, &size, &digits, &nullable);
            if (SQL_SUCCEEDED(rc) && nameLength >= SQLSMALLINT(name.size())) {
                name.assign(size_t(nameLength) + 1, 0);
                rc = SQLDescribeColW(m_stmt, c, name.data(), SQLSMALLINT(name.size()), &nameLength,
                                     &type, &size, &digits, &nullable);
            }
            if (!SQL_SUCCEEDED(rc))
                fail(QStringLiteral("The query failed"));
            FieldDef d;
            d.name = wideText(name.data(),
                              std::clamp<qsizetype>(nameLength, 0, qsizetype(name.size()) - 1));
            Column column;
            column.kind = describeType(type, m_exactNumerics, d);
            if (m_mysql)
                describeMysqlType(columnAttribute(m_stmt, c, SQL_DESC_TYPE_NAME), d, column.kind);
            if (d.type == QMetaType::QString || d.type == QMetaType::QByteArray)
                d.size = size > 0 && size < SQLULEN(INT_MAX) ? int(size) : 0;
            if (type == SQL_NUMERIC || type == SQL_DECIMAL) {
                d.precision = size < SQLULEN(INT_MAX) ? int(size) : 0;
                d.scale = digits;
            }
            d.required = nullable == SQL_NO_NULLS;
            SQLLEN flag = 0;
            if (SQL_SUCCEEDED(SQLColAttributeW(m_stmt, c, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0,
                                               nullptr, &flag)) &&
                flag == SQL_TRUE)
                d.readOnly = true;
            d.baseCatalog = columnAttribute(m_stmt, c, SQL_DESC_CATALOG_NAME);
            d.baseSchema = columnAttribute(m_stmt, c, SQL_DESC_SCHEMA_NAME);
            d.baseTable = columnAttribute(m_stmt, c, SQL_DESC_BASE_TABLE_NAME);
            d.baseColumn = columnAttribute(m_stmt, c, SQL_DESC_BASE_COLUMN_NAME);
            // Rows can be written back only when every column is a column of
            // one table, named with its catalog and schema: the server would
            // otherwise find the table by its search path.
            if (d.baseTable.isEmpty() || d.baseColumn.isEmpty()) {
                whole = false;
            } else if (c == 1) {
                table.catalog = d.baseCatalog;
                table.schema = d.baseSchema;
                table.name = d.baseTable;
            } else if (d.baseCatalog != table.catalog || d.baseSchema != table.schema ||
                       d.baseTable != table.name) {
                whole = false;
            }
            table.columns << d.baseColumn;
            m_fields.append(d);
            m_columns.push_back(column);
        }
        m_table = whole ? table : SourceTable();
    }

    int readRows(int maxRows, RowStore &store)
    {
        int rows = 0;
        while (rows < maxRows && !m_done) {
            const SQLRETURN rc = SQLFetch(m_stmt);
            if (rc == SQL_NO_DATA) {
                finish();
                break;
            }
            if (!SQL_SUCCEEDED(rc))
                fail(QStringLiteral("Reading rows failed"));
            RowStore::Row row = store.appendRow();
            for (int c = 0; c < int(m_columns.size()); ++c)
                readCell(row, c);
            ++rows;
        }
        return rows;
    }

    // The whole value of column c (0-based) of the current row into
    // m_buffer, read in pieces; false for null.
    bool readValue(int c, SQLSMALLINT cType)
    {
        const std::size_t unit = cType == SQL_C_WCHAR ? sizeof(SQLWCHAR) : 0;
        if (m_piece.size() < 4096)
            m_piece.resize(4096);
        m_buffer.clear();
        for (;;) {
            SQLLEN indicator = 0;
            const SQLRETURN rc = SQLGetData(m_stmt, SQLUSMALLINT(c + 1), cType, m_piece.data(),
                                            SQLLEN(m_piece.size()), &indicator);
            if (rc == SQL_NO_DATA)
                return true; // every piece was read
            if (!SQL_SUCCEEDED(rc))
                fail(QStringLiteral("Reading rows failed"));
            if (indicator == SQL_NULL_DATA)
                return false;
            // A text piece ends in a terminator that is not part of it.
            const std::size_t room = m_piece.size() - unit;
            const bool more = rc == SQL_SUCCESS_WITH_INFO &&
                              (indicator == SQL_NO_TOTAL || std::size_t(indicator) > room);
            const std::size_t got = more ? room : std::size_t(indicator);
            m_buffer.append(m_piece.data(), qsizetype(got));
            if (!more)
                return true;
            if (indicator != SQL_NO_TOTAL &&
                m_piece.size() < std::size_t(indicator - SQLLEN(room)) + unit)
                m_piece.resize(std::min<std::size_t>(std::size_t(indicator - SQLLEN(room)) + unit,
                                                     std::size_t(64) << 20));
        }
    }

    void readCell(RowStore::Row &row, int c)
    {
        const TextKind kind = m_columns[std::size_t(c)].kind;
        if (kind == TextKind::Bits) {
            if (readValue(c, SQL_C_BINARY) &&
                !putBits(row, c, m_buffer.constData(), m_buffer.size()))
                row.putText(c, m_buffer.toHex().constData(), std::size_t(m_buffer.size() * 2));
            return;
        }
        if (kind == TextKind::Bytes) {
            if (readValue(c, SQL_C_BINARY))
                row.putBytes(c, m_buffer.constData(), std::size_t(m_buffer.size()));
            return;
        }
        if (!readValue(c, SQL_C_WCHAR))
            return;
        const QString text = wideText(reinterpret_cast<const SQLWCHAR *>(m_buffer.constData()),
                                      m_buffer.size() / qsizetype(sizeof(SQLWCHAR)));
        if (kind != TextKind::Text && kind != TextKind::Exact && storeTyped(row, c, kind, text))
            return;
        const QByteArray utf8 = text.toUtf8();
        row.putText(c, utf8.constData(), std::size_t(utf8.size()));
    }

    // False when the text does not convert exactly: it is kept as text.
    static bool storeTyped(RowStore::Row &row, int c, TextKind kind, const QString &text)
    {
        if (kind == TextKind::Bool) {
            if (text != QLatin1String("1") && text != QLatin1String("0"))
                return false;
            row.putBool(c, text == QLatin1String("1"));
            return true;
        }
        const QByteArray latin = text.toLatin1();
        return putTextAs(row, c, kind, latin.constData(), std::size_t(latin.size()));
    }

    SQLHDBC m_dbc;
    SQLHSTMT m_stmt = SQL_NULL_HSTMT;
    bool m_exactNumerics;
    bool m_oneAtATime = false;
    bool m_mysql = false; // the server is MariaDB or MySQL
    std::vector<Column> m_columns;
    std::vector<char> m_piece;
    QByteArray m_buffer;
    // Rows read in before another statement took the connection.
    RowStore m_parked;
    int m_parkedRow = 0;
};

} // namespace

std::unique_ptr<RowSource> openNativeOdbc(const std::shared_ptr<SqlSession> &session,
                                          const QString &sql, bool exactNumerics)
{
    // SQLHANDLE is a void pointer, registered under either name.
    auto *dbc = static_cast<SQLHDBC>(nativeDriverHandle(*session, {"SQLHANDLE", "void*"}));
    if (!dbc)
        return nullptr;
    // The server behind the driver is not known for sure (backslashes,
    // nested comments, dollar quotes): a text is one statement only when it
    // is one by every reading; texts with more go the way Qt's driver takes
    // them.
    for (const auto dialect :
         {sql::Dialect::Generic, sql::Dialect::MySql, sql::Dialect::PostgreSQL})
        if (!lv::sql::isSingleStatement(sql, dialect))
            return nullptr;
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw DbError(e.message());
    }
    auto rows = std::make_unique<OdbcRows>(session, dbc, exactNumerics);
    rows->start(sql);
    return rows;
}

} // namespace lv
