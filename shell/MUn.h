// The main window: a tab per workspace, the main menu whose actions act on
// the workspace of the active tab, the status line the workspaces post to,
// the start-up argument and the settings file.
#pragma once

#include "StartupArgument.h"
#include "VelTypes.h"
#include "settings/IniStorage.h"

#include <QMainWindow>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QShortcut;
class QTabWidget;
class QToolBar;
class TSqlFrm;

namespace lv {
class StatusMessageEvent;
}

class TMFrm : public QMainWindow {
    Q_OBJECT

public:
    // The program's first command-line argument, or an empty text.
    static QString FirstArgument();

    // FormCreate: builds the window and its first page. iniPath empty means
    // the default settings file (IniStorage::defaultPath()).
    explicit TMFrm(const QString &startupArgument = FirstArgument(), const QString &iniPath = {},
                   QWidget *parent = nullptr);
    // FormDestroy: saves the active workspace's settings and the window's
    // own, then writes the settings file.
    ~TMFrm() override;

    // The connection given by a six-field start-up argument.
    TReaderConnection FConnection;
    // The workspace of the active tab.
    TSqlFrm *SqlFrm1 = nullptr;
    // The options dialog's current theme index, applied to a workspace when
    // its tab becomes active.
    int ThemeIndex = -1;

    // Runs once, when the window is first shown: wires the first workspace
    // and handles the start-up argument.
    void FormShow();
    void AddPage();
    void PCChange();
    // Closing a tab only hides it; refused when it is the only open tab.
    bool PCClosePage(int index);
    void NewTabActExecute();
    void sbCloseClick();
    void DonateClick();
    void STATUS_MESSAGE(const lv::StatusMessageEvent &message);

    QString StatusText(int panel) const;
    bool SingleConnectionMode() const { return m_singleConnection; }
    // Non-zero once the program was told to end with that code.
    int ExitCode() const { return m_exitCode; }
    lv::IniStorage &Storage() { return *aps; }

    // Web pages, kept in the settings file so that they can be changed.
    QString HomePageAddress() const;
    QString SupportPageAddress() const;
    QString DonatePageAddress() const;
    // Opens a web page in the desktop's browser; says so when none starts.
    void OpenPage(const QString &address);

    // Components.
    std::unique_ptr<lv::IniStorage> aps;
    lv::FormStorage fs;
    QToolBar *atb = nullptr;
    QMenuBar *MM = nullptr;
    QTabWidget *PC = nullptr;
    QFrame *D = nullptr;
    QLabel *DText = nullptr;
    QPushButton *sbClose = nullptr;
    QLabel *spPanel0 = nullptr;
    QLabel *spPanel1 = nullptr;
    QShortcut *RunSqlHotKey = nullptr;

    QMenu *File1 = nullptr;
    QMenu *View1 = nullptr;
    QMenu *Connections2 = nullptr; // freed in single-connection mode
    QMenu *Execute1 = nullptr;
    QMenu *Help1 = nullptr;

    QAction *OptionsAct = nullptr;
    QAction *ExitAct = nullptr;
    QAction *SqlStatement1 = nullptr;
    QAction *Conenctions1 = nullptr;
    QAction *SystemTables1 = nullptr;
    QAction *Log1 = nullptr;
    QAction *OdbcAdminAct = nullptr;
    QAction *SqlHistoryAct = nullptr;
    QAction *SqlBuilderAct = nullptr;
    QAction *NewTabSeparator = nullptr;
    QAction *NewTabAct = nullptr;
    QAction *PropertiesAct = nullptr;
    QAction *AddConnectionAct = nullptr;
    QAction *DeleteConnectionAct = nullptr;
    QAction *RunSqlAct = nullptr;
    QAction *RunScriptAct = nullptr;
    QAction *PrevSqlAct = nullptr;
    QAction *NextSqlAct = nullptr;
    QAction *HomePageAct = nullptr;
    QAction *SupportAct = nullptr;
    QAction *AboutAct = nullptr;
    QAction *DonateAct = nullptr;

    // Action handlers.
    void OptionsActExecute();
    void SqlStatement1Execute();
    void Conenctions1Execute();
    void SystemTables1Execute();
    void Log1Execute();
    void OdbcAdminActExecute();
    void SqlHistoryActExecute();
    void SqlBuilderActExecute();
    void PropertiesActExecute();
    void AddConnectionActExecute();
    void DeleteConnectionActExecute();
    void RunSqlActExecute();
    void RunScriptActExecute();
    void PrevSqlActExecute();
    void NextSqlActExecute();
    void HomePageActExecute();
    void SupportActExecute();
    void AboutActExecute();

protected:
    void showEvent(QShowEvent *event) override;
    // File > Exit and the window's close button: unposted rows are asked
    // about first.
    void closeEvent(QCloseEvent *event) override;
    void customEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The workspace on the tab page at that index, or null.
    TSqlFrm *workspaceOf(int index) const;
    void buildMenu();
    void buildBanner();
    void addTabPage();
    void wireWorkspace();
    void handleStartupArgument();
    void enterSingleConnectionMode();
    void terminate(int code);
    void syncViewChecks();
    // The only open tab shows no close button: it cannot be closed.
    void updateCloseButtons();
    void saveWindow(lv::FormStorage &s);
    void restoreWindow(lv::FormStorage &s);
    QString pageAddress(const char *key, const char *fallback) const;
    void FormDestroy();

    QString m_startupArgument;
    // The status text as posted, before the line was cut to 255 characters.
    QString m_statusFullText;
    bool m_shown = false;
    bool m_destroyed = false;
    bool m_singleConnection = false;
    int m_exitCode = 0;
};
