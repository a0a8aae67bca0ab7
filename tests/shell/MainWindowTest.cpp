/*
 * Google tests for the main window: each test builds a TMFrm against its own configuration folder
 * and settings file, then checks its titles and menus, the tab rules, the status line, the
 * workspace settings saved across a restart, how it handles a startup argument, and its web links.
 * The fixture points LUMIVANE_CONFIG_DIR at a temporary folder and installs a prompt handler that
 * records every request instead of showing it, so tests assert on what the window would have
 * shown. makeWindow constructs the window and runs FormShow before any check. The helpers openTabs
 * and describe turn the tab widget and the menus into lists that compare directly.
 */
#include <gtest/gtest.h>

#include "MUn.h"
#include "SqlUn.h"
#include "StatusMessage.h"
#include "gui/Prompt.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <Qsci/qsciscintilla.h>
#include <memory>

namespace {

// Each test gets its own settings file and configuration folder, and every
// message box or address the window shows is recorded instead of opened.
class MainWindow : public ::testing::Test {
protected:
    // The environment variable is set before any window is made, so every window created in the
    // test resolves its configuration inside the temporary folder.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // Every prompt is answered with Ok, but an address counts as opened only when the request
        // is an OpenAddress and browser is true; WebPagesComeFromTheSettingsFile flips browser
        // mid-test to reach the no-browser path.
        m_prompts = std::make_unique<lv::ScopedPromptHandler>([this](const lv::PromptRequest &r) {
            requests.append(r);
            lv::PromptAnswer a;
            a.button = QMessageBox::Ok;
            a.accepted = r.kind == lv::PromptRequest::Kind::OpenAddress && browser;
            return a;
        });
    }
    // Only the variable needs clearing here; the prompt handler and then the temporary folder are
    // released with the fixture's members, in reverse order of declaration.
    void TearDown() override { qunsetenv("LUMIVANE_CONFIG_DIR"); }

    // The settings file sits in the temporary folder beside the config subfolder that
    // LUMIVANE_CONFIG_DIR names, not inside it.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("Lumivane.ini")); }

    // An empty argument is a normal start; a non-empty one is the startup connection string that
    // the argument tests pass. FormShow runs before the window is returned, so every test sees it
    // after its start-up work, including any usage message raised there.
    std::unique_ptr<TMFrm> makeWindow(const QString &argument = {})
    {
        auto w = std::make_unique<TMFrm>(argument, iniPath());
        w->FormShow();
        return w;
    }

    // Call this before makeWindow so the window reads this content; the file is flushed and closed
    // when f leaves scope.
    void writeIni(const QByteArray &content)
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

    // The texts of all recorded prompts in arrival order, so a test can compare the whole sequence
    // at once.
    QStringList texts() const
    {
        QStringList out;
        for (const auto &r : requests)
            out.append(r.text);
        return out;
    }

    // Filled by the prompt handler in arrival order; tests clear it just before the step they
    // check.
    QList<lv::PromptRequest> requests;
    bool browser = true; // whether the desktop opens web pages

private:
    QTemporaryDir m_dir;
    std::unique_ptr<lv::ScopedPromptHandler> m_prompts;
};

// Closed tabs stay in the tab widget but are hidden, so the visible indexes are the open ones;
// with three tabs and tab 1 closed this returns {0, 2}.
QList<int> openTabs(QTabWidget *pc)
{
    QList<int> out;
    for (int i = 0; i < pc->count(); ++i)
        if (pc->isTabVisible(i))
            out.append(i);
    return out;
}

// A menu as "caption|shortcut" lines, "-" for a separator.
QStringList describe(QMenu *menu)
{
    QStringList out;
    // An action with no shortcut still gets the bar, followed by an empty part, as in "Exit|".
    for (QAction *a : menu->actions()) {
        if (a->isSeparator())
            out.append(QStringLiteral("-"));
        else
            out.append(a->text() + u'|' + a->shortcut().toString());
    }
    return out;
}

} // namespace

TEST_F(MainWindow, OpensWithOneWorkspaceTheBannerAndTheMenus)
{
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Lumivane"));
    ASSERT_EQ(w->PC->count(), 1);
    EXPECT_EQ(w->PC->tabText(0), QStringLiteral("Sql Editor"));
    EXPECT_EQ(w->StatusText(0), QStringLiteral("Disconnected"));
    EXPECT_TRUE(w->StatusText(1).isEmpty());
    EXPECT_EQ(w->DText->text(),
              QStringLiteral("Please support development of Lumivane by donating"));
    EXPECT_FALSE(w->D->isHidden());
    ASSERT_NE(w->SqlFrm1, nullptr);
    // Workspace names carry a counter that keeps rising as pages are added, so the first one is
    // SqlFrm11 and the fourth becomes SqlFrm14.
    EXPECT_EQ(w->SqlFrm1->objectName(), QStringLiteral("SqlFrm11"));
    EXPECT_EQ(w->SqlFrm1->MHandle, w.get());
    // No prompt at a plain start: any message box raised during FormShow would be recorded here.
    EXPECT_TRUE(requests.isEmpty());

    QStringList bar;
    for (QAction *a : w->MM->actions())
        bar.append(a->text());
    EXPECT_EQ(bar, QStringList({"File", "View", "Connections", "Execute", "Help", "Donate"}));
    EXPECT_EQ(describe(w->File1), QStringList({"Options...|", "-", "Exit|"}));
    EXPECT_EQ(describe(w->View1),
              QStringList({"Sql Statement|", "Connections|", "System Tables|", "Log|", "-",
                           "ODBC Data Source Administrator|F9", "SQL History|", "SQL Builder|F7",
                           "-", "New Tab|Ctrl+T"}));
    EXPECT_EQ(describe(w->Connections2), QStringList({"Properties|F2", "Add|", "Delete|"}));
    EXPECT_EQ(describe(w->Execute1),
              QStringList({"Run SQL|F3", "Run as Script|F4", "Previous Sql Statement|F11",
                           "Next Sql Statement|F12"}));
    EXPECT_EQ(describe(w->Help1), QStringList({"Home Page|", "Contact Support|", "-", "About|"}));
}

// Each case makes some tabs, closes some of them first, makes one active, then tries to close one.
// The last open tab can never be closed. The cases expect the active page to move to the nearest
// open tab before the closed one, or to the first open one after it when none is before, unless
// the closed tab lies after the active one. For example, with four tabs, tab 1 already closed and
// tab 3 active, closing 2 lands on 0 because 1 is skipped.
TEST_F(MainWindow, TabRules)
{
    // closedBefore lists indexes closed first, and each of those closes must succeed; allowed is
    // whether the close of index close may happen; activeAfter is the current index expected once
    // it has been tried.
    struct Case {
        const char *name;
        int tabs;
        QList<int> closedBefore;
        int active;
        int close;
        bool allowed;
        int activeAfter;
    };
    const Case cases[] = {
        {"only tab", 1, {}, 0, 0, false, 0},
        {"only open tab after others closed", 3, {0, 1}, 2, 2, false, 2},
        {"third of three while active", 3, {}, 2, 2, true, 1},
        {"first while third is active", 3, {}, 2, 0, true, 1},
        {"first while it is active", 3, {}, 0, 0, true, 1},
        {"a later tab while the first is active", 3, {}, 0, 2, true, 0},
        {"the tab just before the active one", 3, {}, 2, 1, true, 0},
        {"a closed tab is skipped", 4, {1}, 3, 2, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWindow();
        for (int i = 1; i < c.tabs; ++i)
            w->AddPage();
        for (int i : c.closedBefore)
            ASSERT_TRUE(w->PCClosePage(i));
        w->PC->setCurrentIndex(c.active);
        const int before = openTabs(w->PC).size();

        EXPECT_EQ(w->PCClosePage(c.close), c.allowed);
        EXPECT_EQ(w->PC->currentIndex(), c.activeAfter);
        EXPECT_TRUE(w->PC->isTabVisible(w->PC->currentIndex()));
        EXPECT_EQ(openTabs(w->PC).size(), c.allowed ? before - 1 : before);
        // A refused close leaves the tab visible. An allowed one only hides it, which is why the
        // number of workspaces below still equals tabs.
        EXPECT_EQ(w->PC->isTabVisible(c.close), !c.allowed);
        // The active workspace follows the active page.
        EXPECT_EQ(w->SqlFrm1->parentWidget(), w->PC->currentWidget());
        // Closed tabs keep their workspaces.
        EXPECT_EQ(w->findChildren<TSqlFrm *>().size(), c.tabs);
    }
}

TEST_F(MainWindow, TabAddedAfterAClosedOneGetsAFreshName)
{
    auto w = makeWindow();
    w->AddPage();
    w->AddPage();
    // The closed page still counts, so one more page makes four, not three, and the new one
    // becomes current at index 3.
    ASSERT_TRUE(w->PCClosePage(1));
    w->NewTabActExecute();
    ASSERT_EQ(w->PC->count(), 4);
    EXPECT_EQ(w->PC->currentIndex(), 3);
    // The new workspace takes the next unused number instead of reusing one, so the four names
    // stay distinct after removeDuplicates.
    EXPECT_EQ(w->SqlFrm1->objectName(), QStringLiteral("SqlFrm14"));
    QStringList names;
    for (TSqlFrm *f : w->findChildren<TSqlFrm *>())
        names.append(f->objectName());
    names.removeDuplicates();
    EXPECT_EQ(names.size(), 4);
    // The workspace's own "Add Tab" button does the same.
    w->SqlFrm1->tbAddTab->click();
    EXPECT_EQ(w->PC->count(), 5);
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(MainWindow, ActivatingATabAppliesTheThemeToItsWorkspace)
{
    auto w = makeWindow();
    TSqlFrm *first = w->SqlFrm1;
    w->AddPage();
    TSqlFrm *second = w->SqlFrm1;
    ASSERT_NE(first, second);
    // Switching pages hands ThemeIndex to the workspace that becomes active, so each tab is themed
    // only when it is reached.
    w->ThemeIndex = 8;
    w->PC->setCurrentIndex(0);
    EXPECT_EQ(w->SqlFrm1, first);
    EXPECT_EQ(first->Theme(), 8);
    w->ThemeIndex = -1; // no theme chosen
    w->PC->setCurrentIndex(1);
    EXPECT_EQ(w->SqlFrm1, second);
    // With ThemeIndex at -1 the workspace falls back to 20, the index that the options dialog also
    // selects when nothing is stored.
    EXPECT_EQ(second->Theme(), 20);
}

TEST_F(MainWindow, StatusTextIsPostedAndCutTo255Characters)
{
    auto w = makeWindow();
    QString text;
    // 300 characters cycling through a to z, so a cut at 255 shows in the result.
    for (int i = 0; i < 300; ++i)
        text += QChar(u'a' + i % 26);
    // PostStatus queues the text as an event for the window. The status line changes only when
    // posted events are delivered, and sendPostedEvents stands in for the event loop.
    w->SqlFrm1->PostStatus(text);
    EXPECT_EQ(w->StatusText(0), QStringLiteral("Disconnected")) << "shown when the loop runs";
    QCoreApplication::sendPostedEvents(w.get());
    EXPECT_EQ(w->StatusText(0), text.left(255));

    // A character outside the basic plane is not cut in half.
    const QString wide = QString(254, u'x') + QString::fromUcs4(U"\U0001F600");
    EXPECT_EQ(lv::CutStatusText(wide), QString(254, u'x'));
}

TEST_F(MainWindow, AStatusMessageReadsOnOneLineAndAClickShowsItWhole)
{
    auto w = makeWindow();
    // The window is widened so the joined text has room; the width check below confirms that the
    // layout gave the status panel that room.
    w->resize(1400, 600);
    w->show();
    const QString message =
        QStringLiteral("relation \"orders\" does not exist\nLINE 1: select * from orders\n") +
        QString(300, u'y');
    w->SqlFrm1->PostStatus(message);
    QCoreApplication::sendPostedEvents(w.get());
    // The server's lines read on after each other, as far as the window
    // is wide.
    EXPECT_TRUE(w->StatusText(0).startsWith(
        QStringLiteral("relation \"orders\" does not exist LINE 1: select * from orders y")));
    EXPECT_GT(w->spPanel0->width(), 557);
    requests.clear();
    // A click on the status panel raises exactly one prompt holding the message with its line
    // breaks and its full length, not the cut, joined text.
    QTest::mouseClick(w->spPanel0, Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].text, message);
}

TEST_F(MainWindow, LastActiveWorkspaceSettingsSurviveARestart)
{
    {
        auto w = makeWindow();
        w->SqlFrm1->se->setText(QStringLiteral("select 1"));
        w->AddPage();
        TSqlFrm *second = w->SqlFrm1;
        second->se->setText(QStringLiteral("select *\nfrom orders\n  where note = 'a=b'"));
        second->seRecords->setValue(50);
        second->peSeparator->setCurrentIndex(2);
        second->tbShowLog->setChecked(false);
        second->tbReadOnly->setChecked(true);
        w->PC->setCurrentIndex(0); // saves the first tab's settings
        w->PC->setCurrentIndex(1); // and then the second's
        // The window is ended through sbClose, and the inner scope destroys it before the second
        // window reads the settings back.
        w->sbClose->click();
    } // program end

    // Only one tab comes back, and it holds the settings of the last active workspace; the
    // statement with its line breaks, indentation and '=' survives the file unchanged.
    auto w = makeWindow();
    ASSERT_EQ(w->PC->count(), 1);
    TSqlFrm *f = w->SqlFrm1;
    EXPECT_EQ(f->se->text(), QStringLiteral("select *\nfrom orders\n  where note = 'a=b'"));
    EXPECT_EQ(f->seRecords->value(), 50);
    // Separator index 2 comes back as the ";" entry.
    EXPECT_EQ(f->peSeparator->currentText(), QStringLiteral(";"));
    EXPECT_FALSE(f->tbShowLog->isChecked());
    // The stored flags are applied as well as restored to the buttons: the log panel is hidden and
    // the read-only grid accepts no edits.
    EXPECT_TRUE(f->LogPanel->isHidden());
    EXPECT_TRUE(f->tbReadOnly->isChecked());
    EXPECT_EQ(f->DBGridEh1->editTriggers(), QAbstractItemView::NoEditTriggers);
    // tbShowSql was left alone, so it keeps its checked state.
    EXPECT_TRUE(f->tbShowSql->isChecked());
    // A banner the user closed stays closed.
    EXPECT_TRUE(w->D->isHidden());
    // A new tab starts from the same stored settings.
    w->AddPage();
    EXPECT_EQ(w->SqlFrm1->seRecords->value(), 50);
}

TEST_F(MainWindow, WrongStartupArgumentShowsTheUsageAndEnds)
{
    // Each argument is malformed: one has only three parts, one has six but a port that is not a
    // number, and one has two parts starting with X.
    for (const char *argument : {"MYSQL,host,db", "MYSQL,host,db,u,p,port", "X,/tmp"}) {
        SCOPED_TRACE(argument);
        requests.clear();
        auto w = makeWindow(QString::fromUtf8(argument));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].icon, QMessageBox::Critical);
        EXPECT_EQ(requests[0].text, QStringLiteral("Please use the following format:\n"
                                                   "CONNECTIONTYPE,SERVER,DATABASE,USER,PWD,PORT"));
        // A non-zero exit code means the window asked the program to end after the usage message.
        EXPECT_NE(w->ExitCode(), 0);
        // The program ends through an exit posted for its event loop: run the
        // loop here, so the exit is spent and cannot end a later dialog's loop.
        EXPECT_EQ(QCoreApplication::exec(), w->ExitCode());
    }
    // The repository form is handled by the repository; the window opens.
    requests.clear();
    // A REPOSITORY argument with a folder is accepted: no prompt, exit code 0, and the normal
    // Connections menu.
    auto w = makeWindow(QStringLiteral("REPOSITORY,") + QDir::tempPath());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(w->ExitCode(), 0);
    EXPECT_FALSE(w->SingleConnectionMode());
    EXPECT_NE(w->Connections2, nullptr);
}

TEST_F(MainWindow, SingleConnectionMode)
{
    auto w = makeWindow(QStringLiteral("sqlserver,db1,sales,sa,secret,1433"));
    ASSERT_TRUE(w->SingleConnectionMode());
    EXPECT_EQ(w->ExitCode(), 0);
    EXPECT_TRUE(requests.isEmpty());
    // The lower-case type name is accepted, and type, server, database and port reach both the
    // window and its workspace.
    EXPECT_EQ(w->FConnection.ConnectionType, dsSqlServer);
    TSqlFrm *f = w->SqlFrm1;
    EXPECT_EQ(f->FConnection.ConnectionType, dsSqlServer);
    EXPECT_EQ(f->FConnection.Server, QStringLiteral("db1"));
    EXPECT_EQ(f->FConnection.DataBase, QStringLiteral("sales"));
    EXPECT_EQ(f->FConnection.Port, 1433);

    // In this mode the Connections menu is never built, and the view item that normally toggles
    // connections reads "Tables".
    EXPECT_EQ(w->Connections2, nullptr);
    for (QAction *a : w->MM->actions())
        EXPECT_NE(a->text(), QStringLiteral("Connections"));
    EXPECT_EQ(w->Conenctions1->text(), QStringLiteral("Tables"));
    EXPECT_FALSE(w->NewTabAct->isVisible());
    EXPECT_FALSE(w->NewTabSeparator->isVisible());
    EXPECT_FALSE(w->PropertiesAct->isEnabled());
    EXPECT_TRUE(f->ConnectionsGrid->isHidden());
    EXPECT_EQ(f->ConnectionsGrid->model(), nullptr);
    EXPECT_TRUE(f->ConnectionsCaption->isHidden());

    // The hidden action can still be triggered; it adds no page, so new tabs are refused in the
    // handler itself and not only by hiding the menu item.
    w->NewTabAct->trigger();
    EXPECT_EQ(w->PC->count(), 1);
}

TEST_F(MainWindow, MenuItemsNeverSilentlyDoNothing)
{
    auto w = makeWindow();
    // Each action that cannot do its job reports why through a prompt: an empty editor, and no
    // open repository.
    const std::pair<QAction *, const char *> cases[] = {
        {w->RunScriptAct, "Nothing to execute!"}, // the editor is empty
        {w->PropertiesAct, "The stored connections are not available: the repository is not open."},
    };
    for (const auto &[action, text] : cases) {
        requests.clear();
        action->trigger();
        ASSERT_EQ(requests.size(), 1) << text;
        EXPECT_EQ(requests[0].text, QString::fromUtf8(text));
    }

    requests.clear();
    // The ODBC item produces one message naming the odbcinst -q -s command.
    w->OdbcAdminAct->trigger();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].text.contains(QStringLiteral("odbcinst -q -s")));

    // View items flip the active workspace's buttons and apply them.
    w->SqlStatement1->trigger();
    EXPECT_FALSE(w->SqlFrm1->tbShowSql->isChecked());
    EXPECT_TRUE(w->SqlFrm1->SqlPanel->isHidden());
    // The menu item's check mark follows the workspace button it flipped.
    EXPECT_FALSE(w->SqlStatement1->isChecked());
    w->Conenctions1->trigger();
    EXPECT_TRUE(w->SqlFrm1->Panel1->isHidden());
    w->Log1->trigger();
    EXPECT_TRUE(w->SqlFrm1->LogPanel->isHidden());
    w->SystemTables1->trigger();
    EXPECT_TRUE(w->SqlFrm1->tbShowSystemTables->isChecked());
}

TEST_F(MainWindow, F6RunsSqlFromAnyWindowOfTheProgram)
{
    auto w = makeWindow();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // A separate top-level window holds the focus, so the key press is not aimed at the main
    // window.
    QWidget other; // another top-level window of the program
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    requests.clear();
    // F6 is not one of the shortcuts listed in the menus, yet it reaches Run SQL from another
    // window. The single "Nothing to execute!" shows that it ran exactly once, on the active tab.
    QTest::keyClick(&other, Qt::Key_F6);
    // Run SQL of the active tab, whose editor is empty.
    EXPECT_EQ(texts(), QStringList{QStringLiteral("Nothing to execute!")});
}

TEST_F(MainWindow, WebPagesComeFromTheSettingsFile)
{
    // SupportPage is taken from the file, HomePage is missing and falls back to its built-in
    // address, and DonatePage, which is not a web address, is ignored in favour of the built-in
    // donate page.
    writeIni("[Lumivane]\nSupportPage=https://help.example.test/ask\nDonatePage=file:///bin/sh\n");
    auto w = makeWindow();
    w->HomePageAct->trigger();
    w->SupportAct->trigger();
    w->DonateAct->trigger();
    // A click on DText opens the same address as the Donate item.
    QTest::mouseClick(w->DText, Qt::LeftButton);
    EXPECT_EQ(texts(), QStringList({"https://lumivane.org/", "https://help.example.test/ask",
                                    "https://lumivane.org/donate", "https://lumivane.org/donate"}));
    for (const auto &r : requests)
        EXPECT_EQ(r.kind, lv::PromptRequest::Kind::OpenAddress);

    // Without a browser the user is told, with the address to open by hand.
    browser = false;
    requests.clear();
    w->HomePageAct->trigger();
    // Without a browser each address gives two prompts: the failed OpenAddress request, then a
    // message that carries the address.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].kind, lv::PromptRequest::Kind::Message);
    EXPECT_TRUE(requests[1].text.contains(QStringLiteral("https://lumivane.org/")))
        << requests[1].text.toStdString();
}
