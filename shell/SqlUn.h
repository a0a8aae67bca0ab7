// The workspace frame: one per tab of the main window. It lists the stored
// connections and the tables of the connection in use, holds the SQL editor,
// the result grids and the statement log, and keeps its state in the
// settings file under "SQL\" (shared by every tab: the last one saved wins).
#pragma once

#include "VelTypes.h"
#include "dataset/DataSet.h"
#include "settings/IniStorage.h"

#include <QPointer>
#include <QWidget>
#include <map>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QSplitter;
class QTableView;
class QToolBar;
class QToolButton;
class QsciScintilla;

namespace lv {
class DataSource;
}

class TSqlFrm : public QWidget {
    Q_OBJECT

public:
    explicit TSqlFrm(QWidget *parent = nullptr);
    ~TSqlFrm() override;

    // The window that receives this tab's status texts.
    QPointer<QObject> MHandle;
    // The tab's stored settings; the main window points it at the settings
    // file and the path "SQL\".
    lv::FormStorage fs;
    // The connection this tab works with.
    TReaderConnection Connection;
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
    QWidget *LogPanel = nullptr;

    // Result table, grids and editor (public members).

    // Connecting the tab (public members).

    // Running statements and scripts (public members).

    // Connection list, table list and commands (public members).

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildForm();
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

    // Result table, grids and editor (private members).

    // Connecting the tab (private members).

    // Running statements and scripts (private members).

    // Connection list, table list and commands (private members).
};
