/*
 * Google tests for the options dialog, the About box and the settings they store. The fixture
 * redirects LUMIVANE_CONFIG_DIR, records every prompt, resets the process-wide grid options with
 * lv::initializeTools and makes a TdmTools. startWindow builds a main window. newRun sets a new
 * dialog into the LumivaneOptionsDlgFrm global before calling the window's FormShow, so the stored
 * options are restored and applied during the start; it then adds a statement log to the first
 * workspace. Tests change the dialog's controls and check the grid globals, the tools module's
 * style, the active workspace's theme and Lumivane.conf.
 */
#include <gtest/gtest.h>

#include "About.h"
#include "DMToolsUn.h"
#include "LumivaneOptionsDlgUn.h"
#include "MUn.h"
#include "SqlLogFrameUn.h"
#include "SqlUn.h"
#include "TestSupport.h"
#include "VelTools.h"
#include "VersionInfo.h"
#include "gui/Prompt.h"
#include "os/Registry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/stat.h>

namespace {

// A settings folder of the test's own, the tools module, and a main window
// whose first workspace holds a statement log.
class OptionsDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("LUMIVANE_CONFIG_DIR", m_dir.filePath(QStringLiteral("config")).toUtf8());
        // Unlike the main window tests, every prompt here is accepted, including address requests.
        m_prompts = std::make_unique<lv::ScopedPromptHandler>([this](const lv::PromptRequest &r) {
            requests.append(r);
            lv::PromptAnswer a;
            a.button = QMessageBox::Ok;
            a.accepted = true;
            return a;
        });
        lv::initializeTools(); // the process-wide grid options at their defaults
        // The tools module is made after the globals are reset, and before any window starts,
        // because applying a style goes through tools->aas.
        tools = std::make_unique<TdmTools>();
    }
    // Teardown runs in reverse of setup: the window first, then the tools module, then the globals
    // back to their defaults, so the next test starts clean.
    void TearDown() override
    {
        window.reset();
        tools.reset();
        lv::initializeTools();
        qunsetenv("LUMIVANE_CONFIG_DIR");
    }

    void startWindow()
    {
        // Only constructs the window; FormShow is left to newRun, so a dialog exists when the
        // start-up work runs.
        window = std::make_unique<TMFrm>(QString(), m_dir.filePath(QStringLiteral("Lumivane.ini")));
    }

    // A new run: a new dialog, restored the way the main window does it.
    std::unique_ptr<TLumivaneOptionsDlgFrm> newRun()
    {
        auto dlg = std::make_unique<TLumivaneOptionsDlgFrm>(window.get());
        // The global must point at the dialog before FormShow, since that is where the stored
        // options are read and applied.
        LumivaneOptionsDlgFrm = dlg.get();
        window->FormShow();
        // The log frame is made with the first workspace as parent and is never freed by the
        // fixture; its grid is the second grid that the Ok test checks.
        log = new TSqlLogFrame(window->SqlFrm1);
        return dlg;
    }

    QList<lv::PromptRequest> requests;
    std::unique_ptr<TdmTools> tools;
    std::unique_ptr<TMFrm> window;
    TSqlLogFrame *log = nullptr;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<lv::ScopedPromptHandler> m_prompts;
};

int fontSize(QTableView *grid)
{
    return grid->font().pointSize();
}

} // namespace

TEST_F(OptionsDialog, NothingStoredStartsWithTheDefaults)
{
    startWindow();
    auto dlg = newRun();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Options"));
    // 23 themes, with index 20 ("Office 2016 White") chosen when nothing is stored.
    EXPECT_EQ(dlg->cbStyle->count(), 23);
    EXPECT_EQ(dlg->cbStyle->currentIndex(), 20);
    EXPECT_EQ(dlg->cbStyle->currentText(), QStringLiteral("Office 2016 White"));
    EXPECT_FALSE(dlg->cbBAWEditor->isChecked());
    EXPECT_FALSE(dlg->cbChangeGridHeight->isChecked());
    EXPECT_EQ(dlg->seRowHeight->value(), 0);
    EXPECT_EQ(dlg->seFontSize->value(), 8);
    EXPECT_TRUE(dlg->cbExcelFilters->isChecked());

    // ... and they are applied at once.
    EXPECT_TRUE(ExcelStyleFilters);
    EXPECT_FALSE(GridRowSizingAllowed);
    EXPECT_EQ(GridFontSize, 8);
    // FormShow has already pushed the defaults into the globals, the workspace theme and the tools
    // style.
    EXPECT_EQ(window->SqlFrm1->Theme(), 20);
    EXPECT_EQ(window->ThemeIndex, 20);
    EXPECT_EQ(tools->aas->Style(), tsOffice2016White);
}

TEST_F(OptionsDialog, AStartRewritesTheSettingsFileOnlyWhenAStoredValueChanges)
{
    const QString file =
        QDir(qEnvironmentVariable("LUMIVANE_CONFIG_DIR")).filePath(QStringLiteral("Lumivane.conf"));
    const auto inode = [&] {
        struct stat st {};
        // 0 stands for a file that cannot be stat'ed, so a missing file never matches a real
        // inode.
        return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    // Each start is a new main window shown with a new dialog.
    auto start = [&] {
        // The old window is dropped first, so only one main window exists at each start.
        window.reset();
        startWindow();
        return newRun();
    };
    // The first start stores the defaults, which creates the file.
    start(); // nothing stored yet: the defaults are written
    ASSERT_TRUE(QFile::exists(file));
    const auto written = inode();

    // The next start reads the same values back and leaves the file alone
    // (a rewrite replaces it by a new file).
    start();
    EXPECT_EQ(inode(), written);

    // A hand-edited value outside the list is put right and stored.
    const QString style = TLumivaneOptionsDlgFrm::StoragePath() + QStringLiteral("/Style");
    // 99 is outside the 23 entries, so the next start falls back to 20 and stores it.
    lv::os::registry()->setValue(style, 99);
    // The inode is read after the hand edit, since setValue itself may already have replaced the
    // file.
    const auto edited = inode();
    auto dlg = start();
    EXPECT_EQ(dlg->cbStyle->currentIndex(), 20);
    EXPECT_NE(inode(), edited);
    EXPECT_EQ(lv::os::registry()->value(style).toInt(), 20);
}

// Options that cannot be stored: the message names the file and the
// system's reason.
TEST_F(OptionsDialog, AFullDiskIsReportedWithItsReason)
{
    startWindow();
    auto dlg = newRun();
    const QString folder = qEnvironmentVariable("LUMIVANE_CONFIG_DIR");
    const QString file = QDir(folder).filePath(QStringLiteral("Lumivane.conf"));
    // The lambda fills the remaining space with a 4096-byte file, then changes the font size so
    // that SaveOptions has a new value to write. It returns the last prompt's text, or "no
    // message".
    const QString result = lv::test::runOnFullDisk(folder, 4096, [&] {
        QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
        if (!filler.open(QIODevice::WriteOnly))
            return QStringLiteral("cannot fill the disk");
        filler.write(QByteArray(4096, 'f'));
        filler.close();
        requests.clear();
        dlg->seFontSize->setValue(dlg->seFontSize->value() + 1);
        dlg->SaveOptions();
        return requests.isEmpty() ? QStringLiteral("no message") : requests.last().text;
    });
    // When the helper cannot set up a full disk, its result starts with FullDiskUnavailable and
    // the test is skipped rather than failed.
    if (result.startsWith(lv::test::FullDiskUnavailable))
        GTEST_SKIP() << result.toStdString();
    EXPECT_EQ(result, QStringLiteral("The options were not saved. Cannot write \"%1\": No space "
                                     "left on device")
                          .arg(file));
}

TEST_F(OptionsDialog, OkAppliesToTheActiveTabAndTheValuesComeBackOnTheNextRun)
{
    startWindow();
    {
        auto dlg = newRun();
        dlg->show();
        dlg->cbStyle->setCurrentIndex(14);
        dlg->cbBAWEditor->setChecked(true);
        dlg->cbChangeGridHeight->setChecked(true);
        dlg->seRowHeight->setValue(31);
        dlg->seFontSize->setValue(13);
        dlg->cbExcelFilters->setChecked(false);
        // OK both applies and stores: the dialog closes as Accepted, and every value reaches the
        // tools module, the grid globals, the workspace grid and the log grid.
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
        EXPECT_FALSE(dlg->isVisible());
        EXPECT_EQ(dlg->result(), QDialog::Accepted);

        EXPECT_EQ(window->SqlFrm1->Theme(), 14);
        EXPECT_EQ(tools->aas->Style(), tsOffice2010Black);
        EXPECT_TRUE(tools->BlackAndWhiteEditor());
        EXPECT_TRUE(GridRowSizingAllowed);
        EXPECT_EQ(GridRowHeight, 31);
        EXPECT_EQ(GridFontSize, 13);
        EXPECT_FALSE(ExcelStyleFilters);
        // Both grids take the font size for cells and header, and 31 as the row height, because
        // row sizing was switched on.
        for (QTableView *grid : {window->SqlFrm1->DBGridEh1, log->gLog}) {
            EXPECT_EQ(fontSize(grid), 13) << grid->objectName().toStdString();
            EXPECT_EQ(grid->horizontalHeader()->font().pointSize(), 13);
            EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 31);
        }
    }

    // The next run: the process-wide values and the tools module start over.
    lv::initializeTools();
    window.reset();
    tools.reset();
    tools = std::make_unique<TdmTools>();
    startWindow();
    auto dlg = newRun();
    EXPECT_EQ(dlg->cbStyle->currentIndex(), 14);
    EXPECT_TRUE(dlg->cbBAWEditor->isChecked());
    EXPECT_TRUE(dlg->cbChangeGridHeight->isChecked());
    EXPECT_EQ(dlg->seRowHeight->value(), 31);
    EXPECT_EQ(dlg->seFontSize->value(), 13);
    EXPECT_FALSE(dlg->cbExcelFilters->isChecked());
    EXPECT_EQ(window->SqlFrm1->Theme(), 14);
    EXPECT_EQ(tools->aas->Style(), tsOffice2010Black);
    EXPECT_TRUE(tools->BlackAndWhiteEditor());
    EXPECT_EQ(GridFontSize, 13);
    EXPECT_EQ(fontSize(window->SqlFrm1->DBGridEh1), 13);
    EXPECT_EQ(fontSize(log->gLog), 13);

    // Exactly the six values are kept, and no window position.
    QSettings stored(
        QDir(qEnvironmentVariable("LUMIVANE_CONFIG_DIR")).filePath(QStringLiteral("Lumivane.conf")),
        QSettings::IniFormat);
    stored.beginGroup(TLumivaneOptionsDlgFrm::StoragePath());
    // One key for each of the six controls; any geometry saved in the group would raise the count.
    EXPECT_EQ(stored.allKeys().size(), 6) << stored.allKeys().join(u',').toStdString();
}

TEST_F(OptionsDialog, GridTitlesKeepTheThemesStartColourThroughOk)
{
    // A workspace starts with the panel colour in its titles; the theme
    // gives them its start colour, and OK (also run for the stored values
    // at start) sets the grid options without touching that colour.
    startWindow();
    auto dlg = newRun();
    dlg->show();
    for (int style : {14, 3}) {
        SCOPED_TRACE(style);
        // The theme chosen with the keys, as from the closed list.
        dlg->activateWindow();
        dlg->cbStyle->setFocus();
        QTest::keyClick(dlg->cbStyle, Qt::Key_Home);
        for (int i = 0; i < style; ++i)
            QTest::keyClick(dlg->cbStyle, Qt::Key_Down);
        // The keys must land exactly on the wanted index, or the OK below applies a different
        // theme.
        ASSERT_EQ(dlg->cbStyle->currentIndex(), style);
        QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
        const QString start = tools->GetStartColor().name();
        // If the start colour and the panel colour were equal, the check below could not tell a
        // themed title from an unthemed one, so the test stops here.
        ASSERT_NE(start, tools->PanelColor().name()) << "the theme cannot tell them apart";
        TSqlFrm *tab = window->SqlFrm1;
        for (QHeaderView *header : {tab->DBGridEh1->horizontalHeader(), tab->VG->verticalHeader(),
                                    tab->LogPanel->gLog->horizontalHeader()})
            EXPECT_TRUE(header->styleSheet().contains(start)) << header->styleSheet().toStdString();
        // OK hid the dialog; showing it again lets the next style be picked with the keys.
        dlg->show();
    }
}

TEST_F(OptionsDialog, ATabNoThemeHasReachedShowsThePanelColourInItsTitles)
{
    // The first tab is themed as the window shows; a tab added later keeps
    // the panel colour in its titles until a theme reaches it, and has it
    // once it is shown.
    startWindow();
    auto dlg = newRun();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    dlg->show();
    dlg->activateWindow();
    dlg->cbStyle->setFocus();
    QTest::keyClick(dlg->cbStyle, Qt::Key_Home);
    for (int i = 0; i < 14; ++i)
        QTest::keyClick(dlg->cbStyle, Qt::Key_Down);
    ASSERT_EQ(dlg->cbStyle->currentIndex(), 14);
    // OK applies the theme to the active workspace only, which is the first tab at this point.
    QTest::mouseClick(dlg->OKBtn, Qt::LeftButton);
    const QString start = tools->GetStartColor().name();
    const QString panel = tools->PanelColor().name();
    ASSERT_NE(start, panel) << "the theme cannot tell them apart";
    TSqlFrm *first = window->SqlFrm1;
    // AddPage makes the new workspace the current SqlFrm1; it is created after the theme was
    // applied.
    window->AddPage();
    TSqlFrm *added = window->SqlFrm1;
    ASSERT_NE(added, first);
    // QTRY_VERIFY spins the event loop until the added tab is shown, then its titles are still
    // expected to hold the panel colour.
    QTRY_VERIFY(added->isVisible());
    for (auto [tab, colour] : {std::pair{first, start}, std::pair{added, panel}})
        for (QHeaderView *header : {tab->DBGridEh1->horizontalHeader(), tab->VG->verticalHeader()})
            EXPECT_TRUE(header->styleSheet().contains(colour))
                << colour.toStdString() << ": " << header->styleSheet().toStdString();
}

TEST_F(OptionsDialog, RowHeightCountsOnlyWhileRowSizingIsAllowedAndFontSizeHasAFloor)
{
    startWindow();
    auto dlg = newRun();
    const int height = window->SqlFrm1->DBGridEh1->verticalHeader()->defaultSectionSize();
    dlg->seRowHeight->setValue(height + 17);
    dlg->OKBtnClick();
    // Row sizing is off by default, so the height set in the dialog is ignored and neither the
    // workspace grid nor the log grid takes it.
    EXPECT_EQ(window->SqlFrm1->DBGridEh1->verticalHeader()->defaultSectionSize(), height);
    EXPECT_NE(log->gLog->verticalHeader()->defaultSectionSize(), height + 17);

    dlg->seFontSize->setValue(5);
    // Values below 8 are raised to 8, whether set in code or typed and confirmed; 72 is accepted
    // as given.
    EXPECT_EQ(dlg->seFontSize->value(), 8);
    QTest::keyClick(dlg->seFontSize, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(dlg->seFontSize, QStringLiteral("3"));
    QTest::keyClick(dlg->seFontSize, Qt::Key_Return);
    dlg->seFontSize->interpretText();
    EXPECT_GE(dlg->seFontSize->value(), 8);
    dlg->seFontSize->setValue(72);
    EXPECT_EQ(dlg->seFontSize->value(), 72);
}

TEST_F(OptionsDialog, CancelDropsWhatTheDialogChangedAndEnterAppliesWithoutClosing)
{
    startWindow();
    auto dlg = newRun();
    dlg->show();
    dlg->seFontSize->setValue(11);
    dlg->cbBAWEditor->setChecked(true);
    // A theme picked in the list shows at once ...
    dlg->cbStyle->setCurrentIndex(6);
    // activated is emitted by hand because setCurrentIndex does not emit it, and that signal is
    // what previews the theme.
    emit dlg->cbStyle->activated(6);
    EXPECT_EQ(tools->aas->Style(), tsWindowsXP);
    EXPECT_EQ(window->SqlFrm1->Theme(), 6);
    // ... and Cancel takes it back with everything else.
    QTest::mouseClick(dlg->CancelBtn, Qt::LeftButton);
    EXPECT_EQ(tools->aas->Style(), tsOffice2016White);
    EXPECT_EQ(window->SqlFrm1->Theme(), 20);
    EXPECT_EQ(GridFontSize, 8);
    EXPECT_FALSE(tools->BlackAndWhiteEditor());
    EXPECT_EQ(dlg->cbStyle->currentIndex(), 20);
    EXPECT_EQ(dlg->seFontSize->value(), 8);
    EXPECT_FALSE(dlg->cbBAWEditor->isChecked());
    {
        // A new dialog reading the stored values shows that Cancel wrote nothing.
        auto next = std::make_unique<TLumivaneOptionsDlgFrm>(window.get());
        next->RestoreOptions();
        EXPECT_EQ(next->cbStyle->currentIndex(), 20);
        EXPECT_EQ(next->seFontSize->value(), 8);
        EXPECT_FALSE(next->cbBAWEditor->isChecked());
    }

    // Enter applies and keeps the dialog open; a Cancel after it keeps what
    // Enter applied.
    dlg->show();
    dlg->seFontSize->setValue(12);
    // Return in the spin box applies 12 and stores it while the dialog stays open; Escape then
    // cancels back to 12, the last applied value, not to the 8 stored at the start.
    QTest::keyClick(dlg->seFontSize, Qt::Key_Return);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(GridFontSize, 12);
    dlg->seFontSize->setValue(14);
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(GridFontSize, 12);
    EXPECT_EQ(dlg->seFontSize->value(), 12);
    auto next = std::make_unique<TLumivaneOptionsDlgFrm>(window.get());
    next->RestoreOptions();
    EXPECT_EQ(next->seFontSize->value(), 12);
}

TEST_F(OptionsDialog, MenuItemsShowTheOptionsAndTheAboutBox)
{
    startWindow();
    auto dlg = newRun();
    // The timer is queued before the trigger because the menu item blocks while the dialog runs;
    // the zero-delay reject closes it from inside that loop.
    QTimer::singleShot(0, dlg.get(), [&] { dlg->reject(); });
    window->OptionsAct->trigger();
    EXPECT_TRUE(requests.isEmpty());

    // The About box is looked up as a child of the window while it is open, then closed through
    // its own button.
    QTimer::singleShot(0, window.get(), [&] {
        auto *box = window->findChild<TAboutFrm *>();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        QTest::mouseClick(box->btClose, Qt::LeftButton);
    });
    window->AboutAct->trigger();
    EXPECT_EQ(window->findChild<TAboutFrm *>(), nullptr) << "each About makes its own box";
    EXPECT_TRUE(requests.isEmpty());
}

TEST(AboutBox, ShowsTheProgramFilesVersionAndDescription)
{
    // LUMIVANE_BIN_DIR is the build's program folder; the built program must exist there, and so
    // must the notice file that the box names.
    const QString exe = QDir(QStringLiteral(LUMIVANE_BIN_DIR)).filePath(QStringLiteral("lumivane"));
    ASSERT_TRUE(QFile::exists(exe));
    TAboutFrm box(nullptr, exe);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Box"));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    const QString version = GetVersionString(exe, QStringLiteral("FileVersion"));
    ASSERT_FALSE(version.isEmpty());
    // The version text comes from the program's FileVersion entry and must start with a digit; the
    // label shows it after "Version: ".
    EXPECT_TRUE(version.front().isDigit()) << version.toStdString();
    EXPECT_EQ(box.lbVersion->text(), QStringLiteral("Version: ") + version);
    EXPECT_EQ(box.lbTitle->text(), QStringLiteral("Lumivane database client"));
    EXPECT_TRUE(box.lbNotice2->text().contains(TAboutFrm::NoticeFileName()));
    EXPECT_TRUE(QFile::exists(
        QDir(QStringLiteral(LUMIVANE_BIN_DIR)).filePath(TAboutFrm::NoticeFileName())));

    QList<lv::PromptRequest> requests;
    // This test has no fixture, so it installs its own handler that records the request and
    // reports the address as opened.
    lv::ScopedPromptHandler prompts([&](const lv::PromptRequest &r) {
        requests.append(r);
        lv::PromptAnswer a;
        a.accepted = true;
        return a;
    });
    // Emitting linkActivated stands for a click on the web-site link, which goes out as a single
    // OpenAddress request carrying the address.
    emit box.lbWebSite->linkActivated(TAboutFrm::WebSite());
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].kind, lv::PromptRequest::Kind::OpenAddress);
    EXPECT_EQ(requests[0].text, TAboutFrm::WebSite());
}

TEST(AboutBox, AFileWithoutVersionBlockShowsAnEmptyVersion)
{
    // The running test program's own file has no version block, so the label ends after "Version:
    // " and the title stays empty.
    TAboutFrm box(nullptr, QCoreApplication::applicationFilePath());
    EXPECT_EQ(box.lbVersion->text(), QStringLiteral("Version: "));
    EXPECT_TRUE(box.lbTitle->text().isEmpty());
}
