// The module's life, its server lists and the SSH tunnel of uc.
#include "impDMun.h"

#include "ConnectionTunnel.h"
#include "VelOdbc.h"
#include "VelTools.h"
#include "ssh/SshError.h"
#include "uni/DbError.h"

TimpDM *impDM = nullptr;

TimpDM::TimpDM(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("impDM"));
    adc.setObjectName(QStringLiteral("adc"));
    uc.setObjectName(QStringLiteral("uc"));
    ScSSHClient.setObjectName(QStringLiteral("ScSSHClient"));

    uc.setLoginPrompt(false);
    uc.setEnableFMTBCD(true);
    uc.specificOptions().setValue(QStringLiteral("SQL Server.Provider"),
                                  QStringLiteral("prCompact"));
    uc.specificOptions().setValue(QStringLiteral("MySQL.Protocol"), QStringLiteral("mpSSL"));
    uc.specificOptions().setValue(QStringLiteral("PostgreSQL.ApplicationName"),
                                  QStringLiteral("gg"));
    connect(&uc, &TUniConnection::afterDisconnect, this, &TimpDM::ucAfterDisconnect);
    // The tunnel reports a lost session from its own thread.
    connect(&ScSSHClient, &lv::ssh::SshTunnel::sessionLost, this,
            &TimpDM::ScSSHClientAfterDisconnect, Qt::QueuedConnection);
    ScSSHClient.setHostKeyCallback(
        [this](const lv::ssh::HostKeyQuestion &q) { return ScSSHClientServerKeyValidate(q); });

    // A name holding a blank comes back between double quotes, the owner
    // never. Lines 1 and 4 of ods bracket the views (see SetOracleViewsShown).
    const QString dq = QStringLiteral("\"");
    auto quotedWhenBlank = [&](const QString &column) {
        return QStringLiteral("Decode(INSTRB(%1,' ', 1, 1),0,%1,'").arg(column) + dq +
               QStringLiteral("'||%1||'").arg(column) + dq + QStringLiteral("')");
    };
    ods.SQL = QStringList{
        QStringLiteral("select owner||'.'||") + quotedWhenBlank(QStringLiteral("table_name")) +
            QStringLiteral("  from all_tables"),
        QString(),
        QStringLiteral("union all"),
        QStringLiteral("select owner||'.'||") + quotedWhenBlank(QStringLiteral("view_name")) +
            QStringLiteral("  from all_views "),
        QString(),
        QString(),
        QStringLiteral("order by 1"),
        QString()};
    odsP.SQL = QStringList{
        QStringLiteral("select owner||'.'||") + quotedWhenBlank(QStringLiteral("object_name")) +
            QStringLiteral("  from all_procedures where owner=user and procedure_name is null "
                           "and object_type='PROCEDURE'"),
        QStringLiteral("union all"),
        QStringLiteral("select owner||'.'||") + quotedWhenBlank(QStringLiteral("object_name")) +
            QStringLiteral("||'.'||") + quotedWhenBlank(QStringLiteral("procedure_name")) +
            QStringLiteral("  from all_procedures where owner=user and procedure_name is not null"),
        QString(),
        QString(),
        QStringLiteral("order by 1")};
    for (lv::OracleQuery *q : {&ods, &odsP}) {
        q->FetchRows = 100;
        q->Optimize = false;
    }
    DataModuleCreate();
}

TimpDM::~TimpDM()
{
    DataModuleDestroy();
}

void TimpDM::DataModuleCreate()
{
    bdeDB = std::make_unique<lv::BdeDatabase>();
    bdeDB->databaseName = QStringLiteral("IMP") + NextBdeDatabaseName();
    MG = std::make_unique<TMsGraph>(this);
}

void TimpDM::DataModuleDestroy()
{
    // uc's handler would otherwise run against a half-destroyed module.
    disconnect(&uc, nullptr, this, nullptr);
    uc.close();
    ScSSHClient.stop();
    bdeDB.reset();
    MG.reset();
}

void TimpDM::setHostKeyQuestion(lv::ssh::HostKeyCallback question)
{
    m_hostKeyQuestion = std::move(question);
}

void TimpDM::setHostKeyStore(const lv::ssh::HostKeyStore &store)
{
    ScSSHClient.setHostKeyStore(store);
}

bool TimpDM::ScSSHClientServerKeyValidate(const lv::ssh::HostKeyQuestion &NewServerKey)
{
    return m_hostKeyQuestion && m_hostKeyQuestion(NewServerKey);
}

void TimpDM::ucAfterDisconnect()
{
    ScSSHClient.stop();
    // The route pointed at the tunnel just closed.
    uc.clearRoute();
}

void TimpDM::ScSSHClientAfterDisconnect()
{
    ScSSHClient.stop();
}

void TimpDM::GetServersList(const QString &TargetType, QStringList &ServersList)
{
    ServersList.clear();
    QString error;
    if (TargetType == QLatin1String("ODBC")) {
        OdbcListDataSources(ServersList, error);
    } else if (TargetType == QLatin1String("BDE")) {
        // No BDE session exists here, so it has no drivers to name.
    } else if (TargetType == QLatin1String("ORACLE")) {
        const QString aliases = TnsNamesAliases();
        const QStringList pieces = aliases.split(QLatin1Char('='));
        // Every alias is followed by "="; the piece after the last one is empty.
        for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
            ServersList << pieces[i];
    } else if (TargetType == QLatin1String("SQL SERVER")) {
        // A browse that found instances is not repeated in this run; an
        // empty answer is asked again next time.
        if (SqlServerInstances.join(QString()).isEmpty())
            OdbcListServers(SqlServerInstances, error);
        ServersList = SqlServerInstances;
    }
}

void TimpDM::GetBDEParameters(const TReaderConnection &C, QStringList &Parameters)
{
    Q_UNUSED(Parameters);
    throw lv::DbError(
        QStringLiteral("Cannot read the parameters of the BDE driver \"%1\"").arg(C.BDEDriver),
        lv::UnavailableStack(lv::bdeUnavailableName()).message());
}

void TimpDM::SetupSshTunnel(const TReaderConnection &C)
{
    uc.clearRoute();
    if (lv::ssh::startTunnelFor(ScSSHClient, C))
        uc.setRoute(ScSSHClient.localHost(), ScSSHClient.localPort());
}
