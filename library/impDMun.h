// The import data module: the one place that reaches every kind of connection
// without a window. It lists servers, databases and tables, tests a
// connection and sets up the SSH tunnel of its universal connection. It shows
// nothing itself: failures are thrown (std::runtime_error and its kin:
// lv::DbError, lv::ssh::SshError, lv::mail::ImapError, lv::ToolsError) or
// handed back in an error text, and the window that called shows them.
#pragma once

#include "VelTypes.h"
#include "ado/AdoConnection.h"
#include "ssh/SshTunnel.h"
#include "uni/Unavailable.h"
#include "uni/UniConnection.h"

#include <QObject>
#include <QStringList>
#include <memory>

class TimpDM : public QObject {
    Q_OBJECT
public:
    explicit TimpDM(QObject *parent = nullptr);
    ~TimpDM() override;

    // The servers or drivers of a target kind ("ODBC", "BDE", "ORACLE",
    // "SQL SERVER", compared case-sensitively); anything else gives an empty
    // list.
    void GetServersList(const QString &TargetType, QStringList &ServersList);
    // The databases (or mailboxes, or object kinds) of a connection. Always
    // true: SQL Server failures come back in Error, the others are thrown.
    bool GetListOfDataBasesR(TReaderConnection C, QStringList &aList, QString &Error);
    // There is no BDE here: throws lv::DbError saying so.
    void GetBDEParameters(const TReaderConnection &C, QStringList &Parameters);
    // Opens the connection a record describes and closes it again (the
    // Oracle, OLE DB and BDE ones stay open); throws the stack's message.
    void TestRConnection(TReaderConnection C);

    // Components shared by every operation, one call at a time.
    lv::AdoConnection adc;
    lv::OracleSession os;
    TUniConnection uc;
    // Client and forwarding channel in one: the tunnel keeps the SSH session
    // on a thread of its own while uc talks through it.
    lv::ssh::SshTunnel ScSSHClient;
    std::unique_ptr<lv::BdeDatabase> bdeDB;

    // Asked when an SSH host key is met for the first time; the key is
    // trusted and stored only when this answers true. The window that
    // creates the module sets it; without it, unknown keys are refused.
    void setHostKeyQuestion(lv::ssh::HostKeyCallback question);
    // Used by the tunnel instead of the per-user store (tests).
    void setHostKeyStore(const lv::ssh::HostKeyStore &store);

    // A first-seen host key is accepted only when the user says so; a known
    // key needs no answer and a changed one is refused before this is asked.
    bool ScSSHClientServerKeyValidate(const lv::ssh::HostKeyQuestion &NewServerKey);

public slots:
    void ucAfterDisconnect();
    void ScSSHClientAfterDisconnect();

protected:
    // The SSH set-up of uc for one record: only for MySQL, PostgreSQL and
    // MongoDB records whose TLS choice is "Via SSH".
    void SetupSshTunnel(const TReaderConnection &C);

private:
    void DataModuleCreate();
    void DataModuleDestroy();

    lv::ssh::HostKeyCallback m_hostKeyQuestion;
};

// The single instance, created at start-up after the main window.
extern TimpDM *impDM;
