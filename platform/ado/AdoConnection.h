// The ADO stand-in: an OLE DB connection string, connected through ODBC.
#pragma once

#include "OleDbString.h"
#include "uni/ConnectionStack.h"
#include "uni/SqlStack.h"

#include <QObject>
#include <memory>

namespace lv {

// The provider's schema rowsets the program reads.
enum class AdoSchema {
    Tables,     // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, TABLE_TYPE
    Procedures, // PROCEDURE_CATALOG, PROCEDURE_SCHEMA, PROCEDURE_NAME, PROCEDURE_TYPE
    Literals,   // LiteralName, LiteralValue (CATALOG_SEPARATOR, QUOTE_PREFIX, QUOTE_SUFFIX)
    Columns,    // TABLE_CATALOG, TABLE_SCHEMA, TABLE_NAME, COLUMN_NAME, DATA_TYPE (type name),
                // CHARACTER_MAXIMUM_LENGTH, NUMERIC_PRECISION, NUMERIC_SCALE, IS_NULLABLE
};

// Restrictions of a schema rowset: exact names, empty for "any".
struct AdoRestrictions {
    QString catalog;
    QString schema;
    QString name;
};

class AdoConnection : public QObject {
    Q_OBJECT
public:
    explicit AdoConnection(QObject *parent = nullptr);
    ~AdoConnection() override;

    const QString &connectionString() const { return m_connectionString; }
    // A new string takes effect on the next open; an open connection closes.
    void setConnectionString(const QString &text);

    bool connected() const;
    // Throws DbError; the message never repeats the connection string.
    void open();
    void close();

    qint64 execute(const QString &sql);
    std::unique_ptr<RowSource> openQuery(const QString &sql);
    QVector<MetaObject> metaObjects(MetaKind kind, const QString &schema = {},
                                    const QString &name = {});
    // A schema rowset, read through the driver's catalog functions with no
    // restrictions. A catalog or schema the driver does not report is null.
    // Opens the connection; throws DbError.
    std::unique_ptr<RowSource> openSchema(AdoSchema schema);
    // The same, restricted to exact names (matched literally, never as
    // patterns).
    std::unique_ptr<RowSource> openSchema(AdoSchema schema, const AdoRestrictions &restrictions);
    // The SQL server behind an open connection, as the driver names it.
    SqlDialect dialect() const;
    bool readOnly() const { return m_readOnly; }

signals:
    void beforeConnect();
    void afterConnect();
    void afterDisconnect();

private:
    QString m_connectionString;
    bool m_readOnly = false;
    std::unique_ptr<SqlStack> m_stack;
};

} // namespace lv
