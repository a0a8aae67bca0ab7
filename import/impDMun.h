// The import data module: the one place that reaches every kind of connection
// without a window. It lists servers, databases and tables, tests a
// connection and sets up the SSH tunnel of its universal connection. It shows
// nothing itself: failures are thrown (std::runtime_error and its kin:
// lv::DbError, lv::ssh::SshError, lv::mail::ImapError, lv::ToolsError) or
// handed back in an error text, and the window that called shows them.
#pragma once

#include "MsGraph.h"
#include "VelTypes.h"
#include "ado/AdoConnection.h"
#include "ssh/SshTunnel.h"
#include "strings/StringList.h"
#include "uni/Unavailable.h"
#include "uni/UniConnection.h"
#include "uni/UniQuery.h"

#include <QObject>
#include <QStringList>
#include <functional>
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
    // Fills TablesList with what a connection holds: tables (or procedures,
    // by C.TableType), sheets, workbook tables or named ranges, fixed object
    // lists. Every entry is ready for SQL, quoted and qualified by the rules
    // of its stack. The list is filled inside one update bracket. Throws the
    // stack's error; a record lacking its file or database leaves the list as
    // it was.
    void GetTablesListR(TReaderConnection C, TStrings &TablesList, bool ShowSystemTables,
                        bool ShowViews, bool HideSchema);
    // The same for a plain list (no one to tell about the update).
    void GetTablesListR(const TReaderConnection &C, QStringList &TablesList, bool ShowSystemTables,
                        bool ShowViews, bool HideSchema);
    // The spreadsheets of a Google account as "name=id" entries; the list
    // is cleared first and stays empty when the service fails (which throws).
    void GetGoogleSpreadSheets(TReaderConnection C, TStrings &TablesList);
    void GetGoogleSpreadSheets(const TReaderConnection &C, QStringList &TablesList);
    // One listed name quoted by the rules of the record being listed.
    QString QuoteListedName(const QString &Name) const;
    // The OLE DB provider's catalog separator ("." when it names none).
    QString ReadOleDbLiterals();

    // Opens the connection a record describes and closes it again (the
    // Oracle, OLE DB and BDE ones stay open); throws the stack's message.
    void TestRConnection(TReaderConnection C);

    // Components shared by every operation, one call at a time.
    lv::AdoConnection adc;
    lv::OracleSession os;
    lv::OracleQuery ods;  // tables and views of the Oracle session
    lv::OracleQuery odsP; // procedures of the Oracle session
    TUniConnection uc;
    lv::UniMetaData um{uc}; // the table and procedure lists of uc
    // Client and forwarding channel in one: the tunnel keeps the SSH session
    // on a thread of its own while uc talks through it.
    lv::ssh::SshTunnel ScSSHClient;
    std::unique_ptr<lv::BdeDatabase> bdeDB;
    // The mailbox connector that lists the folders of Microsoft Graph
    // connections; it keeps its token from one listing to the next.
    std::unique_ptr<TMsGraph> MG;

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
    // The table lists of files and web services (QVX, Clarion, Google
    // Sheets, Salesforce, JDBC, OData, the BI service).
    void ListServiceSource(const TReaderConnection &C, TStrings &TablesList);
    void ListGoogleSheets(const TReaderConnection &C, TStrings &TablesList);
    void ListQvxTable(const TReaderConnection &C, TStrings &TablesList);
    void ListSalesForceObjects(const TReaderConnection &C, TStrings &TablesList);
    void ListJdbcTables(const TReaderConnection &C, TStrings &TablesList);
    void ListClarionFiles(const TReaderConnection &C, TStrings &TablesList);
    void ListODataEntitySets(const TReaderConnection &C, TStrings &TablesList);
    void ListSlemmaObjects(const TReaderConnection &C, TStrings &TablesList);
    // The branches of GetTablesListR, one per kind of record. Those that
    // answer false found no file or database to list and left the list as
    // it was.
    void ListOdbcTables(const TReaderConnection &C, TStrings &TablesList, bool ShowSystemTables,
                        bool HideSchema);
    bool ListOdbcFileTables(const TReaderConnection &C, TStrings &TablesList, bool ShowSystemTables,
                            bool HideSchema);
    bool ListExcelObjects(const TReaderConnection &C, TStrings &TablesList);
    void ListSqlServerTables(const TReaderConnection &C, TStrings &TablesList, bool ShowViews,
                             bool HideSchema);
    void ListOracleTables(const TReaderConnection &C, TStrings &TablesList, bool ShowViews);
    void ListMySqlTables(const TReaderConnection &C, TStrings &TablesList);
    void ListPostgreSqlTables(const TReaderConnection &C, TStrings &TablesList, bool HideSchema);
    bool ListInterbaseTables(const TReaderConnection &C, TStrings &TablesList);
    void ListOleDbTables(const TReaderConnection &C, TStrings &TablesList, bool ShowSystemTables,
                         bool ShowViews, bool HideSchema);
    bool ListSqliteTables(const TReaderConnection &C, TStrings &TablesList);
    void ListBdeTables(const TReaderConnection &C, TStrings &TablesList, bool ShowSystemTables);
    // One metadata row as column name → text, and the list entry made of
    // it (a null text leaves the row out).
    using MetaRow = std::function<QString(const char *)>;
    using MetaEntry = std::function<QString(const MetaRow &)>;
    // Connects uc (through the record's SSH tunnel when `tunnel` is set),
    // reads the metadata kind of um into the list and closes uc again.
    void ListUniversalMetaData(const TReaderConnection &C, TStrings &TablesList, bool tunnel,
                               const MetaEntry &entry);
    void DataModuleDestroy();

    lv::ssh::HostKeyCallback m_hostKeyQuestion;
    // The record kind being listed and whether its provider quotes with
    // brackets (Jet and ACE); read by QuoteListedName.
    TDataSourceType m_listedType = dsNone;
    bool m_listBrackets = false;
};

// How a table list quotes one name for a connection kind: names with blanks,
// reserved words and quote characters are quoted (brackets when Brackets is
// set, back quotes for MySQL, double quotes otherwise, the closing character
// doubled inside); every SQLite and MySQL name is quoted; Firebird names
// that upper-case folding would change are quoted.
QString QuoteListedNameFor(const QString &Name, TDataSourceType Type, bool Brackets);

// Comments the views out of the Oracle table query (lines 1 and 4) or lets
// them in.
void SetOracleViewsShown(QStringList &Sql, bool ShowViews);

// The single instance, created at start-up after the main window.
extern TimpDM *impDM;
