// The workspace's connection list, table list and the commands of the tab
// that do not run SQL: stored connections, table statements, the editor's
// file and clipboard commands, the history and the dispatch to the other
// windows.
#include "SqlUn.h"

#include "ConnectionTarget.h"
#include "DBConnectionDialogUn.h"
#include "DMToolsUn.h"
#include "DatasetImportWizardUn.h"
#include "SqlSelectDlgUn.h"
#include "SqlStatements.h"
#include "TextEditorFrameUn.h"
#include "VelTools.h"
#include "fuAQBuilder.h"
#include "gui/DataSource.h"
#include "gui/Prompt.h"
#include "gui/RecordViewModel.h"
#include "impDMun.h"

#include "os/Files.h"
#include <QAction>
#include <QCompleter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QStringDecoder>
#include <QStringListModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <Qsci/qsciscintilla.h>
#include <exception>

namespace {

// A function-local static, so one factory is shared by every frame and exists from its first use;
// setConnectionEditorFactory assigns to the same object.
lv::ConnectionEditorFactory &editorFactory()
{
    static lv::ConnectionEditorFactory factory;
    return factory;
}

// A factory that tests true builds the editor; one that tests false, as the default-constructed
// one does, falls back to MakeConnectionEditor.
std::unique_ptr<lv::ConnectionEditor> makeConnectionEditor(QWidget *owner)
{
    if (editorFactory())
        return editorFactory()(owner);
    return MakeConnectionEditor(owner);
}

// Shared by the Open and Save dialogs of the editor; the first entry is the filter the dialogs
// start with.
const QString SqlFilesFilter =
    QStringLiteral("SQL files (*.sql);;Text files (*.txt);;All files (*)");

// A DataSetError carries its own message text; any other exception gives its what() text, read as
// UTF-8.
QString messageOf(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const lv::DataSetError *>(&e))
        return d->message();
    return QString::fromUtf8(e.what());
}

// The object name lets the action be found by name; with the default empty shortcut the item has
// no key.
QAction *menuItem(QMenu *menu, const char *name, const QString &caption,
                  const QKeySequence &shortcut = {})
{
    auto *a = menu->addAction(caption);
    a->setObjectName(QLatin1String(name));
    a->setShortcut(shortcut);
    return a;
}

// The button is parented to the bar and added to it; an empty hint makes the caption serve as the
// tooltip.
QToolButton *barButton(QToolBar *bar, const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    b->setText(caption);
    b->setToolTip(hint.isEmpty() ? caption : hint);
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
}

// Makes a shortcut of a popup item work while `widget` has the focus; a
// popup's own items only answer while it is open.
void activeOn(QWidget *widget, QAction *action, Qt::ShortcutContext context = Qt::WidgetShortcut)
{
    // WidgetShortcut fires only while `widget` itself has the focus; WidgetWithChildrenShortcut,
    // as used for Refresh, also fires while any child of it has the focus.
    action->setShortcutContext(context);
    // Adding the action to the widget is what makes its key live there; the action also stays in
    // its popup.
    widget->addAction(action);
}

// Reads a text file the way the editor shows it (lv::decodeText).
bool readTextFile(const QString &name, QString &text, QString &error,
                  lv::TextEncoding *encoding = nullptr)
{
    // On failure `error` names the file and Qt's reason, `text` is left as it was, and false is
    // returned.
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Cannot open \"%1\": %2").arg(name, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    // A read can fail part way and still return bytes, so the device's error is checked after
    // reading.
    if (f.error() != QFileDevice::NoError) {
        error = QStringLiteral("Cannot read \"%1\": %2").arg(name, f.errorString());
        return false;
    }
    text = lv::decodeText(bytes, encoding);
    return true;
}

} // namespace

namespace lv {
// Replaces the shared factory used by makeConnectionEditor; installing one that tests false brings
// back the default editor.
void setConnectionEditorFactory(ConnectionEditorFactory factory)
{
    editorFactory() = std::move(factory);
}
} // namespace lv

// The item is owned by `list` through its constructor; it gets an icon only when dmTools exists
// and the index is not negative.
void AddListItem(int imageIndex, const QString &text, QListWidget *list)
{
    auto *item = new QListWidgetItem(text, list);
    if (dmTools && imageIndex >= 0)
        item->setIcon(dmTools->Images.icon(imageIndex));
}

// Signals are blocked while the list is cleared and refilled, so no current-item or selection
// change is reported per item; the blocker lets go at the end of the function.
void FillTablesListBox(const QStringList &names, QListWidget *list)
{
    list->setUpdatesEnabled(false);
    const QSignalBlocker block(list);
    list->clear();
    for (const QString &name : names)
        AddListItem(TSqlFrm::TableImageIndex, name, list);
    list->setUpdatesEnabled(true);
}

// Gives the code stored in the CONNECTION_TYPE column for a connection kind; ODBC and any kind not
// listed share the default code.
int TSqlFrm::ConnectionTypeCode(TDataSourceType type)
{
    switch (type) {
    case dsOracle:
        return 331;
    case dsSqlServer:
        return 321;
    case dsMySql:
        return 343;
    case dsPostgreSQL:
        return 345;
    case dsInterbase:
        return 347;
    case dsOleDb:
        return 339;
    case dsSqLite:
        return 349;
    case dsSqlServerCE:
        return 323;
    case dsBDE:
        return 335;
    case dsMongoDB:
        return 904;
    case dsODBC:
    default:
        return 341;
    }
}

// Each builder connects to widgets that must already exist (the connection grid, the table list,
// the editor, the result grid and SqlPanel), so this runs after they are created.
void TSqlFrm::buildCommands()
{
    buildConnectionMenu();
    buildTablesMenu();
    buildTablesSearch();
    buildEditorToolBar();
    buildEditorMenu();
    buildResultMenu();
}

// The connection list's popup and keys.
void TSqlFrm::buildConnectionMenu()
{
    // Parented to the frame, so the popup is deleted with it.
    PMC = new QMenu(this);
    PMC->setObjectName(QStringLiteral("PMC"));
    ConnectionPropertiesItem =
        menuItem(PMC, "ConnectionPropertiesItem", QStringLiteral("Properties"), Qt::Key_F2);
    PMC->addSeparator();
    AddConnectionItem = menuItem(PMC, "AddConnectionItem", QStringLiteral("Add"), Qt::Key_Insert);
    CloneConnectionItem = menuItem(PMC, "CloneConnectionItem", QStringLiteral("Clone Connection"));
    DeleteConnection = menuItem(PMC, "DeleteConnection", QStringLiteral("Delete"),
                                QKeySequence(Qt::CTRL | Qt::Key_Delete));
    RefreshConnectionItm = menuItem(PMC, "RefreshConnectionItm", QStringLiteral("Refresh"));
    PMC->addSeparator();
    N7 = menuItem(PMC, "N7", QStringLiteral("Close Connection"));
    // The connection commands' keys act only where the connection list has
    // the focus: F2 elsewhere belongs to the focused control.
    activeOn(ConnectionsGrid, ConnectionPropertiesItem);
    activeOn(ConnectionsGrid, AddConnectionItem);
    activeOn(ConnectionsGrid, DeleteConnection);
    ConnectionsGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area the requested position is in viewport coordinates, so it is mapped from
    // the viewport, not from the grid.
    connect(ConnectionsGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PMC->popup(ConnectionsGrid->viewport()->mapToGlobal(p)); });
    // A double-click opens the same properties dialog as F2.
    connect(ConnectionsGrid, &QTableView::doubleClicked, this,
            &TSqlFrm::ConnectionPropertiesItemClick);
    connect(ConnectionPropertiesItem, &QAction::triggered, this,
            &TSqlFrm::ConnectionPropertiesItemClick);
    connect(AddConnectionItem, &QAction::triggered, this, &TSqlFrm::AddConnectionItemClick);
    connect(CloneConnectionItem, &QAction::triggered, this, &TSqlFrm::CloneConnectionItemClick);
    connect(DeleteConnection, &QAction::triggered, this, &TSqlFrm::DeleteConnectionClick);
    connect(RefreshConnectionItm, &QAction::triggered, this, &TSqlFrm::RefreshConnectionItmClick);
    // A row of the result that is not yet posted is settled first; if the user cancels that
    // question the connection stays open.
    connect(N7, &QAction::triggered, this, [this] {
        if (ResolvePendingRow())
            N7Click();
    });
}

// The table list's popup and its show-system-tables and hide-schema buttons.
void TSqlFrm::buildTablesMenu()
{
    pmTables = new QMenu(this);
    pmTables->setObjectName(QStringLiteral("pmTables"));
    RefreshItm = menuItem(pmTables, "RefreshItm", QStringLiteral("Refresh Tables List"));
    pmTables->addSeparator();
    Selectfromtable1 =
        menuItem(pmTables, "Selectfromtable1", QStringLiteral("Select * from table"));
    Selectfromtable2 =
        menuItem(pmTables, "Selectfromtable2", QStringLiteral("Select count(*) from table"));
    Deletefromtable1 = menuItem(pmTables, "Deletefromtable1", QStringLiteral("Delete from table"));
    runcatetable1 = menuItem(pmTables, "runcatetable1", QStringLiteral("Truncate table"));
    lbTablesList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lbTablesList, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // Run before every popup so the items match the current connection's kind.
        pmTablesPopup();
        pmTables->popup(lbTablesList->viewport()->mapToGlobal(p));
    });
    // A double-click on a table writes its select statement, the same as the first popup item.
    connect(lbTablesList, &QListWidget::itemDoubleClicked, this, &TSqlFrm::Selectfromtable1Click);
    connect(RefreshItm, &QAction::triggered, this, &TSqlFrm::RefreshItmClick);
    connect(Selectfromtable1, &QAction::triggered, this, &TSqlFrm::Selectfromtable1Click);
    connect(Selectfromtable2, &QAction::triggered, this, &TSqlFrm::Selectfromtable2Click);
    connect(Deletefromtable1, &QAction::triggered, this, &TSqlFrm::Deletefromtable1Click);
    connect(runcatetable1, &QAction::triggered, this, &TSqlFrm::runcatetable1Click);
    // Toggling either button lists the tables again with the new options.
    connect(tbShowSystemTables, &QToolButton::clicked, this, &TSqlFrm::cbConListClick);
    connect(tbHideSchema, &QToolButton::clicked, this, &TSqlFrm::cbConListClick);
}

// The incremental search above the table list.
void TSqlFrm::buildTablesSearch()
{
    // Each keystroke restarts the timer, so the list is filtered 300 ms after the last change;
    // SearchTimerTimer stops it, so a repeating timer fires once per pause.
    SearchTimer = new QTimer(this);
    SearchTimer->setObjectName(QStringLiteral("SearchTimer"));
    SearchTimer->setInterval(300);
    SearchTimer->setSingleShot(false);
    connect(SearchTimer, &QTimer::timeout, this, &TSqlFrm::SearchTimerTimer);
    connect(JvIncSearch, &QLineEdit::textChanged, this, &TSqlFrm::JvIncSearchChange);
    // Filters used before are offered again while typing.
    m_searchHistory = new QStringListModel(this);
    auto *completer = new QCompleter(m_searchHistory, JvIncSearch);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    JvIncSearch->setCompleter(completer);
}

void TSqlFrm::buildEditorToolBar()
{
    // Editor tool bar, above the delimiter and record settings.
    tb2 = new QToolBar(SqlPanel);
    tb2->setObjectName(QStringLiteral("tb2"));
    tbOpen = barButton(tb2, "tbOpen", QStringLiteral("Open"), QStringLiteral("Open Sql Script"));
    tbSave = barButton(tb2, "tbSave", QStringLiteral("Save"), QStringLiteral("Save Sql Script"));
    ToolButton8 = barButton(tb2, "ToolButton8", QStringLiteral("Print"), QStringLiteral("Print"));
    tbPreview2 =
        barButton(tb2, "tbPreview2", QStringLiteral("Preview"), QStringLiteral("Print Preview"));
    tb2->addSeparator();
    tbSqlBuilder = barButton(tb2, "tbSqlBuilder", QStringLiteral("SQL Build..."),
                             QStringLiteral("Sql Builder"));
    sbSqlSelect =
        barButton(tb2, "sbSqlSelect", QStringLiteral("History"), QStringLiteral("Sql History"));
    SBPrevios =
        barButton(tb2, "SBPrevios", QStringLiteral("<"), QStringLiteral("Previous Sql Statement"));
    SBNext = barButton(tb2, "SBNext", QStringLiteral(">"), QStringLiteral("Next Sql Statement"));
    // The tool bar goes to the top only when SqlPanel's layout is a QVBoxLayout; otherwise it
    // stays a child of the panel without a place in a layout.
    if (auto *layout = qobject_cast<QVBoxLayout *>(SqlPanel->layout()))
        layout->insertWidget(0, tb2);
    connect(tbOpen, &QToolButton::clicked, this, &TSqlFrm::tbOpenClick);
    connect(tbSave, &QToolButton::clicked, this, &TSqlFrm::tbSaveClick);
    connect(ToolButton8, &QToolButton::clicked, this, &TSqlFrm::ToolButton8Click);
    connect(tbPreview2, &QToolButton::clicked, this, &TSqlFrm::tbPreview2Click);
    connect(tbSqlBuilder, &QToolButton::clicked, this, &TSqlFrm::tbSqlBuilderClick);
    connect(sbSqlSelect, &QToolButton::clicked, this, &TSqlFrm::sbSqlSelectClick);
    connect(SBPrevios, &QToolButton::clicked, this, &TSqlFrm::SBPreviosClick);
    connect(SBNext, &QToolButton::clicked, this, &TSqlFrm::SBNextClick);
}

void TSqlFrm::buildEditorMenu()
{
    // Editor popup. The editor handles the clipboard and undo keys itself;
    // the items show them and add the keys it lacks.
    PMSQL = new QMenu(this);
    PMSQL->setObjectName(QStringLiteral("PMSQL"));
    Cut1 = menuItem(PMSQL, "Cut1", QStringLiteral("Cut"), QKeySequence(Qt::CTRL | Qt::Key_X));
    Copy1 = menuItem(PMSQL, "Copy1", QStringLiteral("Copy"), QKeySequence(Qt::CTRL | Qt::Key_C));
    Paste1 = menuItem(PMSQL, "Paste1", QStringLiteral("Paste"), QKeySequence(Qt::CTRL | Qt::Key_V));
    SelectAll1 = menuItem(PMSQL, "SelectAll1", QStringLiteral("Select All"),
                          QKeySequence(Qt::CTRL | Qt::Key_A));
    PMSQL->addSeparator();
    Undo1 = menuItem(PMSQL, "Undo1", QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1 = menuItem(PMSQL, "Redo1", QStringLiteral("Redo"),
                     QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Backspace));
    PMSQL->addSeparator();
    Find2 = menuItem(PMSQL, "Find2", QStringLiteral("Search"), QKeySequence(Qt::CTRL | Qt::Key_F));
    FindNext1 = menuItem(PMSQL, "FindNext1", QStringLiteral("Repeat Search"));
    Replace1 =
        menuItem(PMSQL, "Replace1", QStringLiteral("Replace"), QKeySequence(Qt::CTRL | Qt::Key_R));
    PMSQL->addSeparator();
    InsertFileName1 = menuItem(PMSQL, "InsertFileName1", QStringLiteral("Insert File Name"));
    InsertFolderName1 = menuItem(PMSQL, "InsertFolderName1", QStringLiteral("Insert Folder Name"));
    InsertFileContent1 =
        menuItem(PMSQL, "InsertFileContent1", QStringLiteral("Insert File Content"));
    PMSQL->addSeparator();
    Print2 = menuItem(PMSQL, "Print2", QStringLiteral("Print"), QKeySequence(Qt::CTRL | Qt::Key_P));
    Preview2 = menuItem(PMSQL, "Preview2", QStringLiteral("Preview"));
    // These four keys are live only while the editor has the focus, so Ctrl+F, Ctrl+R or Ctrl+P
    // elsewhere in the tab go to the focused control.
    for (QAction *a : {Redo1, Find2, Replace1, Print2})
        activeOn(se, a);
    se->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(se, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        // Enabled states are worked out just before each popup; Paste and Select All stay enabled.
        Cut1->setEnabled(se->hasSelectedText() && !se->isReadOnly());
        Copy1->setEnabled(se->hasSelectedText());
        Undo1->setEnabled(se->isUndoAvailable());
        Redo1->setEnabled(se->isRedoAvailable());
        PMSQL->popup(se->mapToGlobal(p));
    });
    connect(Cut1, &QAction::triggered, se, &QsciScintilla::cut);
    connect(Copy1, &QAction::triggered, se, &QsciScintilla::copy);
    connect(Paste1, &QAction::triggered, se, &QsciScintilla::paste);
    // A lambda, because selectAll takes a bool and the signal's checked argument would be passed
    // to it otherwise.
    connect(SelectAll1, &QAction::triggered, se, [this] { se->selectAll(true); });
    connect(Undo1, &QAction::triggered, se, &QsciScintilla::undo);
    connect(Redo1, &QAction::triggered, se, &QsciScintilla::redo);
    connect(Find2, &QAction::triggered, this, &TSqlFrm::Find2Click);
    connect(FindNext1, &QAction::triggered, this, &TSqlFrm::FindNext1Click);
    connect(Replace1, &QAction::triggered, this, &TSqlFrm::Replace1Click);
    connect(InsertFileName1, &QAction::triggered, this, &TSqlFrm::InsertFileNameClick);
    connect(InsertFolderName1, &QAction::triggered, this, &TSqlFrm::InsertFolderNameClick);
    connect(InsertFileContent1, &QAction::triggered, this, &TSqlFrm::InsertFileContentClick);
    // The popup's Print and Preview run the same handlers as the tool bar's buttons.
    connect(Print2, &QAction::triggered, this, &TSqlFrm::ToolButton8Click);
    connect(Preview2, &QAction::triggered, this, &TSqlFrm::tbPreview2Click);
}

void TSqlFrm::buildResultMenu()
{
    // Result grid popup. Refresh (F5) works anywhere in the tab.
    PM = new QMenu(this);
    PM->setObjectName(QStringLiteral("PM"));
    Refresh1 = menuItem(PM, "Refresh1", QStringLiteral("Refresh"), Qt::Key_F5);
    PM->addSeparator();
    Print1 = menuItem(PM, "Print1", QStringLiteral("Print"));
    MenuItem4 = menuItem(PM, "MenuItem4", QStringLiteral("Preview"));
    MenuItem1 = menuItem(PM, "MenuItem1", QStringLiteral("Export Data"));
    tbExcelExport = menuItem(PM, "tbExcelExport", QStringLiteral("Export To Excel"));
    // Attached to the frame with its children, so F5 refreshes the result from any control of the
    // tab.
    activeOn(this, Refresh1, Qt::WidgetWithChildrenShortcut);
    DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridEh1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PM->popup(DBGridEh1->viewport()->mapToGlobal(p)); });
    connect(Refresh1, &QAction::triggered, this, &TSqlFrm::Refresh1Click);
    connect(Print1, &QAction::triggered, this, &TSqlFrm::Print1Click);
    // Both Print and Preview open the grid's print preview through Print1Click.
    connect(MenuItem4, &QAction::triggered, this, &TSqlFrm::Print1Click);
    connect(MenuItem1, &QAction::triggered, this, &TSqlFrm::MenuItem1Click);
    connect(tbExcelExport, &QAction::triggered, this, &TSqlFrm::tbExcelExportClick);
}

void TSqlFrm::showError(const QString &text)
{
    // The raw text goes through ReadableErrorText before it is shown.
    lv::Prompt::error(this, lv::ReadableErrorText(text));
}

// ---------------------------------------------------------------------------
// Stored connections

lv::DataSet *TSqlFrm::connectionList()
{
    // Returns null, after telling the user, when the list is missing or closed; every caller
    // returns at once on null.
    lv::DataSet *connections = dsConnLookup->dataSet();
    if (!connections || !connections->active()) {
        showError(QStringLiteral("The stored connections are not available: the repository is "
                                 "not open."));
        return nullptr;
    }
    return connections;
}

void TSqlFrm::ConnectionPropertiesItemClick()
{
    lv::DataSet *connections = connectionList();
    if (!connections)
        return;
    try {
        // On an empty list this starts a new connection.
        connections->edit();
        // EditRepositoryConnection returns without a dialog unless the list is in edit or insert
        // state, so the edit must be started first.
        EditRepositoryConnection();
    } catch (const std::exception &e) {
        showError(messageOf(e));
    }
}

void TSqlFrm::AddConnectionItemClick()
{
    lv::DataSet *connections = connectionList();
    if (!connections)
        return;
    try {
        // The new row stays in insert state while the dialog runs; EditRepositoryConnection posts
        // or cancels it.
        connections->insert();
        EditRepositoryConnection();
    } catch (const std::exception &e) {
        showError(messageOf(e));
        return;
    }
    // Runs whether the dialog was confirmed or cancelled, since EditRepositoryConnection returns
    // normally in both cases; it is skipped only when an error was shown.
    RefreshConnectionItmClick();
}

void TSqlFrm::CloneConnectionItemClick()
{
    lv::DataSet *connections = connectionList();
    // On an empty list there is no row to copy, so nothing happens.
    if (!connections || connections->isEmpty())
        return;
    try {
        DuplicateRecord(*connections);
        // The copy is a connection of its own: its own name, and stamps
        // that it gets when it is stored.
        lv::Field name = connections->fieldByName(QStringLiteral("CONNECTION_NAME"));
        // A connection named "Sales" becomes "Copy of Sales".
        name.setValue(QStringLiteral("Copy of ") + name.asString());
        for (const char *stamp : {"CREATED", "CREATED_BY", "CHANGED", "CHANGED_BY"})
            connections->fieldByName(QLatin1String(stamp)).setValue(QVariant());
        EditRepositoryConnection();
    } catch (const std::exception &e) {
        showError(messageOf(e));
    }
}

void TSqlFrm::DeleteConnectionClick()
{
    lv::DataSet *connections = connectionList();
    if (!connections || connections->isEmpty())
        return;
    try {
        const QString name = connections->fieldByName(QStringLiteral("CONNECTION_NAME")).asString();
        // The list is shared by every tab and the row cannot be brought back.
        const auto answer = lv::Prompt::question(
            this,
            QStringLiteral("Delete the connection \"%1\"?\nIt is removed from every tab.")
                .arg(name),
            QStringLiteral("Delete Connection"), QMessageBox::Yes | QMessageBox::No,
            QMessageBox::No);
        // No is the default button, so pressing Enter keeps the row.
        if (answer != QMessageBox::Yes)
            return;
        // Deletes the current row, which is the one whose name was shown.
        connections->deleteRecord();
    } catch (const std::exception &e) {
        showError(messageOf(e));
    }
}

// Reads the list again and returns to the row it was on; unlike the other commands it does not go
// through connectionList, so a closed list is opened here without a message.
void TSqlFrm::RefreshConnectionItmClick()
{
    lv::DataSet *connections = dsConnLookup->dataSet();
    if (!connections)
        return;
    try {
        QVariant id;
        // The ID is taken only from an open, non-empty list; otherwise `id` stays invalid and no
        // row is looked for.
        if (connections->active() && !connections->isEmpty())
            id = connections->fieldByName(QStringLiteral("CONNECTION_ID")).value();
        connections->close();
        connections->open();
        if (id.isValid() && !id.isNull()) {
            try {
                connections->locate({QStringLiteral("CONNECTION_ID")}, {id});
            } catch (const std::exception &) {
                // The row may be gone; the list stays on its first row.
            }
        }
    } catch (const std::exception &e) {
        showError(messageOf(e));
    }
}

// Precondition: the list is in edit or insert state; otherwise it returns silently. A failure
// while the dialog is being prepared cancels the edit and is thrown on to the caller, which shows
// it.
void TSqlFrm::EditRepositoryConnection()
{
    lv::DataSet *connections = dsConnLookup->dataSet();
    if (!connections || !connections->inEditMode())
        return;
    // Taken before the dialog runs; it tells the editor the row is new and decides below whether
    // unreadable stored parameters are an error.
    const bool inserting = connections->state() == lv::DataSet::State::Insert;
    std::unique_ptr<lv::ConnectionEditor> editor;
    try {
        editor = makeConnectionEditor(this);
        editor->setRepositoryMode();
        editor->setNewConnection(inserting);
        auto text = [&](const char *name) {
            return connections->fieldByName(QLatin1String(name)).asString();
        };
        editor->setStamps(text("CREATED"), text("CREATED_BY"), text("CHANGED"), text("CHANGED_BY"));
        editor->setComments(text("CONNECTION_COMMENTS"));
        editor->setConnectionName(text("CONNECTION_NAME"));
        try {
            TReaderConnection record;
            OptionStringToConnection(
                ReadBlobText(connections->fieldByName(QStringLiteral("CONNECTION_PARAMETERS"))),
                record);
            editor->SetConnection(record);
        } catch (const std::exception &) {
            // A new row has no stored text yet.
            if (!inserting)
                throw;
        }
    } catch (...) {
        connections->cancel();
        throw;
    }

    // A row that cannot be stored goes back to the dialog with what the user
    // entered, until it is stored or the user gives up.
    while (editor->execute()) {
        try {
            connections->fieldByName(QStringLiteral("CONNECTION_NAME"))
                .setValue(editor->connectionName());
            connections->fieldByName(QStringLiteral("CONNECTION_COMMENTS"))
                .setValue(editor->comments().trimmed());
            const TReaderConnection record = editor->GetConnection();
            WriteBlobText(ConnectionToOptionString(record),
                          connections->fieldByName(QStringLiteral("CONNECTION_PARAMETERS")));
            connections->fieldByName(QStringLiteral("CONNECTION_TYPE"))
                .setValue(ConnectionTypeCode(record.ConnectionType));
            connections->post();
            // Only a successful post leaves the function without cancelling the edit.
            return;
        } catch (const std::exception &e) {
            showError(messageOf(e));
        }
    }
    connections->cancel();
}

// ---------------------------------------------------------------------------
// Table list

void TSqlFrm::cbConListClick()
{
    // Nothing to list while the (visible) connection list is empty; in
    // single-connection mode the list is hidden and the tab's record serves.
    lv::DataSet *rows = dsConnLookup->dataSet();
    if (!ConnectionsGrid->isHidden() && ConnectionsGrid->isEnabled() &&
        (!rows || !rows->active() || rows->isEmpty()))
        return;
    const bool showSystemTables = tbShowSystemTables->isChecked();
    const bool hideSchema = tbHideSchema->isChecked();

    // FConnection is put back from this copy when the user cancels the question about a pending
    // row below.
    const TReaderConnection previous = FConnection;
    TReaderConnection c;
    try {
        c = GetConnection();
    } catch (const ConnectCancelled &) {
        PostStatus(QStringLiteral("Connecting cancelled"));
        return;
    } catch (const std::exception &e) {
        PostStatus(messageOf(e));
        lbTablesList->clear();
        return;
    }

    // A result and its write-back belong to the connection they came from:
    // another connection closes them.
    if (mds->active() && !SameTarget(c, m_resultConnection)) {
        if (!ResolvePendingRow()) {
            // Cancel: the tab stays on its connection, with its row.
            FConnection = previous;
            SelectOwnConnection();
            return;
        }
        // The result is closed before the listing, so it never stays open under a different
        // connection.
        CloseResultSet();
    }

    // The window stays drawn while the listing connects; what it waits for
    // is said first.
    const lv::os::ResponsiveWaits waits;
    PostStatus(ConnectingStatusText(c));
    // Only paint and other non-input events are handled, so the status text is drawn but clicks
    // and keys wait until the listing ends.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    try {
        if (!impDM)
            throw std::runtime_error("Tables cannot be listed: the import module is not running");
        QStringList tables;
        impDM->GetTablesListR(c, tables, showSystemTables, true, hideSchema);
        FillTablesListBox(tables, lbTablesList);
        PostStatus(QStringLiteral("OK."));
    } catch (const std::exception &e) {
        // A wrong password must not stick: the next listing asks again.
        if (AsksForPassword(c))
            ForgetPassword(c.ConnectionID);
        PostStatus(lv::ReadableErrorText(messageOf(e)));
        lbTablesList->clear();
    }
    if (!JvIncSearch->text().isEmpty())
        JvIncSearchChange();

    // The record just read serves for the dialect and the caption; reading
    // it again would ask once more for a password that was just forgotten.
    SetConnection(c);
    setTabCaption(QStringLiteral("SQL Editor [") + c.Description + QStringLiteral("]"));
    // MongoDB has no query builder; tbSqlBuilderClick checks this enabled state.
    tbSqlBuilder->setEnabled(c.ConnectionType != dsMongoDB);
}

// Moves the list's cursor back to the tab's own connection; skipped when the tab has none (ID 0),
// the list is closed, or a row is being edited, which moving the cursor would disturb.
void TSqlFrm::SelectOwnConnection()
{
    lv::DataSet *rows = dsConnLookup->dataSet();
    if (!rows || !rows->active() || FConnection.ConnectionID == 0 || rows->inEditMode())
        return;
    try {
        rows->locate({QStringLiteral("CONNECTION_ID")}, {FConnection.ConnectionID});
    } catch (const std::exception &) {
        // The list stays where it was; the next listing says what is wrong.
    }
}

// The frame's parent is taken as the tab page and the nearest QTabWidget above it is searched; if
// the page is not one of that widget's tabs, indexOf gives -1 and no tab widget is returned.
std::pair<QTabWidget *, int> TSqlFrm::tabPage() const
{
    if (QWidget *page = parentWidget())
        for (QWidget *w = page->parentWidget(); w; w = w->parentWidget())
            if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
                const int index = tabs->indexOf(page);
                return {index >= 0 ? tabs : nullptr, index};
            }
    return {nullptr, -1};
}

void TSqlFrm::setTabCaption(const QString &caption)
{
    if (const auto [tabs, index] = tabPage(); tabs)
        tabs->setTabText(index, caption);
}

QString TSqlFrm::TabCaption() const
{
    if (const auto [tabs, index] = tabPage(); tabs)
        return tabs->tabText(index);
    // A frame that fills a window of its own (the table browser) goes by
    // that window's title.
    if (const QWidget *top = window(); top != this && !top->windowTitle().isEmpty())
        return top->windowTitle();
    return QStringLiteral("Sql Editor");
}

// Compares the fields that choose the database and the login; a field not listed here, such as the
// description, does not make two records different targets.
bool TSqlFrm::SameTarget(const TReaderConnection &a, const TReaderConnection &b)
{
    return a.ConnectionID == b.ConnectionID && a.ConnectionType == b.ConnectionType &&
           a.Server == b.Server && a.DataBase == b.DataBase && a.Port == b.Port &&
           a.UserName == b.UserName && a.Directory == b.Directory;
}

// Runs only while the grid shows the lookup list and the tab has a connection (ID other than 0).
void TSqlFrm::connectionsChanged()
{
    lv::DataSet *rows = dsConnLookup->dataSet();
    if (!rows || ConnectionsGrid->model() != dsConnLookup->model() || FConnection.ConnectionID == 0)
        return;
    // A list that is being read again (tab switch, Refresh, a connection
    // added in any tab) passes through closed and empty: that says nothing
    // about the tab's connection. Only the open list can show it is gone.
    if (!rows->active())
        return;
    const int id = rows->fieldIndex(QStringLiteral("CONNECTION_ID"));
    if (id < 0)
        return;
    // A linear scan of all rows; finding the ID means the connection still exists and nothing
    // changes.
    for (int r = 0; r < rows->recordCount(); ++r)
        if (rows->value(r, id).toInt() == FConnection.ConnectionID)
            return;
    // The tab's connection was deleted: nothing of it stays in the tab. A
    // row not yet posted is asked about first; Cancel keeps the result (and
    // the question comes again with the next change of the list).
    if (!ResolvePendingRow())
        return;
    // Closes the connection first, then clears both records, so the tab and its result no longer
    // refer to the deleted row.
    N7Click();
    FConnection = TReaderConnection();
    m_resultConnection = TReaderConnection();
    setTabCaption(QStringLiteral("Sql Editor"));
}

void TSqlFrm::JvIncSearchChange()
{
    // Stopping and starting restarts the full interval, so typing quickly filters once, after the
    // pause.
    SearchTimer->stop();
    SearchTimer->start();
}

void TSqlFrm::SearchTimerTimer()
{
    SearchTimer->stop();
    const QString text = JvIncSearch->text();
    lbTablesList->setUpdatesEnabled(false);
    for (int i = 0; i < lbTablesList->count(); ++i) {
        QListWidgetItem *item = lbTablesList->item(i);
        // An empty filter matches every name, so clearing the field shows all tables again.
        item->setHidden(!item->text().contains(text, Qt::CaseInsensitive));
    }
    lbTablesList->setUpdatesEnabled(true);
    if (!text.isEmpty()) {
        QStringList used = m_searchHistory->stringList();
        // Example: with history ["ord", "cust"], filtering by "cust" gives ["cust", "ord"]; a
        // filter is kept once, and at most 25 are kept.
        used.removeAll(text);
        used.prepend(text);
        m_searchHistory->setStringList(used.mid(0, 25));
    }
}

// Throws when no table is current, so writeTableStatement shows the message and leaves the editor
// unchanged.
QString TSqlFrm::selectedTable() const
{
    const QListWidgetItem *item = lbTablesList->currentItem();
    if (!item)
        throw std::runtime_error("Select a table first.");
    return item->text();
}

void TSqlFrm::pmTablesPopup()
{
    // For MongoDB only the plain select stays; count, delete and truncate are hidden.
    const bool sql = FConnection.ConnectionType != dsMongoDB;
    Selectfromtable2->setVisible(sql);
    Deletefromtable1->setVisible(sql);
    runcatetable1->setVisible(sql);
}

void TSqlFrm::RefreshItmClick()
{
    cbConListClick();
}

// Only writes the statement into the editor as one undoable step; nothing is run. A failure to get
// the table or build the text is shown and leaves the editor as it was.
void TSqlFrm::writeTableStatement(const std::function<QString(const QString &)> &statement)
{
    try {
        ReplaceEditorText(statement(selectedTable()));
    } catch (const std::exception &e) {
        showError(messageOf(e));
    }
}

void TSqlFrm::Selectfromtable1Click()
{
    writeTableStatement([this](const QString &table) {
        // The statement depends on the connection kind, the record count in seRecords and the
        // load-all button.
        return lv::DefaultSelect(FConnection.ConnectionType, table, seRecords->value(),
                                 tbLoadAll->isChecked());
    });
}

void TSqlFrm::Selectfromtable2Click()
{
    writeTableStatement([](const QString &table) {
        // For table "orders" this gives "select count(*) as rec_count from orders"; the name is
        // used as listed, without quoting.
        return QStringLiteral("select count(*) as rec_count from ") + table;
    });
}

void TSqlFrm::Deletefromtable1Click()
{
    writeTableStatement(
        [](const QString &table) { return QStringLiteral("delete from ") + table; });
}

void TSqlFrm::runcatetable1Click()
{
    writeTableStatement(
        [](const QString &table) { return QStringLiteral("truncate table ") + table; });
}

// ---------------------------------------------------------------------------
// Editor

void TSqlFrm::tbOpenClick()
{
    const QString name =
        lv::Prompt::openFileName(this, QStringLiteral("Open"), SaveFileName, SqlFilesFilter);
    if (name.isEmpty())
        return;
    QString text, error;
    // The reader reports the file's encoding here; Save writes back in it.
    lv::TextEncoding encoding = lv::TextEncoding::Utf8;
    if (!lv::readTextFileForEditing(name, text, &error, &encoding)) {
        showError(error);
        return;
    }
    // Text the editor cannot hold whole is taken back by ReplaceEditorText; the old name and
    // encoding stay, so Save does not write over the file with a part of it.
    if (!ReplaceEditorText(text)) {
        showError(
            QStringLiteral("Cannot open \"%1\": the editor cannot hold all of it.").arg(name));
        return;
    }
    SaveFileName = name;
    SaveFileEncoding = encoding;
}

void TSqlFrm::tbSaveClick()
{
    const QString name =
        lv::Prompt::saveFileName(this, QStringLiteral("Save"), SaveFileName, SqlFilesFilter);
    if (name.isEmpty())
        return;
    // Written beside the old file and renamed over it, so a failure keeps it.
    // Saved in the encoding the file was read in; a new text as UTF-8.
    QString error;
    if (!lv::os::replaceFileContent(name, lv::encodeText(lv::editorText(se), SaveFileEncoding),
                                    &error)) {
        showError(error);
        return;
    }
    // The encoding is not changed by a save, so a file read in another encoding keeps it under the
    // new name too.
    SaveFileName = name;
}

void TSqlFrm::ToolButton8Click()
{
    // Prints the editor's whole text under the title "Sql Script".
    TdmTools::PrintSynEdit(se, QStringLiteral("Sql Script"));
}

void TSqlFrm::tbPreview2Click()
{
    TdmTools::PreviewSynEdit(se, QStringLiteral("Sql Script"));
}

void TSqlFrm::Find2Click()
{
    // The Search dialog; Replace1Click opens the same dialog with true for replacing.
    ShowSearchReplaceDialog(false, se);
}

void TSqlFrm::FindNext1Click()
{
    SearchReplaceText(false, false, se);
}

void TSqlFrm::Replace1Click()
{
    ShowSearchReplaceDialog(true, se);
}

void TSqlFrm::InsertFileNameClick()
{
    const QString name = lv::Prompt::openFileName(this, QStringLiteral("Insert File Name"));
    // The selected text is replaced by the absolute form of the chosen path.
    if (!name.isEmpty())
        se->replaceSelectedText(QFileInfo(name).absoluteFilePath());
}

void TSqlFrm::InsertFolderNameClick()
{
    const QString name = lv::Prompt::folderName(this, QStringLiteral("Insert Folder Name"));
    if (!name.isEmpty())
        se->replaceSelectedText(name);
}

void TSqlFrm::InsertFileContentClick()
{
    const QString name = lv::Prompt::openFileName(this, QStringLiteral("Insert File Content"));
    if (name.isEmpty())
        return;
    QString text, error;
    // Read with readTextFile (lv::decodeText), not the Open command's reader; the encoding it
    // finds is not kept.
    if (!readTextFile(name, text, error)) {
        showError(error);
        return;
    }
    se->replaceSelectedText(text);
}

// ---------------------------------------------------------------------------
// Other windows and the history

void TSqlFrm::tbSqlBuilderClick()
{
    // F7 reaches here too: a kind without the builder keeps its button off.
    if (!tbSqlBuilder->isEnabled())
        return;
    try {
        const TReaderConnection connection = GetConnection();
        const QString given = se->text();
        // The builder gets the current editor text and the connection; its result replaces the
        // editor text only when it differs, so an unchanged text leaves the undo history alone.
        const QString built = ShowQueryBuilder(connection, given, this);
        if (built != given)
            ReplaceEditorText(built);
    } catch (const ConnectCancelled &) {
        PostStatus(QStringLiteral("Connecting cancelled"));
    } catch (const std::exception &e) {
        // Only the what() text is shown here, not a DataSetError's own message as messageOf would
        // give.
        showError(QString::fromUtf8(e.what()));
    }
}

void TSqlFrm::sbSqlSelectClick()
{
    // Lets the user choose an earlier statement from the history list for the editor.
    TSqlSelectFrm::PickStatement(this, dsSqlBuffer, se);
}

// Moves the history list's cursor one row and shows that row's statement; an empty or closed
// history does nothing.
void TSqlFrm::stepHistory(bool forward)
{
    try {
        lv::DataSet *history = dsSqlBuffer->dataSet();
        if (!history || !history->active() || history->isEmpty())
            return;
        if (forward)
            history->next();
        else
            history->prior();
        ReplaceEditorText(history->fieldByName(QStringLiteral("EXECUTED_SQL")).asString());
    } catch (const std::exception &) {
        // Walking the history is a convenience; a failure leaves the editor.
    }
}

bool TSqlFrm::ReplaceEditorText(const QString &text)
{
    // One step that Undo takes back, whatever put the text there. The text
    // goes in by its length, so a zero byte inside it does not end it; text
    // the editor cannot hold whole is taken back at once.
    const QByteArray bytes = se->isUtf8() ? text.toUtf8() : text.toLatin1();
    se->beginUndoAction();
    se->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    // The status is cleared first, so the check below sees only what this append reported.
    se->SendScintilla(QsciScintillaBase::SCI_SETSTATUS, 0UL);
    se->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                      bytes.constData());
    se->endUndoAction();
    // Example: a 10-byte text is whole only if the status is 0 and the document then holds exactly
    // 10 bytes.
    const bool whole = se->SendScintilla(QsciScintillaBase::SCI_GETSTATUS) == 0 &&
                       se->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) == long(bytes.size());
    if (!whole)
        se->undo();
    // The caret goes to the start, whether the new text went in or the old text came back.
    se->setCursorPosition(0, 0);
    return whole;
}

void TSqlFrm::SBPreviosClick()
{
    stepHistory(false);
}

void TSqlFrm::SBNextClick()
{
    stepHistory(true);
}

// ---------------------------------------------------------------------------
// Result grid

void TSqlFrm::Refresh1Click()
{
    // The result table keeps the statement that last opened a result; an
    // executed INSERT, UPDATE or DELETE after it never becomes what a refresh
    // runs again.
    if (!mds->hasOpener()) {
        PostStatus(QStringLiteral("Nothing to refresh"));
        return;
    }
    // An unposted row is settled first; Cancel leaves the result as it is.
    if (!ResolvePendingRow())
        return;
    const lv::os::ResponsiveWaits waits;
    PostStatus(QStringLiteral("Executing"));
    try {
        mds->close();
        // Closing and opening runs the stored opening statement again.
        mds->open();
        PostStatus(QStringLiteral("OK."));
    } catch (const std::exception &e) {
        // A failure is shown twice: as status text and in a message box.
        PostStatus(lv::ErrorStatusText(messageOf(e)));
        showError(messageOf(e));
    }
}

void TSqlFrm::Print1Click()
{
    // Without an open result this and the two export commands do nothing.
    if (mds->active())
        TdmTools::PrintPreviewGrid(DBGridEh1, QString());
}

void TSqlFrm::MenuItem1Click()
{
    if (mds->active())
        TdmTools::ExportGrid(DBGridEh1);
}

void TSqlFrm::tbExcelExportClick()
{
    if (mds->active())
        TdmTools::ExportGridXLSX(DBGridEh1);
}

void TSqlFrm::Delete1Click()
{
    // Rows are deleted only while the read-only button is off.
    if (!tbReadOnly->isChecked())
        DeleteGridRecords(DBGridEh1);
}

void TSqlFrm::tbCloneClick()
{
    try {
        DuplicateRecord(*mds);
    } catch (const std::exception &e) {
        const auto *d = dynamic_cast<const lv::DataSetError *>(&e);
        // The same message choice as messageOf, shown through the result's error display instead
        // of a message box.
        showResultError(d ? d->message() : QString::fromUtf8(e.what()));
    }
}

void TSqlFrm::tbImportClick()
{
    if (!mds->active())
        return;
    // The vertical grid follows the current row, which every imported row
    // moves; it is let go while the wizard runs and shows the row after.
    struct Rebind {
        TSqlFrm *frame;
        // The destructor binds the vertical grid to the result again when the function ends, also
        // when the wizard throws.
        ~Rebind() { frame->VGModel->setDataSet(frame->mds); }
    } rebind{this};
    // Unbound before the wizard, so rows added by the import do not make the vertical grid follow
    // each one.
    VGModel->setDataSet(nullptr);
    ShowImportWizard(*mds, DBGridEh1);
}
