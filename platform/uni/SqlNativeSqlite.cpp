// The SQLite read path: sqlite3_step on the handle of the Qt connection, each
// column read in the type the value has, straight into the row store.
#include "DbError.h"
#include "SqlSession.h"

#include <QSqlDriver>
#include <sqlite3.h>

namespace lv {

namespace {

// The field type for a declared column type: the kinds the other stacks
// give their columns of the same names. SQLite keeps any value in any
// column, so what a cell holds is still read in the type it has.
QMetaType::Type declaredType(const char *declared, int firstValueType)
{
    if (declared && *declared) {
        // The name without its size ("DECIMAL(10, 2)", "VARCHAR(20)").
        const QByteArray t = QByteArray(declared).toLower().split('(').constFirst().simplified();
        static const QByteArrayList integers{
            "integer",   "int",  "bigint", "smallint", "tinyint",
            "mediumint", "int2", "int4",   "int8",     "unsigned big int"};
        static const QByteArrayList decimals{"double", "double precision", "float",
                                             "real",   "numeric",          "decimal"};
        if (integers.contains(t))
            return QMetaType::LongLong;
        if (decimals.contains(t))
            return QMetaType::Double;
        if (t == "blob")
            return QMetaType::QByteArray;
        if (t == "boolean" || t == "bool")
            return QMetaType::Bool;
        if (t == "date")
            return QMetaType::QDate;
        if (t == "datetime" || t == "timestamp")
            return QMetaType::QDateTime;
        if (t == "time")
            return QMetaType::QTime;
        return QMetaType::QString;
    }
    switch (firstValueType) {
    case SQLITE_INTEGER:
        return QMetaType::LongLong;
    case SQLITE_FLOAT:
        return QMetaType::Double;
    case SQLITE_BLOB:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

class SqliteRows : public NativeRows {
public:
    SqliteRows(std::shared_ptr<SqlSession> session, sqlite3 *db, sqlite3_stmt *stmt)
        : NativeRows(std::move(session)), m_db(db), m_stmt(stmt)
    {}
    ~SqliteRows() override { release(); }

    // Steps to the first row and describes the columns; throws DbError.
    void start()
    {
        m_columns = sqlite3_column_count(m_stmt);
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw DbError(QStringLiteral("The query failed"),
                          QString::fromUtf8(sqlite3_errmsg(m_db)));
        m_pending = rc == SQLITE_ROW;
        SourceTable table;
        bool oneTable = m_columns > 0;
        for (int c = 0; c < m_columns; ++c) {
            FieldDef d;
            d.name = QString::fromUtf8(sqlite3_column_name(m_stmt, c));
            d.type = declaredType(sqlite3_column_decltype(m_stmt, c),
                                  m_pending ? sqlite3_column_type(m_stmt, c) : SQLITE_NULL);
            d.isBlob = d.type == QMetaType::QByteArray;
            m_fields.append(d);
            // Rows are written back only when every column is a column of one
            // table, named with the database it is in ("main", an attached one).
            const char *base = sqlite3_column_database_name(m_stmt, c);
            const char *t = sqlite3_column_table_name(m_stmt, c);
            const char *origin = sqlite3_column_origin_name(m_stmt, c);
            if (!base || !t || !origin) {
                oneTable = false;
                continue;
            }
            const QString database = QString::fromUtf8(base);
            const QString name = QString::fromUtf8(t);
            if (c == 0) {
                table.catalog = database;
                table.name = name;
            } else if (database != table.catalog ||
                       table.name.compare(name, Qt::CaseInsensitive) != 0) {
                oneTable = false;
            }
            table.columns << QString::fromUtf8(origin);
        }
        if (oneTable)
            m_table = table;
        if (!m_pending || m_columns == 0)
            finish();
    }

    int fetchInto(int maxRows, RowStore &store) override
    {
        if (m_done)
            return 0;
        requireReadable(*m_session, m_stmt != nullptr);
        int rows = 0;
        while (rows < maxRows) {
            if (!m_pending) {
                const int rc = sqlite3_step(m_stmt);
                if (rc == SQLITE_DONE) {
                    finish();
                    break;
                }
                if (rc != SQLITE_ROW) {
                    const QString text = QString::fromUtf8(sqlite3_errmsg(m_db));
                    finish();
                    throw DbError(QStringLiteral("Reading rows failed"), text);
                }
            }
            m_pending = false;
            RowStore::Row row = store.appendRow();
            for (int c = 0; c < m_columns; ++c) {
                switch (sqlite3_column_type(m_stmt, c)) {
                case SQLITE_INTEGER:
                    row.putInt64(c, sqlite3_column_int64(m_stmt, c));
                    break;
                case SQLITE_FLOAT:
                    row.putDouble(c, sqlite3_column_double(m_stmt, c));
                    break;
                case SQLITE_TEXT: {
                    const auto *text =
                        reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, c));
                    row.putText(c, text, std::size_t(sqlite3_column_bytes(m_stmt, c)));
                    break;
                }
                case SQLITE_BLOB: {
                    const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_stmt, c));
                    row.putBytes(c, bytes, std::size_t(sqlite3_column_bytes(m_stmt, c)));
                    break;
                }
                default:
                    break; // null
                }
            }
            ++rows;
        }
        return rows;
    }

    // SQLite keeps any number of statements open on one connection.
    void park() override {}

    void release() noexcept override
    {
        if (m_stmt) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
        }
    }

private:
    // Ends the statement: an unfinished SELECT keeps a read transaction open
    // and blocks writers in other processes.
    void finish() noexcept
    {
        m_done = true;
        release();
    }

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt;
    int m_columns = 0;
    bool m_pending = false;
};

} // namespace

std::unique_ptr<RowSource> openNativeSqlite(const std::shared_ptr<SqlSession> &session,
                                            const QString &sql)
{
    auto *db = static_cast<sqlite3 *>(nativeDriverHandle(*session, {"sqlite3*"}));
    if (!db)
        return nullptr;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, &tail) != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_finalize(stmt);
        throw DbError(QStringLiteral("The query failed"), message);
    }
    if (!stmt)
        return nullptr; // nothing but blanks and comments
    if (tail && !QByteArray(tail).trimmed().isEmpty()) {
        // More than one statement: Qt's driver decides what to make of it.
        sqlite3_finalize(stmt);
        return nullptr;
    }
    auto rows = std::make_unique<SqliteRows>(session, db, stmt);
    rows->start();
    return rows;
}

} // namespace lv
