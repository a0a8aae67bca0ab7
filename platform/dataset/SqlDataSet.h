// A data set over a statement of one SqlConnection, optionally writing its
// changes back to one table.
#pragma once

#include "DataSet.h"
#include "SqlConnection.h"

namespace lv {

class SqlDataSet : public DataSet {
    Q_OBJECT
public:
    explicit SqlDataSet(SqlConnection *connection, QObject *parent = nullptr);

    SqlConnection *connection() const { return m_connection; }
    // The statement run by open(); takes effect at the next open.
    void setCommandText(const QString &sql) { m_commandText = sql; }
    const QString &commandText() const { return m_commandText; }
    // Values bound in order to the statement's "?" placeholders.
    void setBindings(const QVariantList &bindings) { m_bindings = bindings; }
    // Installs an SqlResolver for `table` that finds rows by `keyFields`
    // (every field but large objects when empty). A resolver given through
    // setResolver() afterwards replaces it.
    void setUpdateTable(const QString &table, const QStringList &keyFields = {});

private:
    SqlConnection *m_connection;
    QString m_commandText;
    QVariantList m_bindings;
};

} // namespace lv
