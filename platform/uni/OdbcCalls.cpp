/*
 * Wraps ODBC calls that read connection information, gather diagnostics, look up a data source's
 * driver and add timeouts to connection strings. Wide answers are read through the W functions and
 * converted by wideText(), with the reported length clamped to the buffer less its terminator, so
 * that a truncated or miscounted answer is never read past the end. odbcConnectionDriver() takes
 * the driver from a DRIVER item or, through odbcDataSourceDriver(), from the driver manager's list
 * of data sources. withSqliteBusyTimeout() relies on it, while withDriverConnectTimeout() matches
 * the DRIVER item itself.
 */
#include "OdbcCalls.h"

#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <vector>

namespace lv {

using namespace lv::libs::odbc;

namespace {

// Treats each SQLWCHAR as one UTF-16 unit; `chars` counts units, not bytes.
QString wideText(const SQLWCHAR *text, qsizetype chars)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), chars);
}

} // namespace

QString odbcInfoText(SQLHDBC dbc, SQLUSMALLINT infoType)
{
    if (dbc == SQL_NULL_HDBC)
        return {};
    std::vector<SQLWCHAR> buffer(256, 0);
    // SQLGetInfoW reports bytes without the terminator.
    SQLSMALLINT length = 0; // bytes
    SQLRETURN rc = SQLGetInfoW(dbc, infoType, buffer.data(),
                               SQLSMALLINT(buffer.size() * sizeof(SQLWCHAR)), &length);
    // An answer that fills the buffer may be truncated (255 units, or 510 bytes, in 256), so the
    // call is retried with length/2 units plus a terminator.
    if (SQL_SUCCEEDED(rc) && length >= SQLSMALLINT((buffer.size() - 1) * sizeof(SQLWCHAR))) {
        buffer.assign(size_t(length) / sizeof(SQLWCHAR) + 1, 0);
        rc = SQLGetInfoW(dbc, infoType, buffer.data(),
                         SQLSMALLINT(buffer.size() * sizeof(SQLWCHAR)), &length);
    }
    if (!SQL_SUCCEEDED(rc))
        return {};
    // Bytes become units, so a length of 20 gives 10 characters.
    const qsizetype chars = std::clamp<qsizetype>(length / qsizetype(sizeof(SQLWCHAR)), 0,
                                                  qsizetype(buffer.size()) - 1);
    // Some drivers count bytes past the terminator.
    return wideText(buffer.data(), chars).section(QChar(0), 0, 0);
}

SQLUSMALLINT odbcInfoShort(SQLHDBC dbc, SQLUSMALLINT infoType, SQLUSMALLINT fallback)
{
    if (dbc == SQL_NULL_HDBC)
        return fallback;
    SQLUSMALLINT value = 0;
    SQLSMALLINT length = 0;
    // The value buffer is two bytes, which suits only info types that answer an SQLUSMALLINT; any
    // failure gives `fallback`.
    if (!SQL_SUCCEEDED(SQLGetInfoW(dbc, infoType, &value, sizeof value, &length)))
        return fallback;
    return value;
}

QString odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    QString text;
    if (handle == SQL_NULL_HANDLE)
        return text;
    // A misbehaving driver could answer every record number.
    constexpr SQLSMALLINT maxRecords = 1000;
    // Records are numbered from 1; the loop stops at the first unsuccessful answer, normally
    // SQL_NO_DATA.
    for (SQLSMALLINT record = 1; record <= maxRecords; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> message(512);
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                      SQLSMALLINT(message.size()), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
        // For SQLGetDiagRecW the buffer size and `length` are in characters; a message that did
        // not fit is fetched again with length + 1.
        if (length >= SQLSMALLINT(message.size())) {
            message.assign(size_t(length) + 1, 0);
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                SQLSMALLINT(message.size()), &length);
            if (!SQL_SUCCEEDED(rc))
                break;
        }
        const qsizetype messageLength =
            std::clamp<qsizetype>(length, 0, qsizetype(message.size()) - 1);
        const QString stateText = wideText(state, 5).section(QChar(0), 0, 0);
        // Each record adds " STATE message", so a non-empty result starts with a space, for
        // example " HY000 Connection failed".
        text += QLatin1Char(' ') + stateText.trimmed() + QLatin1Char(' ') +
                wideText(message.data(), messageLength).trimmed();
    }
    return text;
}

QString odbcDataSourceDriver(const QString &dsn)
{
    try {
        // Without a loadable ODBC library there is no driver to report.
        library().require();
    } catch (const lv::os::LibraryError &) {
        return {};
    }
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &env)))
        return {};
    // The environment is freed on every return path, including the ones inside the loop.
    const std::unique_ptr<void, void (*)(void *)> release(
        env, [](void *handle) { SQLFreeHandle(SQL_HANDLE_ENV, handle); });
    if (!SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION,
                                     reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
        return {};
    // Longer than any name the driver manager keeps in its ini files.
    std::vector<SQLWCHAR> name(1025);
    std::vector<SQLWCHAR> description(1025);
    // The first call asks for SQL_FETCH_FIRST and later calls for SQL_FETCH_NEXT; the end of the
    // list (SQL_NO_DATA) or any error returns an empty name.
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT nameLength = 0;
        SQLSMALLINT descriptionLength = 0;
        const SQLRETURN rc = SQLDataSourcesW(env, direction, name.data(), SQLSMALLINT(name.size()),
                                             &nameLength, description.data(),
                                             SQLSMALLINT(description.size()), &descriptionLength);
        if (!SQL_SUCCEEDED(rc))
            return {};
        const auto text = [](const std::vector<SQLWCHAR> &buffer, SQLSMALLINT length) {
            return wideText(buffer.data(),
                            std::clamp<qsizetype>(length, 0, qsizetype(buffer.size()) - 1));
        };
        // Data source names are compared without regard to case; the description answered is the
        // source's driver.
        if (text(name, nameLength).compare(dsn, Qt::CaseInsensitive) == 0)
            return text(description, descriptionLength);
        direction = SQL_FETCH_NEXT;
    }
}

QString odbcConnectionDriver(const QString &connection)
{
    static const QRegularExpression driverItem(
        QStringLiteral("(?:^|;)\\s*DRIVER\\s*=\\s*(\\{[^}]*\\}|[^;]*)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dsnItem(QStringLiteral("(?:^|;)\\s*DSN\\s*=\\s*([^;]*)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // A DRIVER item wins over DSN and keeps its braces, so "DRIVER={SQLite3};Database=x" gives
    // "{SQLite3}".
    if (const QRegularExpressionMatch m = driverItem.match(connection); m.hasMatch())
        return m.captured(1);
    if (const QRegularExpressionMatch d = dsnItem.match(connection); d.hasMatch())
        return odbcDataSourceDriver(d.captured(1).trimmed());
    // A text without '=' is taken as a bare data source name.
    if (!connection.contains(QLatin1Char('=')))
        return odbcDataSourceDriver(connection.trimmed());
    return {};
}

QString withSqliteBusyTimeout(const QString &connection, int seconds)
{
    static const QRegularExpression timeoutItem(QStringLiteral("(?:^|;)\\s*Timeout\\s*="),
                                                QRegularExpression::CaseInsensitiveOption);
    // The timeout is added only for SQLite drivers, and a Timeout item the user already gave is
    // left as it is.
    if (!odbcConnectionDriver(connection).contains(QLatin1String("sqlite"), Qt::CaseInsensitive) ||
        timeoutItem.match(connection).hasMatch())
        return connection;
    const bool isString = connection.contains(QLatin1Char('='));
    // A bare name is turned into "DSN=name" so that an item can be appended.
    QString text = isString ? connection : QStringLiteral("DSN=") + connection.trimmed();
    if (!text.trimmed().endsWith(QLatin1Char(';')))
        text += QLatin1Char(';');
    // The seconds from effectiveTimeOut() are given in milliseconds, so 30 becomes
    // "Timeout=30000;".
    return text + QStringLiteral("Timeout=%1;").arg(qint64(effectiveTimeOut(seconds)) * 1000);
}

QString withDriverConnectTimeout(const QString &connection, int seconds)
{
    static const QRegularExpression driver(
        QStringLiteral("(^|;)\\s*DRIVER\\s*=\\s*\\{?[^;}]*(MariaDB|MySQL)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression own(QStringLiteral("(^|;)\\s*CONN_TIMEOUT\\s*="),
                                        QRegularExpression::CaseInsensitiveOption);
    // The driver is matched only in a DRIVER item whose name contains MariaDB or MySQL, such as
    // "{MariaDB ODBC 3.1 Driver}"; a DSN alone gets nothing, and the user's own CONN_TIMEOUT is
    // kept.
    if (!driver.match(connection).hasMatch() || own.match(connection).hasMatch())
        return connection;
    QString text = connection;
    // A separator is added unless the text is empty or already ends with ';'; the new item is in
    // seconds and has no trailing ';'.
    if (!text.trimmed().isEmpty() && !text.trimmed().endsWith(QLatin1Char(';')))
        text += QLatin1Char(';');
    return text + QStringLiteral("CONN_TIMEOUT=%1").arg(effectiveTimeOut(seconds));
}

} // namespace lv
