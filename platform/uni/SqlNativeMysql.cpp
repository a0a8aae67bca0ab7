// The MariaDB/MySQL read path: the statement runs on the client handle of the
// Qt connection and its rows are streamed (mysql_use_result), each value going
// from the client's row buffer into the row store in the type of its column.
#include "DbError.h"
#include "NativeText.h"
#include "SqlSession.h"
#include "os/libs/Mariadb.h"
#include "sql/SqlScanner.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTime>

#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace lv {

using namespace lv::libs::mariadb;

namespace {

// The character set number of binary strings (BINARY, VARBINARY, BLOB).
constexpr unsigned BinaryCharset = 63;

QString errorOf(MYSQL *conn)
{
    return QString::fromUtf8(mysql_error(conn)).trimmed();
}

class MysqlRows : public NativeRows {
public:
    MysqlRows(std::shared_ptr<SqlSession> session, MYSQL *conn, bool exactNumerics)
        : NativeRows(std::move(session)), m_conn(conn), m_exactNumerics(exactNumerics)
    {}
    ~MysqlRows() override { release(); }

    // Runs the statement and describes its result; throws DbError.
    void start(const QByteArray &sql)
    {
        if (mysql_real_query(m_conn, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
            throw DbError(QStringLiteral("The query failed"), errorOf(m_conn));
        if (mysql_field_count(m_conn) == 0) {
            // A statement without rows.
            m_done = true;
            const QString error = skipFurtherResults();
            if (!error.isEmpty())
                throw DbError(QStringLiteral("The query failed"), error);
            return;
        }
        m_result = mysql_use_result(m_conn);
        if (!m_result)
            throw DbError(QStringLiteral("The query failed"), errorOf(m_conn));
        describe();
    }

    int fetchInto(int maxRows, RowStore &store) override
    {
        if (m_done)
            return 0;
        requireReadable(*m_session, !m_released);
        int rows = 0;
        rows += m_parked.take(maxRows, store);
        while (rows < maxRows && m_result) {
            MYSQL_ROW row = mysql_fetch_row(m_result);
            if (!row) {
                m_error = endResult();
                break;
            }
            storeRow(row, mysql_fetch_lengths(m_result), store.appendRow());
            ++rows;
        }
        if (!m_result && m_parked.empty()) {
            m_done = true;
            // The rows appended before a failure stay in the store.
            if (!m_error.isEmpty())
                throw DbError(QStringLiteral("Reading rows failed"), std::exchange(m_error, {}));
        }
        return rows;
    }

    void park() override
    {
        // Another statement needs the connection: what the server still
        // sends is read now, into a row store of the cursor's own, and
        // handed on from there later.
        if (!m_result)
            return;
        while (MYSQL_ROW row = mysql_fetch_row(m_result))
            storeRow(row, mysql_fetch_lengths(m_result), m_parked.append());
        m_error = endResult();
    }

    void release() noexcept override
    {
        // Freeing a streamed result reads what the server is still sending,
        // so the connection is free again. A result that goes on for longer
        // than a moment is stopped at the server first.
        if (m_result) {
            QElapsedTimer reading;
            reading.start();
            bool more = true;
            while (more && !reading.hasExpired(100))
                for (int i = 0; more && i < 1000; ++i)
                    more = mysql_fetch_row(m_result) != nullptr;
            if (more)
                stopAtServer();
            endResult();
        }
        m_parked.reset(0);
        m_released = true;
    }

private:
    // Ends the statement this connection runs, from a second connection of
    // the same login (the client has no other way to stop a result). Once
    // the statement has ended the server ignores it, so nothing later is hit.
    void stopAtServer() noexcept
    {
        const QString name = m_session->name + QStringLiteral("-stop");
        try {
            QSqlDatabase other = QSqlDatabase::cloneDatabase(m_session->db, name);
            if (other.open()) {
                QSqlQuery kill(other);
                kill.exec(QStringLiteral("KILL QUERY %1").arg(mysql_thread_id(m_conn)));
            }
        } catch (...) {
            // Reading the rest to the end frees the connection all the same.
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Frees the result and skips any further ones (a procedure's status);
    // returns the error that ended the rows or came after them.
    QString endResult() noexcept
    {
        QString error;
        if (mysql_errno(m_conn) != 0)
            error = errorOf(m_conn);
        mysql_free_result(m_result);
        m_result = nullptr;
        const QString later = skipFurtherResults();
        return error.isEmpty() ? later : error;
    }

    QString skipFurtherResults() noexcept
    {
        QString error;
        while (mysql_more_results(m_conn)) {
            const int rc = mysql_next_result(m_conn);
            if (rc > 0) {
                if (error.isEmpty())
                    error = errorOf(m_conn);
                break;
            }
            if (rc < 0)
                break;
            if (MYSQL_RES *r = mysql_use_result(m_conn))
                mysql_free_result(r);
        }
        return error;
    }

    void describe()
    {
        const unsigned n = mysql_num_fields(m_result);
        const MYSQL_FIELD *fs = mysql_fetch_fields(m_result);
        std::string table, db, alias;
        bool oneTable = n > 0;
        SourceTable source;
        for (unsigned c = 0; c < n; ++c) {
            const MYSQL_FIELD &f = fs[c];
            FieldDef d;
            d.name = QString::fromUtf8(f.name, int(f.name_length));
            // LONGTEXT and LONGBLOB give 4 GiB: as good as unknown.
            d.size = f.length <= unsigned(std::numeric_limits<int>::max()) ? int(f.length) : 0;
            d.precision = int(f.decimals);
            d.required = (f.flags & NOT_NULL_FLAG) != 0;
            d.readOnly = (f.flags & AUTO_INCREMENT_FLAG) != 0;
            const TextKind kind = typeOf(f, d);
            m_fields.append(d);
            m_kinds.push_back(kind);
            // Rows are written back only when every column is a column of
            // the same table, named with its database.
            // The alias too: a table joined to itself is two tables.
            const std::string t(f.org_table ? f.org_table : "", f.org_table_length);
            const std::string s(f.db ? f.db : "", f.db_length);
            const std::string a(f.table ? f.table : "", f.table_length);
            if (c == 0) {
                table = t;
                db = s;
                alias = a;
            } else if (t != table || s != db || a != alias) {
                oneTable = false;
            }
            if (!f.org_name || f.org_name_length == 0)
                oneTable = false;
            else
                source.columns << QString::fromUtf8(f.org_name, int(f.org_name_length));
        }
        if (oneTable && !table.empty() && !db.empty()) {
            source.catalog = QString::fromStdString(db);
            source.name = QString::fromStdString(table);
            m_table = source;
        }
        m_parked.reset(int(n));
    }

    // The field's type, and how its texts are read.
    TextKind typeOf(const MYSQL_FIELD &f, FieldDef &d) const
    {
        const bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
        TextKind kind = TextKind::Text;
        switch (f.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
            d.type = QMetaType::Int;
            kind = TextKind::Int32;
            break;
        case MYSQL_TYPE_LONG:
            d.type = isUnsigned ? QMetaType::LongLong : QMetaType::Int;
            kind = isUnsigned ? TextKind::Int64 : TextKind::Int32;
            break;
        case MYSQL_TYPE_LONGLONG:
            d.type = QMetaType::LongLong;
            kind = isUnsigned ? TextKind::UInt64 : TextKind::Int64;
            break;
        case MYSQL_TYPE_BIT:
            d.type = QMetaType::LongLong;
            kind = TextKind::Bits;
            break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            d.type = QMetaType::Double;
            kind = TextKind::Double;
            break;
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            d.type = QMetaType::Double;
            kind = m_exactNumerics ? TextKind::Exact : TextKind::Double;
            break;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
            d.type = QMetaType::QDate;
            kind = TextKind::Date;
            break;
        case MYSQL_TYPE_TIME:
            // A duration of up to 838 hours, either sign: no QTime.
            d.durationHours = 838;
            break;
        case MYSQL_TYPE_YEAR:
            // Kept as the server's four digits: the year 0000 read as
            // the number 0 would be written back as 2000.
            break;
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            d.type = QMetaType::QDateTime;
            kind = TextKind::Timestamp;
            break;
        case MYSQL_TYPE_STRING:
        case MYSQL_TYPE_VAR_STRING:
        case MYSQL_TYPE_VARCHAR:
        case MYSQL_TYPE_TINY_BLOB:
        case MYSQL_TYPE_BLOB:
        case MYSQL_TYPE_MEDIUM_BLOB:
        case MYSQL_TYPE_LONG_BLOB:
        case MYSQL_TYPE_GEOMETRY:
            if (f.charsetnr == BinaryCharset) {
                d.type = QMetaType::QByteArray;
                d.isBlob = true;
                kind = TextKind::Bytes;
            }
            break;
        default:
            break;
        }
        return kind;
    }

    void storeRow(MYSQL_ROW values, const unsigned long *lengths, RowStore::Row row)
    {
        const std::size_t n = m_kinds.size();
        for (std::size_t c = 0; c < n; ++c)
            if (values[c])
                storeCell(row, int(c), values[c], lengths[c]);
    }

    void storeCell(RowStore::Row &row, int c, const char *v, std::size_t len)
    {
        const TextKind kind = m_kinds[std::size_t(c)];
        if (kind == TextKind::Bytes)
            row.putBytes(c, v, len);
        else if (!(kind == TextKind::Bits ? putBits(row, c, v, len)
                                          : putTextAs(row, c, kind, v, len)))
            row.putText(c, v, len); // not in the form expected (a zero date): kept as text
    }

    // BIT(n) comes as bytes, most significant first.
    static bool putBits(RowStore::Row &row, int c, const char *v, std::size_t len)
    {
        if (len > 8)
            return false;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < len; ++i)
            bits = (bits << 8) | static_cast<unsigned char>(v[i]);
        if (bits > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            row.putUInt64(c, bits);
        else
            row.putInt64(c, std::int64_t(bits));
        return true;
    }

    MYSQL *m_conn;
    bool m_exactNumerics;
    MYSQL_RES *m_result = nullptr;
    bool m_released = false;
    QString m_error; // what ended the rows, reported after the parked ones
    ParkedRows m_parked;
    std::vector<TextKind> m_kinds;
};

} // namespace

std::unique_ptr<RowSource> openNativeMysql(const std::shared_ptr<SqlSession> &session,
                                           const QString &sql, bool exactNumerics)
{
    auto *conn = static_cast<MYSQL *>(nativeDriverHandle(*session, {"MYSQL*", "st_mysql*"}));
    const QByteArray text = sql.toUtf8();
    // texts with more statements go the way Qt's driver takes them
    if (!conn || !lv::sql::isSingleStatement(sql, sql::Dialect::MySql))
        return nullptr;
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw DbError(e.message());
    }
    auto rows = std::make_unique<MysqlRows>(session, conn, exactNumerics);
    rows->start(text);
    return rows;
}

} // namespace lv
