// A named Qt SQL connection owned by one object: removed when the owner goes,
// opened on first use, with a hook that runs just before it connects.
#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <functional>

namespace lv {

class SqlConnection : public QObject {
    Q_OBJECT
public:
    // `driver` is a Qt SQL driver name ("QSQLITE", "QPSQL", ...).
    explicit SqlConnection(const QString &driver, QObject *parent = nullptr);
    ~SqlConnection() override;

    QString connectionName() const { return m_name; }
    QSqlDatabase database() const;

    // Runs before each connect; may set the database name and options.
    std::function<void(SqlConnection &)> beforeConnect;

    // Connects unless connected; throws DataSetError with the driver's text.
    void open();
    void close();
    bool connected() const;

private:
    QString m_name;
};

} // namespace lv
