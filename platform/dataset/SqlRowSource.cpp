#include "SqlRowSource.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include "Resolver.h"

namespace lv {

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
    const QSqlRecord record = m_query.record();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        FieldDef def;
        def.name = f.name();
        def.type = QMetaType::Type(f.metaType().id());
        if (def.type == QMetaType::UnknownType)
            def.type = QMetaType::QString;
        def.size = f.length() > 0 ? f.length() : 0;
        def.precision = f.precision() > 0 ? f.precision() : 0;
        def.isBlob = def.type == QMetaType::QByteArray;
        def.required = f.requiredStatus() == QSqlField::Required;
        def.readOnly = f.isReadOnly() || f.isAutoValue();
        m_fields << def;
    }
    m_atEnd = !m_query.isSelect();
    if (m_atEnd)
        m_query.finish();
}

SqlRowSource::~SqlRowSource() = default;

int SqlRowSource::fetch(int maxRows, QVector<QVariant> &values)
{
    if (m_atEnd)
        return 0;
    const int columns = int(m_fields.size());
    int rows = 0;
    while (rows < maxRows) {
        if (!m_query.next()) {
            m_atEnd = true;
            const QSqlError error = m_query.lastError();
            // Ends the statement: on SQLite an unfinished SELECT keeps a read
            // transaction open and blocks writers in other processes.
            m_query.finish();
            if (error.isValid())
                throw DataSetError(error.text());
            break;
        }
        for (int c = 0; c < columns; ++c)
            values << m_query.value(c);
        ++rows;
    }
    return rows;
}

} // namespace lv
