// The ADO stand-in: an OLE DB connection string, connected through ODBC.
#pragma once

#include "OleDbString.h"
#include "uni/ConnectionStack.h"

#include <QObject>
#include <memory>

namespace lv {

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
    // The catalog separator the provider uses between qualified names.
    QString catalogSeparator() const { return QStringLiteral("."); }
    bool readOnly() const { return m_readOnly; }

signals:
    void beforeConnect();
    void afterConnect();
    void afterDisconnect();

private:
    QString m_connectionString;
    bool m_readOnly = false;
    std::unique_ptr<ConnectionStack> m_stack;
};

} // namespace lv
