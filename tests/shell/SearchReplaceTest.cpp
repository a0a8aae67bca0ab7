/*
 * Tests the shared editor search and replace, ShowSearchReplaceDialog and SearchReplaceText,
 * against QsciScintilla editors. Before each call that shows a modal dialog, answerNextDialog arms
 * the answer that fills it in and closes it. The global EditorSearch state and the
 * EditorSearchContinueFromCaret flag are shared by every editor and every test, so they are reset
 * around each test. Prompts are caught by a ScopedPromptHandler that records their text and
 * answers Ok, so "not found" messages are checked as strings. The last tests drive the same
 * dialogs through an SQL frame's actions and open its script preview.
 */
#include <gtest/gtest.h>

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include "DMToolsUn.h"
#include "SearchDialogDriver.h"
#include "VelTools.h"
#include "gui/Prompt.h"

namespace {

using lv::test::answerNextDialog;

// Each test gets its own UTF-8 editor, an empty message list and a prompt handler that records
// into it.
class SearchReplace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The search state is global, so one test's texts, options and histories would otherwise
        // carry into the next.
        EditorSearch = TEditorSearchState{};
        EditorSearchContinueFromCaret = false;
        // Every text here is ASCII, so Scintilla's byte positions equal character indexes in the
        // expected values below.
        m_editor.setUtf8(true);
    }
    void TearDown() override
    {
        // Reset on the way out too, because the tests outside this fixture use the same global
        // state.
        EditorSearch = TEditorSearchState{};
        EditorSearchContinueFromCaret = false;
    }

    // Selection as positions in the text: anchor and caret.
    long anchor() { return m_editor.SendScintilla(QsciScintillaBase::SCI_GETANCHOR); }
    // With anchor(), this tells a backward match (caret before anchor) from a forward one.
    long caret() { return m_editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS); }
    void select(long from, long to)
    {
        // The first argument becomes the anchor and the second the caret, so select(28, 28) only
        // places the caret and selects nothing.
        m_editor.SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(from), to);
    }

    // The answer is armed first because ShowSearchReplaceDialog blocks in the modal dialog; the
    // zero-delay timer then fires inside that dialog's event loop and clicks OK.
    void searchWithDialog(const QString &text, bool replace = false, const QString &with = {})
    {
        if (replace) {
            answerNextDialog<TTextReplaceDialog>([=](TTextReplaceDialog *d) {
                d->SetSearchText(text);
                d->SetReplaceText(with);
            });
        } else {
            answerNextDialog<TTextSearchDialog>(
                [=](TTextSearchDialog *d) { d->SetSearchText(text); });
        }
        // Returns once the dialog is closed and its search or replace has run.
        ShowSearchReplaceDialog(replace, &m_editor);
    }

    QStringList m_messages;
    // Declared after m_messages, so the list is constructed before the handler that appends to it.
    lv::ScopedPromptHandler m_prompts{[this](const lv::PromptRequest &r) {
        m_messages.append(r.text);
        return lv::PromptAnswer{QMessageBox::Ok, {}, true};
    }};
    QsciScintilla m_editor;
};

// "alpha" sits at 0, 11 and 23 in a text 28 long, which gives every position checked below.
TEST_F(SearchReplace, DialogSearchesWholeTextThenRepeatGoesOnAndStopsAtTheEnd)
{
    m_editor.setText(QStringLiteral("alpha beta alpha gamma alpha"));
    select(28, 28); // caret at the end: the dialog still searches from the top
    searchWithDialog(QStringLiteral("alpha"));
    // The first match, 0 to 5, is found even though the caret was at 28.
    EXPECT_EQ(anchor(), 0);
    EXPECT_EQ(caret(), 5);
    // The dialog sets this flag, so a repeat search goes on from the caret rather than the top.
    EXPECT_TRUE(EditorSearchContinueFromCaret);

    // The arguments are replace = false and backwards = false; the result is the number of matches
    // handled.
    EXPECT_EQ(SearchReplaceText(false, false, &m_editor), 1);
    EXPECT_EQ(anchor(), 11);
    EXPECT_EQ(SearchReplaceText(false, false, &m_editor), 1);
    EXPECT_EQ(anchor(), 23);
    EXPECT_TRUE(m_messages.isEmpty());

    // No wrapping: the end says so, and the selection collapses to its end.
    EXPECT_EQ(SearchReplaceText(false, false, &m_editor), 0);
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Search string 'alpha' not found")});
    EXPECT_EQ(anchor(), 28);
    EXPECT_EQ(caret(), 28);

    // Backwards from there: the caret lands on each match's start.
    EXPECT_EQ(SearchReplaceText(false, true, &m_editor), 1);
    // Backwards, the anchor stays on the match's end (28) and the caret moves to its start (23).
    EXPECT_EQ(anchor(), 28);
    EXPECT_EQ(caret(), 23);
    EXPECT_EQ(SearchReplaceText(false, true, &m_editor), 1);
    EXPECT_EQ(caret(), 11);
    EXPECT_EQ(SearchReplaceText(false, true, &m_editor), 1);
    // The third backward step finds the match at 0, and the fourth finds nothing.
    EXPECT_EQ(SearchReplaceText(false, true, &m_editor), 0);
    // Backwards, the selection collapses to its start.
    EXPECT_EQ(anchor(), 0);
    EXPECT_EQ(caret(), 0);

    // A new dialog search starts over from the top.
    select(28, 28);
    // Even with the caret at 28, the dialog goes back to the first match at 0.
    searchWithDialog(QStringLiteral("alpha"));
    EXPECT_EQ(anchor(), 0);
}

TEST_F(SearchReplace, NotFoundKeepsTheCaretWhereTheSelectionEnded)
{
    m_editor.setText(QStringLiteral("one two three"));
    select(4, 7);
    // The text is set directly, so no dialog runs and the continue flag stays false.
    EditorSearch.SearchText = QStringLiteral("four");
    EXPECT_EQ(SearchReplaceText(false, false, &m_editor), 0);
    EXPECT_FALSE(m_editor.hasSelectedText());
    // Forwards, the caret ends at the end of the old selection, 7; backwards, at its start, 4.
    EXPECT_EQ(caret(), 7);
    select(4, 7);
    EXPECT_EQ(SearchReplaceText(false, true, &m_editor), 0);
    EXPECT_EQ(caret(), 4);
    // Each failed search prompts once.
    EXPECT_EQ(m_messages.size(), 2);
}

TEST_F(SearchReplace, CaseAndWholeWordsDecideWhatMatches)
{
    // Each row gives the options, the expected number of replacements with "#", and the resulting
    // text.
    const struct {
        const char *find;
        bool caseSensitive;
        bool wholeWords;
        int count;
        const char *after;
    } cases[] = {
        {"select", false, false, 3, "# #ed #"},
        {"select", true, false, 1, "Select #ed SELECT"},
        {"select", false, true, 2, "# selected #"},
        {"select", true, true, 0, "Select selected SELECT"},
        {"SELECT", true, true, 1, "Select selected #"},
    };
    // Every row starts again from "Select selected SELECT". Ignoring case it has three "select"s.
    // Keeping case, only the one inside "selected" matches. Whole words ignoring case give
    // "Select" and "SELECT".
    for (const auto &c : cases) {
        m_editor.setText(QStringLiteral("Select selected SELECT"));
        EditorSearch.SearchText = QLatin1String(c.find);
        EditorSearch.ReplaceText = QStringLiteral("#");
        EditorSearch.SearchCaseSensitive = c.caseSensitive;
        EditorSearch.SearchWholeWords = c.wholeWords;
        // A replace with the continue flag false covers the whole text.
        EXPECT_EQ(SearchReplaceText(true, false, &m_editor), c.count) << c.find;
        EXPECT_EQ(m_editor.text(), QLatin1String(c.after)) << c.find;
    }
    // Only the row with zero matches prompts.
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Search string 'select' not found")});
}

TEST_F(SearchReplace, DialogChoicesBecomeTheSharedSettings)
{
    m_editor.setText(QStringLiteral("Word word sword WORD"));
    answerNextDialog<TTextSearchDialog>([](TTextSearchDialog *d) {
        d->SetSearchText(QStringLiteral("WORD"));
        d->cbSearchCaseSensitive->setChecked(true);
        d->cbSearchWholeWords->setChecked(true);
    });
    ShowSearchReplaceDialog(false, &m_editor);
    EXPECT_TRUE(EditorSearch.SearchCaseSensitive);
    EXPECT_TRUE(EditorSearch.SearchWholeWords);
    // In "Word word sword WORD", only the last word (16 to 20) matches "WORD" with case and whole
    // words both on.
    EXPECT_EQ(anchor(), 16);

    // The next dialog shows them again; backwards from the caret this time.
    select(15, 15);
    answerNextDialog<TTextSearchDialog>([](TTextSearchDialog *d) {
        // The second dialog opens with the options and text chosen in the first.
        EXPECT_TRUE(d->SearchCaseSensitive());
        EXPECT_TRUE(d->SearchWholeWords());
        EXPECT_EQ(d->SearchText(), QStringLiteral("WORD"));
        d->SetSearchText(QStringLiteral("word"));
        d->cbSearchFromCursor->setChecked(true);
        d->rbBackward->setChecked(true);
    });
    ShowSearchReplaceDialog(false, &m_editor);
    EXPECT_TRUE(EditorSearch.SearchBackwards);
    EXPECT_EQ(caret(), 5);
    EXPECT_EQ(anchor(), 9);
}

TEST_F(SearchReplace, ReplaceAllAtOnceAsOneUndoStep)
{
    // "a" sits at 0, 4 and 8.
    const QString original = QStringLiteral("a-b-a-c-a");
    m_editor.setText(original);
    select(4, 4);
    // The dialog replaces all three matches even though the caret was at 4.
    searchWithDialog(QStringLiteral("a"), true, QStringLiteral("aa"));
    // The replacement holds the searched text; it is not searched again.
    EXPECT_EQ(m_editor.text(), QStringLiteral("aa-b-aa-c-aa"));
    EXPECT_EQ(EditorSearch.ReplaceText, QStringLiteral("aa"));
    EXPECT_TRUE(m_messages.isEmpty());
    // One undo restores the whole replacement.
    m_editor.undo();
    EXPECT_EQ(m_editor.text(), original);

    // Going on from the caret, backwards: only the matches before it.
    select(5, 5);
    // Set by hand as the dialog would, so the next calls start at the caret.
    EditorSearchContinueFromCaret = true;
    // Backwards from 5, the matches before it are those at 0 and 4. The last "a" then moves to 10,
    // which the forward call from 8 replaces.
    EXPECT_EQ(SearchReplaceText(true, true, &m_editor), 2);
    EXPECT_EQ(m_editor.text(), QStringLiteral("aa-b-aa-c-a"));
    // Forwards from the caret: the rest.
    select(8, 8);
    EXPECT_EQ(SearchReplaceText(true, false, &m_editor), 1);
    EXPECT_EQ(m_editor.text(), QStringLiteral("aa-b-aa-c-aa"));
}

TEST_F(SearchReplace, SelectedTextOnlyKeepsToTheSelection)
{
    m_editor.setText(QStringLiteral("x x x x"));
    EditorSearch.SearchText = QStringLiteral("x");
    EditorSearch.ReplaceText = QStringLiteral("y");
    // The x's are at 0, 2, 4 and 6, and the selection 2 to 5 covers only the two in the middle.
    EditorSearch.SearchSelectionOnly = true;
    select(2, 5);
    EXPECT_EQ(SearchReplaceText(true, false, &m_editor), 2);
    EXPECT_EQ(m_editor.text(), QStringLiteral("x y y x"));
    select(2, 5);
    EditorSearch.SearchText = QStringLiteral("y");
    // Backwards within 2 to 5, the first "y" found is the one at 4.
    EXPECT_EQ(SearchReplaceText(false, true, &m_editor), 1);
    EXPECT_EQ(caret(), 4);
}

TEST_F(SearchReplace, HistoriesAreMostRecentFirstAndTenLong)
{
    m_editor.setText(QStringLiteral("one two three"));
    // Histories are one string with "\r\n" between entries, most recent first.
    EditorSearch.SearchTextHistory = QStringLiteral("one\r\ntwo\r\nthree");
    searchWithDialog(QStringLiteral("two"));
    // A text already in the history moves to the top instead of being added twice.
    EXPECT_EQ(EditorSearch.SearchTextHistory, QStringLiteral("two\r\none\r\nthree"));
    EXPECT_EQ(EditorSearch.SearchText, QStringLiteral("two"));

    QStringList twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.append(QStringLiteral("w%1").arg(i));
    EditorSearch.SearchTextHistory = twelve.join(QStringLiteral("\r\n"));
    searchWithDialog(QStringLiteral("w1"));
    // w1 was already on top, and w11 and w12 fall off the end of ten.
    EXPECT_EQ(EditorSearch.SearchTextHistory, twelve.mid(0, 10).join(QStringLiteral("\r\n")));
    // A new text goes on top.
    searchWithDialog(QStringLiteral("three"));
    EXPECT_TRUE(EditorSearch.SearchTextHistory.startsWith(QStringLiteral("three\r\nw1\r\nw2")));
}

TEST_F(SearchReplace, EmptyTextOrCancelSearchesNothing)
{
    m_editor.setText(QStringLiteral("abc abc"));
    EditorSearch.SearchText = QStringLiteral("abc");
    select(1, 1);
    // No fill and Cancel: the dialog closes unchanged.
    answerNextDialog<TTextSearchDialog>({}, false);
    ShowSearchReplaceDialog(false, &m_editor);
    EXPECT_EQ(EditorSearch.SearchText, QStringLiteral("abc"));
    // Cancel changes nothing, not even the continue flag.
    EXPECT_FALSE(EditorSearchContinueFromCaret);

    // An empty text is accepted but adds nothing to the history, searches nothing and prompts
    // nothing; only the selection is dropped, leaving the caret at 1.
    searchWithDialog(QString());
    EXPECT_TRUE(EditorSearch.SearchText.isEmpty());
    EXPECT_TRUE(EditorSearch.SearchTextHistory.isEmpty());
    EXPECT_EQ(caret(), 1);
    EXPECT_FALSE(m_editor.hasSelectedText());
    EXPECT_TRUE(m_messages.isEmpty());

    // Repeat Search with nothing to look for says so.
    EXPECT_EQ(SearchReplaceText(false, false, &m_editor), 0);
    EXPECT_EQ(m_messages.size(), 1);
}

TEST_F(SearchReplace, TextsAndHistoriesCarryOverBetweenEditors)
{
    QsciScintilla other;
    other.setUtf8(true);
    m_editor.setText(QStringLiteral("red green red"));
    other.setText(QStringLiteral("green red"));
    // Both "red"s in the first editor become "blue".
    searchWithDialog(QStringLiteral("red"), true, QStringLiteral("blue"));
    EXPECT_EQ(m_editor.text(), QStringLiteral("blue green blue"));

    // The other editor's replace dialog opens with the same texts.
    answerNextDialog<TTextReplaceDialog>([](TTextReplaceDialog *d) {
        EXPECT_EQ(d->SearchText(), QStringLiteral("red"));
        EXPECT_EQ(d->ReplaceText(), QStringLiteral("blue"));
        // The replace history holds only "blue" so far.
        EXPECT_EQ(d->cbReplaceText->count(), 1);
        d->SetReplaceText(QStringLiteral("pink"));
    });
    ShowSearchReplaceDialog(true, &other);
    EXPECT_EQ(other.text(), QStringLiteral("green pink"));
    // The new replacement goes on top of the shared history.
    EXPECT_EQ(EditorSearch.ReplaceTextHistory, QStringLiteral("pink\r\nblue"));

    // Repeat Search in a third editor looks for the same text.
    QsciScintilla third;
    third.setText(QStringLiteral("a red b"));
    // The third editor was never searched, but the repeat finds "red" at 2 to 5 through the shared
    // text.
    EXPECT_EQ(SearchReplaceText(false, false, &third), 1);
    EXPECT_EQ(third.selectedText(), QStringLiteral("red"));
}

TEST_F(SearchReplace, SearchTextFromTheCaretOrTheSelection)
{
    m_editor.setText(QStringLiteral("alpha beta\ngamma"));
    // With this option, the dialog opens with a text taken from the editor. Each dialog here is
    // cancelled, so nothing is searched.
    EditorSearch.SearchTextAtCaret = true;
    select(7, 7);
    QString shown;
    answerNextDialog<TTextSearchDialog>([&](TTextSearchDialog *d) { shown = d->SearchText(); },
                                        false);
    ShowSearchReplaceDialog(false, &m_editor);
    // Caret 7 is inside "beta" (6 to 10).
    EXPECT_EQ(shown, QStringLiteral("beta"));

    select(1, 4);
    answerNextDialog<TTextSearchDialog>([&](TTextSearchDialog *d) { shown = d->SearchText(); },
                                        false);
    ShowSearchReplaceDialog(false, &m_editor);
    // A selection within one line gives the selected text.
    EXPECT_EQ(shown, QStringLiteral("lph"));

    // A selection across lines gives the word at the caret.
    select(2, 13);
    answerNextDialog<TTextSearchDialog>([&](TTextSearchDialog *d) { shown = d->SearchText(); },
                                        false);
    ShowSearchReplaceDialog(false, &m_editor);
    // Caret 13 is inside "gamma" (11 to 16), after the newline at 10.
    EXPECT_EQ(shown, QStringLiteral("gamma"));
}

TEST(SearchDialogs, TheReplaceDialogKeepsTheSearchOrderAndAddsItsOwnList)
{
    TTextReplaceDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Replace text"));
    d.SetSearchText(QStringLiteral("kept"));
    // The trailing separator adds no empty entry, so there are 2 items, and the text set before is
    // kept.
    d.SetSearchTextHistory(QStringLiteral("a\r\nb\r\n"));
    EXPECT_EQ(d.cbSearchText->count(), 2);
    EXPECT_EQ(d.SearchText(), QStringLiteral("kept"));
    d.SetReplaceTextHistory(QStringLiteral("x\r\ny\r\nz"));
    d.SetReplaceText(QStringLiteral("y"));
    d.SetSearchText(QStringLiteral("b"));
    d.show();
    d.btnOK->click();
    // OK moves the chosen texts to the top of both histories.
    EXPECT_EQ(d.SearchTextHistory(), QStringLiteral("b\r\na"));
    EXPECT_EQ(d.ReplaceTextHistory(), QStringLiteral("y\r\nx\r\nz"));
    EXPECT_EQ(d.ReplaceText(), QStringLiteral("y"));
    EXPECT_FALSE(d.SearchBackwards());
    EXPECT_TRUE(d.rbForward->isChecked());
}

} // namespace

#include "SqlUn.h"

namespace {

TEST(WorkspaceSearch, TheSqlEditorSearchesAndReplacesWithTheSharedDialogs)
{
    // Outside the fixture, this test resets the shared state itself.
    EditorSearch = TEditorSearchState{};
    EditorSearchContinueFromCaret = false;
    QStringList messages;
    lv::ScopedPromptHandler prompts([&](const lv::PromptRequest &r) {
        messages.append(r.text);
        return lv::PromptAnswer{QMessageBox::Ok, {}, true};
    });
    TSqlFrm frame;
    frame.se->setText(QStringLiteral("select a from t;\nselect b from t;"));
    lv::test::answerNextDialog<TTextSearchDialog>(
        [](TTextSearchDialog *d) { d->SetSearchText(QStringLiteral("from")); });
    frame.Find2->trigger();
    int line = -1, index = -1;
    frame.se->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    frame.FindNext1->trigger();
    frame.se->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 1);

    lv::test::answerNextDialog<TTextReplaceDialog>(
        [](TTextReplaceDialog *d) { d->SetReplaceText(QStringLiteral("FROM")); });
    // The replace dialog opens with "from" still as its search text, so only the replacement needs
    // filling in.
    frame.Replace1->trigger();
    EXPECT_EQ(frame.se->text(), QStringLiteral("select a FROM t;\nselect b FROM t;"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // Reset on the way out, since there is no TearDown here.
    EditorSearch = TEditorSearchState{};
}

} // namespace

#include "SePrintPreviewUn.h"

#include <QToolButton>

namespace {

TEST(WorkspaceSearch, ScriptPreviewShowsTheEditorText)
{
    TSqlFrm frame;
    frame.se->setText(QStringLiteral("select 1;"));
    int pages = 0;
    // Armed before the click because the preview is modal. If no preview form is active, pages
    // stays 0 and the check fails.
    QTimer::singleShot(0, [&] {
        if (auto *form = qobject_cast<TSePrintPreviewFrm *>(QApplication::activeModalWidget())) {
            pages = form->pageCount();
            form->close();
        }
    });
    frame.tbPreview2->click();
    EXPECT_EQ(pages, 1);
}

} // namespace
