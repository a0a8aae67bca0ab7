/*
 * Serves metadata listings as rows held in memory and runs scripts statement by statement over a
 * UniConnection. UniMetaData asks the connection for database names or objects, lays them out as
 * flat rows and wraps them in a MemoryRowSource. UniScript splits its text on each call and sends
 * each statement through execSQL, with callbacks that may skip statements or absorb errors.
 */
#include "UniQuery.h"

namespace lv {

MemoryRowSource::MemoryRowSource(QVector<FieldDef> fields, QVector<QVariant> values)
    : m_fields(std::move(fields)), m_values(std::move(values))
{}

int MemoryRowSource::fetch(int maxRows, QVector<QVariant> &values)
{
    const int cols = m_fields.size();
    int n = 0;
    // Appends at most maxRows rows to values without clearing it. Values are stored row after row,
    // so with 4 columns row 2 starts at index 8.
    while (n < maxRows && m_next < rowCount()) {
        for (int c = 0; c < cols; ++c)
            values.append(m_values[m_next * cols + c]);
        ++m_next;
        ++n;
    }
    return n;
}

QStringList UniScript::statements() const
{
    return sql::splitStatements(sql, delimiter, dialect);
}

bool UniScript::runOne(UniConnection &connection, const QString &statement)
{
    // A statement skipped by beforeExecute counts as run without error. A DbError is rethrown
    // unless onError exists and returns true; then the statement counts as failed and the script
    // goes on.
    bool omit = false;
    if (beforeExecute)
        beforeExecute(statement, omit);
    if (omit)
        return true;
    try {
        connection.execSQL(statement);
        return true;
    } catch (const DbError &e) {
        if (!onError || !onError(statement, e))
            throw;
        return false;
    }
}

int UniScript::execute(UniConnection &connection)
{
    int ok = 0;
    const QStringList list = statements();
    for (const QString &s : list)
        ok += runOne(connection, s) ? 1 : 0;
    // After a full run the position sits past the last statement, so executeNext returns false
    // until reset.
    m_position = list.size();
    return ok;
}

bool UniScript::executeNext(UniConnection &connection)
{
    // The text is split afresh on every call, so changing sql between calls changes which
    // statement m_position points at.
    const QStringList list = statements();
    if (m_position >= list.size())
        return false;
    // The position moves on before the statement runs. A failure without a handler therefore
    // throws with the statement already passed, and a failure that onError lets through still
    // returns true.
    runOne(connection, list[m_position++]);
    return true;
}

// Names match case-insensitively, so setting "table_name" replaces an earlier "TABLE_NAME" instead
// of adding a second entry.
void UniMetaData::setRestriction(const QString &name, const QString &value)
{
    for (auto &r : m_restrictions)
        if (r.first.compare(name, Qt::CaseInsensitive) == 0) {
            r.second = value;
            return;
        }
    m_restrictions.append({name, value});
}

QString UniMetaData::restriction(const QString &name) const
{
    for (const auto &r : m_restrictions)
        if (r.first.compare(name, Qt::CaseInsensitive) == 0)
            return r.second;
    return {};
}

std::unique_ptr<RowSource> UniMetaData::open()
{
    // The kind is matched trimmed and in lower case, so " Tables " works.
    const QString kind = metaDataKind.trimmed().toLower();
    auto field = [](const QString &name) {
        FieldDef f;
        f.name = name;
        return f;
    };
    QVector<FieldDef> fields;
    QVector<QVariant> values;
    if (kind == QLatin1String("databases")) {
        fields << field(QStringLiteral("DATABASE_NAME"));
        for (const QString &d : m_connection->getDatabaseNames())
            values << d;
        return std::make_unique<MemoryRowSource>(fields, values);
    }
    MetaKind mk;
    QString prefix;
    if (kind == QLatin1String("tables")) {
        mk = MetaKind::Tables;
        prefix = QStringLiteral("TABLE_");
    } else if (kind == QLatin1String("views")) {
        mk = MetaKind::Views;
        prefix = QStringLiteral("TABLE_");
    } else if (kind == QLatin1String("procedures")) {
        mk = MetaKind::Procedures;
        prefix = QStringLiteral("PROCEDURE_");
    } else {
        throw DbError(QStringLiteral("Reading metadata failed"),
                      QStringLiteral("the metadata kind \"%1\" is not known").arg(metaDataKind));
    }
    // Tables and views share the TABLE_ prefix, so both read the TABLE_SCHEMA and TABLE_NAME
    // restrictions. An unset restriction passes an empty string.
    for (const char *col : {"CATALOG", "SCHEMA", "NAME", "TYPE"})
        fields << field(prefix + QLatin1String(col));
    const auto list = m_connection->metaObjects(mk, restriction(prefix + QLatin1String("SCHEMA")),
                                                restriction(prefix + QLatin1String("NAME")));
    // Each object adds four values in field order, which keeps rowCount equal to the number of
    // objects.
    for (const MetaObject &o : list)
        values << o.catalog << o.schema << o.name << o.type;
    return std::make_unique<MemoryRowSource>(fields, values);
}

} // namespace lv
