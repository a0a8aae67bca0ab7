// The query builder window: construction, the syntax list and its version
// controls, the editor and the designer kept in step, sleep mode, offline
// and online work, the SSH tunnel of the metadata connection, and the entry
// routine. The data page is in fuAQBuilder_data.cpp.
#include "fuAQBuilder.h"

#include "ConnectionTunnel.h"
#include "DMToolsUn.h"
#include "TextEditorFrameUn.h"
#include "ToolbarSizing.h"
#include "UniConnectionSetup.h"
#include "VelTools.h"
#include "ado/AdoConnection.h"
#include "ado/OleDbString.h"
#include "dataset/DataSet.h"
#include "dataset/Resolver.h"
#include "fuAQBOptions.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"
#include "gui/RecordViewModel.h"
#include "gui/SshHostKeyPrompt.h"
#include "ssh/SshTunnel.h"
#include "uni/Unavailable.h"
#include "uni/UniConnection.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>

using namespace lv::qb;

namespace {

// Syntax list entries (combo indexes) that carry a server-version control.
enum SyntaxEntry {
    // Each value is the list index of that syntax. Index 0 is also the fallback that
    // EnsureSyntaxProvider uses when the combo reports an index outside the list, such as -1 when
    // nothing is selected.
    seUniversal = 0,
    seSQL92 = 1,
    seMSSQL = 2,
    seAccess = 3,
    seOracle = 4,
    seMySQL = 5,
    sePostgreSQL = 6,
    seInterbase = 7,
    seFirebird = 8,
    seInformix = 9,
    seSQLite = 10,
    seSQL89 = 11,
    seSybase = 12,
    seSQL2003 = 13,
    seDB2 = 14,
};

// Builds one page of the version stack. Adding items to an empty QComboBox makes the first item
// current, so every version combo starts on its oldest entry until BringSyntaxControlsInLine
// selects another.
QComboBox *versionCombo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->addItems(items);
    return c;
}

// The dialect an ADO connection string asks for: by its provider first,
// then by what the whole string names.
BuilderDialect adoDialect(const QString &connectionString)
{
    // Stays empty when parsing throws, so only the whole-string test below can then pick a
    // dialect.
    QString provider;
    try {
        // A string with no Provider key is read as "MSDASQL", which matches none of the provider
        // tests and leaves Universal unless the whole string names a known source.
        provider = lv::OleDbString::parse(connectionString)
                       .valueOr(QStringLiteral("Provider"), QStringLiteral("MSDASQL"));
    } catch (const std::exception &) {
        // A string that does not parse fails on connecting, with its reason.
    }
    // Upper-cased so that the provider tests ignore case: "sqloledb.1" matches "SQLOLEDB".
    provider = provider.toUpper();
    using D = BuilderDialect;
    D dialect = D::Universal;
    if (provider.contains(QLatin1String("SQLOLEDB")) || provider.contains(QLatin1String("SQLNCLI")))
        dialect = D::SqlServer2005;
    else if (provider.contains(QLatin1String("JET")))
        dialect = D::AccessJet4D;
    else if (provider.contains(QLatin1String("ORA")))
        dialect = D::Oracle10;
    else if (provider.contains(QLatin1String("MYSQLPROV")))
        dialect = D::MySql500;
    // The second pass runs after the provider pass and overrides it. For example,
    // "Provider=Microsoft.Jet.OLEDB.4.0;Extended Properties=Excel 8.0" first gives AccessJet4D
    // from "JET", then "EXCEL" turns it into Sql92. A string naming both ACCESS and EXCEL stays
    // AccessJet4D, because ACCESS is tested first.
    const QString upper = connectionString.toUpper();
    if (upper.contains(QLatin1String("ACCESS")))
        dialect = D::AccessJet4D;
    else if (upper.contains(QLatin1String("FOXPRO")))
        dialect = D::Sql92;
    else if (upper.contains(QLatin1String("EXCEL")))
        dialect = D::Sql92;
    return dialect;
}

} // namespace

// ---------------------------------------------------------------------------
// Entry routines

std::unique_ptr<TacBaseMetadataProvider> CreateMetadataProvider(const TReaderConnection &C,
                                                                BuilderDialect &Dialect)
{
    // Each branch builds a provider for the connection type and sets the Dialect out-parameter. It
    // returns the provider unconnected; the window's constructor connects it.
    switch (C.ConnectionType) {
    case dsOracle: {
        auto p = std::make_unique<TacDOAMetadataProvider>();
        p->Session().connectAs = int(C.OraConnectAs);
        p->Session().server = C.Server;
        p->Session().username = C.UserName;
        p->Session().password = C.Password;
        // Oracle always gets the Oracle10 dialect, whatever server the connection names.
        Dialect = BuilderDialect::Oracle10;
        return p;
    }
    case dsMySql:
    case dsPostgreSQL:
    case dsInterbase:
    case dsSqLite:
    // These five types share one provider class, configured from the connection by
    // ConfigureUniConnection. Only the dialect differs, and the inner switch chooses it.
    case dsSqlServerCE: {
        auto p = std::make_unique<TacUniDACMetadataProvider>();
        ConfigureUniConnection(C, p->Connection());
        switch (C.ConnectionType) {
        case dsMySql:
            Dialect = BuilderDialect::MySql500;
            break;
        case dsPostgreSQL:
            Dialect = BuilderDialect::PostgreSql;
            break;
        case dsInterbase:
            Dialect = BuilderDialect::InterBase;
            break;
        default: // SQLite and SQL Server CE
            Dialect = BuilderDialect::Sqlite;
            break;
        }
        return p;
    }
    case dsBDE: {
        auto p = std::make_unique<TacBDEMetadataProvider>();
        // The database name is a fixed prefix joined to whatever NextBdeDatabaseName returns.
        p->Database().databaseName = QStringLiteral("SQLBuilde") + NextBdeDatabaseName();
        p->Database().driverName = C.BDEDriver;
        // Parameters are split on commas and empty pieces are dropped, so "A=1,,B=2" becomes
        // ["A=1", "B=2"].
        p->Database().params = C.BDEParameters.split(QLatin1Char(','), Qt::SkipEmptyParts);
        Dialect = BuilderDialect::Universal;
        return p;
    }
    // Any other connection type goes through ADO. Its dialect is read from the same OLE DB string
    // the connection is given.
    default: {
        auto p = std::make_unique<TacADOMetadataProvider>();
        const QString connectionString = ConnectionToOleDbString(C);
        p->Connection().setConnectionString(connectionString);
        Dialect = adoDialect(connectionString);
        return p;
    }
    }
}

QString ShowQueryBuilder(const TReaderConnection &C, const QString &SQL, QWidget *parent)
{
    const TReaderConnection &connection = C;
    BuilderDialect dialect = BuilderDialect::Universal;
    // The provider outlives the window: its data set and designer go first,
    // then the provider closes its connection, whatever happens between.
    std::unique_ptr<TacBaseMetadataProvider> provider = CreateMetadataProvider(connection, dialect);
    // Starts as the given text, so a cancelled or closed window returns the SQL unchanged.
    QString result = SQL;
    {
        // The window lives in this inner scope so that its destructor runs before
        // provider.reset(). If the constructor throws, it has already released everything itself,
        // and the provider is freed when the exception leaves this function.
        TfmAQBuilder window(parent, dialect, provider.get(), QString(), connection);
        // For Excel sources, both the designer and the text generator quote every identifier.
        if (ConnectionToOleDbString(connection).toUpper().contains(QLatin1String("EXCEL"))) {
            window.QueryBuilder->setQuoteAllIdentifiers(true);
            window.acSQLBuilderPlainText->setQuoteAllIdentifiers(true);
        }
        // The editor is filled first, because LoadEditorIntoDesigner parses whatever text the
        // editor holds.
        window.SetEditorText(SQL);
        window.LoadEditorIntoDesigner();
        // On acceptance the editor's text is returned, not the designer's. Edits the user made by
        // hand after the last regeneration are therefore kept.
        if (window.exec() == QDialog::Accepted)
            result = window.EditorText();
    }
    provider.reset();
    return result;
}

// ---------------------------------------------------------------------------
// Construction

TfmAQBuilder::TfmAQBuilder(QWidget *AOwner, BuilderDialect ADialect,
                           TacBaseMetadataProvider *AConnection, const QString &AXMLFileName,
                           const TReaderConnection &Connection)
    : TDlgFrm(AOwner)
{
    // The file name is accepted but never read.
    Q_UNUSED(AXMLFileName);
    setObjectName(QStringLiteral("fmAQBuilder"));
    setWindowTitle(QStringLiteral("SQL Query Builder"));
    setPlacementStored(false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    // The window opens maximized, and its placement is not stored or restored.
    setWindowState(windowState() | Qt::WindowMaximized);

    pcMain = new QTabWidget(Panel2);
    pcMain->setObjectName(QStringLiteral("pcMain"));
    auto *client = new QVBoxLayout(Panel2);
    client->setContentsMargins(0, 0, 0, 0);
    client->addWidget(pcMain);
    // Both pages are built before the try block, because the block below uses QueryBuilder,
    // editSQL, cbSyntaxProvider and the other controls these calls create.
    buildQueryPage();
    buildDataPage();
    applyPictures();

    try {
        // The tunnel carries the provider's connection, so it runs before
        // the provider connects.
        setUpSshTunnel(Connection, AConnection);
        // A null provider is allowed: the designer then stays offline and fMetadataProvider stays
        // empty.
        if (AConnection) {
            AConnection->Connect();
            // Recorded only after Connect returns, so the destructor's releaseAll receives the
            // provider only once the window has taken it on.
            fMetadataProvider = AConnection;
        }

        SetIsRun(false);
        fSQLChanged = false;
        fEditorChanged = false;
        // The filter watches the editor's focus-out, where hand-edited text is loaded back into
        // the designer.
        editSQL->smEditor->installEventFilter(this);
        connect(editSQL->smEditor, &QsciScintilla::textChanged, this,
                &TfmAQBuilder::editorChangedByUser);

        {
            // Blocked so that filling the list and selecting index 0 do not fire
            // ApplySyntaxControls before any syntax provider is installed.
            const QSignalBlocker block(cbSyntaxProvider);
            for (int i = 0; i < syntaxProviderCount(); ++i)
                cbSyntaxProvider->addItem(syntaxProviderName(i));
            cbSyntaxProvider->setCurrentIndex(0);
        }

        {
            // A dialog that is never shown pushes the stored settings into the designer and the
            // generator; it is destroyed at the end of the block.
            TfmAQBOptions options(this);
            options.QueryBuilder = QueryBuilder;
            options.SQLBuilder = acSQLBuilderPlainText;
            options.SaveSettingsToObject();
        }

        QueryBuilder->setMetadataProvider(AConnection);
        // A provider that does not report itself connected after the first Connect is tried once
        // more. The designer works offline unless that leaves it connected.
        if (AConnection && !AConnection->Connected())
            AConnection->Connect();
        QueryBuilder->setWorkOffline(!AConnection || !AConnection->Connected());

        // The syntax follows the dialect the caller chose. BringSyntaxControlsInLine then moves
        // the list and the version control to match.
        InstallSyntaxProvider(syntaxProviderForDialect(ADialect));
        BringSyntaxControlsInLine();

        // Metadata is read only over a live connection; offline, the designer keeps what it
        // already has.
        if (AConnection && AConnection->Connected())
            QueryBuilder->RefreshMetadata();
    } catch (...) {
        // No window is shown: the provider's connection and the tunnel under
        // it close here.
        releaseAll(AConnection);
        // A constructor that throws never gets its destructor run, so releaseAll must be called
        // here before the exception continues to the caller.
        throw;
    }
}

// Tears down in dependency order: result, data set, generator link, syntax provider, metadata
// provider, connection, tunnel. It is called both from the destructor and from a failing
// constructor.
void TfmAQBuilder::releaseAll(TacBaseMetadataProvider *Provider)
{
    // The result reads through the provider's connection: it goes first.
    bindResult(nullptr);
    // The data set is dropped after the result that reads through it has been unbound.
    fDataset.reset();
    // Cleared together with the data set.
    fRun = false;
    // The syntax providers are members and go before the designer does.
    acSQLBuilderPlainText->setQueryBuilder(nullptr);
    // The designer stops pointing at m_syntax before m_syntax is freed on the next line.
    QueryBuilder->setSyntaxProvider(nullptr);
    m_syntax.reset();
    // The link is cleared only when one is set.
    if (QueryBuilder->MetadataProvider())
        QueryBuilder->setMetadataProvider(nullptr);
    // The provider is its caller's; its connection closes before the tunnel
    // under it does.
    if (Provider) {
        try {
            // Any std::exception is logged rather than thrown, because this path also runs from
            // the destructor. The tunnel below is stopped whether or not the disconnect succeeds.
            Provider->Disconnect();
        } catch (const std::exception &e) {
            qWarning("closing the metadata connection: %s", e.what());
        }
    }
    // The tunnel goes last, after the connection that runs through it has closed.
    if (ScSSHClient)
        ScSSHClient->stop();
}

TfmAQBuilder::~TfmAQBuilder()
{
    // fMetadataProvider is empty when the caller passed no provider, and nothing is disconnected
    // in that case.
    releaseAll(fMetadataProvider.data());
}

void TfmAQBuilder::buildQueryPage()
{
    tsQuery = new QWidget(pcMain);
    tsQuery->setObjectName(QStringLiteral("tsQuery"));
    pcMain->addTab(tsQuery, QStringLiteral("Query"));
    auto *page = new QVBoxLayout(tsQuery);
    page->setContentsMargins(2, 2, 2, 2);

    // The syntax controls and the designer's commands.
    auto *top = new QWidget(tsQuery);
    top->setObjectName(QStringLiteral("pnlTop"));
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    // The syntax controls must exist before their widgets are added to the row.
    buildSyntaxControls(top);
    topLayout->addWidget(lbSyntaxProvider);
    topLayout->addWidget(cbSyntaxProvider);
    buildServerVersion(top);
    topLayout->addWidget(pnlServerVersion);
    buildQueryToolBar(top);
    topLayout->addWidget(tbQuery, 1);
    page->addWidget(top);

    // The designer and editor are built before connectQueryPage, which wires signals from them and
    // from the toolbar.
    buildDesigner();
    page->addWidget(spQuery, 1);
    connectQueryPage();
}

// The syntax of the text the designer writes.
void TfmAQBuilder::buildSyntaxControls(QWidget *top)
{
    lbSyntaxProvider = new QLabel(QStringLiteral("SQL Syntax Provider:"), top);
    lbSyntaxProvider->setObjectName(QStringLiteral("lbSyntaxProvider"));
    cbSyntaxProvider = new QComboBox(top);
    cbSyntaxProvider->setObjectName(QStringLiteral("cbSyntaxProvider"));
    // The label's mnemonic moves the focus to the syntax list.
    lbSyntaxProvider->setBuddy(cbSyntaxProvider);
}

// The server version of the chosen syntax, one control per syntax that has
// versions (hidden for the others).
void TfmAQBuilder::buildServerVersion(QWidget *top)
{
    pnlServerVersion = new QWidget(top);
    pnlServerVersion->setObjectName(QStringLiteral("pnlServerVersion"));
    auto *versionLayout = new QHBoxLayout(pnlServerVersion);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    auto *versionLabel = new QLabel(QStringLiteral("Server Version:"), pnlServerVersion);
    versionLabel->setObjectName(QStringLiteral("lbServerVersion"));
    swServerVersion = new QStackedWidget(pnlServerVersion);
    swServerVersion->setObjectName(QStringLiteral("swServerVersion"));
    // Item order matches the version enum. ApplySyntaxControls turns index i into
    // TMSSQLServerVersion(i), and BringSyntaxControlsInLine maps SQL2000 back to 1, so "SQL Server
    // 2000" sits at index 1. The other combos follow the same rule.
    cbMSVersion = versionCombo(swServerVersion, "cbMSVersion",
                               {QStringLiteral("SQL Server 7"), QStringLiteral("SQL Server 2000"),
                                QStringLiteral("SQL Server 2005")});
    cbAccessVersion = versionCombo(swServerVersion, "cbAccessVersion",
                                   {QStringLiteral("MS Jet 3"), QStringLiteral("MS Jet 4")});
    cbOracleVersion = versionCombo(swServerVersion, "cbOracleVersion",
                                   {QStringLiteral("Oracle 7"), QStringLiteral("Oracle 8"),
                                    QStringLiteral("Oracle 9"), QStringLiteral("Oracle 10")});
    // The MySQL version is free text rather than a list. It starts as "4.1.0" and is applied when
    // editing finishes.
    edMyVersion = new QLineEdit(QStringLiteral("4.1.0"), swServerVersion);
    edMyVersion->setObjectName(QStringLiteral("edMyVersion"));
    cbFirebirdVersion =
        versionCombo(swServerVersion, "cbFirebirdVersion",
                     {QStringLiteral("Firebird v.1"), QStringLiteral("Firebird v.1.5"),
                      QStringLiteral("Firebird v.2.0")});
    cbInformixVersion = versionCombo(swServerVersion, "cbInformixVersion",
                                     {QStringLiteral("Informix 8"), QStringLiteral("Informix 9"),
                                      QStringLiteral("Informix 10")});
    cbSybaseVersion = versionCombo(swServerVersion, "cbSybaseVersion",
                                   {QStringLiteral("ASA"), QStringLiteral("ASE")});
    // Stack order only decides which page shows first. Pages are later chosen by pointer through
    // setCurrentWidget.
    for (QWidget *w :
         {static_cast<QWidget *>(cbMSVersion), static_cast<QWidget *>(cbAccessVersion),
          static_cast<QWidget *>(cbOracleVersion), static_cast<QWidget *>(edMyVersion),
          static_cast<QWidget *>(cbFirebirdVersion), static_cast<QWidget *>(cbInformixVersion),
          static_cast<QWidget *>(cbSybaseVersion)})
        swServerVersion->addWidget(w);
    versionLabel->setBuddy(swServerVersion);
    versionLayout->addWidget(versionLabel);
    versionLayout->addWidget(swServerVersion);
    // Hidden until BringSyntaxControlsInLine finds a provider that has versions.
    pnlServerVersion->hide();
}

// The designer's commands.
void TfmAQBuilder::buildQueryToolBar(QWidget *top)
{
    tbQuery = new QToolBar(top);
    tbQuery->setObjectName(QStringLiteral("tbQuery"));
    // Each command gets an object name and a tooltip equal to its caption.
    auto command = [this](const char *name, const QString &caption) {
        QAction *a = tbQuery->addAction(caption);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(caption);
        return a;
    };
    sbShowQueryTree = command("sbShowQueryTree", QStringLiteral("Show Query Tree Pane"));
    // Checkable so that it can mirror the query tree's visibility; syncQueryTreeButton keeps the
    // two in step.
    sbShowQueryTree->setCheckable(true);
    sbProperties = command("sbProperties", QStringLiteral("Properties"));
    tbQuery->addSeparator();
    sbQueryProperties = command("sbQueryProperties", QStringLiteral("Query Properties"));
    sbAddObject = command("sbAddObject", QStringLiteral("Add Object"));
    sbAddDerivedTable = command("sbAddDerivedTable", QStringLiteral("Add Derived Table"));
    sbAddUnionSubquery = command("sbAddUnionSubquery", QStringLiteral("Add Union Subquery"));
    sbCopyUnionSubquery = command("sbCopyUnionSubquery", QStringLiteral("Copy Union Subquery"));
    tbQuery->addSeparator();
    sbMetadataContainer = command("sbMetadataContainer", QStringLiteral("Metadata Container"));
    sbConnect = command("sbConnect", QStringLiteral("Online"));
    // Pressed means online. It starts released because the designer starts offline; connectToggled
    // sets it back to the mode that actually results.
    sbConnect->setCheckable(true);
    sbConnect->setChecked(false);
}

// The designer over the SQL text it writes.
void TfmAQBuilder::buildDesigner()
{
    spQuery = new QSplitter(Qt::Vertical, tsQuery);
    spQuery->setObjectName(QStringLiteral("spQuery"));
    QueryBuilder = new TacQueryBuilder(spQuery);
    QueryBuilder->setObjectName(QStringLiteral("QueryBuilder"));
    // Offline until the constructor knows whether the provider connected.
    QueryBuilder->setWorkOffline(true);
    QueryBuilder->setLinkPainterClass(LinkPainterClass::Access);
    QueryBuilder->setDefaultTableWidth(90);
    editSQL = new TTextEditorFrame(spQuery);
    editSQL->setObjectName(QStringLiteral("editSQL"));
    spQuery->addWidget(QueryBuilder);
    spQuery->addWidget(editSQL);
    // The designer gets three parts of the height for each part the editor gets.
    spQuery->setStretchFactor(0, 3);
    spQuery->setStretchFactor(1, 1);

    acSQLBuilderPlainText = new TacSQLBuilderPlainText(this);
    acSQLBuilderPlainText->setObjectName(QStringLiteral("acSQLBuilderPlainText"));
    // Subqueries inside expressions are written on one line: no new line between main parts or
    // after each data source.
    TSQLBuilderSelectFormat inExpressions = acSQLBuilderPlainText->ExpressionsSubQueryFormat();
    inExpressions.MainPartsFromNewLine = false;
    inExpressions.FromClauseFormat.NewLineAfterDatasource = false;
    acSQLBuilderPlainText->setExpressionsSubQueryFormat(inExpressions);
    // The generator writes from the designer's core; releaseAll unhooks it first.
    acSQLBuilderPlainText->setQueryBuilder(&QueryBuilder->core());
}

void TfmAQBuilder::connectQueryPage()
{
    // Each regeneration replaces the editor's text.
    connect(acSQLBuilderPlainText, &TacSQLBuilderPlainText::OnSQLUpdated, this,
            &TfmAQBuilder::queryBuilderSQLUpdated);
    connect(QueryBuilder, &TacQueryBuilder::OnSQLError, this, &TfmAQBuilder::queryBuilderSQLError);
    // A direct connection makes the slot run inside the emit, so the Allow reference is written
    // before the designer reads it back.
    connect(QueryBuilder, &TacQueryBuilder::OnWakeQuery, this, &TfmAQBuilder::queryBuilderWakeQuery,
            Qt::DirectConnection);

    // Every syntax or version change goes through runCommand, so a failure to build a provider or
    // refresh metadata is shown instead of escaping the signal.
    connect(cbSyntaxProvider, &QComboBox::currentIndexChanged, this,
            [this] { runCommand([this] { ApplySyntaxControls(); }); });
    for (QComboBox *c : {cbMSVersion, cbAccessVersion, cbOracleVersion, cbFirebirdVersion,
                         cbInformixVersion, cbSybaseVersion})
        connect(c, &QComboBox::currentIndexChanged, this,
                [this] { runCommand([this] { ApplySyntaxControls(); }); });
    // editingFinished rather than textChanged: the version is applied once per edit, not once per
    // keystroke.
    connect(edMyVersion, &QLineEdit::editingFinished, this,
            [this] { runCommand([this] { ApplySyntaxControls(); }); });

    // Only the visibility flag changes; every other query-tree option is copied back unchanged.
    connect(sbShowQueryTree, &QAction::triggered, this, [this](bool on) {
        QueryTreeOptions options = QueryBuilder->queryTreeOptions();
        options.TreeVisible = on;
        QueryBuilder->setQueryTreeOptions(options);
    });
    // Designer commands read metadata on the way; a failure is shown.
    const std::pair<QAction *, std::function<void()>> commands[] = {
        {sbProperties, [this] { showOptions(); }},
        {sbQueryProperties, [this] { QueryBuilder->showQueryPropertiesDialog(); }},
        {sbAddObject, [this] { QueryBuilder->showAddObjectDialog(); }},
        {sbAddDerivedTable, [this] { QueryBuilder->addDerivedTable(); }},
        {sbAddUnionSubquery, [this] { QueryBuilder->addUnionSubQuery(); }},
        {sbCopyUnionSubquery, [this] { QueryBuilder->copyUnionSubQuery(); }},
        {sbMetadataContainer, [this] { QueryBuilder->showMetadataContainerEditor(); }},
    };
    // Each lambda copies its std::function, because the array is gone once this method returns.
    for (const auto &designerCommand : commands)
        connect(designerCommand.first, &QAction::triggered, this,
                [this, run = designerCommand.second] { runCommand(run); });
    connect(sbConnect, &QAction::toggled, this, &TfmAQBuilder::connectToggled);
    // The data page is refreshed only when its tab becomes current.
    connect(pcMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (pcMain->widget(index) == tsData)
            dataPageShown();
    });
}

void TfmAQBuilder::setUpSshTunnel(const TReaderConnection &C, TacBaseMetadataProvider *Provider)
{
    // Only the MySQL and PostgreSQL metadata connections are tunnelled here.
    auto *uni = qobject_cast<TacUniDACMetadataProvider *>(Provider);
    // Returns, leaving the connection's route as it is, for any other provider class, any other
    // connection type, or when tunnelApplies says no tunnel is needed.
    if (!uni || (C.ConnectionType != dsMySql && C.ConnectionType != dsPostgreSQL) ||
        !lv::ssh::tunnelApplies(C))
        return;
    // Created only on this path, so ScSSHClient is empty for connections without a tunnel.
    ScSSHClient = std::make_unique<lv::ssh::SshTunnel>();
    ScSSHClient->setObjectName(QStringLiteral("ScSSHClient"));
    // Host keys are checked against the user's own store: a key met the
    // first time is shown with its fingerprint, a changed one is refused.
    ScSSHClient->setHostKeyCallback(lv::ssh::hostKeyPrompt(this));
    // The tunnel reports a lost session from its own thread.
    connect(
        ScSSHClient.get(), &lv::ssh::SshTunnel::sessionLost, this,
        [this] {
            // Stops the tunnel without dropping it, so releaseAll can still call stop on it later.
            if (ScSSHClient)
                ScSSHClient->stop();
        },
        Qt::QueuedConnection);
    // The route is cleared first. If the tunnel fails to start, the connection keeps no route and
    // connects without the tunnel.
    uni->Connection().clearRoute();
    // When the tunnel starts, the connection is routed to the tunnel's local end.
    if (lv::ssh::startTunnelFor(*ScSSHClient, C))
        uni->Connection().setRoute(ScSSHClient->localHost(), ScSSHClient->localPort());
}

// ---------------------------------------------------------------------------
// Properties

void TfmAQBuilder::SetEditorChanged(bool Value)
{
    fEditorChanged = Value;
    // The tree button is re-synced on every editor change.
    syncQueryTreeButton();
}

void TfmAQBuilder::syncQueryTreeButton()
{
    // These checks cover calls made before buildQueryPage has created the button and the designer.
    if (sbShowQueryTree && QueryBuilder)
        sbShowQueryTree->setChecked(QueryBuilder->queryTreeOptions().TreeVisible);
}

void TfmAQBuilder::SetUseLargeIcons(bool Value)
{
    FUseLargeIcons = Value;
    for (QToolBar *bar : {tbQuery, tbData})
        lv::sizeToolbarButtons(bar, Value);
    // Heights switch together: 60/58/58 with large icons, 30/28/28 without.
    pnlDataDock->setFixedHeight(Value ? 60 : 30);
    tbData->setFixedHeight(Value ? 58 : 28);
    tbQuery->setFixedHeight(Value ? 58 : 28);
    editSQL->SetUseLargeIcons(Value);
}

QString TfmAQBuilder::EditorText() const
{
    return editSQL->smEditor->text();
}

void TfmAQBuilder::SetEditorText(const QString &Text)
{
    // This call fires textChanged with m_settingEditor false, so editorChangedByUser marks the
    // text as changed by the user. LoadEditorIntoDesigner clears that mark again.
    editSQL->smEditor->setText(Text);
}

void TfmAQBuilder::LoadEditorIntoDesigner()
{
    // Cleared before parsing, so the focus-out filter will not load the same text a second time.
    fSQLChanged = false;
    QueryBuilder->setSQL(EditorText());
}

// ---------------------------------------------------------------------------
// The syntax list

TacBaseSyntaxProvider *TfmAQBuilder::SyntaxProvider() const
{
    return QueryBuilder->SyntaxProvider();
}

void TfmAQBuilder::InstallSyntaxProvider(std::unique_ptr<TacBaseSyntaxProvider> Provider)
{
    // The old provider is kept alive until the designer has switched to the new one, and is freed
    // when this method returns.
    std::unique_ptr<TacBaseSyntaxProvider> old = std::move(m_syntax);
    m_syntax = std::move(Provider);
    QueryBuilder->setSyntaxProvider(m_syntax.get());
}

TacBaseSyntaxProvider *TfmAQBuilder::EnsureSyntaxProvider(int Index)
{
    // An index outside the list, for example -1, falls back to Universal.
    if (Index < 0 || Index >= syntaxProviderCount())
        Index = seUniversal;
    // A new provider is always created, but it is dropped when the current one has the same class.
    // That keeps the current provider's version settings.
    std::unique_ptr<TacBaseSyntaxProvider> wanted = createSyntaxProvider(Index);
    TacBaseSyntaxProvider *current = SyntaxProvider();
    if (!current || !m_syntax || current->metaObject() != wanted->metaObject())
        InstallSyntaxProvider(std::move(wanted));
    return SyntaxProvider();
}

void TfmAQBuilder::ApplySyntaxControls()
{
    // Re-entry guard: BringSyntaxControlsInLine sets combo indexes, which emit currentIndexChanged
    // and would call this method again.
    if (fLoadingUI)
        return;
    fLoadingUI = true;
    // The guard is reset by a destructor, so it is cleared even when a step below throws into
    // runCommand.
    struct Reset {
        bool &flag;
        ~Reset() { flag = false; }
    } reset{fLoadingUI};

    TacBaseSyntaxProvider *p = EnsureSyntaxProvider(cbSyntaxProvider->currentIndex());
    // The version comes from the control in front, when it is this class's.
    auto shown = [this](QWidget *control) {
        return !pnlServerVersion->isHidden() && swServerVersion->currentWidget() == control;
    };
    // Gives -1 when the combo is not the page in front. The range checks below then leave the
    // provider's version untouched.
    auto item = [&](QComboBox *c) { return shown(c) ? c->currentIndex() : -1; };
    if (auto *u = qobject_cast<TacUniversalSyntaxProvider *>(p)) {
        u->setAutoDetectServer(true);
        // Setting the same provider again makes the designer run the server detection now.
        QueryBuilder->setSyntaxProvider(u); // detect the server now
    } else if (auto *ms = qobject_cast<TacMSSQLSyntaxProvider *>(p)) {
        const int i = item(cbMSVersion);
        // The accepted ranges match each combo's item count: 3, 2, 4, 3, 3 and 2 entries.
        if (i >= 0 && i <= 2)
            ms->ServerVersion = TMSSQLServerVersion(i);
    } else if (auto *acc = qobject_cast<TacMSAccessSyntaxProvider *>(p)) {
        const int i = item(cbAccessVersion);
        if (i >= 0 && i <= 1)
            acc->ServerVersion = TMSAccessServerVersion(i);
    } else if (auto *ora = qobject_cast<TacOracleSyntaxProvider *>(p)) {
        const int i = item(cbOracleVersion);
        if (i >= 0 && i <= 3)
            ora->ServerVersion = TOracleServerVersion(i);
    } else if (auto *my = qobject_cast<TacMYSQLSyntaxProvider *>(p)) {
        if (shown(edMyVersion))
            my->setServerVersion(edMyVersion->text());
    } else if (auto *fb = qobject_cast<TacFirebirdSyntaxProvider *>(p)) {
        const int i = item(cbFirebirdVersion);
        if (i >= 0 && i <= 2)
            fb->ServerVersion = TFirebirdServerVersion(i);
    } else if (auto *ifx = qobject_cast<TacInformixSyntaxProvider *>(p)) {
        const int i = item(cbInformixVersion);
        if (i >= 0 && i <= 2)
            ifx->ServerVersion = TInformixServerVersion(i);
    } else if (auto *syb = qobject_cast<TacSybaseSyntaxProvider *>(p)) {
        const int i = item(cbSybaseVersion);
        if (i >= 0 && i <= 1)
            syb->ServerVersion = TSybaseServerVersion(i);
    }
    // A version changes how the text is written.
    acSQLBuilderPlainText->regenerate();
    // Aligns the controls with the installed provider, for instance after server detection.
    BringSyntaxControlsInLine();
    // Metadata is re-read only when online.
    if (!QueryBuilder->WorkOffline())
        QueryBuilder->RefreshMetadata();
}

void TfmAQBuilder::BringSyntaxControlsInLine()
{
    // The previous value is restored at the end, so a call from ApplySyntaxControls returns with
    // the guard still set.
    const bool wasLoading = fLoadingUI;
    fLoadingUI = true;
    TacBaseSyntaxProvider *p = SyntaxProvider();
    const int index = syntaxProviderIndex(p);
    QWidget *control = nullptr;
    auto select = [](QComboBox *c, int i) {
        c->setCurrentIndex(i);
        return c;
    };
    if (auto *ms = qobject_cast<TacMSSQLSyntaxProvider *>(p)) {
        // Any version other than SQL7 or SQL2000 selects the last entry, index 2.
        const int i = ms->ServerVersion == TMSSQLServerVersion::SQL7      ? 0
                      : ms->ServerVersion == TMSSQLServerVersion::SQL2000 ? 1
                                                                          : 2;
        control = select(cbMSVersion, i);
    } else if (auto *acc = qobject_cast<TacMSAccessSyntaxProvider *>(p)) {
        control =
            select(cbAccessVersion, acc->ServerVersion == TMSAccessServerVersion::Jet3 ? 0 : 1);
    } else if (auto *ora = qobject_cast<TacOracleSyntaxProvider *>(p)) {
        const int v = int(ora->ServerVersion);
        // Values outside 0..3 select the last entry, index 3; the Firebird and Informix lines
        // below fall back to 1 and 2.
        control = select(cbOracleVersion, v >= 0 && v <= 3 ? v : 3);
    } else if (auto *my = qobject_cast<TacMYSQLSyntaxProvider *>(p)) {
        edMyVersion->setText(my->ServerVersion());
        control = edMyVersion;
    } else if (auto *fb = qobject_cast<TacFirebirdSyntaxProvider *>(p)) {
        const int v = int(fb->ServerVersion);
        control = select(cbFirebirdVersion, v >= 0 && v <= 2 ? v : 1);
    } else if (auto *ifx = qobject_cast<TacInformixSyntaxProvider *>(p)) {
        const int v = int(ifx->ServerVersion);
        control = select(cbInformixVersion, v >= 0 && v <= 2 ? v : 2);
    } else if (auto *syb = qobject_cast<TacSybaseSyntaxProvider *>(p)) {
        control = select(cbSybaseVersion, syb->ServerVersion == TSybaseServerVersion::ASA ? 0 : 1);
    }
    // With fLoadingUI set, the currentIndexChanged this may emit makes ApplySyntaxControls return
    // at once.
    cbSyntaxProvider->setCurrentIndex(index);
    if (control) {
        // The version control shown is the one matching the provider; providers without versions
        // hide the whole panel.
        swServerVersion->setCurrentWidget(control);
        pnlServerVersion->show();
    } else {
        pnlServerVersion->hide();
    }
    fLoadingUI = wasLoading;
}

// ---------------------------------------------------------------------------
// Editor and designer in step

void TfmAQBuilder::queryBuilderSQLUpdated()
{
    // Set so that editorChangedByUser ignores the textChanged this assignment fires; fSQLChanged
    // keeps its value.
    m_settingEditor = true;
    editSQL->smEditor->setText(acSQLBuilderPlainText->SQL());
    m_settingEditor = false;
    SetEditorChanged(true);
    // What the chosen syntax cannot write (a row limit, an offset) is said
    // when it first goes missing from the text, not at every regeneration.
    const QStringList &warnings = acSQLBuilderPlainText->Warnings();
    // The whole list is compared. The same warnings after a regeneration stay silent, and an empty
    // list is stored too. For example, [row limit] shows a prompt, a repeat stays silent, []
    // resets the list, and a later [row limit] prompts again.
    if (warnings != m_shownWarnings) {
        m_shownWarnings = warnings;
        if (!warnings.isEmpty())
            lv::Prompt::warning(this, warnings.join(QLatin1Char('\n')));
    }
}

void TfmAQBuilder::editorChangedByUser()
{
    // Text written by the generator is not the user's edit.
    if (m_settingEditor)
        return;
    fSQLChanged = true;
    SetEditorChanged(true);
}

bool TfmAQBuilder::eventFilter(QObject *watched, QEvent *event)
{
    // Leaving the editor for another control of the window loads its text;
    // the window closing or losing the focus to another window does not.
    if (watched == editSQL->smEditor && event->type() == QEvent::FocusOut && fSQLChanged &&
        isVisible()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // Focus moving to another window or a popup leaves the text unloaded; the next focus-out
        // to a control of this window loads it.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            runCommand([this] { LoadEditorIntoDesigner(); });
    }
    // The event is always passed on and never consumed.
    return TDlgFrm::eventFilter(watched, event);
}

bool TfmAQBuilder::FormKeyPress(QKeyEvent *event)
{
    QWidget *focus = QApplication::focusWidget();
    QsciScintilla *editor = editSQL->smEditor;
    // Counts the editor's child widgets as inside it.
    const bool inEditor = focus && (focus == editor || editor->isAncestorOf(focus));
    const bool plain =
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (event->key() == Qt::Key_Escape && plain && inEditor) {
        // Returning false lets the editor close its completion list; the window stays open.
        if (editor->isListActive())
            return false; // Escape closes the completion list first
        // Escape in the editor, with no modifier and no list open, cancels the window.
        reject();
        return true;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keys other than Enter, and Enter inside the editor, get the base behaviour.
    if (!enter || inEditor)
        return TDlgFrm::FormKeyPress(event);
    // Walks up from the focused widget to the window. If any ancestor is the designer or an input
    // control, that control handles Enter and the window does not.
    for (QWidget *w = focus; w && w != this; w = w->parentWidget()) {
        if (w == QueryBuilder || qobject_cast<QAbstractItemView *>(w) ||
            qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
            qobject_cast<QComboBox *>(w))
            return false; // the control commits, adds or applies with it
    }
    return TDlgFrm::FormKeyPress(event);
}

void TfmAQBuilder::queryBuilderSQLError(const SqlParseError &Error)
{
    lv::Prompt::error(this, Error.text());
    QsciScintilla *se = editSQL->smEditor;
    // The parser counts UTF-16 units from 0; the editor places its caret in
    // characters.
    const long characters = long(se->text().left(Error.offset()).toUcs4().size());
    const long position =
        se->SendScintilla(QsciScintillaBase::SCI_POSITIONRELATIVE, 0UL, characters);
    se->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, position);
    se->setFocus(Qt::OtherFocusReason);
}

void TfmAQBuilder::queryBuilderWakeQuery(bool &Allow)
{
    // Allow is true only when the user answers Yes, which is also the default button.
    Allow = lv::Prompt::question(
                this, QStringLiteral("Replace Loaded SQL by the new SELECT query?"), {},
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) == QMessageBox::Yes;
}

// ---------------------------------------------------------------------------
// Offline and online

void TfmAQBuilder::WorkOffline()
{
    // All fields are loaded only the first time the designer goes offline. The wait cursor is
    // restored on both the normal and the throwing path.
    if (!fOfflineModeReady) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            QueryBuilder->MetadataContainer().loadAllFields();
        } catch (...) {
            QGuiApplication::restoreOverrideCursor();
            throw;
        }
        QGuiApplication::restoreOverrideCursor();
    }
    QueryBuilder->setWorkOffline(true);
    // With no provider the mode switches without closing anything.
    if (fMetadataProvider)
        fMetadataProvider->Disconnect();
    if (!fOfflineModeReady) {
        lv::Prompt::information(
            this, QStringLiteral("Offline Mode On (Now QueryBuilder works without Database "
                                 "connection)"));
        // Set only after the load succeeded and the prompt was shown, so a failed load is tried
        // again next time.
        fOfflineModeReady = true;
    }
}

void TfmAQBuilder::WorkOnline()
{
    // With no provider the designer stays offline and the mode does not change.
    if (!fMetadataProvider) {
        lv::Prompt::information(this, QStringLiteral("You have no Database Connection (Metadata "
                                                     "was loaded from XML file)"));
        return;
    }
    // If Connect throws, runCommand shows the error and the designer stays offline, because the
    // next line is never reached.
    fMetadataProvider->Connect();
    QueryBuilder->setWorkOffline(false);
}

void TfmAQBuilder::connectToggled(bool Online)
{
    runCommand([this, Online] {
        if (Online)
            WorkOnline();
        else
            WorkOffline();
    });
    // The button shows the mode the designer is in (pressed: online).
    const QSignalBlocker block(sbConnect);
    // The button follows the result, not the request. If Online was pressed and Connect failed,
    // the button is released again.
    sbConnect->setChecked(!QueryBuilder->WorkOffline());
}

// ---------------------------------------------------------------------------
// Designer commands, showing and activating

void TfmAQBuilder::showOptions()
{
    // The options dialog is given the designer and the generator, and runs modally.
    TfmAQBOptions options(this);
    options.QueryBuilder = QueryBuilder;
    options.SQLBuilder = acSQLBuilderPlainText;
    options.exec();
    // The options may have changed the query tree's visibility.
    syncQueryTreeButton();
}

void TfmAQBuilder::runCommand(const std::function<void()> &Command)
{
    try {
        Command();
    } catch (const lv::DataSetError &e) {
        lv::Prompt::error(this, e.message());
    } catch (const std::exception &e) {
        lv::Prompt::error(this, QString::fromUtf8(e.what()));
    }
}

void TfmAQBuilder::showEvent(QShowEvent *event)
{
    TDlgFrm::showEvent(event);
    // The grid headers are tinted only when dmTools exists, and the tint follows its panel colour.
    if (dmTools) {
        const QString colour = dmTools->PanelColor().name();
        DBGridEh1->horizontalHeader()->setStyleSheet(
            QStringLiteral("QHeaderView::section { background-color: %1; }").arg(colour));
        VG->verticalHeader()->setStyleSheet(
            QStringLiteral("QHeaderView::section { background-color: %1; }").arg(colour));
    }
    // The icon size is applied again every time the window is shown.
    SetUseLargeIcons(LargeToolbarIcons);
}

void TfmAQBuilder::changeEvent(QEvent *event)
{
    TDlgFrm::changeEvent(event);
    // The tree button is re-synced each time the window becomes active, in case the query tree's
    // visibility changed while it was inactive.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        syncQueryTreeButton();
}
