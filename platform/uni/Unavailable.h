// Stand-ins for the connection kinds this platform cannot reach (the native
// Oracle client, the BDE, SQL Server Compact). They keep the settings they
// were given and fail every call with a message that names what is missing.
#pragma once

#include "ConnectionStack.h"

namespace lv {

class UnavailableStack : public ConnectionStack {
public:
    explicit UnavailableStack(QString what) : m_what(std::move(what)) {}
    void open() override { fail(); }
    void close() noexcept override {}
    bool isOpen() const override { return false; }
    qint64 execute(const QString &) override { fail(); }
    std::unique_ptr<RowSource> openQuery(const QString &) override { fail(); }
    QStringList databases() override { fail(); }
    QVector<MetaObject> objects(MetaKind, const QString &, const QString &) override { fail(); }
    StackFeatures features() const override { return {}; }
    QString message() const;

private:
    [[noreturn]] void fail() const;
    QString m_what;
};

// What each unreachable kind is called in its message.
QString oracleUnavailableName();
QString bdeUnavailableName();
QString sqlServerCompactUnavailableName();

} // namespace lv
