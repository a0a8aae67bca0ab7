#include "OdbcCalls.h"

#include <algorithm>
#include <vector>

namespace lv {

using namespace lv::libs::odbc;

namespace {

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
    SQLSMALLINT length = 0; // bytes
    SQLRETURN rc = SQLGetInfoW(dbc, infoType, buffer.data(),
                               SQLSMALLINT(buffer.size() * sizeof(SQLWCHAR)), &length);
    if (SQL_SUCCEEDED(rc) && length >= SQLSMALLINT((buffer.size() - 1) * sizeof(SQLWCHAR))) {
        buffer.assign(size_t(length) / sizeof(SQLWCHAR) + 1, 0);
        rc = SQLGetInfoW(dbc, infoType, buffer.data(),
                         SQLSMALLINT(buffer.size() * sizeof(SQLWCHAR)), &length);
    }
    if (!SQL_SUCCEEDED(rc))
        return {};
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
    for (SQLSMALLINT record = 1; record <= maxRecords; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> message(512);
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                      SQLSMALLINT(message.size()), &length);
        if (!SQL_SUCCEEDED(rc))
            break;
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
        text += QLatin1Char(' ') + stateText.trimmed() + QLatin1Char(' ') +
                wideText(message.data(), messageLength).trimmed();
    }
    return text;
}

} // namespace lv
