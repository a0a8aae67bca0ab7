/*
 * Exercises the dialog bases TDlgFrm and TDefDlgFrm with real widgets. The tests cover how Enter,
 * Escape, the title bar and the OK and Cancel buttons end a dialog and which handler runs each
 * time, and where a dialog's position is kept in the settings store, grouped by dialog class. They
 * also cover how toolbars are sized when a dialog is shown, and that a dialog still exists after
 * its modal run. The fixture points the configuration directory at a temporary folder, so
 * placements written by one test never reach another.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include "DefDlgUn.h"
#include "DgUn.h"
#include "ToolbarSizing.h"
#include "os/Registry.h"

namespace {

// Each test gets its own empty configuration folder through LUMIVANE_CONFIG_DIR; the placements
// the dialogs save, and what lv::os::registry() reads in the tests, go there.
class BaseDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        // This is set before any dialog or registry object of the test is made, so all of them use
        // the temporary folder.
        qputenv("LUMIVANE_CONFIG_DIR", m_config.path().toUtf8());
    }
    void TearDown() override { qunsetenv("LUMIVANE_CONFIG_DIR"); }

    QTemporaryDir m_config;
};

// A dialog with one edit box and one memo, where the user types.
struct EditDlg : TDlgFrm {
    // Panel2 is the base's content area, and the edit and the memo are stacked in it.
    // returnPressed counts only those Enter presses that reach the edit itself, so a count of zero
    // shows the dialog took the key.
    EditDlg()
    {
        edit = new QLineEdit(Panel2);
        memo = new QPlainTextEdit(Panel2);
        auto *layout = new QVBoxLayout(Panel2);
        layout->addWidget(edit);
        layout->addWidget(memo);
        QObject::connect(edit, &QLineEdit::returnPressed, [this] { ++returns; });
    }
    QLineEdit *edit;
    QPlainTextEdit *memo;
    int returns = 0;
};

// An empty subclass with Q_OBJECT, so its class name differs from TDlgFrm and it gets a placement
// group of its own; the moc include at the end of the file builds it.
struct OtherDlg : TDlgFrm {
    Q_OBJECT
};

} // namespace

// Enter in the memo goes to the dialog's OK path. With no handler the dialog accepts; a handler
// that leaves the modal result alone keeps it open; a handler that sets Accepted closes it.
TEST_F(BaseDialogs, EnterRunsTheOkHandlerOrClosesWithOk)
{
    enum class Handler { None, KeepsOpen, ClosesWithOk };
    struct Case {
        const char *name;
        Handler handler;
        bool staysOpen;
    };
    const Case cases[] = {
        {"no handler closes with OK", Handler::None, false},
        {"handler that keeps it open decides", Handler::KeepsOpen, true},
        {"handler that sets OK closes", Handler::ClosesWithOk, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditDlg dlg;
        QList<QObject *> senders;
        if (c.handler != Handler::None) {
            // c is copied into the lambda while senders and dlg are captured by reference. Each
            // run is recorded, so the test can count runs and check that OKBtn is the sender, not
            // the focused memo.
            dlg.setOKBtnClick([&, c](QObject *sender) {
                senders.append(sender);
                if (c.handler == Handler::ClosesWithOk)
                    dlg.setModalResult(QDialog::Accepted);
            });
        }
        dlg.show();
        dlg.memo->setFocus();
        QTest::keyClicks(dlg.memo, QStringLiteral("DSN=x"));
        QTest::keyClick(dlg.memo, Qt::Key_Return);
        // Only the KeepsOpen case stays visible: its handler runs once, sets nothing, and the
        // dialog waits.
        EXPECT_EQ(dlg.isVisible(), c.staysOpen);
        if (!c.staysOpen) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
        // The key is the dialog's: the memo gets no line break, and the
        // handler runs once.
        EXPECT_EQ(dlg.memo->toPlainText(), QStringLiteral("DSN=x"));
        if (c.handler != Handler::None) {
            EXPECT_EQ(senders, QList<QObject *>{dlg.OKBtn});
        }
        if (c.staysOpen) {
            // In a one-line edit too, once only.
            QTest::keyClick(dlg.edit, Qt::Key_Return);
            // The edit's own returnPressed never fires, so returns stays 0; the second sender
            // comes from the handler running again for this key.
            EXPECT_EQ(dlg.returns, 0);
            EXPECT_EQ(senders.size(), 2);
        }
    }
}

// A handler that sets mrNone stops the close. Once valid is true, the handler sets nothing, the OK
// button's own result stands, and the dialog is accepted.
TEST_F(BaseDialogs, OkButtonClosesUnlessItsHandlerKeepsTheDialogOpen)
{
    EditDlg dlg;
    bool valid = false;
    // Only the invalid state overrides the modal result; leaving it untouched lets the close go
    // ahead.
    dlg.setOKBtnClick([&](QObject *) {
        if (!valid)
            dlg.setModalResult(TDlgFrm::mrNone);
    });
    dlg.show();
    dlg.OKBtn->click();
    EXPECT_TRUE(dlg.isVisible());
    valid = true;
    dlg.OKBtn->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(BaseDialogs, EscapeTitleBarAndCancelCloseWithCancel)
{
    // These are three ways to dismiss the dialog. Each must reject without running the OK handler,
    // Escape even while the focus is in an edit.
    const std::pair<const char *, std::function<void(EditDlg &)>> ways[] = {
        {"Escape", [](EditDlg &d) { QTest::keyClick(d.edit, Qt::Key_Escape); }},
        {"title bar", [](EditDlg &d) { d.close(); }},
        {"Cancel", [](EditDlg &d) { d.CancelBtn->click(); }},
    };
    for (const auto &[name, closeIt] : ways) {
        SCOPED_TRACE(name);
        EditDlg dlg;
        bool okRan = false;
        dlg.setOKBtnClick([&](QObject *) { okRan = true; });
        dlg.show();
        closeIt(dlg);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_FALSE(okRan);
    }
}

// After a move to (137, 91), closing with Cancel still writes Left and Top under DlgFrm/TDlgFrm,
// so any close saves the placement, not only OK.
TEST_F(BaseDialogs, DialogOpensWhereItWasClosedAndPerClass)
{
    {
        EditDlg dlg;
        dlg.show();
        dlg.move(137, 91);
        dlg.CancelBtn->click();
    }
    {
        // A fresh settings object reads the file, as after a restart.
        auto settings = lv::os::registry();
        EXPECT_EQ(settings->value(QStringLiteral("DlgFrm/TDlgFrm/Left")).toInt(), 137);
        EXPECT_EQ(settings->value(QStringLiteral("DlgFrm/TDlgFrm/Top")).toInt(), 91);
    }
    EditDlg again;
    again.show();
    // A new dialog of the same class opens at the stored spot.
    EXPECT_EQ(again.pos(), QPoint(137, 91));

    // Another dialog class keeps a place of its own.
    OtherDlg other;
    other.show();
    EXPECT_NE(other.pos(), QPoint(137, 91));
    // The group is DlgFrm/ followed by the class name, which is why OtherDlg needs Q_OBJECT.
    // EditDlg has no Q_OBJECT of its own, so it shares TDlgFrm's group.
    EXPECT_EQ(other.placementGroup(), QStringLiteral("DlgFrm/OtherDlg"));
}

// A stored place far off every screen, here (20000, 15000), is ignored and the dialog is centred
// on the available area. A dialog with storing turned off writes nothing, so after it is moved to
// (40, 30) and accepted, Left still reads 20000.
TEST_F(BaseDialogs, PlacementOffScreenOrNotStoredIsCentred)
{
    {
        auto settings = lv::os::registry();
        settings->setValue(QStringLiteral("DlgFrm/TDlgFrm/Left"), 20000);
        settings->setValue(QStringLiteral("DlgFrm/TDlgFrm/Top"), 15000);
    }
    EditDlg dlg;
    dlg.show();
    const QRect screen = dlg.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(dlg.frameGeometry().center()));
    // One pixel of slack covers rounding when the free width left beside the frame is odd.
    EXPECT_LE(std::abs(dlg.frameGeometry().center().x() - screen.center().x()), 1);

    EditDlg unstored;
    unstored.setPlacementStored(false);
    unstored.show();
    unstored.move(40, 30);
    unstored.done(QDialog::Accepted);
    EXPECT_EQ(lv::os::registry()->value(QStringLiteral("DlgFrm/TDlgFrm/Left")).toInt(), 20000);
}

// Showing the dialog sizes the toolbars inside a panel marked as a dock: the panel to 30, the
// toolbar to 28, and each button and separator to 24. A toolbar under a widget marked as owning
// its toolbars keeps the 58 set on it.
TEST_F(BaseDialogs, ShowingSizesToolbarsButNotThoseOfEmbeddedFrames)
{
    EditDlg dlg;
    auto *dock = new QWidget(dlg.Panel2);
    lv::markDockPanel(dock);
    auto *toolbar = new QToolBar(dock);
    QAction *button = toolbar->addAction(QStringLiteral("Run"));
    QAction *separator = toolbar->addSeparator();
    dlg.Panel2->layout()->addWidget(dock);

    auto *frame = new QWidget(dlg.Panel2);
    lv::markToolbarOwner(frame);
    auto *frameToolbar = new QToolBar(frame);
    frameToolbar->setFixedHeight(58);
    dlg.Panel2->layout()->addWidget(frame);

    dlg.show();
    EXPECT_EQ(dock->height(), 30);
    EXPECT_EQ(toolbar->maximumHeight(), 28);
    EXPECT_EQ(toolbar->widgetForAction(button)->maximumHeight(), 24);
    EXPECT_EQ(toolbar->widgetForAction(separator)->maximumHeight(), 24);
    EXPECT_EQ(frameToolbar->maximumHeight(), 58);
}

// exec() must return with the dialog still alive after deferred deletes are flushed, for both
// bases, so the caller can read its fields.
TEST_F(BaseDialogs, CallerReadsTheDialogAfterItsModalShowing)
{
    // The dialogs belong to their caller: closing them must not free them
    // while the caller still reads the answer.
    EditDlg dlg;
    QPointer<EditDlg> alive(&dlg);
    // This runs once the modal loop has started. EditDlg has no OK handler here, so Enter in the
    // edit accepts.
    QTimer::singleShot(0, &dlg, [&] {
        dlg.edit->setText(QStringLiteral("typed"));
        QTest::keyClick(dlg.edit, Qt::Key_Return);
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    // Any deleteLater posted on close is handled now; had the dialog been deleted, the QPointer
    // would read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(alive);
    EXPECT_EQ(dlg.edit->text(), QStringLiteral("typed"));

    TDefDlgFrm def;
    QPointer<TDefDlgFrm> defAlive(&def);
    QTimer::singleShot(0, &def, [&] { def.close(); });
    EXPECT_EQ(def.exec(), QDialog::Rejected);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(defAlive);
}

namespace {

// Records the click handlers' runs and their senders.
class RecordingDefDlg : public TDefDlgFrm {
public:
    // The sender of each OK run, in order: the button for a click, or the dialog itself for Enter.
    QList<QObject *> okSenders;
    // The sender of each Cancel run: the Cancel button, or null when the dialog closes with no
    // button.
    QList<QObject *> cancelSenders;

protected:
    // Records the run, then calls the base so the closing behaviour is unchanged.
    void OKBtnClick(QObject *sender) override
    {
        okSenders.append(sender);
        TDefDlgFrm::OKBtnClick(sender);
    }
    // Same as OKBtnClick, for the Cancel path.
    void CancelBtnClick(QObject *sender) override
    {
        cancelSenders.append(sender);
        TDefDlgFrm::CancelBtnClick(sender);
    }
};

} // namespace

// The title bar and Escape each run the Cancel handler exactly once with a null sender. OK runs
// only the OK handler. Cancel runs the Cancel handler with its button as the sender.
TEST_F(BaseDialogs, DefDlgClosingWithoutButtonRunsCancelOnce)
{
    struct Case {
        const char *name;
        std::function<void(RecordingDefDlg &)> closeIt;
        int result;
        int okRuns;
        // The sender of the one Cancel run: the button, null for no button,
        // or no run at all.
        enum { None, Button, NoSender } cancel;
    };
    const Case cases[] = {
        {"title bar", [](RecordingDefDlg &d) { d.close(); }, QDialog::Rejected, 0, Case::NoSender},
        {"Escape", [](RecordingDefDlg &d) { QTest::keyClick(&d, Qt::Key_Escape); },
         QDialog::Rejected, 0, Case::NoSender},
        {"OK", [](RecordingDefDlg &d) { d.OKBtn->click(); }, QDialog::Accepted, 1, Case::None},
        {"Cancel", [](RecordingDefDlg &d) { d.CancelBtn->click(); }, QDialog::Rejected, 0,
         Case::Button},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDefDlg dlg;
        dlg.show();
        c.closeIt(dlg);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), c.result);
        EXPECT_EQ(dlg.okSenders.size(), c.okRuns);
        switch (c.cancel) {
        case Case::None:
            EXPECT_TRUE(dlg.cancelSenders.isEmpty());
            break;
        case Case::Button:
            EXPECT_EQ(dlg.cancelSenders, QList<QObject *>{dlg.CancelBtn});
            break;
        case Case::NoSender:
            EXPECT_EQ(dlg.cancelSenders, QList<QObject *>{nullptr});
            break;
        }
    }
}

// In TDefDlgFrm, Enter runs OKBtnClick with the dialog as the sender but does not close it. The
// edit in Panel6 is only there to hold the focus for the key.
TEST_F(BaseDialogs, DefDlgEnterRunsOkHandlerWithoutClosing)
{
    RecordingDefDlg dlg;
    auto *edit = new QLineEdit(dlg.Panel6);
    dlg.show();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.okSenders, QList<QObject *>{&dlg});
}

// After an OK click closes the dialog, showing it again resets the count. The later title-bar
// close runs Cancel once with a null sender, as if no OK had happened.
TEST_F(BaseDialogs, DefDlgShownAgainCountsClicksAfresh)
{
    RecordingDefDlg dlg;
    dlg.show();
    dlg.OKBtn->click();
    dlg.show();
    dlg.close();
    EXPECT_EQ(dlg.cancelSenders, QList<QObject *>{nullptr});
}

#include "BaseDialogsTest.moc"
