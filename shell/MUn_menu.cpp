// The main menu, its actions and the start-up argument.
#include "MUn.h"

#include "About.h"
#include "LumivaneOptionsDlgUn.h"
#include "SqlUn.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace {

// Creates an action owned by the window, so it outlives any menu that holds it, and returns it for
// the caller to keep. An empty key sequence gives the item no shortcut; checkable items start
// unchecked.
QAction *addItem(QWidget *window, QMenu *menu, const char *name, const QString &caption,
                 const QKeySequence &shortcut = {}, bool checkable = false)
{
    auto *action = new QAction(caption, window);
    action->setObjectName(QLatin1String(name));
    action->setShortcut(shortcut);
    action->setCheckable(checkable);
    // Added to the window too, so that the shortcut works while the window
    // has the focus, also when the menu bar sits in a tool bar.
    window->addAction(action);
    menu->addAction(action);
    return action;
}

} // namespace

// Must run before the settings are restored and before any workspace is wired: restoreWindow reads
// and sets the View checks, and wireWorkspace collects the window's action shortcuts to take them
// from the editor.
void TMFrm::buildMenu()
{
    atb = new QToolBar(this);
    atb->setObjectName(QStringLiteral("atb"));
    atb->setMovable(false);
    atb->setFloatable(false);
    MM = new QMenuBar(atb);
    MM->setObjectName(QStringLiteral("MM"));
    // Kept inside the tool bar on every platform instead of moving to a desktop-wide menu bar.
    MM->setNativeMenuBar(false);
    atb->addWidget(MM);
    addToolBar(Qt::TopToolBarArea, atb);

    File1 = MM->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    OptionsAct = addItem(this, File1, "OptionsAct", QStringLiteral("Options..."));
    File1->addSeparator();
    ExitAct = addItem(this, File1, "ExitAct", QStringLiteral("Exit"));

    View1 = MM->addMenu(QStringLiteral("View"));
    View1->setObjectName(QStringLiteral("View1"));
    SqlStatement1 =
        addItem(this, View1, "SqlStatement1", QStringLiteral("Sql Statement"), {}, true);
    Conenctions1 = addItem(this, View1, "Conenctions1", QStringLiteral("Connections"), {}, true);
    SystemTables1 =
        addItem(this, View1, "SystemTables1", QStringLiteral("System Tables"), {}, true);
    Log1 = addItem(this, View1, "Log1", QStringLiteral("Log"), {}, true);
    // Defaults for a first start: restoreWindow falls back to each item's current check when the
    // settings file has no value, so System Tables starts unchecked.
    SqlStatement1->setChecked(true);
    Conenctions1->setChecked(true);
    Log1->setChecked(true);
    View1->addSeparator();
    OdbcAdminAct = addItem(this, View1, "OdbcAdminAct",
                           QStringLiteral("ODBC Data Source Administrator"), Qt::Key_F9);
    // F6 belongs to Run SQL (application-wide), so the history has none.
    SqlHistoryAct = addItem(this, View1, "SqlHistoryAct", QStringLiteral("SQL History"));
    SqlBuilderAct =
        addItem(this, View1, "SqlBuilderAct", QStringLiteral("SQL Builder"), Qt::Key_F7);
    // Kept so that single-connection mode can hide it together with New Tab.
    NewTabSeparator = View1->addSeparator();
    NewTabAct = addItem(this, View1, "NewTabAct", QStringLiteral("New Tab"),
                        QKeySequence(Qt::CTRL | Qt::Key_T));

    Connections2 = MM->addMenu(QStringLiteral("Connections"));
    Connections2->setObjectName(QStringLiteral("Connections2"));
    PropertiesAct =
        addItem(this, Connections2, "PropertiesAct", QStringLiteral("Properties"), Qt::Key_F2);
    // F2 edits a connection only where the connection list has the focus
    // (the tab's own Properties item); elsewhere the key is the focused
    // control's, such as editing a cell of the result grid. The menu still
    // shows the key.
    removeAction(PropertiesAct);
    PropertiesAct->setShortcutContext(Qt::WidgetShortcut);
    AddConnectionAct = addItem(this, Connections2, "AddConnectionAct", QStringLiteral("Add"));
    DeleteConnectionAct =
        addItem(this, Connections2, "DeleteConnectionAct", QStringLiteral("Delete"));

    Execute1 = MM->addMenu(QStringLiteral("Execute"));
    Execute1->setObjectName(QStringLiteral("Execute1"));
    RunSqlAct = addItem(this, Execute1, "RunSqlAct", QStringLiteral("Run SQL"), Qt::Key_F3);
    RunScriptAct =
        addItem(this, Execute1, "RunScriptAct", QStringLiteral("Run as Script"), Qt::Key_F4);
    PrevSqlAct = addItem(this, Execute1, "PrevSqlAct", QStringLiteral("Previous Sql Statement"),
                         Qt::Key_F11);
    NextSqlAct =
        addItem(this, Execute1, "NextSqlAct", QStringLiteral("Next Sql Statement"), Qt::Key_F12);

    Help1 = MM->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    HomePageAct = addItem(this, Help1, "HomePageAct", QStringLiteral("Home Page"));
    SupportAct = addItem(this, Help1, "SupportAct", QStringLiteral("Contact Support"));
    Help1->addSeparator();
    AboutAct = addItem(this, Help1, "AboutAct", QStringLiteral("About"));

    // A menu without items: the bar entry itself opens the donation page.
    DonateAct = new QAction(QStringLiteral("Donate"), this);
    DonateAct->setObjectName(QStringLiteral("DonateAct"));
    MM->addAction(DonateAct);

    connect(OptionsAct, &QAction::triggered, this, &TMFrm::OptionsActExecute);
    // Exit goes through close(), so closeEvent's wait for a running call and its questions about
    // unposted rows apply to it too.
    connect(ExitAct, &QAction::triggered, this, &QWidget::close);
    connect(SqlStatement1, &QAction::triggered, this, &TMFrm::SqlStatement1Execute);
    connect(Conenctions1, &QAction::triggered, this, &TMFrm::Conenctions1Execute);
    connect(SystemTables1, &QAction::triggered, this, &TMFrm::SystemTables1Execute);
    connect(Log1, &QAction::triggered, this, &TMFrm::Log1Execute);
    connect(OdbcAdminAct, &QAction::triggered, this, &TMFrm::OdbcAdminActExecute);
    connect(SqlHistoryAct, &QAction::triggered, this, &TMFrm::SqlHistoryActExecute);
    connect(SqlBuilderAct, &QAction::triggered, this, &TMFrm::SqlBuilderActExecute);
    connect(NewTabAct, &QAction::triggered, this, &TMFrm::NewTabActExecute);
    connect(PropertiesAct, &QAction::triggered, this, &TMFrm::PropertiesActExecute);
    connect(AddConnectionAct, &QAction::triggered, this, &TMFrm::AddConnectionActExecute);
    connect(DeleteConnectionAct, &QAction::triggered, this, &TMFrm::DeleteConnectionActExecute);
    connect(RunSqlAct, &QAction::triggered, this, &TMFrm::RunSqlActExecute);
    connect(RunScriptAct, &QAction::triggered, this, &TMFrm::RunScriptActExecute);
    connect(PrevSqlAct, &QAction::triggered, this, &TMFrm::PrevSqlActExecute);
    connect(NextSqlAct, &QAction::triggered, this, &TMFrm::NextSqlActExecute);
    connect(HomePageAct, &QAction::triggered, this, &TMFrm::HomePageActExecute);
    connect(SupportAct, &QAction::triggered, this, &TMFrm::SupportActExecute);
    connect(AboutAct, &QAction::triggered, this, &TMFrm::AboutActExecute);
    connect(DonateAct, &QAction::triggered, this, &TMFrm::DonateClick);
}

// Copies the active workspace's tool-button states into the View checks and the run items. It runs
// after wiring, on a tab switch, when a tab starts or stops running, and after each View item, so
// the menu always ends up showing the button's state rather than the action's own toggle. With no
// workspace yet it changes nothing.
void TMFrm::syncViewChecks()
{
    if (!SqlFrm1)
        return;
    SqlStatement1->setChecked(SqlFrm1->tbShowSql->isChecked());
    Conenctions1->setChecked(SqlFrm1->tbShowConnections->isChecked());
    SystemTables1->setChecked(SqlFrm1->tbShowSystemTables->isChecked());
    Log1->setChecked(SqlFrm1->tbShowLog->isChecked());
    // A running tab refuses another run until it is done.
    RunSqlAct->setEnabled(!SqlFrm1->Running());
    RunScriptAct->setEnabled(!SqlFrm1->Running());
    // F6 follows Run SQL, so a running tab cannot be started again from anywhere.
    if (RunSqlHotKey)
        RunSqlHotKey->setEnabled(!SqlFrm1->Running());
}

void TMFrm::OptionsActExecute()
{
    // The dialog is made once, parented to the window, and reused; SetMainForm is repeated on each
    // opening.
    if (!LumivaneOptionsDlgFrm) // the program made none at start-up
        LumivaneOptionsDlgFrm = new TLumivaneOptionsDlgFrm(this, this);
    LumivaneOptionsDlgFrm->SetMainForm(this);
    LumivaneOptionsDlgFrm->exec();
}

void TMFrm::SqlStatement1Execute()
{
    if (SqlFrm1) {
        // toggle() does not emit the button's clicked signal, so the click handler is called by
        // hand to show or hide the panel.
        SqlFrm1->tbShowSql->toggle();
        SqlFrm1->tbShowSqlClick();
    }
    syncViewChecks();
}

void TMFrm::Conenctions1Execute()
{
    if (SqlFrm1) {
        SqlFrm1->tbShowConnections->toggle();
        SqlFrm1->tbShowConnectionsClick();
    }
    syncViewChecks();
}

void TMFrm::SystemTables1Execute()
{
    if (SqlFrm1) {
        SqlFrm1->tbShowSystemTables->toggle();
        // The system-tables button has no handler of its own here; reloading the list through
        // cbConListClick applies the new setting.
        SqlFrm1->cbConListClick();
    }
    syncViewChecks();
}

void TMFrm::Log1Execute()
{
    if (SqlFrm1) {
        SqlFrm1->tbShowLog->toggle();
        SqlFrm1->ShowLogPanel();
    }
    syncViewChecks();
}

void TMFrm::OdbcAdminActExecute()
{
    // Only explains where the tool is missing; nothing is started.
    lv::Prompt::information(
        this, QStringLiteral("The ODBC Data Source Administrator is a Windows program and is not "
                             "available on this system.\nTo list the ODBC data sources, run:\n"
                             "odbcinst -q -s"));
}

void TMFrm::SqlHistoryActExecute()
{
    if (SqlFrm1)
        SqlFrm1->sbSqlSelectClick();
}

void TMFrm::SqlBuilderActExecute()
{
    if (SqlFrm1)
        SqlFrm1->tbSqlBuilderClick();
}

void TMFrm::PropertiesActExecute()
{
    if (SqlFrm1)
        SqlFrm1->ConnectionPropertiesItemClick();
}

void TMFrm::AddConnectionActExecute()
{
    if (SqlFrm1)
        SqlFrm1->AddConnectionItemClick();
}

void TMFrm::DeleteConnectionActExecute()
{
    if (SqlFrm1)
        SqlFrm1->DeleteConnectionClick();
}

void TMFrm::RunSqlActExecute()
{
    // Reached from the menu item (F3) and the application-wide F6 alike.
    if (SqlFrm1)
        SqlFrm1->ToolButton7Click();
}

void TMFrm::RunScriptActExecute()
{
    if (SqlFrm1)
        SqlFrm1->tbRunScriptClick();
}

void TMFrm::PrevSqlActExecute()
{
    if (SqlFrm1)
        SqlFrm1->SBPreviosClick();
}

void TMFrm::NextSqlActExecute()
{
    if (SqlFrm1)
        SqlFrm1->SBNextClick();
}

void TMFrm::OpenPage(const QString &address)
{
    // Addresses from the Help items and the banner come from pageAddress, so only http or https
    // addresses with a host reach the desktop.
    if (!lv::Prompt::openAddress(address))
        lv::Prompt::information(this, QStringLiteral("No web browser could be started to open "
                                                     "%1\nPlease open the address in a browser.")
                                          .arg(address));
}

void TMFrm::HomePageActExecute()
{
    OpenPage(HomePageAddress());
}

void TMFrm::SupportActExecute()
{
    OpenPage(SupportPageAddress());
}

void TMFrm::AboutActExecute()
{
    TAboutFrm box(this);
    box.exec();
}

// Called from FormShow after the first workspace is wired, so single-connection mode finds SqlFrm1
// in place. The switch covers each kind of argument; a repository folder was already taken at
// start-up and needs nothing here.
void TMFrm::handleStartupArgument()
{
    const lv::StartupArgument arg = lv::ParseStartupArgument(m_startupArgument);
    switch (arg.kind) {
    case lv::StartupArgument::Kind::None:
    case lv::StartupArgument::Kind::Repository: // the repository module took the folder
        return;
    case lv::StartupArgument::Kind::Invalid:
        lv::Prompt::error(this, lv::StartupUsageMessage());
        // Hides the window and posts the exit, so the program ends with code 2 even if its message
        // loop has not started; ExitCode then reports 2.
        terminate(2);
        return;
    case lv::StartupArgument::Kind::SingleConnection:
        FConnection = arg.connection;
        enterSingleConnectionMode();
        return;
    }
}

// Works on the single tab that exists at this point; SqlFrm1 must be set. Afterwards
// NewTabActExecute refuses new tabs, so no second workspace ever needs these changes.
void TMFrm::enterSingleConnectionMode()
{
    m_singleConnection = true;
    // Stored connections play no part while the program works on one.
    Connections2->menuAction()->setVisible(false);
    // The actions belong to the window, not the menu, so they survive its deletion; hidden and
    // disabled, none of them can be triggered any more.
    for (QAction *a : {PropertiesAct, AddConnectionAct, DeleteConnectionAct}) {
        a->setVisible(false);
        a->setEnabled(false);
    }
    // Deleting the menu also takes its entry off the menu bar; the null pointer marks that it is
    // gone.
    delete Connections2;
    Connections2 = nullptr;
    // Only the caption changes; the item still toggles the same tool button through
    // Conenctions1Execute.
    Conenctions1->setText(QStringLiteral("Tables"));

    TSqlFrm *frame = SqlFrm1;
    // Hiding the splitter handle stops the hidden connections pane from being dragged back into
    // view.
    if (QSplitterHandle *handle = frame->spLeft->handle(1))
        handle->hide();
    frame->ConnectionsCaption->hide();
    TSqlFrm::SetToolWidgetVisible(frame->tbAddTab, false);
    TSqlFrm::SetToolWidgetVisible(frame->tbShowConnections, false);
    frame->ConnectionsGrid->hide();
    if (lv::DataSet *connections = frame->dsConnLookup->dataSet())
        connections->close();
    // Unbound so the grid no longer follows the repository's shared current row.
    frame->dsConnLookup->unbind(frame->ConnectionsGrid);
    // The tab works on the argument's connection; cbConListClick then loads its list for the new
    // connection.
    frame->SetConnection(FConnection);
    frame->cbConListClick();

    NewTabAct->setVisible(false);
    NewTabSeparator->setVisible(false);
}
