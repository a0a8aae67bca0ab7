// Which stack each provider name calls for, and how its specific options
// become the client library's settings.
#include "DbError.h"
#include "MongoStack.h"
#include "SqlStack.h"
#include "Unavailable.h"
#include "UniConnection.h"
#include "os/TimeOut.h"

#include <QFileInfo>

namespace lv {

namespace {

// The CA file that PostgreSQL's verify-full falls back on when PostgreSQL.SSLCACert is not set.
const QString kSystemCaBundle = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");

// A value counts as true when it is "True" in any letter case, "1" or "-1"; anything else, the
// empty string included, is false.
bool isTrue(const QString &v)
{
    return v.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || v == QLatin1String("1") ||
           v == QLatin1String("-1");
}

// Qt's PostgreSQL and MySQL drivers split their option text at ';' before any
// quoting applies, so such a value cannot be passed on intact.
void checkOptionValue(const QString &kind, const QString &option, const QString &value)
{
    // A single ';' anywhere in the value fails the whole connect with a DbError naming the option,
    // before any stack is built.
    if (value.contains(QLatin1Char(';')))
        throw DbError(QStringLiteral("Cannot connect to %1").arg(kind),
                      QStringLiteral("the value of %1 must not contain ';'").arg(option));
}

// ODBC connection string values are braced when they hold ; { } or blanks.
QString odbcValue(const QString &v)
{
    // A value is braced when it starts or ends with a blank or holds any of ; { } = or a space,
    // and each closing brace inside is doubled. For example, "pa}ss word" becomes "{pa}}ss word}",
    // while "sales" stays as it is.
    static const QString special = QStringLiteral(";{} =");
    bool needs = v.startsWith(QLatin1Char(' ')) || v.endsWith(QLatin1Char(' '));
    for (QChar c : v)
        needs = needs || special.contains(c);
    if (!needs)
        return v;
    QString out = v;
    out.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + out + QLatin1Char('}');
}

// Fills the fields that every SQL provider shares. Host and port come from the route when one is
// set, so a tunnel's local end replaces server/port here.
SqlStackConfig baseConfig(const UniSettings &s, const QString &driver, const QString &kind)
{
    SqlStackConfig c;
    c.driver = driver;
    c.kind = kind;
    c.hostName = s.effectiveHost();
    c.port = s.effectivePort();
    c.databaseName = s.database;
    c.userName = s.username;
    c.password = s.password;
    return c;
}

SqlStackConfig postgresConfig(const UniSettings &s)
{
    const QString kind = QStringLiteral("PostgreSQL");
    SqlStackConfig c = baseConfig(s, QStringLiteral("QPSQL"), kind);
    c.dialect = SqlDialect::PostgreSQL;
    const SpecificOptions &o = s.options;
    QStringList opts;
    // Every value added this way is checked for ';' and passed through libpqQuoted before it joins
    // the option text.
    auto add = [&](const QString &key, const QString &option, const QString &value) {
        checkOptionValue(kind, option, value);
        opts << key + QLatin1Char('=') + libpqQuoted(value);
    };
    // An SSLMode that matches none of the names below, an unset one included, keeps prefer.
    // smVerifyCA becomes verify-full, not verify-ca.
    const QString mode = o.valueOr(QStringLiteral("PostgreSQL.SSLMode"));
    QString sslmode = QStringLiteral("prefer");
    if (mode.compare(QLatin1String("smDisable"), Qt::CaseInsensitive) == 0)
        sslmode = QStringLiteral("disable");
    else if (mode.compare(QLatin1String("smAllow"), Qt::CaseInsensitive) == 0)
        sslmode = QStringLiteral("allow");
    else if (mode.compare(QLatin1String("smRequire"), Qt::CaseInsensitive) == 0 ||
             mode.compare(QLatin1String("smVerifyCA"), Qt::CaseInsensitive) == 0 ||
             mode.compare(QLatin1String("smVerifyFull"), Qt::CaseInsensitive) == 0)
        // An encrypted session is only worth having with the server's
        // certificate and name checked.
        sslmode = QStringLiteral("verify-full");
    add(QStringLiteral("sslmode"), QStringLiteral("PostgreSQL.SSLMode"), sslmode);
    // An explicit CA file always wins. Only verify-full without one gets the system bundle, so
    // disable, allow and prefer pass no root certificate at all.
    const QString ca = o.valueOr(QStringLiteral("PostgreSQL.SSLCACert"));
    if (!ca.isEmpty())
        add(QStringLiteral("sslrootcert"), QStringLiteral("PostgreSQL.SSLCACert"), ca);
    else if (sslmode == QLatin1String("verify-full"))
        add(QStringLiteral("sslrootcert"), QStringLiteral("PostgreSQL.SSLCACert"), kSystemCaBundle);
    const QString cert = o.valueOr(QStringLiteral("PostgreSQL.SSLCert"));
    if (!cert.isEmpty())
        add(QStringLiteral("sslcert"), QStringLiteral("PostgreSQL.SSLCert"), cert);
    const QString key = o.valueOr(QStringLiteral("PostgreSQL.SSLKey"));
    if (!key.isEmpty())
        add(QStringLiteral("sslkey"), QStringLiteral("PostgreSQL.SSLKey"), key);
    // libpq's time-out covers the whole start of the session (TLS and
    // login included), so a server that accepts and never answers fails too.
    c.timeOutSeconds =
        effectiveTimeOut(o.valueOr(QStringLiteral("PostgreSQL.ConnectionTimeout")).toInt());
    // A ConnectionTimeout that is 0, empty or not a number (toInt gives 0) becomes 15 seconds. It
    // is written without add because a number can hold no ';'.
    opts << QStringLiteral("connect_timeout=%1").arg(c.timeOutSeconds);
    const QString app = o.valueOr(QStringLiteral("PostgreSQL.ApplicationName"));
    if (!app.isEmpty())
        add(QStringLiteral("application_name"), QStringLiteral("PostgreSQL.ApplicationName"), app);
    // The pairs are joined with ';', the separator Qt's driver splits at, which is why each value
    // was checked for ';' beforehand.
    c.connectOptions = opts.join(QLatin1Char(';'));
    // Encryption is required only for verify-full, that is, when smRequire, smVerifyCA or
    // smVerifyFull was chosen.
    c.requireEncryption = sslmode == QLatin1String("verify-full");
    return c;
}

SqlStackConfig mysqlConfig(const UniSettings &s)
{
    const QString kind = QStringLiteral("MySQL");
    SqlStackConfig c = baseConfig(s, QStringLiteral("QMYSQL"), kind);
    c.dialect = SqlDialect::MySQL;
    const SpecificOptions &o = s.options;
    QStringList opts;
    // Reads the option itself and adds key=value only when the value is non-empty. The value is
    // not quoted, so refusing ';' is all that keeps the pairs apart. The return value tells
    // whether anything was added.
    auto add = [&](const QString &key, const QString &option) {
        const QString v = o.valueOr(option);
        if (v.isEmpty())
            return false;
        checkOptionValue(kind, option, v);
        opts << key + QLatin1Char('=') + v;
        return true;
    };
    bool tlsFiles = add(QStringLiteral("SSL_CA"), QStringLiteral("MySQL.SSLCACert"));
    // add is called on the left of each ||, so every TLS file is written even after an earlier one
    // has already set tlsFiles.
    tlsFiles = add(QStringLiteral("SSL_CERT"), QStringLiteral("MySQL.SSLCert")) || tlsFiles;
    tlsFiles = add(QStringLiteral("SSL_KEY"), QStringLiteral("MySQL.SSLKey")) || tlsFiles;
    if (isTrue(o.valueOr(QStringLiteral("MySQL.Compress"))))
        opts << QStringLiteral("CLIENT_COMPRESS");
    // The client applies it to the connect and to the server's greeting.
    c.timeOutSeconds =
        effectiveTimeOut(o.valueOr(QStringLiteral("MySQL.ConnectionTimeout")).toInt());
    // For example, ConnectionTimeout 30 gives MYSQL_OPT_CONNECT_TIMEOUT=30, and an unset one gives
    // 15.
    opts << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1").arg(c.timeOutSeconds);
    // Only the protocol name mpSSL, in any letter case, asks for TLS.
    const bool ssl = o.valueOr(QStringLiteral("MySQL.Protocol"))
                         .compare(QLatin1String("mpSSL"), Qt::CaseInsensitive) == 0;
    // The client starts TLS only when some TLS setting is present; with none
    // given, point it at the system's trusted certificates.
    if (ssl && !tlsFiles)
        opts << QStringLiteral("SSL_CAPATH=/etc/ssl/certs");
    // CLIENT_COMPRESS has no value and MYSQL_OPT_CONNECT_TIMEOUT carries only a number, so only
    // the three file options needed the ';' check.
    c.connectOptions = opts.join(QLatin1Char(';'));
    // Qt's MySQL driver cannot make the client insist on TLS, so the session
    // is checked right after connecting.
    c.requireEncryption = ssl;
    return c;
}

SqlStackConfig interbaseConfig(const UniSettings &s)
{
    // An empty effective host means neither a route nor a server is set. In that case the port is
    // dropped as well.
    SqlStackConfig c = baseConfig(s, QStringLiteral("QIBASE"), QStringLiteral("Firebird"));
    c.dialect = SqlDialect::Firebird;
    if (c.hostName.isEmpty())
        c.port = 0; // the database text names host and port itself
    // Firebird needs a database path or alias; an empty one fails before any stack is built.
    if (c.databaseName.isEmpty())
        throw DbError(QStringLiteral("Cannot connect to Firebird"),
                      QStringLiteral("no database is given"));
    // UseUnicode defaults to True, so the session asks for UTF8 unless the option is set to a
    // false value; in that case connectOptions stays empty.
    if (isTrue(s.options.valueOr(QStringLiteral("InterBase.UseUnicode"), QStringLiteral("True"))))
        c.connectOptions = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");
    // The Firebird client waits for a silent server without end; the stack
    // asks the server for an answer first (see SqlStackConfig).
    c.timeOutSeconds =
        effectiveTimeOut(s.options.valueOr(QStringLiteral("InterBase.ConnectionTimeout")).toInt());
    return c;
}

SqlStackConfig sqliteConfig(const UniSettings &s)
{
    SqlStackConfig c = baseConfig(s, QStringLiteral("QSQLITE"), QStringLiteral("SQLite"));
    // SQLite reads a local file, so host and port from the settings or from a route are dropped.
    c.hostName.clear();
    c.port = 0;
    c.dialect = SqlDialect::SQLite;
    // The checks run in order. An empty name fails first. Then ":memory:" or an existing file
    // passes, and a missing file passes only when SQLite.ForceCreateDatabase holds a true value
    // such as "1".
    if (s.database.isEmpty())
        throw DbError(QStringLiteral("Cannot open the SQLite database"),
                      QStringLiteral("no database file is given"));
    // Opening a missing file would silently create an empty database.
    if (s.database != QLatin1String(":memory:") && !QFileInfo::exists(s.database) &&
        !isTrue(s.options.valueOr(QStringLiteral("SQLite.ForceCreateDatabase"))))
        throw DbError(QStringLiteral("Cannot open the SQLite database"),
                      QStringLiteral("the file \"%1\" does not exist").arg(s.database));
    return c;
}

SqlStackConfig odbcConfig(const UniSettings &s)
{
    SqlStackConfig c =
        baseConfig(s, QStringLiteral("QODBC"), QStringLiteral("the ODBC data source"));
    // Host, port and any route play no part for ODBC; the data source name or connection string
    // held in server names the target.
    c.hostName.clear();
    c.port = 0;
    if (s.server.isEmpty())
        throw DbError(QStringLiteral("Cannot connect to the ODBC data source"),
                      QStringLiteral("no data source name or connection string is given"));
    // A whole connection string is the user's own; a plain name is a DSN.
    QString text = s.server.contains(QLatin1Char('='))
                       ? s.server
                       : QStringLiteral("DSN=") + odbcValue(s.server);
    // The text is closed with ';' so that each appended key starts a new pair. For example, server
    // "MyDsn" with user "bob" gives "DSN=MyDsn;UID=bob;".
    if (!text.endsWith(QLatin1Char(';')))
        text += QLatin1Char(';');
    if (!s.database.isEmpty())
        text += QStringLiteral("DATABASE=") + odbcValue(s.database) + QLatin1Char(';');
    if (!s.username.isEmpty())
        text += QStringLiteral("UID=") + odbcValue(s.username) + QLatin1Char(';');
    if (!s.password.isEmpty())
        text += QStringLiteral("PWD=") + odbcValue(s.password) + QLatin1Char(';');
    // The whole string travels as the database name for the QODBC driver. User and password are
    // cleared because UID and PWD are already in the string when they were given.
    c.databaseName = text;
    c.userName.clear();
    c.password.clear();
    return c;
}

SqlStackConfig sqlServerConfig(const UniSettings &s)
{
    SqlStackConfig c = baseConfig(s, QStringLiteral("QODBC"), QStringLiteral("SQL Server"));
    c.dialect = SqlDialect::SqlServer;
    QString host = s.effectiveHost();
    int port = s.effectivePort();
    // "host\instance" and "host,port" as SQL Server clients write them.
    const int comma = host.indexOf(QLatin1Char(','));
    // For example, "db1, 1433" gives host "db1" and port 1433, which overrides the port setting. A
    // port part that is not a number gives 0, and then no PORT key is written. A "host\instance"
    // text stays whole in SERVER.
    if (comma >= 0) {
        port = host.mid(comma + 1).trimmed().toInt();
        host = host.left(comma).trimmed();
    }
    // FreeTDS is named as the ODBC driver. odbcValue braces the host only when it needs braces.
    QString text = QStringLiteral("DRIVER={FreeTDS};SERVER=") + odbcValue(host) + QLatin1Char(';');
    if (port > 0)
        text += QStringLiteral("PORT=%1;").arg(port);
    if (!s.database.isEmpty())
        text += QStringLiteral("DATABASE=") + odbcValue(s.database) + QLatin1Char(';');
    // UID and PWD are written even when they are empty. ClientCharset=UTF-8 asks FreeTDS for UTF-8
    // text.
    text += QStringLiteral("UID=") + odbcValue(s.username) + QStringLiteral(";PWD=") +
            odbcValue(s.password) + QStringLiteral(";ClientCharset=UTF-8;");
    // As with ODBC, the connection string rides in the database name, and the separate login
    // fields are cleared.
    c.databaseName = text;
    c.hostName.clear();
    c.port = 0;
    c.userName.clear();
    c.password.clear();
    return c;
}

} // namespace

// The provider name is matched trimmed and upper-cased, so " mysql " selects MySQL. The SQL
// providers share one path that ends in a SqlStack. Compact SQL Server, Oracle and MongoDB return
// their own stacks at once.
std::unique_ptr<ConnectionStack> makeUniStack(const UniSettings &s, bool exactNumerics)
{
    const QString p = s.providerName.trimmed().toUpper();
    SqlStackConfig c;
    if (p == QLatin1String("POSTGRESQL"))
        c = postgresConfig(s);
    else if (p == QLatin1String("MYSQL"))
        c = mysqlConfig(s);
    else if (p == QLatin1String("INTERBASE"))
        c = interbaseConfig(s);
    else if (p == QLatin1String("SQLITE"))
        c = sqliteConfig(s);
    else if (p == QLatin1String("ODBC"))
        c = odbcConfig(s);
    else if (p == QLatin1String("SQL SERVER")) {
        // Either option set to prCompact, in any letter case, selects the stack that fails with
        // the SQL Server Compact message instead of a FreeTDS connection.
        const auto compact = [&](const QString &option) {
            return s.options.valueOr(option).compare(QLatin1String("prCompact"),
                                                     Qt::CaseInsensitive) == 0;
        };
        if (compact(QStringLiteral("SQL Server.OLEDBProvider")) ||
            compact(QStringLiteral("SQL Server.Provider")))
            return std::make_unique<UnavailableStack>(sqlServerCompactUnavailableName());
        c = sqlServerConfig(s);
    } else if (p == QLatin1String("ORACLE"))
        return std::make_unique<UnavailableStack>(oracleUnavailableName());
    else if (p == QLatin1String("MONGODB"))
        return makeMongoStack(s);
    else if (p.isEmpty())
        throw DbError(QStringLiteral("Cannot connect"),
                      QStringLiteral("no provider is set for this connection"));
    else
        throw DbError(QStringLiteral("Cannot connect"),
                      QStringLiteral("the provider \"%1\" is not known").arg(s.providerName));
    // This is set after the branch so that every SQL provider gets it. Its value is true when
    // either EnableBCD or EnableFMTBCD is on.
    c.exactNumerics = exactNumerics;
    return std::make_unique<SqlStack>(std::move(c));
}

} // namespace lv
