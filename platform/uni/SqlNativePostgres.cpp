// The PostgreSQL read path: the statement is described first (so a result
// names the table its columns come from), then run in single-row mode on the
// libpq handle of the Qt connection; values go from libpq's buffers into the
// row store.
#include "DbError.h"
#include "NativeText.h"
#include "SqlSession.h"
#include "os/libs/Pq.h"
#include "sql/SqlScanner.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSqlDriver>
#include <QTime>
#include <QTimeZone>

#include <utility>

namespace lv {

// Opened with the first result read (Qt's driver has loaded it already).
using namespace lv::libs::pq;

namespace {

// Type oids of the built-in types read in a form of their own.
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    OidOid = 26,
    Float4Oid = 700,
    Float8Oid = 701,
    BpcharOid = 1042,
    VarcharOid = 1043,
    DateOid = 1082,
    TimeOid = 1083,
    TimestampOid = 1114,
    TimestamptzOid = 1184,
    NumericOid = 1700,
};

struct ResultDeleter {
    void operator()(PGresult *r) const noexcept { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QString errorOf(const PGresult *r, PGconn *conn)
{
    const char *text = r ? PQresultErrorMessage(r) : nullptr;
    if (!text || !*text)
        text = PQerrorMessage(conn);
    return QString::fromUtf8(text).trimmed();
}

// "+HH[:MM[:SS]]" or "-…"; seconds east of UTC.
bool parseOffset(const char *s, std::size_t n, int &seconds)
{
    if (n < 3 || (s[0] != '+' && s[0] != '-'))
        return false;
    int h, m = 0, sec = 0;
    if (!digitsAt(s + 1, 2, h))
        return false;
    if (n >= 6 && (s[3] != ':' || !digitsAt(s + 4, 2, m)))
        return false;
    if (n >= 9 && (s[6] != ':' || !digitsAt(s + 7, 2, sec)))
        return false;
    seconds = (h * 3600 + m * 60 + sec) * (s[0] == '-' ? -1 : 1);
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

class PostgresRows : public NativeRows {
public:
    PostgresRows(std::shared_ptr<SqlSession> session, PGconn *conn, bool exactNumerics)
        : NativeRows(std::move(session)), m_conn(conn), m_exactNumerics(exactNumerics)
    {}
    ~PostgresRows() override { release(); }

    // Describes and runs the statement, up to its first row. Throws DbError.
    void start(const QByteArray &sql)
    {
        Result prepared(PQprepare(m_conn, "", sql.constData(), 0, nullptr));
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            throw DbError(QStringLiteral("The query failed"), errorOf(prepared.get(), m_conn));
        Result described(PQdescribePrepared(m_conn, ""));
        if (PQresultStatus(described.get()) != PGRES_COMMAND_OK)
            throw DbError(QStringLiteral("The query failed"), errorOf(described.get(), m_conn));
        describe(described.get());
        // Looking up the table's name replaced the unnamed statement: the
        // statement is sent again with its run.
        if (!PQsendQueryParams(m_conn, sql.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
            throw DbError(QStringLiteral("The query failed"), errorOf(nullptr, m_conn));
        m_streaming = true;
        PQsetSingleRowMode(m_conn);
        m_first.reset(nextResult());
        switch (PQresultStatus(m_first.get())) {
        case PGRES_SINGLE_TUPLE:
            break;
        case PGRES_TUPLES_OK:
        case PGRES_COMMAND_OK:
        case PGRES_EMPTY_QUERY:
            m_first.reset();
            drain();
            m_done = true;
            break;
        default: {
            const QString text = errorOf(m_first.get(), m_conn);
            m_first.reset();
            drain();
            m_done = true;
            throw DbError(QStringLiteral("The query failed"), text);
        }
        }
    }

    int fetchInto(int maxRows, RowStore &store) override
    {
        if (m_done)
            return 0;
        requireReadable(*m_session, !m_released);
        int rows = m_parked.take(maxRows, store);
        while (rows < maxRows) {
            Result r(m_first ? m_first.release() : nextResult());
            const ExecStatusType status = PQresultStatus(r.get());
            if (status == PGRES_SINGLE_TUPLE) {
                storeRow(r.get(), store.appendRow());
                ++rows;
                continue;
            }
            if (!r || status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
                r.reset();
                drain();
                m_done = true;
                // What ended the rows while they were parked.
                if (!m_parkedError.isEmpty())
                    throw DbError(QStringLiteral("Reading rows failed"),
                                  std::exchange(m_parkedError, {}));
                break;
            }
            const QString text = errorOf(r.get(), m_conn);
            r.reset();
            drain();
            m_done = true;
            throw DbError(QStringLiteral("Reading rows failed"), text);
        }
        return rows;
    }

    void park() override
    {
        // Another statement needs the connection: what the server still
        // sends is read now, into a row store of the cursor's own, and
        // handed on from there later.
        if (m_first) {
            storeRow(m_first.get(), m_parked.append());
            m_first.reset();
        }
        while (m_streaming) {
            Result r(PQgetResult(m_conn));
            if (!r) {
                m_streaming = false;
                break;
            }
            const ExecStatusType status = PQresultStatus(r.get());
            if (status == PGRES_SINGLE_TUPLE)
                storeRow(r.get(), m_parked.append());
            else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
                m_parkedError = errorOf(r.get(), m_conn);
        }
    }

    void release() noexcept override
    {
        if (m_streaming) {
            // Asks the server to stop sending the rest, then reads what is
            // on its way, so the connection is free again.
            if (PGcancel *cancel = PQgetCancel(m_conn)) {
                char error[256];
                PQcancel(cancel, error, sizeof error);
                PQfreeCancel(cancel);
            }
            drain();
        }
        m_parked.reset(0);
        m_first.reset();
        m_released = true;
    }

private:
    PGresult *nextResult()
    {
        if (!m_streaming)
            return nullptr;
        PGresult *r = PQgetResult(m_conn);
        if (!r)
            m_streaming = false;
        return r;
    }

    void drain() noexcept
    {
        while (PGresult *r = nextResult())
            PQclear(r);
    }

    void describe(const PGresult *r)
    {
        const int n = PQnfields(r);
        Oid table = 0;
        std::vector<int> tableColumns;
        for (int c = 0; c < n; ++c) {
            FieldDef d;
            d.name = QString::fromUtf8(PQfname(r, c));
            const Oid type = PQftype(r, c);
            const int mod = PQfmod(r, c);
            TextKind kind = TextKind::Text;
            switch (type) {
            case BoolOid:
                d.type = QMetaType::Bool;
                kind = TextKind::Bool;
                break;
            case Int2Oid:
            case Int4Oid:
                d.type = QMetaType::Int;
                kind = TextKind::Int32;
                break;
            case Int8Oid:
            case OidOid:
                d.type = QMetaType::LongLong;
                kind = TextKind::Int64;
                break;
            case Float4Oid:
            case Float8Oid:
                d.type = QMetaType::Double;
                kind = TextKind::Double;
                break;
            case NumericOid:
                d.type = QMetaType::Double;
                kind = m_exactNumerics ? TextKind::Exact : TextKind::Double;
                if (mod >= 4) {
                    d.precision = ((mod - 4) >> 16) & 0xffff;
                    d.scale = (mod - 4) & 0xffff;
                }
                break;
            case DateOid:
                d.type = QMetaType::QDate;
                kind = TextKind::Date;
                break;
            case TimeOid:
                d.type = QMetaType::QTime;
                kind = TextKind::Time;
                break;
            case TimestampOid:
                d.type = QMetaType::QDateTime;
                kind = TextKind::Timestamp;
                break;
            case TimestamptzOid:
                d.type = QMetaType::QDateTime;
                kind = TextKind::TimestampTz;
                break;
            case ByteaOid:
                d.type = QMetaType::QByteArray;
                d.isBlob = true;
                kind = TextKind::Bytes;
                break;
            case VarcharOid:
            case BpcharOid:
                d.type = QMetaType::QString;
                d.size = mod > 4 ? mod - 4 : 0;
                break;
            default:
                d.type = QMetaType::QString;
                break;
            }
            m_fields.append(d);
            m_kinds.push_back(kind);
            const Oid t = PQftable(r, c);
            if (c == 0)
                table = t;
            else if (t != table)
                table = 0;
            tableColumns.push_back(PQftablecol(r, c));
        }
        m_parked.reset(n);
        if (table != 0)
            m_table = sourceTable(table, tableColumns);
    }

    // The table with its schema, and the name of each result column's
    // column in it; empty when a column is none of the table's (edits then
    // have nowhere sure to go).
    SourceTable sourceTable(Oid table, const std::vector<int> &columns)
    {
        const QByteArray oid = QByteArray::number(table);
        const char *params[] = {oid.constData()};
        Result r(PQexecParams(
            m_conn,
            "SELECT n.nspname, c.relname, a.attnum, a.attname FROM pg_catalog.pg_class c "
            "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
            "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 "
            "AND NOT a.attisdropped WHERE c.oid = $1::oid AND c.relkind IN ('r', 'p')",
            1, nullptr, params, nullptr, nullptr, 0));
        if (PQresultStatus(r.get()) != PGRES_TUPLES_OK || PQntuples(r.get()) < 1)
            return {};
        QHash<int, QString> names;
        for (int row = 0; row < PQntuples(r.get()); ++row)
            names.insert(QByteArray(PQgetvalue(r.get(), row, 2)).toInt(),
                         QString::fromUtf8(PQgetvalue(r.get(), row, 3)));
        SourceTable source;
        source.schema = QString::fromUtf8(PQgetvalue(r.get(), 0, 0));
        source.name = QString::fromUtf8(PQgetvalue(r.get(), 0, 1));
        for (const int column : columns) {
            const QString name = names.value(column);
            if (name.isEmpty())
                return {};
            source.columns << name;
        }
        return source;
    }

    void storeRow(const PGresult *r, RowStore::Row row)
    {
        const int n = int(m_kinds.size());
        for (int c = 0; c < n; ++c) {
            if (PQgetisnull(r, 0, c))
                continue;
            const char *v = PQgetvalue(r, 0, c);
            const std::size_t len = std::size_t(PQgetlength(r, 0, c));
            if (!storeTyped(row, c, m_kinds[std::size_t(c)], v, len))
                row.putText(c, v, len);
        }
    }

    // False when the text is not in the form expected: it is kept as text.
    bool storeTyped(RowStore::Row &row, int c, TextKind kind, const char *v, std::size_t len)
    {
        switch (kind) {
        case TextKind::Bool:
            row.putBool(c, len > 0 && v[0] == 't');
            return true;
        case TextKind::TimestampTz:
            return putTimestampTz(row, c, v, len);
        case TextKind::Bytes:
            return putBytea(row, c, v, len);
        default:
            return putTextAs(row, c, kind, v, len);
        }
    }

    // "YYYY-MM-DD HH:MM:SS[.ffffff]+HH[:MM[:SS]]", in the session's zone.
    static bool putTimestampTz(RowStore::Row &row, int c, const char *v, std::size_t len)
    {
        QDate date;
        QTime time;
        std::size_t used = 0;
        if (len < 19 || v[10] != ' ' || !parseIsoDate(v, 10, date) ||
            !parseIsoTime(v + 11, len - 11, time, used))
            return false;
        used += 11;
        int offset = 0;
        if (!parseOffset(v + used, len - used, offset))
            return false;
        // Finer than a millisecond: the server's text, in the session's
        // zone with its offset, is kept whole.
        qint64 micros = 0;
        std::size_t microsUsed = 0;
        if (parseIsoTimeMicros(v + 11, len - 11, micros, microsUsed) && micros % 1000 != 0)
            return false;
        const qint64 utc = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        if (offset == 0)
            row.putDateTime(c, utc, true);
        else
            row.putValue(c, QDateTime::fromMSecsSinceEpoch(utc - qint64(offset) * 1000,
                                                           Qt::OffsetFromUTC, offset));
        return true;
    }

    // bytea in the hex form (\x…), or the older escape form.
    bool putBytea(RowStore::Row &row, int c, const char *v, std::size_t len)
    {
        if (len >= 2 && v[0] == '\\' && v[1] == 'x' && len % 2 == 0) {
            m_bytes.resize(qsizetype((len - 2) / 2));
            for (std::size_t i = 2, o = 0; i < len; i += 2, ++o) {
                const int hi = hexValue(v[i]);
                const int lo = hexValue(v[i + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                m_bytes[qsizetype(o)] = char(hi * 16 + lo);
            }
            row.putBytes(c, m_bytes.constData(), std::size_t(m_bytes.size()));
            return true;
        }
        std::size_t n = 0;
        unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
        if (!raw)
            return false;
        row.putBytes(c, reinterpret_cast<const char *>(raw), n);
        PQfreemem(raw);
        return true;
    }

    PGconn *m_conn;
    bool m_exactNumerics;
    bool m_streaming = false;
    bool m_released = false;
    Result m_first;
    ParkedRows m_parked;
    QString m_parkedError;
    std::vector<TextKind> m_kinds;
    QByteArray m_bytes;
};

} // namespace

std::unique_ptr<RowSource> openNativePostgres(const std::shared_ptr<SqlSession> &session,
                                              const QString &sql, bool exactNumerics)
{
    auto *conn = static_cast<PGconn *>(nativeDriverHandle(*session, {"PGconn*", "pg_conn*"}));
    const QByteArray text = sql.toUtf8();
    // texts with more statements go the way Qt's driver takes them
    if (!conn || !lv::sql::isSingleStatement(sql, sql::Dialect::PostgreSQL))
        return nullptr;
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw DbError(e.message());
    }
    // Qt's driver leaves the rest of a forward-only result it stopped
    // reading at the server, and drops it before its next statement; so do
    // we.
    if (PQtransactionStatus(conn) == PQTRANS_ACTIVE)
        while (PGresult *r = PQgetResult(conn))
            PQclear(r);
    auto rows = std::make_unique<PostgresRows>(session, conn, exactNumerics);
    rows->start(text);
    return rows;
}

} // namespace lv
