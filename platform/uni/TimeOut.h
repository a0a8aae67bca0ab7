// How long a connect, a connection test or a listing may wait for a server
// that does not answer: the connection's own time-out, or 15 seconds when it
// names none (0), as database clients commonly do.
#pragma once

#include <QRegularExpression>
#include <QString>

namespace lv {

constexpr int kDefaultTimeOutSeconds = 15;

constexpr int effectiveTimeOut(int seconds)
{
    return seconds > 0 ? seconds : kDefaultTimeOutSeconds;
}

// An ODBC driver connection string with the connect time-out of drivers that
// ignore the login time-out attribute: MariaDB's and MySQL's drivers read
// only their own CONN_TIMEOUT keyword (which bounds the server's greeting
// too). A string that sets it already, or names another driver, is left as
// it is.
inline QString withDriverConnectTimeout(const QString &connection, int seconds)
{
    static const QRegularExpression driver(
        QStringLiteral("(^|;)\\s*DRIVER\\s*=\\s*\\{?[^;}]*(MariaDB|MySQL)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression own(QStringLiteral("(^|;)\\s*CONN_TIMEOUT\\s*="),
                                        QRegularExpression::CaseInsensitiveOption);
    if (!driver.match(connection).hasMatch() || own.match(connection).hasMatch())
        return connection;
    QString text = connection;
    if (!text.trimmed().isEmpty() && !text.trimmed().endsWith(QLatin1Char(';')))
        text += QLatin1Char(';');
    return text + QStringLiteral("CONN_TIMEOUT=%1").arg(effectiveTimeOut(seconds));
}

} // namespace lv
