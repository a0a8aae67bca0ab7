// Connecting a workspace tab: the connection record of the current
// connection row, the tab's password cache, one stack per connection kind,
// the SSH tunnel of the universal connection and closing it all again.
#include "SqlUn.h"

#include "ConnectionTarget.h"
#include "ConnectionTunnel.h"
#include "DMToolsUn.h"
#include "UniConnectionSetup.h"
#include "VelTools.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"
#include "gui/SshHostKeyPrompt.h"
#include "ssh/SshTunnel.h"
#include "uni/DbError.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QTableView>
#include <Qsci/qsciscintilla.h>

namespace {

bool isUniversalKind(TDataSourceType type)
{
    switch (type) {
    case dsMySql:
    case dsPostgreSQL:
    case dsInterbase:
    case dsSqLite:
    case dsSqlServerCE:
    case dsMongoDB:
        return true;
    default:
        return false;
    }
}

} // namespace

void TSqlFrm::createConnectionObjects()
{
    ScSSHClient = std::make_unique<lv::ssh::SshTunnel>();
    ScSSHClient->setObjectName(QStringLiteral("ScSSHClient"));
    ScSSHClient->setHostKeyCallback(
        [this](const lv::ssh::HostKeyQuestion &q) { return ScSSHClientServerKeyValidate(q); });
    // The tunnel reports a lost session from its own thread.
    connect(ScSSHClient.get(), &lv::ssh::SshTunnel::sessionLost, this,
            &TSqlFrm::ScSSHClientAfterDisconnect, Qt::QueuedConnection);

    uc = std::make_unique<TUniConnection>();
    uc->setObjectName(QStringLiteral("uc"));
    uc->setLoginPrompt(false);
    uc->setEnableBCD(true);
    uc->setEnableFMTBCD(true);
    UQ = std::make_unique<lv::UniQuery>(*uc);
    US = std::make_unique<lv::UniScript>();
    connect(uc.get(), &TUniConnection::beforeConnect, this, &TSqlFrm::adcBeforeConnect);
    connect(uc.get(), &TUniConnection::afterConnect, this, &TSqlFrm::adcAfterConnect);
    connect(uc.get(), &TUniConnection::afterDisconnect, this, &TSqlFrm::adcAfterDisconnect);

    adc = std::make_unique<lv::AdoConnection>();
    adc->setObjectName(QStringLiteral("adc"));
    ads = std::make_unique<lv::AdoDataSet>(*adc);
    ADOC = std::make_unique<lv::AdoCommand>(*adc);
    connect(adc.get(), &lv::AdoConnection::beforeConnect, this, &TSqlFrm::adcBeforeConnect);
    connect(adc.get(), &lv::AdoConnection::afterConnect, this, &TSqlFrm::adcAfterConnect);
    connect(adc.get(), &lv::AdoConnection::afterDisconnect, this, &TSqlFrm::adcAfterDisconnect);

    bdedbBrowser = std::make_unique<lv::BdeDatabase>();
    bdedbBrowser->databaseName = QStringLiteral("SQL") + NextBdeDatabaseName();
}

bool TSqlFrm::AsksForPassword(const TReaderConnection &C)
{
    if (!C.AskForPassword)
        return false;
    switch (C.ConnectionType) {
    case dsSqlServer:
    case dsOracle:
    case dsMySql:
    case dsPostgreSQL:
    case dsInterbase:
    case dsSqlServerCE:
    case dsMongoDB:
        return true;
    default:
        return false;
    }
}

TReaderConnection TSqlFrm::GetConnection()
{
    lv::DataSet *rows = dsConnLookup->dataSet();
    const bool listBound =
        rows && dsConnLookup->model() && ConnectionsGrid->model() == dsConnLookup->model();
    if (listBound) {
        if (!rows->active() || rows->isEmpty())
            throw lv::DbError(QStringLiteral("No connection is selected"));
        const QString text =
            ReadBlobText(rows->fieldByName(QStringLiteral("CONNECTION_PARAMETERS")));
        if (text.trimmed().isEmpty())
            throw lv::DbError(
                QStringLiteral("The connection \"%1\" holds no settings; edit it first")
                    .arg(rows->fieldByName(QStringLiteral("CONNECTION_NAME")).asString()));
        TReaderConnection c;
        QStringList undecrypted;
        OptionStringToConnection(text, c, &undecrypted);
        // A stored password that no longer decrypts (the key file was lost)
        // is asked for, like one the connection never stored.
        if (undecrypted.contains(QLatin1String("Password")))
            c.AskForPassword = true;
        c.ConnectionID = rows->fieldByName(QStringLiteral("CONNECTION_ID")).asInteger();
        for (QString *field : {&c.Directory, &c.DataBase, &c.Server, &c.UserName, &c.Password,
                               &c.SelectStatement, &c.SourceFile})
            *field = ExpandCommonDocumentsDir(*field);
        FConnection = c;
    }

    TReaderConnection result = FConnection;
    if (AsksForPassword(result)) {
        if (HasCachedPassword(result.ConnectionID)) {
            result.Password = CachedPassword(result.ConnectionID);
        } else {
            QString typed;
            // A cancelled box stops here: connecting with an empty password
            // would only fail later, and an empty entry would stick.
            if (!lv::Prompt::text(this, QStringLiteral("Enter"), QStringLiteral("Password"), typed,
                                  true))
                throw ConnectCancelled();
            result.Password = typed;
            CachePassword(result.ConnectionID, typed);
        }
    }
    return result;
}

void TSqlFrm::SetConnection(const TReaderConnection &Value)
{
    FConnection = Value;
    if (!dmTools)
        return;
    // Only the editor's own highlighter follows the tab's connection; one
    // shared with other editors keeps its dialect.
    if (auto *highlighter = qobject_cast<TSqlHighlighter *>(se->lexer())) {
        dmTools->SetSQLDialect(FConnection, highlighter);
        if (scp)
            dmTools->AssignKeywords(*scp, highlighter);
    }
}

bool TSqlFrm::ConnectWorkspace()
{
    try {
        FConnection = GetConnection();
    } catch (const ConnectCancelled &) {
        PostStatus(QStringLiteral("Connecting cancelled"));
        return false;
    }

    uc->close();
    oc.logOff();
    adc->close();
    try {
        openStack();
        m_resultConnection = FConnection;
    } catch (const std::exception &e) {
        // "Connecting" must not outlive a failed connect: the status line
        // shows what went wrong.
        PostStatus(QString::fromUtf8(e.what()));
        throw;
    }
    US->delimiter = peSeparator->currentText();
    return true;
}

void TSqlFrm::openStack()
{

    const TDataSourceType type = FConnection.ConnectionType;
    if (type == dsOracle) {
        FResultStack = ResultStack::Oracle;
        oc.connectAs = int(FConnection.OraConnectAs);
        oc.server = FConnection.Server;
        oc.username = FConnection.UserName;
        oc.password = FConnection.Password;
        ocBeforeLogOn();
        oc.logOn();
        ocAfterLogOn();
    } else if (isUniversalKind(type)) {
        FResultStack = ResultStack::Uni;
        ConfigureUniConnection(FConnection, *uc);
        OpenSshTunnel(FConnection);
        try {
            uc->open();
        } catch (...) {
            // A connection that never opened reports no disconnect, so the
            // tunnel it was to use ends here.
            ScSSHClient->stop();
            uc->clearRoute();
            throw;
        }
    } else if (type == dsBDE) {
        FResultStack = ResultStack::Bde;
        // An open BDE database is kept as it is until Close Connection.
        if (!bdedbBrowser->connected()) {
            bdedbBrowser->driverName = FConnection.BDEDriver;
            bdedbBrowser->params =
                FConnection.BDEParameters.split(QLatin1Char(','), Qt::SkipEmptyParts);
            adcBeforeConnect();
            bdedbBrowser->open();
            adcAfterConnect();
        }
    } else {
        FResultStack = ResultStack::Ado;
        adc->setConnectionString(ConnectionToOleDbString(FConnection));
        adc->open();
    }
}

void TSqlFrm::OpenSshTunnel(const TReaderConnection &C)
{
    uc->clearRoute();
    if (lv::ssh::tunnelApplies(C)) {
        PostStatus(
            QStringLiteral("Opening the SSH tunnel to %1:%2…").arg(C.SSHServer).arg(C.SSHPort));
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (lv::ssh::startTunnelFor(*ScSSHClient, C))
        uc->setRoute(ScSSHClient->localHost(), ScSSHClient->localPort());
}

void TSqlFrm::N7Click()
{
    lbTablesList->clear();
    // The result table reads from the stacks' cursors: it goes first.
    CloseResultSet();
    uc->close();
    adc->close();
    bdedbBrowser->close();
    oc.logOff();
    ScSSHClient->stop();
    uc->clearRoute();
}

void TSqlFrm::adcBeforeConnect()
{
    // Said and drawn before the client starts to wait for the server.
    PostStatus(ConnectingStatusText(FConnection));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TSqlFrm::adcAfterConnect()
{
    PostStatus(QStringLiteral("Connected!"));
}

void TSqlFrm::adcAfterDisconnect()
{
    // The tunnel serves the universal connection only; an ADO connection
    // closing while that one is still open leaves it alone.
    if (!uc->connected()) {
        ScSSHClient->stop();
        uc->clearRoute();
    }
    PostStatus(QStringLiteral("Disconnected"));
}

void TSqlFrm::ocBeforeLogOn()
{
    adcBeforeConnect();
}

void TSqlFrm::ocAfterLogOn()
{
    adcAfterConnect();
}

bool TSqlFrm::ScSSHClientServerKeyValidate(const lv::ssh::HostKeyQuestion &NewServerKey)
{
    return lv::ssh::hostKeyPrompt(this)(NewServerKey);
}

void TSqlFrm::ScSSHClientAfterDisconnect()
{
    ScSSHClient->stop();
}

bool TSqlFrm::HasCachedPassword(std::int32_t ConnectionID) const
{
    return FPasswords.HasCachedPassword(ConnectionID);
}

QString TSqlFrm::CachedPassword(std::int32_t ConnectionID) const
{
    return FPasswords.CachedPassword(ConnectionID);
}

void TSqlFrm::CachePassword(std::int32_t ConnectionID, const QString &Password)
{
    FPasswords.CachePassword(ConnectionID, Password);
}

void TSqlFrm::ForgetPassword(std::int32_t ConnectionID)
{
    FPasswords.ForgetPassword(ConnectionID);
}
