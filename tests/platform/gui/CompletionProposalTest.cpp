/*
 * Drives a CompletionProposal attached to a shown QsciScintilla with simulated keys. The fixture
 * holds two lists matched by index: insert entries are the text put into the editor, and item
 * entries are the shown text with an optional \image{n} prefix. shownEntries reports indexes into
 * these lists. A trigger character opens the list after a pause and Ctrl+Space opens it at once;
 * Return, Enter, Tab or an end-of-token character replace the typed word with the chosen insert
 * entry.
 */
#include <gtest/gtest.h>

#include "gui/CompletionProposal.h"

#include <Qsci/qsciscintilla.h>

#include <QListWidget>
#include <QTest>

namespace {

struct Fixture {
    QsciScintilla editor;
    lv::CompletionProposal scp;
    Fixture()
    {
        // The triggers are the dot, comma, equals sign and lowercase letters only, so an uppercase
        // letter does not open the list.
        scp.setTriggerChars(QStringLiteral(".,=qwertyuiopasdfghjklzxcvbnm"));
        // The fourth entry is an empty insert text with a picture-only item. It is left out even
        // after a dot.
        scp.setInsertList({QStringLiteral("SELECT"), QStringLiteral("SET"),
                           QStringLiteral("\"public\".\"Orders\""), QString()});
        scp.setItemList({QStringLiteral("\\image{203}SELECT"), QStringLiteral("\\image{203}SET"),
                         QStringLiteral("\\image{204}public.Orders"),
                         QStringLiteral("\\image{204}")});
        scp.setEditor(&editor);
        editor.resize(400, 200);
        editor.show();
    }
};

} // namespace

TEST(CompletionProposal, ParsesPictureMarkup)
{
    // The \image{204} prefix gives picture 204 and is stripped from the text; without the prefix
    // the picture is -1.
    const auto a = lv::parseCompletionItem(QStringLiteral("\\image{204}public.Orders"));
    EXPECT_EQ(a.image, 204);
    EXPECT_EQ(a.text, QStringLiteral("public.Orders"));
    const auto b = lv::parseCompletionItem(QStringLiteral("plain"));
    EXPECT_EQ(b.image, -1);
    EXPECT_EQ(b.text, QStringLiteral("plain"));
}

TEST(CompletionProposal, LowerCaseOpensAfterDelayAndInsertsTheInsertEntry)
{
    Fixture f;
    // "pub" is matched against the shown text public.Orders, yet Return inserts the quoted insert
    // entry in place of "pub".
    QTest::keyClicks(&f.editor, QStringLiteral("x = pub"));
    // keyClicks returns before the pause has passed, so the list is still closed, and the check
    // that follows waits up to 2 s.
    EXPECT_FALSE(f.scp.isOpen()); // waits for the pause
    QTRY_VERIFY_WITH_TIMEOUT(f.scp.isOpen(), 2000);
    ASSERT_EQ(f.scp.shownEntries(), QList<int>{2});
    EXPECT_EQ(f.scp.popup()->item(0)->text(), QStringLiteral("public.Orders"));
    QTest::keyClick(&f.editor, Qt::Key_Return);
    EXPECT_FALSE(f.scp.isOpen());
    EXPECT_EQ(f.editor.text(), QStringLiteral("x = \"public\".\"Orders\""));
}

TEST(CompletionProposal, FiltersWhileTypingAndNavigates)
{
    Fixture f;
    QTest::keyClicks(&f.editor, QStringLiteral("s"));
    QTRY_VERIFY_WITH_TIMEOUT(f.scp.isOpen(), 2000);
    // "s" matches SELECT and SET regardless of case; "set" narrows to SET alone, and Backspace
    // widens the list again after a short wait.
    EXPECT_EQ(f.scp.shownEntries(), (QList<int>{0, 1}));
    QTest::keyClicks(&f.editor, QStringLiteral("et"));
    EXPECT_EQ(f.scp.shownEntries(), QList<int>{1});
    QTest::keyClick(&f.editor, Qt::Key_Backspace);
    QTRY_COMPARE(f.scp.shownEntries(), (QList<int>{0, 1}));
    // Down moves from SELECT to SET, and Tab accepts it, replacing the typed "se".
    QTest::keyClick(&f.editor, Qt::Key_Down);
    QTest::keyClick(&f.editor, Qt::Key_Tab);
    EXPECT_EQ(f.editor.text(), QStringLiteral("SET"));
}

TEST(CompletionProposal, UpperCaseDoesNotOpenButDotDoes)
{
    Fixture f;
    QTest::keyClicks(&f.editor, QStringLiteral("S"));
    // Even after a wait the list stays closed, because an uppercase S is not a trigger.
    QTest::qWait(450);
    EXPECT_FALSE(f.scp.isOpen());
    QTest::keyClicks(&f.editor, QStringLiteral(" t."));
    QTRY_VERIFY_WITH_TIMEOUT(f.scp.isOpen(), 2000);
    // After a dot every entry but the empty one is offered.
    EXPECT_EQ(f.scp.shownEntries(), (QList<int>{0, 1, 2}));
    // Escape closes the list without inserting anything, so the typed text is left as it was.
    QTest::keyClick(&f.editor, Qt::Key_Escape);
    EXPECT_FALSE(f.scp.isOpen());
    EXPECT_EQ(f.editor.text(), QStringLiteral("S t."));
}

TEST(CompletionProposal, CtrlSpaceOpensAtOnce)
{
    Fixture f;
    QTest::keyClicks(&f.editor, QStringLiteral("SEL"));
    // Ctrl+Space opens the list at once, so it is checked without waiting; Enter then takes SELECT
    // for "SEL".
    QTest::keyClick(&f.editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(f.scp.isOpen());
    QTest::keyClick(&f.editor, Qt::Key_Enter);
    EXPECT_EQ(f.editor.text(), QStringLiteral("SELECT"));
}

TEST(CompletionProposal, EndOfTokenCharacterCompletesThenIsTyped)
{
    Fixture f;
    QTest::keyClicks(&f.editor, QStringLiteral("sel"));
    QTRY_VERIFY_WITH_TIMEOUT(f.scp.isOpen(), 2000);
    // The space first accepts SELECT for "sel" and is then typed after it.
    QTest::keyClicks(&f.editor, QStringLiteral(" "));
    EXPECT_FALSE(f.scp.isOpen());
    EXPECT_EQ(f.editor.text(), QStringLiteral("SELECT "));
}
