/*
 * Runs a stored statement through a shared SqlConnection: the opener checks for text, connects if
 * needed and hands a SqlRowSource the statement and bindings.
 */
#include "SqlDataSet.h"

#include "SqlResolver.h"
#include "SqlRowSource.h"

namespace lv {

SqlDataSet::SqlDataSet(SqlConnection *connection, QObject *parent)
    : DataSet(parent), m_connection(connection)
{
    setOpener([this]() -> std::unique_ptr<RowSource> {
        // Blank or whitespace-only text fails before any connect.
        if (m_commandText.trimmed().isEmpty())
            throw DataSetError(QStringLiteral("The data set has no statement to open"));
        // The first data set that opens connects.
        m_connection->open();
        return std::make_unique<SqlRowSource>(m_connection->database(), m_commandText, m_bindings);
    });
}

void SqlDataSet::setUpdateTable(const QString &table, const QStringList &keyFields)
{
    setKeyFields(keyFields);
    // Writes go to one table through the same named connection.
    setResolver(std::make_shared<SqlResolver>(m_connection->connectionName(), table, keyFields));
}

} // namespace lv
