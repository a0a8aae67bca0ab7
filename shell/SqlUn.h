// The workspace frame: one per tab of the main window. It lists the stored
// connections and the tables of the connection in use, holds the SQL editor,
// the result grids and the statement log, and keeps its state in the
// settings file under "SQL\" (shared by every tab: the last one saved wins).
#pragma once

#include "PasswordCache.h"
#include "SqlLogFrameUn.h"
#include "SqlStatements.h"
#include "VelTools.h"
#include "VelTypes.h"
#include "ado/AdoQuery.h"
#include "dataset/DataSet.h"
#include "os/ResponsiveWait.h"
#include "settings/IniStorage.h"
#include "ssh/SshTunnel.h"
#include "uni/Unavailable.h"
#include "uni/UniQuery.h"

#include <QColor>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QTimer;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QSplitter;
class QStringListModel;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QsciScintilla;
class QAction;
class QMenu;

namespace lv {
class CompletionProposal;
class DataSource;
class FilterHeader;
class RecordViewModel;
class ResultPane;

// The dialog that edits one stored connection. The workspace fills it from
// the repository row, shows it, and writes back what it holds once the user
// confirms.
class ConnectionEditor {
public:
    virtual ~ConnectionEditor() = default;
    // Audit texts shown read-only: created, created by, changed, changed by.
    virtual void setStamps(const QString &created, const QString &createdBy, const QString &changed,
                           const QString &changedBy) = 0;
    virtual void setConnectionName(const QString &name) = 0;
    virtual QString connectionName() const = 0;
    virtual void setComments(const QString &comments) = 0;
    virtual QString comments() const = 0;
    // The workspace edits stored connections of the kinds it can run: no
    // user fields page and no JDBC kind.
    virtual void setRepositoryMode() = 0;
    // A row being added or cloned, not one stored already.
    virtual void setNewConnection(bool isNew) { Q_UNUSED(isNew); }
    virtual void SetConnection(const TReaderConnection &connection) = 0;
    virtual TReaderConnection GetConnection() const = 0;
    // Shows the dialog modally; true when the user confirmed.
    virtual bool execute() = 0;
};

// Makes the connection editor for a workspace. Without one installed the
// workspace uses the connection editor dialog; tests install their own.
using ConnectionEditorFactory = std::function<std::unique_ptr<ConnectionEditor>(QWidget *owner)>;
void setConnectionEditorFactory(ConnectionEditorFactory factory);

// An error text of a driver as the user should read it: the server's
// message first and whole, without the driver's own phrases and the names
// of its prepared statements. Every error the workspace shows or logs goes
// through it.
QString ReadableErrorText(const QString &text);
// The status line after a failure: "Error: " and the first line of the
// readable text.
QString ErrorStatusText(const QString &text);
} // namespace lv

// Fills a table list: one item per name, in list order, each with the table
// picture. AddListItem adds one item with the given picture.
void FillTablesListBox(const QStringList &names, QListWidget *list);
void AddListItem(int imageIndex, const QString &text, QListWidget *list);

class TSqlFrm : public QWidget {
    Q_OBJECT

public:
    // The stack whose objects a connected tab runs statements with (and so
    // where its results come from).
    enum class ResultStack { Ado, Uni, Oracle, Bde };

    explicit TSqlFrm(QWidget *parent = nullptr);
    ~TSqlFrm() override;

    // The window that receives this tab's status texts.
    QPointer<QObject> MHandle;
    // The tab's stored settings; the main window points it at the settings
    // file and the path "SQL\".
    lv::FormStorage fs;
    // The repository's connection list and history, shared by every tab.
    lv::DataSource *dsConnLookup = nullptr;
    lv::DataSource *dsSqlBuffer = nullptr;
    // Binds the connection grid and the history to the repository's data
    // sets; null data sets leave them empty.
    void BindRepository(lv::DataSet *connections, lv::DataSet *history);

    int Theme() const { return FTheme; }
    // Keeps the theme index (-1, no theme chosen, counts as 20) and saves the
    // tab's settings, so switching tabs leaves the active tab's state behind.
    void SetTheme(int Value);

    // Posts a status text (its first 255 characters) to MHandle.
    void PostStatus(const QString &text);

    // Connect and list the tables of Connection.
    void cbConListClick();

    // Toggle handlers of the tool bar; each applies the button's state.
    void tbShowSqlClick();
    void tbShowConnectionsClick();
    void tbShowLogClick();
    void tbShowVGClick();
    void tbReadOnlyClick();
    void sbHideConnectionsClick();
    void ShowLogPanel();
    // Shows or hides a widget that sits in one of the tab's tool bars (a tool
    // bar shows its widgets through their actions).
    static void SetToolWidgetVisible(QWidget *widget, bool visible);

    // Applies the restored toggles, in the order the panels depend on.
    void fsRestorePlacement();

    // Components (object names as the rest of the program expects them).
    QToolBar *tb1 = nullptr;
    QToolButton *tbAddTab = nullptr;
    QToolButton *tbShowConnections = nullptr;
    QToolButton *tbShowSql = nullptr;
    QToolButton *tbShowLog = nullptr;
    QToolButton *tbShowVG = nullptr;
    QToolButton *tbReadOnly = nullptr;
    QToolButton *tbOptimizeWidth = nullptr;
    QToolButton *tbShowGroupping = nullptr;
    QToolButton *tbIncS = nullptr;
    QToolButton *tbEnableMRU = nullptr;
    QToolButton *tbAutoComplete = nullptr;
    QToolButton *tbLoadAll = nullptr;

    QSplitter *spMain = nullptr; // connection and table panel | editor, results, log
    QWidget *Panel1 = nullptr;
    QWidget *ConnectionsCaption = nullptr;
    QToolButton *sbHideConnections = nullptr;
    QSplitter *spLeft = nullptr; // connection list | table panel
    QTableView *ConnectionsGrid = nullptr;
    QWidget *TablesPanel = nullptr;
    QToolButton *tbShowSystemTables = nullptr;
    QToolButton *tbHideSchema = nullptr;
    QLineEdit *JvIncSearch = nullptr;
    QListWidget *lbTablesList = nullptr;

    QSplitter *spRight = nullptr; // editor | results | log
    QWidget *SqlPanel = nullptr;
    QToolBar *tbSql = nullptr;
    QComboBox *peSeparator = nullptr;
    QSpinBox *seRecords = nullptr;
    QToolButton *cbAutoClearLog = nullptr;
    QsciScintilla *se = nullptr;
    QWidget *ResultPanel = nullptr;
    QSplitter *sp3 = nullptr; // grid | vertical grid
    QTableView *DBGridEh1 = nullptr;
    QTableView *VG = nullptr;
    TSqlLogFrame *LogPanel = nullptr;

    // Result table, grids and editor (public members).

    // The tab's in-memory result table and the data source that shows it in
    // DBGridEh1 and VG.
    lv::DataSet *mds = nullptr;
    lv::DataSource *ds = nullptr;
    // Shows the rows of a statement in the result table. `opener` runs the
    // statement and hands out its rows; it is called now, and again when the
    // table is read afresh. Rows are read in blocks as the grids ask for
    // them, limited by "Records to Fetch" unless "Load All" is down. Edits go
    // back through the source's resolver; a result that names no single
    // table stays read-only. Throws what the opener throws (the table stays
    // closed).
    // `stack` (the tab's CurrentResultStack() as a rule) decides the row
    // limits, the key fields an edited row is found by, and whether a posted
    // insert is read back from the server.
    void OpenResultSet(ResultStack stack, lv::DataSet::Opener opener);
    // Shows the rows read so far in the status line and lets the window
    // paint (input waits): called during Load All and long sorts.
    void ShowRowsRead(int rows);
    // Closes the result table and clears its fields and filters (before a
    // run, and when the connection closes).
    void CloseResultSet();

    // Grid tool bar; the read-only toggle hides the editing items (Add1,
    // Delete1, tbPost, tbClone, tbImport, and the separators named sepEdit1
    // and sepEdit2) there and in the grid popup PM.
    QToolBar *GridToolBar = nullptr;
    QAction *Add1 = nullptr;
    QAction *Delete1 = nullptr;
    QAction *tbPost = nullptr;
    QAction *tbClone = nullptr;
    QAction *tbImport = nullptr;
    // Delete (Ctrl+Del): the selected records, or the current one after a
    // question; Clone: a copy of the current row, inserted and not posted;
    // Import: the data import wizard on the open result table.
    void Delete1Click();
    void tbCloneClick();
    void tbImportClick();
    // Copies the selected cells as tab-separated lines (Ctrl+C in the grid).
    QAction *CopyCells1 = nullptr;
    void CopyCells1Click();
    // The search panel (grid search toggle) and the grid's filter row.
    QWidget *SearchPanel = nullptr;
    QLineEdit *edGridSearch = nullptr;
    lv::FilterHeader *FilterRow = nullptr;
    lv::RecordViewModel *VGModel = nullptr;
    lv::CompletionProposal *scp = nullptr;

    // Table names offered by the completion list after the key words (the
    // table list hands them over after each listing).
    void SetCompletionTables(const QStringList &tables);

    bool UseLargeIcons() const { return FUseLargeIcons; }
    void SetUseLargeIcons(bool Value);

    void tbOptimizeWidthClick();
    void tbShowGrouppingClick();
    void tbIncSClick();
    void tbEnableMRUClick();
    void tbAutoCompleteClick();
    void LogPanellgClick();
    void tbLoadAllMouseUp();
    void tb1DblClick();
    // Posts the row being edited; a refusal is shown and the row stays in
    // edit state so it can be mended or cancelled.
    bool PostResultRow();
    // True when a row of the result is being edited or inserted and is not
    // posted yet (text still in an open cell editor counts: it goes into
    // the row first).
    bool HasPendingRow();
    // Before anything that would drop such a row: asks "Save changes ...?".
    // Yes posts it (false when the server refuses it, which is shown), No
    // drops it, Cancel keeps it. True when the caller may go on.
    bool ResolvePendingRow();
    // The caption of the tab page the frame sits on (or of the window it
    // fills on its own).
    QString TabCaption() const;
    // Re-applies the process-wide grid options (row sizing, row height, font
    // size, filter placement), as the options dialog's OK does.
    void ApplyGridOptions();
    // The result grid's and the log grid's title colour and the vertical
    // grid's label colour.
    void SetTitleColour(const QColor &colour);
    // Frees these keys of the editor's own bindings, so that the window's
    // shortcuts reach their actions while the editor has the focus.
    void ReleaseEditorKeys(const QList<QKeySequence> &keys);

    // Connecting the tab (public members).

    // Thrown by GetConnection (and so by ConnectWorkspace's callers'
    // GetConnection calls) when the user cancels the password box: nothing
    // connects and nothing is cached.
    class ConnectCancelled : public std::runtime_error {
    public:
        ConnectCancelled() : std::runtime_error("Connecting cancelled") {}
    };

    // The tab's connection record as last read or set, with the password
    // that was used for it.
    TReaderConnection FConnection;
    // Reads the current row of the shared connection list into FConnection
    // (when the list is bound; the single-connection mode and the table
    // browser keep what SetConnection gave) and returns a copy whose
    // password comes from the tab's cache or the user where the connection
    // asks for one. Throws ConnectCancelled, and the repository's or the
    // stored text's errors.
    TReaderConnection GetConnection();
    // True when connecting with the record asks the user for its password:
    // the record says so and its kind logs in with one.
    static bool AsksForPassword(const TReaderConnection &C);
    // Stores the record and sets the editor's SQL dialect from it.
    void SetConnection(const TReaderConnection &Value);
    // Closes every stack and connects the one the connection's kind calls
    // for (with its SSH tunnel). True when the tab is connected; false when
    // the user cancelled the password box. Connect errors are thrown (their
    // text is meant for the user).
    bool ConnectWorkspace();
    ResultStack CurrentResultStack() const { return FResultStack; }
    // Close Connection: closes every stack and the tunnel, empties the
    // table list.
    void N7Click();
    // Makes the tab's own connection the current row of the shared list
    // (the list's current row is shared by every tab).
    void SelectOwnConnection();

    // One object of each stack; only the current kind's is in use.
    std::unique_ptr<lv::ssh::SshTunnel> ScSSHClient;
    std::unique_ptr<TUniConnection> uc;
    std::unique_ptr<lv::UniQuery> UQ;
    std::unique_ptr<lv::UniScript> US;
    std::unique_ptr<lv::AdoConnection> adc;
    std::unique_ptr<lv::AdoDataSet> ads;
    std::unique_ptr<lv::AdoCommand> ADOC;
    lv::OracleSession oc;
    lv::OracleQuery oq;
    std::unique_ptr<lv::BdeDatabase> bdedbBrowser;

    // Connection events: status texts, and the tunnel ends with the
    // connection it carried.
    void adcBeforeConnect();
    void adcAfterConnect();
    void adcAfterDisconnect();
    void ocBeforeLogOn();
    void ocAfterLogOn();
    // A host key met for the first time is trusted (and stored) only when
    // the user says so; a known key needs no answer and a changed one is
    // refused before this is asked.
    bool ScSSHClientServerKeyValidate(const lv::ssh::HostKeyQuestion &NewServerKey);
    void ScSSHClientAfterDisconnect();

    // Running statements and scripts (public members).

    QToolButton *tbRunSQL = nullptr;
    QToolButton *tbRunScript = nullptr;
    // Run SQL: the first statement of the selection, or of the whole text;
    // an editor holding less than four characters gets the selected table's
    // default SELECT first.
    void ToolButton7Click();
    // Run as Script: every statement of the whole editor text.
    void tbRunScriptClick();
    // Opens the table selected in the table list with its default SELECT.
    void lbTablesListClick();
    // The default SELECT of the selected table for the tab's connection kind,
    // "Records to Fetch" and "Load All"; throws when no table is selected.
    QString DefaultSelect() const;
    // True while a statement, script or table of this tab runs; its run
    // commands are disabled meanwhile.
    bool Running() const { return m_running; }

signals:
    // A run started or ended (the main window greys its run commands).
    void RunningChanged(bool running);

public:
    // Connection list, table list and commands (public members).
    // The CONNECTION_TYPE code stored for a connection of that kind.
    static int ConnectionTypeCode(TDataSourceType type);
    // The picture of table list items.
    static constexpr int TableImageIndex = 227;

    QTimer *SearchTimer = nullptr;
    QMenu *PMC = nullptr;
    QAction *ConnectionPropertiesItem = nullptr;
    QAction *AddConnectionItem = nullptr;
    QAction *CloneConnectionItem = nullptr;
    QAction *DeleteConnection = nullptr;
    QAction *RefreshConnectionItm = nullptr;
    QAction *N7 = nullptr; // Close Connection
    QMenu *pmTables = nullptr;
    QAction *RefreshItm = nullptr;
    QAction *Selectfromtable1 = nullptr;
    QAction *Selectfromtable2 = nullptr;
    QAction *Deletefromtable1 = nullptr;
    QAction *runcatetable1 = nullptr;
    QMenu *PMSQL = nullptr;
    QAction *Cut1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *Paste1 = nullptr;
    QAction *SelectAll1 = nullptr;
    QAction *Undo1 = nullptr;
    QAction *Redo1 = nullptr;
    QAction *Find2 = nullptr;
    QAction *FindNext1 = nullptr;
    QAction *Replace1 = nullptr;
    QAction *InsertFileName1 = nullptr;
    QAction *InsertFolderName1 = nullptr;
    QAction *InsertFileContent1 = nullptr;
    QAction *Print2 = nullptr;
    QAction *Preview2 = nullptr;
    QMenu *PM = nullptr;
    QAction *Refresh1 = nullptr;
    QAction *tbExcelExport = nullptr;
    QAction *Print1 = nullptr;
    QAction *MenuItem4 = nullptr; // Preview
    QAction *MenuItem1 = nullptr; // Export Data
    QToolBar *tb2 = nullptr;
    QToolButton *tbOpen = nullptr;
    QToolButton *tbSave = nullptr;
    QToolButton *ToolButton8 = nullptr; // Print
    QToolButton *tbPreview2 = nullptr;
    QToolButton *tbSqlBuilder = nullptr;
    QToolButton *sbSqlSelect = nullptr;
    QToolButton *SBPrevios = nullptr;
    QToolButton *SBNext = nullptr;
    // The file the editor was last loaded from; the save dialog offers it.
    QString SaveFileName;
    lv::TextEncoding SaveFileEncoding = lv::TextEncoding::Utf8;

    void ConnectionPropertiesItemClick();
    void AddConnectionItemClick();
    void CloneConnectionItemClick();
    void DeleteConnectionClick();
    void RefreshConnectionItmClick();
    void RefreshItmClick();
    void Selectfromtable1Click();
    void Selectfromtable2Click();
    void Deletefromtable1Click();
    void runcatetable1Click();
    void pmTablesPopup();
    void JvIncSearchChange();
    void SearchTimerTimer();
    void tbOpenClick();
    void tbSaveClick();
    void ToolButton8Click();
    void tbPreview2Click();
    void Find2Click();
    void FindNext1Click();
    void Replace1Click();
    void InsertFileNameClick();
    void InsertFolderNameClick();
    void InsertFileContentClick();
    void tbSqlBuilderClick();
    void sbSqlSelectClick();
    // Every text the program puts in place of the editor's (history,
    // builder, file, table statements) is one step that Undo takes back.
    bool ReplaceEditorText(const QString &text);
    void SBPreviosClick();
    void SBNextClick();
    void Refresh1Click();
    void MenuItem1Click();
    void tbExcelExportClick();
    void Print1Click();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // The tab's frame: the main tool bar, the connections and tables on
    // the left, the editor, results and log on the right.
    void buildForm();
    void buildMainToolBar();
    void buildConnectionsPanel();
    void buildSqlPanel();
    void connectFormCommands();
    // The data sources that bind the connection list and the result buffer.
    void createBufferSources();
    void layOutConnectionsGrid();
    void saveSettings(lv::FormStorage &s);
    void restoreSettings(lv::FormStorage &s);
    void captureExtents();
    void applyExtents();

    int FTheme = 0;
    // A drawing property of the grouping button that only the stored settings
    // carry; kept so that saving writes back what was read.
    int m_groupingDrawPosition = 0;
    // Panel sizes last restored or laid out; a frame that was never shown has
    // no sizes of its own worth saving.
    std::map<QString, int> m_extents;
    bool m_extentsApplied = false;
    // The titles' colour until a theme sets them (invalid once it has).
    QColor m_unthemedTitleColour;
    // How much taller the editor's tool bars are than in their small size;
    // the stored SQL panel height leaves it out, so the editor keeps its
    // height whichever size the bars have.
    int m_sqlBarsGrowth = 0;
    int sqlBarsHeight() const;

    // Result table, grids and editor (private members).
    void buildResultArea();
    void buildGridToolBar();
    void buildResultGrids(lv::ResultPane *pane);
    void createResultDataSet(lv::ResultPane *pane);
    void connectResultArea();
    // Gives every tool bar command its picture.
    void applyToolPictures();
    void setUpEditor();
    void adsAfterOpen();
    void adsAfterClose();
    void adsBeforeOpen();
    void mdsAfterInsert();
    void mdsAfterPost();
    void mdsBeforeClose();
    void applyRowFilter();
    void showResultError(const QString &message);
    void commitOpenCellEditors();
    bool eventFilter(QObject *watched, QEvent *event) override;

    bool FUseLargeIcons = false;
    bool FInserting = false;
    ResultStack m_resultStack = ResultStack::Uni;
    int m_rowsShown = -1; // the count ShowRowsRead() last posted
    // Values typed into each column of the grid this session (MRU lists).

    // Connecting the tab (private members).
    void createConnectionObjects();
    // Opens the stack of FConnection's kind (ConnectWorkspace's last step).
    void openStack();
    void OpenSshTunnel(const TReaderConnection &C);
    bool HasCachedPassword(std::int32_t ConnectionID) const;
    QString CachedPassword(std::int32_t ConnectionID) const;
    void CachePassword(std::int32_t ConnectionID, const QString &Password);
    void ForgetPassword(std::int32_t ConnectionID);
    lv::PasswordCache FPasswords;
    ResultStack FResultStack = ResultStack::Ado;

    // Running statements and scripts (private members).
    void createRunObjects();
    bool NothingToExecute();
    int EditorTextLength() const;
    void SetGridLoading(bool Loading);
    void SetStatementText(const QString &SQL);
    void OpenResult();
    void ExecuteStatement(const QString &SQL);
    void LogStatementError(const QString &Text);
    void openCurrentResult();
    void executeCurrent(const QString &SQL);
    void showRunError(const std::exception &e);
    // Marks the tab as running and greys its run commands; false when a run
    // is already under way. EndRun drops input given during the run, then
    // undoes it.
    bool BeginRun();
    void EndRun();
    QString SelectedEditorText() const;
    bool m_running = false;
    // A run keeps the window drawn while the client waits for its server.
    std::optional<lv::os::ResponsiveWaits> m_runWaits;
    // Keys and clicks given during a run are dropped: the view they were
    // aimed at may be gone by the time the run lets them through.
    std::optional<lv::os::InputHold> m_runHold;
    lv::StatementRunner m_runner;
    QString m_statement; // the text last given to SetStatementText

    // Connection list, table list and commands (private members).
    // The popups, the editor's tool bar and the table search, with their
    // keys and signals: one builder for each.
    void buildCommands();
    void buildConnectionMenu();
    void buildTablesMenu();
    void buildTablesSearch();
    void buildEditorToolBar();
    void buildEditorMenu();
    void buildResultMenu();
    // Filter texts of the table list, latest first.
    QStringListModel *m_searchHistory = nullptr;
    // The shared connection list; null, after telling the user, when the
    // repository is not open.
    lv::DataSet *connectionList();
    // Shows the connection editor for the current connection row (in edit or
    // insert state), stores what it holds on OK and drops the change
    // otherwise.
    void EditRepositoryConnection();
    // The text of the selected table; throws when none is selected.
    QString selectedTable() const;
    // Moves through the shared history and shows the statement there.
    void stepHistory(bool forward);
    // Writes a statement about the selected table into the editor, or says
    // why there is none.
    void writeTableStatement(const std::function<QString(const QString &)> &statement);
    // Shows an error of a command the way every command shows one.
    void showError(const QString &text);
    void setTabCaption(const QString &caption);
    // The tab control the frame's page sits in and the page's index there;
    // null when the frame is not on a tab page (the table browser).
    std::pair<QTabWidget *, int> tabPage() const;
    // Whether two records reach the same database the same way.
    static bool SameTarget(const TReaderConnection &a, const TReaderConnection &b);
    // The connection list changed: a tab whose connection was deleted lets
    // go of it (result, table list, caption).
    void connectionsChanged();
    // The connection the open result came from.
    TReaderConnection m_resultConnection;
};
