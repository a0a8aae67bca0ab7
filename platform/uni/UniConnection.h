// The universal connection: keeps a provider name, login, address and an
// ordered list of provider-specific options between uses, and connects at run
// time through the stack that the provider calls for.
#pragma once

#include "ConnectionStack.h"
#include "SqlStack.h"
#include "UniSettings.h"

#include <QObject>
#include <memory>

namespace lv {

class UniConnection : public QObject {
    Q_OBJECT
public:
    explicit UniConnection(QObject *parent = nullptr);
    ~UniConnection() override;

    bool loginPrompt() const { return m_loginPrompt; }
    void setLoginPrompt(bool on) { m_loginPrompt = on; }
    bool enableBCD() const { return m_enableBCD; }
    void setEnableBCD(bool on) { m_enableBCD = on; }
    bool enableFMTBCD() const { return m_enableFMTBCD; }
    void setEnableFMTBCD(bool on) { m_enableFMTBCD = on; }

    const QString &providerName() const { return m_settings.providerName; }
    void setProviderName(const QString &name) { m_settings.providerName = name; }
    SpecificOptions &specificOptions() { return m_settings.options; }
    const SpecificOptions &specificOptions() const { return m_settings.options; }
    const QString &server() const { return m_settings.server; }
    void setServer(const QString &s) { m_settings.server = s; }
    const QString &username() const { return m_settings.username; }
    void setUsername(const QString &s) { m_settings.username = s; }
    const QString &password() const { return m_settings.password; }
    void setPassword(const QString &s) { m_settings.password = s; }
    const QString &database() const { return m_settings.database; }
    void setDatabase(const QString &s) { m_settings.database = s; }
    int port() const { return m_settings.port; }
    void setPort(int p) { m_settings.port = p; }
    const UniSettings &settings() const { return m_settings; }

    // A tunnel's local end: the client connects there instead of
    // server/port, which stay as they are for the record.
    void setRoute(const QString &host, int port);
    void clearRoute() { setRoute({}, 0); }

    bool connected() const;
    // Opening runs beforeConnect/afterConnect; a failure throws DbError and
    // leaves the connection closed.
    void setConnected(bool on);
    void open() { setConnected(true); }
    void close() { setConnected(false); }

    // Statements and queries open the connection on first use.
    qint64 execSQL(const QString &sql);
    std::unique_ptr<RowSource> openQuery(const QString &sql);
    // Values bound in order to the statement's "?" placeholders.
    std::unique_ptr<RowSource> openPrepared(const QString &sql, const QVariantList &binds);
    // The SQL server behind an open connection; Unknown when closed or not SQL.
    SqlDialect sqlDialect() const;
    QStringList getDatabaseNames();
    QVector<MetaObject> metaObjects(MetaKind kind, const QString &schema = {},
                                    const QString &name = {});
    StackFeatures features() const;

signals:
    void beforeConnect();
    void afterConnect();
    void afterDisconnect();

private:
    ConnectionStack &stack();

    UniSettings m_settings;
    bool m_loginPrompt = true;
    bool m_enableBCD = false;
    bool m_enableFMTBCD = false;
    std::unique_ptr<ConnectionStack> m_stack;
};

// Builds the stack that a provider name calls for. Throws DbError for an empty
// or unknown provider and for option values the client cannot carry safely.
std::unique_ptr<ConnectionStack> makeUniStack(const UniSettings &settings, bool exactNumerics);

} // namespace lv

using TUniConnection = lv::UniConnection;
