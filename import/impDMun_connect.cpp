// Database lists and connection tests.
#include "impDMun.h"

#include "JDBCApi.h"
#include "UniConnectionSetup.h"
#include "VelOdbc.h"
#include "VelTools.h"
#include "mail/ImapMailboxes.h"
#include "os/TimeOut.h"
#include "uni/DbError.h"
#include "uni/OdbcCalls.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The ODBC layer hands back a text; the module raises it when not empty.
void raiseOdbcError(const QString &error)
{
    // An empty text means the ODBC call succeeded, so only a non-empty one becomes an lv::DbError.
    if (!error.isEmpty())
        throw lv::DbError(error);
}

// SQLite's ODBC driver makes a missing database file as it connects. A test
// only looks, so it connects with the driver's NoCreat setting.
QString odbcTestTarget(const QString &server)
{
    // A driver whose name holds no "sqlite", in any case, gets the server text back unchanged.
    // Only SQLite targets are rewritten.
    if (!lv::odbcConnectionDriver(server).contains(QLatin1String("sqlite"), Qt::CaseInsensitive))
        return server;
    // A "=" marks a full connection string. Text without one is taken as a DSN name and turned
    // into a "DSN=" pair.
    const bool isString = server.contains(QLatin1Char('='));
    QString target = isString ? server : QStringLiteral("DSN=") + lv::odbcValue(server.trimmed());
    // The separator keeps NoCreat from running into the last value: "Database=a.db" becomes
    // "Database=a.db;NoCreat=1;".
    if (!target.trimmed().endsWith(QLatin1Char(';')))
        target += QLatin1Char(';');
    return target + QStringLiteral("NoCreat=1;");
}

} // namespace

bool TimpDM::GetListOfDataBasesR(TReaderConnection C, QStringList &aList, QString &Error)
{
    // C is a copy, so expanding its macros leaves the caller's record untouched.
    C = ExpandConnectionMacros(C);
    // Held until the method returns, so the record's time-out stays in force for every branch
    // below.
    const lv::OdbcLoginTimeoutScope odbcTimeOut(C.TimeOut);
    switch (C.ConnectionType) {
    case dsMySql:
    case dsPostgreSQL:
    case dsMongoDB: {
        ConfigureUniConnection(C, uc);
        // SetupSshTunnel first clears uc's route, so a tunnel route from an earlier record is
        // never reused. A new route is set only when a tunnel starts.
        SetupSshTunnel(C);
        // PostgreSQL always has this one; the record's own may not exist yet.
        uc.setDatabase(C.ConnectionType == dsPostgreSQL ? QStringLiteral("postgres") : QString());
        try {
            uc.open();
        } catch (...) {
            // Stops the tunnel and clears the route before the open error goes on to the caller.
            ucAfterDisconnect();
            throw;
        }
        // uc is left open after the names are read.
        aList = uc.getDatabaseNames();
        break;
    }
    case dsSqlServer:
        // Failures of this call come back through Error rather than as an exception.
        OdbcListDatabases(C.Server, C.UserName, C.Password, aList, Error);
        break;
    case dsImap: {
        aList.clear();
        lv::mail::ImapSettings s;
        s.host = C.Server;
        s.port = C.Port;
        s.userName = C.UserName;
        s.password = C.Password;
        // TLS values 0 to 3 map straight onto ImapTls. Anything else, such as -1 or 7, falls back
        // to Require.
        s.tls = C.TLS >= 0 && C.TLS <= 3 ? lv::mail::ImapTls(C.TLS) : lv::mail::ImapTls::Require;
        s.caFile = C.SSLCACert;
        s.timeoutSeconds = lv::effectiveTimeOut(C.TimeOut);
        aList = lv::mail::listMailboxes(s);
        break;
    }
    case dsBrightPearl:
        // A fixed list of object kinds; no connection is made.
        aList = QStringList{QStringLiteral("brand"),   QStringLiteral("brightpearl-category"),
                            QStringLiteral("contact"), QStringLiteral("order"),
                            QStringLiteral("option"),  QStringLiteral("option-value"),
                            QStringLiteral("product"), QStringLiteral("product-type")};
        break;
    case dsMsGraph: {
        aList.clear();
        // MG lives as long as the module, so each call sets all four credentials again and none
        // from an earlier record remains.
        MG->SetClientAccount(C.Email);
        MG->SetClientId(C.Client_id);
        MG->SetClientSecret(C.Client_Secret);
        MG->SetTenant(C.Security_Token);
        MG->HttpClient().setTimeOut(C.TimeOut);
        StringArray ids, names;
        // Failures come back in Error, never as an exception.
        try {
            MG->GetFolders(ids, names);
            Error = MG->LastError();
        } catch (const std::exception &e) {
            // MG's own error text wins over the exception message whenever it has one.
            Error = MG->LastError().isEmpty() ? QString::fromUtf8(e.what()) : MG->LastError();
        }
        // Whatever names GetFolders left behind are returned, even after a failure.
        aList = names;
        break;
    }
    // Other kinds leave aList as the caller passed it.
    default:
        break;
    }
    // The result is true on every path; errors are thrown or put in Error.
    return true;
}

void TimpDM::TestRConnection(TReaderConnection C)
{
    C = ExpandConnectionMacros(C);
    const lv::OdbcLoginTimeoutScope odbcTimeOut(C.TimeOut);
    switch (C.ConnectionType) {
    case dsODBC: {
        lv::OdbcEnvHandle env;
        lv::OdbcDbcHandle dbc;
        QString error;
        // odbcTestTarget adds NoCreat=1 for SQLite drivers, so the test cannot create the database
        // file.
        bool ok = OdbcConnect(env, dbc, odbcTestTarget(C.Server), C.UserName, C.Password, error);
        // A SQLite file another process holds locked connects all the same.
        if (QString reason; ok && !OdbcSqliteReadable(dbc, reason)) {
            // The readability check runs only after a successful connect. Its reason follows the
            // colon directly.
            ok = false;
            error = QStringLiteral("The database cannot be read:") + reason;
        }
        // Disconnecting before raising releases the handles on both the success and the failure
        // path.
        OdbcDisconnect(env, dbc);
        if (!ok)
            raiseOdbcError(error);
        break;
    }
    case dsSqlServer: {
        lv::OdbcEnvHandle env;
        lv::OdbcDbcHandle dbc;
        QString error;
        const bool ok =
            OdbcConnectBulk(C.UserName, C.Password, C.DataBase, C.Server, env, dbc, error);
        OdbcDisconnect(env, dbc);
        if (!ok)
            raiseOdbcError(error);
        break;
    }
    case dsOracle:
        // Logging off first drops any earlier session so the new credentials apply. On success the
        // session stays logged on.
        os.logOff();
        os.connectAs = int(C.OraConnectAs);
        os.username = C.UserName;
        os.password = C.Password;
        os.server = C.Server;
        os.logOn();
        break;
    case dsOleDb:
        // Closed first so the new connection string takes effect. adc stays open after a
        // successful test.
        adc.close();
        adc.setConnectionString(C.Server);
        adc.open();
        break;
    case dsJDBC: {
        TJDBCApi api;
        api.Url = C.Server;
        api.userName = C.UserName;
        api.Password = C.Password;
        // checkConnection reports only by its result, so a false answer becomes a DbError carrying
        // the API's last error text.
        if (!api.checkConnection())
            throw lv::DbError(QStringLiteral("Failed To Connect ") + api.GetLastError());
        break;
    }
    case dsBDE:
        bdeDB->close();
        bdeDB->driverName = C.BDEDriver;
        // Parameters are comma-separated and empty pieces are dropped: "A=1,,B=2" gives two
        // entries.
        bdeDB->params = C.BDEParameters.split(QLatin1Char(','), Qt::SkipEmptyParts);
        bdeDB->open();
        break;
    default:
        // Opening a missing SQLite file would make an empty one.
        if (C.ConnectionType == dsSqLite && C.DataBase.trimmed() != QLatin1String(":memory:") &&
            !QFileInfo(C.DataBase).isFile())
            throw lv::DbError(
                QStringLiteral("The database file \"%1\" does not exist.").arg(C.DataBase));
        // Closed before configuring so the record's settings apply to a fresh open.
        uc.close();
        ConfigureUniConnection(C, uc);
        SetupSshTunnel(C);
        try {
            uc.open();
        } catch (...) {
            // Nothing of a failed test stays running.
            ucAfterDisconnect();
            throw;
        }
        // Closed again after a successful open. Only the Oracle, OLE DB and BDE branches stay
        // connected.
        uc.close();
        break;
    }
}
