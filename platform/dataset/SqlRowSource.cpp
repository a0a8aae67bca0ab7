/*
 * Runs or takes over a forward-only query and hands its rows to a data set in batches. describe()
 * builds one field definition per result column, mapping each driver type through fieldTypeOf, and
 * finds the one table every column names. fetch() then reads up to a requested number of rows into
 * one flat value list, and ends and finishes the statement when the rows run out. Subclasses can
 * refuse a read through checkReadable() and choose the error thrown through failRead().
 */
#include "SqlRowSource.h"

#include <QSqlField>
#include <QSqlRecord>

#include "Resolver.h"

namespace lv {

// For example, UInt goes to LongLong because its range exceeds Int's, and Float widens to Double.
// Any type not listed here, QUuid for one, is kept as QString.
QMetaType::Type fieldTypeOf(int metaTypeId)
{
    switch (metaTypeId) {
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

SqlRowSource::SqlRowSource(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings)
    : m_query(db)
{
    // Without this, drivers built on Qt's cached result keep a second copy of
    // every row.
    m_query.setForwardOnly(true);
    if (!m_query.prepare(sql))
        throw DataSetError(m_query.lastError().text());
    for (const QVariant &value : bindings)
        m_query.addBindValue(value);
    if (!m_query.exec())
        throw DataSetError(m_query.lastError().text());
    describe();
}

SqlRowSource::SqlRowSource(QSqlQuery &&executed) : m_query(std::move(executed))
{
    describe();
}

SqlRowSource::~SqlRowSource() = default;

void SqlRowSource::describe()
{
    const QSqlRecord record = m_query.record();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        FieldDef def;
        def.name = f.name();
        def.type = fieldTypeOf(f.metaType().id());
        // Qt reports an unknown length or precision as a negative number, and both become 0.
        def.size = f.length() > 0 ? f.length() : 0;
        def.precision = f.precision() > 0 ? f.precision() : 0;
        def.isBlob = def.type == QMetaType::QByteArray;
        def.required = f.requiredStatus() == QSqlField::Required;
        // Auto values, such as numbered keys, count as read-only so that an edit never writes
        // them.
        def.readOnly = f.isReadOnly() || f.isAutoValue();
        m_fields << def;
        // Rows can be written back only when every column names one table.
        // Qt's ODBC driver hands the name over with the rest of its buffer
        // (nulls) attached.
        const QString table = f.tableName().section(QChar(u'\0'), 0, 0);
        // The first column sets the name, and a later column naming another table (compared
        // without case) clears it. Once it is empty it stays empty, because no non-empty name
        // compares equal to it.
        if (i == 0)
            m_table = table;
        else if (m_table.compare(table, Qt::CaseInsensitive) != 0)
            m_table.clear();
    }
    // A statement with no result set, or one without columns, is at its end at once and is
    // finished here, so fetch() never calls next() on it.
    m_atEnd = !m_query.isSelect() || m_fields.isEmpty();
    if (m_atEnd)
        m_query.finish();
}

void SqlRowSource::failRead(const QSqlError &error) const
{
    throw DataSetError(error.text());
}

// Appends the values row after row, columns × rows in all, and returns the number of rows added.
// For example, maxRows 100 with 3 columns and 40 rows left appends 120 values, returns 40 and sets
// atEnd.
int SqlRowSource::fetch(int maxRows, QVector<QVariant> &values)
{
    if (m_atEnd)
        return 0;
    checkReadable();
    const int columns = int(m_fields.size());
    int rows = 0;
    while (rows < maxRows) {
        if (!m_query.next()) {
            m_atEnd = true;
            const QSqlError error = m_query.lastError();
            // Ends the statement: on SQLite an unfinished SELECT keeps a read
            // transaction open and blocks writers in other processes.
            m_query.finish();
            // A valid error means the read failed rather than ran out. failRead throws it, and the
            // rows already appended in this call stay in `values`.
            if (error.isValid())
                failRead(error);
            break;
        }
        for (int c = 0; c < columns; ++c) {
            const QVariant v = m_query.value(c);
            // A null of any column type is stored as an invalid QVariant, so a null looks the same
            // whatever its type.
            values << (v.isNull() ? QVariant() : v);
        }
        ++rows;
    }
    return rows;
}

} // namespace lv
