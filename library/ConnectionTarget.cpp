/*
 * Turns a connection record into the short target text for the status line by switching on its
 * data source type. Server engines go through hostAndPort with the engine's usual port, file
 * databases give their trimmed path, and ODBC or OLE DB strings are read key by key through
 * odbcTarget and odbcItem. When the record tunnels over SSH, the SSH server's address is appended,
 * and ConnectingStatusText wraps the result in the connecting message.
 */
#include "ConnectionTarget.h"

#include "ConnectionTunnel.h"
#include "uni/ServerProbe.h"

#include <QRegularExpression>

namespace {

// A blank host becomes localhost, and a non-positive port falls back to defaultPort; when both
// ports are non-positive the host stands alone. Example: ("::1", 0, 5432) gives "[::1]:5432".
QString hostAndPort(QString host, int port, int defaultPort)
{
    host = host.trimmed();
    if (host.isEmpty())
        host = QStringLiteral("localhost");
    if (port <= 0)
        port = defaultPort;
    if (port <= 0)
        return host;
    // An IPv6 address keeps its colons apart from the port.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return host + QLatin1Char(':') + QString::number(port);
}

// The value of `key` in an ODBC connection string (case-blind, braces
// taken off); empty when it is not there.
QString odbcItem(const QString &text, const QString &key)
{
    // Each match starts at the start of the text or after a semicolon. Group 1 is the key without
    // surrounding blanks; group 2 is either a braced value, in which "}}" stands for one brace and
    // semicolons are kept, or everything up to the next semicolon. "Server={a;b};Port=1" yields
    // Server "a;b" and Port "1".
    static const QRegularExpression item(
        QStringLiteral(R"((?:^|;)\s*([^=;]+?)\s*=\s*(\{(?:[^}]|\}\})*\}|[^;]*))"));
    for (auto it = item.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The first item with the key wins, and later repeats are never read.
        if (m.captured(1).compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = m.captured(2).trimmed();
        if (value.startsWith(QLatin1Char('{')) && value.endsWith(QLatin1Char('}')))
            value = value.mid(1, value.size() - 2).replace(QLatin1String("}}"), QLatin1String("}"));
        return value;
    }
    return {};
}

QString odbcTarget(const QString &server)
{
    // Text without '=' is taken as a bare data source name.
    if (!server.contains(QLatin1Char('=')))
        return server.trimmed().isEmpty() ? QString()
                                          : QStringLiteral("data source ") + server.trimmed();
    // The order of preference is SERVER or HOST with PORT, then DSN or FILEDSN, then the DATABASE
    // or DBQ file. A missing or non-numeric PORT reads as 0, and with the default of 0 no port is
    // added.
    QString host = odbcItem(server, QStringLiteral("SERVER"));
    if (host.isEmpty())
        host = odbcItem(server, QStringLiteral("HOST"));
    if (!host.isEmpty())
        return hostAndPort(host, odbcItem(server, QStringLiteral("PORT")).toInt(), 0);
    for (const char *key : {"DSN", "FILEDSN"}) {
        const QString dsn = odbcItem(server, QLatin1String(key));
        if (!dsn.isEmpty())
            return QStringLiteral("data source ") + dsn;
    }
    for (const char *key : {"DATABASE", "DBQ"}) {
        const QString file = odbcItem(server, QLatin1String(key));
        if (!file.isEmpty())
            return file;
    }
    return {};
}

} // namespace

QString ConnectionTargetText(const TReaderConnection &C)
{
    QString target;
    switch (C.ConnectionType) {
    case dsPostgreSQL:
        target = hostAndPort(C.Server, C.Port, 5432);
        break;
    case dsMySql:
        target = hostAndPort(C.Server, C.Port, 3306);
        break;
    case dsMongoDB:
        target =
            hostAndPort(C.Server.isEmpty() ? QStringLiteral("127.0.0.1") : C.Server, C.Port, 27017);
        break;
    case dsInterbase: {
        QString host;
        int port = 0;
        target = lv::firebirdServerAddress(C.DataBase, host, port) ? hostAndPort(host, port, 3050)
                                                                   : C.DataBase.trimmed();
        break;
    }
    case dsSqLite:
    case dsSqlServerCE:
        target = C.DataBase.trimmed();
        break;
    case dsSqlServer: {
        // "host,port" as SQL Server clients write it.
        const int comma = C.Server.indexOf(QLatin1Char(','));
        // "db1,1444" gives "db1:1444"; without a comma C.Port is used, and no default port is
        // added.
        target = comma >= 0 ? hostAndPort(C.Server.left(comma), C.Server.mid(comma + 1).toInt(), 0)
                            : hostAndPort(C.Server, C.Port, 0);
        break;
    }
    case dsODBC:
        target = odbcTarget(C.Server);
        break;
    case dsOleDb:
        target = odbcTarget(C.Server);
        if (target.isEmpty())
            target = odbcItem(C.Server, QStringLiteral("Data Source"));
        break;
    case dsAccess:
        target = C.SourceFile.trimmed();
        break;
    case dsDbf:
        target = C.Directory.trimmed();
        break;
    case dsBDE:
        break; // an alias of the driver's own, no address
    default:
        target = C.Server.contains(QLatin1Char('=')) ? QString() : C.Server.trimmed();
        break;
    }
    // The SSH suffix goes only on a known target; a non-positive SSHPort shows as 22.
    if (lv::ssh::tunnelApplies(C) && !target.isEmpty())
        target += QStringLiteral(" through SSH ") + hostAndPort(C.SSHServer, C.SSHPort, 22);
    return target;
}

QString ConnectingStatusText(const TReaderConnection &C)
{
    const QString target = ConnectionTargetText(C);
    return target.isEmpty() ? QStringLiteral("Connecting…")
                            : QStringLiteral("Connecting to %1…").arg(target);
}
