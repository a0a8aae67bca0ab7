// Firebird through its client library, on the attachment of the Qt
// connection. Qt's driver starts its transactions without parameters (a row
// lock held by another session is waited for without end), commits a
// statement without rows by itself and reports success when that commit
// fails, and reads exact decimals through a double. Here:
// - statements without rows run in a transaction of their own with a lock
//   time-out, and a commit that fails is an error with the server's reason;
// - writes that go through Qt's driver (the grid's) are cancelled once they
//   have waited the time-out;
// - SELECTs are read straight into the row store, decimals exactly.
#include "DbError.h"
#include "NativeText.h"
#include "SqlSession.h"
#include "os/libs/Fbclient.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QStringList>
#include <QThread>
#include <QTime>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lv {

using namespace lv::libs::fbclient;

namespace {

using StatusVector = std::array<ISC_STATUS, 20>;

bool failed(const StatusVector &status)
{
    return status[0] == 1 && status[1] != 0;
}

// Whether the errors name a conflict with a change another transaction has
// committed (not a wait for a lock that ran out of time). The vector holds
// (kind, value) pairs up to kind 0; a counted text has three.
bool holdsConflict(const StatusVector &status)
{
    constexpr ISC_STATUS argEnd = 0, argCode = 1, argCountedText = 3;
    constexpr ISC_STATUS deadlock = 335544336, updateConflict = 335544451, lockTimeOut = 335544510;
    bool conflict = false;
    for (std::size_t i = 0; i + 1 < status.size() && status[i] != argEnd;) {
        if (status[i] == argCode) {
            if (status[i + 1] == lockTimeOut)
                return false;
            conflict = conflict || status[i + 1] == deadlock || status[i + 1] == updateConflict;
        }
        i += status[i] == argCountedText ? 3 : 2;
    }
    return conflict;
}

QString messageOf(const StatusVector &status)
{
    QStringList parts;
    const ISC_STATUS *next = status.data();
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &next) > 0) {
        const QString part = QString::fromUtf8(buffer).trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts.isEmpty() ? QStringLiteral("the server gave no reason") : parts.join(u'\n');
}

// The attachment handle of an open Qt Firebird connection, 0 when there is
// none. The driver hands it over by value (the client's handles are 32-bit
// numbers).
FB_API_HANDLE attachmentOf(const SqlSession &session)
{
    if (!session.db.isOpen() || !session.db.driver() ||
        session.db.driverName() != QLatin1String("QIBASE"))
        return 0;
    const QVariant handle = session.db.driver()->handle();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(FB_API_HANDLE))
        return 0;
    FB_API_HANDLE h = 0;
    std::memcpy(&h, handle.constData(), sizeof h);
    return h;
}

class Transaction {
public:
    Transaction() = default;
    ~Transaction() { rollback(); }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // `isolation`: isc_tpb_concurrency, or isc_tpb_read_committed (newest
    // committed versions).
    void start(FB_API_HANDLE &attachment, int lockTimeOutSeconds, char isolation)
    {
        const std::uint32_t wait = std::uint32_t(lockTimeOutSeconds > 0 ? lockTimeOutSeconds : 1);
        QByteArray tpb;
        tpb.append(isc_tpb_version3).append(isc_tpb_write).append(isolation);
        if (isolation == isc_tpb_read_committed)
            tpb.append(isc_tpb_rec_version);
        tpb.append(isc_tpb_wait).append(isc_tpb_lock_timeout).append(char(4));
        for (int shift = 0; shift < 32; shift += 8)
            tpb.append(char((wait >> shift) & 0xff));
        StatusVector status{};
        isc_start_transaction(status.data(), &m_handle, short(1), &attachment, int(tpb.size()),
                              tpb.constData());
        if (failed(status))
            throw DbError(QStringLiteral("The statement failed"), messageOf(status));
    }
    // Throws DbError when the commit fails; `conflict` then says whether
    // another transaction's change was in the way.
    void commit(bool *conflict = nullptr)
    {
        StatusVector status{};
        isc_commit_transaction(status.data(), &m_handle);
        if (failed(status)) {
            if (conflict)
                *conflict = holdsConflict(status);
            // The transaction stays open after a failed commit: it is rolled
            // back on the way out.
            throw DbError(QStringLiteral("The change was not committed"), messageOf(status));
        }
        m_handle = 0;
    }
    void rollback() noexcept
    {
        if (!m_handle)
            return;
        StatusVector status{};
        isc_rollback_transaction(status.data(), &m_handle);
        m_handle = 0;
    }
    FB_API_HANDLE &handle() { return m_handle; }

private:
    FB_API_HANDLE m_handle = 0;
};

class Statement {
public:
    Statement() = default;
    ~Statement()
    {
        if (m_handle) {
            StatusVector status{};
            isc_dsql_free_statement(status.data(), &m_handle, DsqlDrop);
        }
    }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    FB_API_HANDLE &handle() { return m_handle; }

private:
    FB_API_HANDLE m_handle = 0;
};

// The value of one information item of a statement, -1 when not given.
qint64 infoValue(const char *buffer, int size, char item)
{
    int i = 0;
    while (i + 3 <= size && buffer[i] != isc_info_end && buffer[i] != isc_info_truncated) {
        const char code = buffer[i];
        const int length = isc_vax_integer(buffer + i + 1, 2);
        if (i + 3 + length > size)
            break;
        if (code == item)
            return isc_vax_integer(buffer + i + 3, short(length));
        i += 3 + length;
    }
    return -1;
}

// Rows inserted, updated and deleted by the statement just run.
qint64 rowsAffected(FB_API_HANDLE &statement)
{
    const char items[] = {isc_info_sql_records, isc_info_end};
    char buffer[64] = {};
    StatusVector status{};
    isc_dsql_sql_info(status.data(), &statement, short(sizeof items), items, short(sizeof buffer),
                      buffer);
    if (failed(status) || buffer[0] != isc_info_sql_records)
        return -1;
    const int length = isc_vax_integer(buffer + 1, 2);
    const char *counts = buffer + 3;
    const int size = std::min(length, int(sizeof buffer) - 3);
    qint64 total = 0;
    for (const char item :
         {isc_info_req_insert_count, isc_info_req_update_count, isc_info_req_delete_count}) {
        const qint64 n = infoValue(counts, size, item);
        if (n > 0)
            total += n;
    }
    return total;
}

// One run of executeNativeFirebird(); `metadataConflict` tells a change of
// the catalog whose commit met another session's change of it.
std::optional<qint64> executeOnce(FB_API_HANDLE attachment, const QByteArray &text,
                                  int lockTimeOutSeconds, bool &metadataConflict)
{
    Transaction transaction;
    transaction.start(attachment, lockTimeOutSeconds, isc_tpb_read_committed);
    Statement statement;
    StatusVector status{};
    isc_dsql_allocate_statement(status.data(), &attachment, &statement.handle());
    if (failed(status))
        throw DbError(QStringLiteral("The statement failed"), messageOf(status));
    // Room for no output column: the count tells whether the statement
    // returns values.
    FB_XSQLDA outputs{};
    outputs.version = short(SqldaVersion1);
    outputs.sqln = 1;
    // A length of 0 takes the text up to its terminating zero.
    isc_dsql_prepare(status.data(), &transaction.handle(), &statement.handle(),
                     text.size() < 0xffff ? (unsigned short)text.size() : 0, text.constData(),
                     SqlDialect3, &outputs);
    if (failed(status))
        throw DbError(QStringLiteral("The statement failed"), messageOf(status));

    const char typeItem[] = {isc_info_sql_stmt_type, isc_info_end};
    char info[16] = {};
    isc_dsql_sql_info(status.data(), &statement.handle(), short(sizeof typeItem), typeItem,
                      short(sizeof info), info);
    if (failed(status))
        throw DbError(QStringLiteral("The statement failed"), messageOf(status));
    const qint64 type = infoValue(info, int(sizeof info), isc_info_sql_stmt_type);
    // Statements that end or start transactions themselves, and those that
    // return values, go the way of Qt's driver.
    if (type == StmtStartTransaction || type == StmtCommit || type == StmtRollback ||
        type == StmtSelect || type == StmtSelectForUpdate || outputs.sqld > 0)
        return std::nullopt;

    isc_dsql_execute(status.data(), &transaction.handle(), &statement.handle(), SqldaVersion1,
                     nullptr);
    if (failed(status))
        throw DbError(QStringLiteral("The statement failed"), messageOf(status));
    const qint64 affected = type == StmtInsert || type == StmtUpdate || type == StmtDelete
                                ? rowsAffected(statement.handle())
                                : -1;
    bool conflict = false;
    try {
        transaction.commit(&conflict);
    } catch (const DbError &) {
        metadataConflict = conflict && type == StmtDdl;
        throw;
    }
    return affected;
}

} // namespace

std::optional<qint64> executeNativeFirebird(const SqlSession &session, const QString &sql,
                                            int lockTimeOutSeconds)
{
    const FB_API_HANDLE attachment = attachmentOf(session);
    if (!attachment)
        return std::nullopt;
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw DbError(e.message());
    }
    const QByteArray text = sql.toUtf8();
    // Firebird builds a table, index or constraint when its statement
    // commits, and two sessions changing the catalog at once make one of
    // the commits fail with nothing done. Such a statement runs again (as
    // the user would run it); a conflict over rows is the user's to see.
    for (int attempt = 1;; ++attempt) {
        bool metadataConflict = false;
        try {
            return executeOnce(attachment, text, lockTimeOutSeconds, metadataConflict);
        } catch (const DbError &) {
            if (!metadataConflict || attempt >= 8)
                throw;
        }
        // Sessions that met each other wait apart before they try again.
        QThread::msleep(QRandomGenerator::global()->bounded(50u, 100u * unsigned(attempt) + 51u));
    }
}

void withFirebirdLockTimeOut(const SqlSession &session, const std::function<void()> &write,
                             const QString &table)
{
    FB_API_HANDLE attachment = attachmentOf(session);
    if (!attachment || session.lockTimeOutSeconds <= 0) {
        write();
        return;
    }
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw DbError(e.message());
    }
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool cancelled = false;
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        if (finished.wait_for(lock, std::chrono::seconds(session.lockTimeOutSeconds),
                              [&] { return done; }))
            return;
        cancelled = true;
        FB_API_HANDLE handle = attachment;
        StatusVector status{};
        fb_cancel_operation(status.data(), &handle, CancelRaise);
    });
    auto stopWatch = [&] {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_all();
        watch.join();
        if (cancelled) {
            // A cancel that came as the write ended waits for the next
            // statement: clear it.
            StatusVector status{};
            fb_cancel_operation(status.data(), &attachment, CancelDisable);
            fb_cancel_operation(status.data(), &attachment, CancelEnable);
        }
    };
    try {
        write();
    } catch (...) {
        stopWatch();
        if (cancelled)
            throw DbError(QStringLiteral("The change was not written"),
                          QStringLiteral("the row%1 is locked by another session's change; "
                                         "waited %2 seconds for it to end. Nothing was changed.")
                              .arg(table.isEmpty() ? QString()
                                                   : QStringLiteral(" of table \"%1\"").arg(table),
                                   QString::number(session.lockTimeOutSeconds)));
        throw;
    }
    stopWatch();
}

namespace {

// A scaled integer as exact decimal text: -9223372036854775808 with scale
// -4 is "-922337203685477.5808".
std::string decimalText(std::int64_t value, int scale)
{
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? ~std::uint64_t(value) + 1 : std::uint64_t(value);
    std::string digits = std::to_string(magnitude);
    const std::size_t places = std::size_t(-scale);
    if (digits.size() <= places)
        digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, 1, '.');
    if (negative)
        digits.insert(0, 1, '-');
    return digits;
}

// Days since 1858-11-17, the client's date epoch, as a Julian day.
constexpr qint64 DateEpochJulianDay = 2400001;

// Characters of a UTF-8 text.
std::size_t utf8Length(const char *v, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i)
        count += (static_cast<unsigned char>(v[i]) & 0xc0) != 0x80;
    return count;
}

class FirebirdRows : public NativeRows {
public:
    FirebirdRows(std::shared_ptr<SqlSession> session, FB_API_HANDLE attachment, bool exactNumerics)
        : NativeRows(std::move(session)), m_attachment(attachment), m_exactNumerics(exactNumerics)
    {}
    ~FirebirdRows() override { release(); }

    // Prepares the statement; false when it is no plain SELECT or returns
    // a type read here in no form (it then goes the way of Qt's driver).
    // Throws DbError.
    bool start(const QByteArray &sql, int lockTimeOutSeconds)
    {
        m_transaction.start(m_attachment, lockTimeOutSeconds, isc_tpb_read_committed);
        StatusVector status{};
        isc_dsql_allocate_statement(status.data(), &m_attachment, &m_statement.handle());
        if (failed(status))
            throw DbError(QStringLiteral("The query failed"), messageOf(status));
        allocate(1);
        isc_dsql_prepare(status.data(), &m_transaction.handle(), &m_statement.handle(),
                         sql.size() < 0xffff ? (unsigned short)sql.size() : 0, sql.constData(),
                         SqlDialect3, sqlda());
        if (failed(status))
            throw DbError(QStringLiteral("The query failed"), messageOf(status));
        const char typeItem[] = {isc_info_sql_stmt_type, isc_info_end};
        char info[16] = {};
        isc_dsql_sql_info(status.data(), &m_statement.handle(), short(sizeof typeItem), typeItem,
                          short(sizeof info), info);
        if (failed(status))
            throw DbError(QStringLiteral("The query failed"), messageOf(status));
        if (infoValue(info, int(sizeof info), isc_info_sql_stmt_type) != StmtSelect)
            return false;
        const int columns = sqlda()->sqld;
        if (columns < 1)
            return false;
        if (columns > 1) {
            allocate(columns);
            isc_dsql_describe(status.data(), &m_statement.handle(), SqldaVersion1, sqlda());
            if (failed(status))
                throw DbError(QStringLiteral("The query failed"), messageOf(status));
        }
        if (!describe())
            return false;
        isc_dsql_execute(status.data(), &m_transaction.handle(), &m_statement.handle(),
                         SqldaVersion1, nullptr);
        if (failed(status))
            throw DbError(QStringLiteral("The query failed"), messageOf(status));
        return true;
    }

    int fetchInto(int maxRows, RowStore &store) override
    {
        if (m_done)
            return 0;
        requireReadable(*m_session, !m_released);
        int rows = 0;
        while (rows < maxRows) {
            StatusVector status{};
            const ISC_STATUS rc =
                isc_dsql_fetch(status.data(), &m_statement.handle(), SqldaVersion1, sqlda());
            if (rc == 100) {
                finish();
                break;
            }
            if (failed(status)) {
                const QString text = messageOf(status);
                finish();
                throw DbError(QStringLiteral("Reading rows failed"), text);
            }
            storeRow(store.appendRow());
            ++rows;
        }
        return rows;
    }

    // A Firebird connection runs other statements beside an open cursor.
    void park() override {}

    void release() noexcept override
    {
        m_released = true;
        endRead();
    }

private:
    FB_XSQLDA *sqlda() { return reinterpret_cast<FB_XSQLDA *>(m_sqlda.data()); }

    void allocate(int columns)
    {
        m_sqlda.assign(sizeof(FB_XSQLDA) + std::size_t(columns - 1) * sizeof(FB_XSQLVAR), 0);
        sqlda()->version = short(SqldaVersion1);
        sqlda()->sqln = short(columns);
    }

    // The last row was read (or reading failed).
    void finish() noexcept
    {
        m_done = true;
        endRead();
    }

    // The statement is dropped and the read transaction ends.
    void endRead() noexcept
    {
        {
            Statement dropped;
            std::swap(dropped.handle(), m_statement.handle());
        }
        StatusVector status{};
        if (m_transaction.handle())
            isc_commit_transaction(status.data(), &m_transaction.handle());
        m_transaction.rollback();
    }

    bool describe()
    {
        FB_XSQLDA *da = sqlda();
        std::size_t size = 0;
        SourceTable table;
        for (int c = 0; c < da->sqld; ++c) {
            FB_XSQLVAR &v = da->sqlvar[c];
            const int type = v.sqltype & ~1;
            FieldDef d;
            d.name = QString::fromUtf8(v.aliasname, qMax<short>(v.aliasname_length, 0));
            d.required = (v.sqltype & 1) == 0;
            switch (type) {
            case SqlText:
            case SqlVarying:
                d.type = (v.sqlsubtype & 0xff) == CharsetOctets ? QMetaType::QByteArray
                                                                : QMetaType::QString;
                d.size = (v.sqlsubtype & 0xff) == CharsetUtf8 ? v.sqllen / 4 : v.sqllen;
                break;
            case SqlShort:
            case SqlLong:
            case SqlInt64:
                if (v.sqlscale < 0) {
                    d.type = QMetaType::Double;
                    d.precision = type == SqlShort ? 4 : type == SqlLong ? 9 : 18;
                    d.scale = -v.sqlscale;
                } else {
                    d.type = type == SqlInt64 ? QMetaType::LongLong : QMetaType::Int;
                }
                break;
            case SqlFloat:
            case SqlDouble:
            case SqlDFloat:
                d.type = QMetaType::Double;
                break;
            case SqlTimestamp:
                d.type = QMetaType::QDateTime;
                break;
            case SqlTypeDate:
                d.type = QMetaType::QDate;
                break;
            case SqlTypeTime:
                d.type = QMetaType::QTime;
                break;
            case SqlBlob:
                d.type = v.sqlsubtype == 1 ? QMetaType::QString : QMetaType::QByteArray;
                d.isBlob = true;
                break;
            case SqlBoolean:
                d.type = QMetaType::Bool;
                break;
            case SqlNull:
                break;
            default:
                return false; // arrays and newer types: Qt's driver's way
            }
            m_fields.append(d);
            // Buffers aligned for any of the types above.
            const std::size_t length = std::size_t(v.sqllen) + (type == SqlVarying ? 2 : 0);
            m_offsets.push_back(size);
            size += (length + 7) / 8 * 8;
            // The table and column each result column shows, so an alias
            // writes the column it shows.
            const QString relation =
                QString::fromUtf8(v.relname, qMax<short>(v.relname_length, 0)).trimmed();
            if (c == 0)
                table.name = relation;
            else if (table.name != relation)
                table.name.clear();
            table.columns
                << QString::fromUtf8(v.sqlname, qMax<short>(v.sqlname_length, 0)).trimmed();
        }
        m_buffer.assign(size + 8, 0);
        m_nulls.assign(std::size_t(da->sqld), 0);
        for (int c = 0; c < da->sqld; ++c) {
            da->sqlvar[c].sqldata = m_buffer.data() + m_offsets[std::size_t(c)];
            da->sqlvar[c].sqlind = &m_nulls[std::size_t(c)];
        }
        m_table = table;
        return true;
    }

    void storeRow(RowStore::Row row)
    {
        FB_XSQLDA *da = sqlda();
        for (int c = 0; c < da->sqld; ++c) {
            const FB_XSQLVAR &v = da->sqlvar[c];
            if (!((v.sqltype & 1) && *v.sqlind < 0))
                storeCell(row, c, v);
        }
    }

    void storeCell(RowStore::Row &row, int c, const FB_XSQLVAR &v)
    {
        const char *p = v.sqldata;
        switch (v.sqltype & ~1) {
        case SqlText:
        case SqlVarying:
            storeText(row, c, v);
            break;
        case SqlShort:
        case SqlLong:
        case SqlInt64:
            storeInteger(row, c, v);
            break;
        case SqlFloat: {
            float f;
            std::memcpy(&f, p, sizeof f);
            row.putDouble(c, double(f));
            break;
        }
        case SqlDouble:
        case SqlDFloat: {
            double f;
            std::memcpy(&f, p, sizeof f);
            row.putDouble(c, f);
            break;
        }
        case SqlTypeDate: {
            std::int32_t days;
            std::memcpy(&days, p, sizeof days);
            row.putDate(c, qint64(days) + DateEpochJulianDay);
            break;
        }
        case SqlTypeTime: {
            std::uint32_t units;
            std::memcpy(&units, p, sizeof units);
            // The server keeps tenths of a millisecond.
            if (units % 10)
                row.putTimeMicros(c, qint64(units) * 100);
            else
                row.putTime(c, int(units / 10));
            break;
        }
        case SqlTimestamp:
            storeTimestamp(row, c, p);
            break;
        case SqlBoolean:
            row.putBool(c, *p != 0);
            break;
        case SqlBlob: {
            readBlob(p);
            if (m_fields[c].type == QMetaType::QString)
                row.putText(c, m_blob.constData(), std::size_t(m_blob.size()));
            else
                row.putBytes(c, m_blob.constData(), std::size_t(m_blob.size()));
            break;
        }
        default:
            break;
        }
    }

    // CHAR and VARCHAR: text, or bytes for a binary character set.
    void storeText(RowStore::Row &row, int c, const FB_XSQLVAR &v)
    {
        const int type = v.sqltype & ~1;
        const char *p = v.sqldata;
        std::size_t n = std::size_t(v.sqllen);
        if (type == SqlVarying) {
            std::uint16_t length;
            std::memcpy(&length, p, 2);
            n = std::min<std::size_t>(length, n);
            p += 2;
        }
        if (m_fields[c].type == QMetaType::QByteArray) {
            row.putBytes(c, p, n);
            return;
        }
        if (type == SqlText && (v.sqlsubtype & 0xff) == CharsetUtf8) {
            // The server pads a CHAR to its bytes, not its characters.
            std::size_t chars = utf8Length(p, n);
            while (n > 0 && p[n - 1] == ' ' && chars > std::size_t(m_fields[c].size)) {
                --n;
                --chars;
            }
        }
        row.putText(c, p, n);
    }

    // SMALLINT, INTEGER and BIGINT, and the scaled integers of NUMERIC and
    // DECIMAL.
    void storeInteger(RowStore::Row &row, int c, const FB_XSQLVAR &v)
    {
        const int type = v.sqltype & ~1;
        const char *p = v.sqldata;
        std::int64_t value;
        if (type == SqlShort) {
            std::int16_t x;
            std::memcpy(&x, p, sizeof x);
            value = x;
        } else if (type == SqlLong) {
            std::int32_t x;
            std::memcpy(&x, p, sizeof x);
            value = x;
        } else {
            std::memcpy(&value, p, sizeof value);
        }
        if (v.sqlscale < 0) {
            const std::string text = decimalText(value, v.sqlscale);
            if (m_exactNumerics)
                row.putText(c, text.data(), text.size());
            else
                row.putDouble(c, std::stod(text));
        } else if (m_fields[c].type == QMetaType::Int) {
            row.putInt32(c, std::int32_t(value));
        } else {
            row.putInt64(c, value);
        }
    }

    static void storeTimestamp(RowStore::Row &row, int c, const char *p)
    {
        std::int32_t days;
        std::uint32_t units;
        std::memcpy(&days, p, sizeof days);
        std::memcpy(&units, p + 4, sizeof units);
        // As the server holds it: never through this machine's zone.
        const QDate date = QDate::fromJulianDay(qint64(days) + DateEpochJulianDay);
        if (units % 10) {
            row.putDateTimeMicros(c, microsSince2000(date, qint64(units) * 100));
        } else {
            const QDateTime at(date, QTime::fromMSecsSinceStartOfDay(int(units / 10)), Qt::UTC);
            row.putDateTime(c, at.toMSecsSinceEpoch(), true);
        }
    }

    void readBlob(const char *id)
    {
        m_blob.clear();
        char quad[8];
        std::memcpy(quad, id, sizeof quad);
        FB_API_HANDLE blob = 0;
        StatusVector status{};
        isc_open_blob2(status.data(), &m_attachment, &m_transaction.handle(), &blob, quad, 0,
                       nullptr);
        if (failed(status))
            throw DbError(QStringLiteral("Reading rows failed"), messageOf(status));
        char segment[32768];
        for (;;) {
            unsigned short got = 0;
            const ISC_STATUS rc =
                isc_get_segment(status.data(), &blob, &got, sizeof segment, segment);
            if (rc == isc_segstr_eof)
                break;
            if (rc != 0 && rc != isc_segment) {
                const QString text = messageOf(status);
                StatusVector ignored{};
                isc_close_blob(ignored.data(), &blob);
                throw DbError(QStringLiteral("Reading rows failed"), text);
            }
            m_blob.append(segment, got);
        }
        isc_close_blob(status.data(), &blob);
    }

    FB_API_HANDLE m_attachment;
    bool m_exactNumerics;
    bool m_released = false;
    Transaction m_transaction;
    Statement m_statement;
    std::vector<char> m_sqlda;
    std::vector<std::size_t> m_offsets;
    std::vector<char> m_buffer;
    std::vector<short> m_nulls;
    QByteArray m_blob;
};

} // namespace

std::unique_ptr<RowSource> openNativeFirebird(const std::shared_ptr<SqlSession> &session,
                                              const QString &sql, bool exactNumerics,
                                              int lockTimeOutSeconds)
{
    const FB_API_HANDLE attachment = attachmentOf(*session);
    if (!attachment)
        return nullptr;
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw DbError(e.message());
    }
    auto rows = std::make_unique<FirebirdRows>(session, attachment, exactNumerics);
    if (!rows->start(sql.toUtf8(), lockTimeOutSeconds))
        return nullptr;
    return rows;
}

} // namespace lv
