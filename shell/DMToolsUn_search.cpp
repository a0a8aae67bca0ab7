/*
 * Finds and replaces text in a QScintilla editor, driven by the shared EditorSearch state of
 * options, texts and histories. ShowSearchReplaceDialog loads that state into a search or replace
 * dialog, writes the user's choices back and runs the first search. SearchReplaceText works from
 * the stored state alone, so later find-next calls repeat the last search.
 * EditorSearchContinueFromCaret decides whether a search starts at the scope's edge or at the
 * selection. The dialog sets it from its from-caret option, and it becomes true after the first
 * search.
 */
#include "DMToolsUn.h"

#include "VelTools.h"
#include "dlgReplaceText.h"
#include "dlgSearchText.h"
#include "gui/Prompt.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>

#include <algorithm>
#include <memory>

// False starts at the scope's start, or its end when searching backwards. True starts at the
// selection's end, or its start backwards.
bool EditorSearchContinueFromCaret = false;

namespace {

// Scintilla searches bytes, so the text must use the editor's encoding: UTF-8 or else Latin-1.
QByteArray editorBytes(const QsciScintilla *editor, const QString &text)
{
    return editor->isUtf8() ? text.toUtf8() : text.toLatin1();
}

long send(QsciScintilla *editor, unsigned int message, unsigned long wParam = 0, long lParam = 0)
{
    return editor->SendScintilla(message, wParam, lParam);
}

// Searches the target range [from, to) (backwards when from > to); the
// match becomes the target. -1 when there is none.
long searchTarget(QsciScintilla *editor, long from, long to, const QByteArray &needle)
{
    send(editor, QsciScintillaBase::SCI_SETTARGETSTART, static_cast<unsigned long>(from));
    send(editor, QsciScintillaBase::SCI_SETTARGETEND, static_cast<unsigned long>(to));
    return editor->SendScintilla(QsciScintillaBase::SCI_SEARCHINTARGET,
                                 static_cast<unsigned long>(needle.size()), needle.constData());
}

// Beeps, collapses the selection to its start when going backwards or its end going forwards, and
// reports the text.
void notFound(QsciScintilla *editor, bool backwards, long selStart, long selEnd,
              const QString &text)
{
    QApplication::beep();
    send(editor, QsciScintillaBase::SCI_SETEMPTYSELECTION,
         static_cast<unsigned long>(backwards ? selStart : selEnd));
    lv::Prompt::information(editor, QStringLiteral("Search string '%1' not found").arg(text));
}

} // namespace

// Gives 1 when a find selects a match, the number of replacements when replacing, and 0 for a null
// editor, no search text or no match.
int SearchReplaceText(bool AReplace, bool ABackwards, QsciScintilla *ASynEdit)
{
    if (!ASynEdit)
        return 0;
    QsciScintilla *const se = ASynEdit;
    const TEditorSearchState &state = EditorSearch;
    const QByteArray needle = editorBytes(se, state.SearchText);
    if (needle.isEmpty()) {
        QApplication::beep();
        lv::Prompt::information(se, QStringLiteral("There is no search text. Use Search first."));
        return 0;
    }

    const long selStart = send(se, QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long selEnd = send(se, QsciScintillaBase::SCI_GETSELECTIONEND);
    const long caret = send(se, QsciScintillaBase::SCI_GETCURRENTPOS);
    long scopeStart = 0;
    long scopeEnd = send(se, QsciScintillaBase::SCI_GETLENGTH);
    // The selected-text option only counts when the selection is not empty; otherwise the whole
    // document is the scope.
    const bool inSelection = state.SearchSelectionOnly && selStart != selEnd;
    if (inSelection) {
        scopeStart = selStart;
        scopeEnd = selEnd;
    }
    // The selection is a scope of its own: it is always searched whole.
    // Going on, a search leaves the match it stands on behind, whichever
    // way it goes.
    long from = ABackwards ? scopeEnd : scopeStart;
    // For example, going forwards with 20..25 selected starts at 25, so the match at 20 is not
    // found again.
    if (EditorSearchContinueFromCaret && !inSelection)
        from = std::clamp(ABackwards ? selStart : selEnd, scopeStart, scopeEnd);

    long flags = 0;
    if (state.SearchCaseSensitive)
        flags |= QsciScintillaBase::SCFIND_MATCHCASE;
    if (state.SearchWholeWords)
        flags |= QsciScintillaBase::SCFIND_WHOLEWORD;
    send(se, QsciScintillaBase::SCI_SETSEARCHFLAGS, static_cast<unsigned long>(flags));

    if (!AReplace) {
        const long found = searchTarget(se, from, ABackwards ? scopeStart : scopeEnd, needle);
        if (found < 0) {
            notFound(se, ABackwards, selStart, selEnd, state.SearchText);
            return 0;
        }
        // After a match the target spans the found text.
        const long end = send(se, QsciScintillaBase::SCI_GETTARGETEND);
        // The caret goes to the side the search moves on from.
        if (ABackwards)
            send(se, QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(end), found);
        else
            send(se, QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(found), end);
        send(se, QsciScintillaBase::SCI_SCROLLCARET);
        return 1;
    }

    // Every match in the scope is replaced at once, as one undo step. The
    // search goes on after each replacement, so a replacement holding the
    // searched text is not searched again.
    const QByteArray with = editorBytes(se, state.ReplaceText);
    int count = 0;
    long pos = from;
    long limit = ABackwards ? scopeStart : scopeEnd;
    long caretAfter = caret;
    // All replacements form one undo step.
    se->beginUndoAction();
    for (;;) {
        const long found = searchTarget(se, pos, limit, needle);
        if (found < 0)
            break;
        const long matchLength = send(se, QsciScintillaBase::SCI_GETTARGETEND) - found;
        // REPLACETARGET returns the replacement's length in bytes.
        const long written =
            se->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET,
                              static_cast<unsigned long>(with.size()), with.constData());
        ++count;
        if (ABackwards) {
            // Going backwards, text before the match does not move, so its position and the
            // scope's start stay valid.
            pos = found;
            caretAfter = found;
        } else {
            pos = found + written;
            // The scope's end moves by the change in length. For example, replacing "ab" with
            // "xyz" moves an end of 100 to 101.
            limit += written - matchLength;
            caretAfter = pos;
        }
    }
    se->endUndoAction();
    if (count == 0) {
        notFound(se, ABackwards, selStart, selEnd, state.SearchText);
        return 0;
    }
    // The caret lands after the last replacement going forwards, or at its start going backwards.
    send(se, QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(caretAfter));
    return count;
}

// Shows a search or replace dialog on the shared state. A cancel leaves the state unchanged.
void ShowSearchReplaceDialog(bool AReplace, QsciScintilla *ASynEdit)
{
    if (!ASynEdit)
        return;
    TEditorSearchState &state = EditorSearch;
    std::unique_ptr<TTextSearchDialog> dlg;
    TTextReplaceDialog *replaceDlg = nullptr;
    if (AReplace) {
        auto owned = std::make_unique<TTextReplaceDialog>(ASynEdit->window());
        replaceDlg = owned.get();
        dlg = std::move(owned);
    } else {
        dlg = std::make_unique<TTextSearchDialog>(ASynEdit->window());
    }

    QString text = state.SearchText;
    // Offers the selected text when it is on one line, otherwise the word at the caret, which may
    // be empty.
    if (state.SearchTextAtCaret) {
        int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
        ASynEdit->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        if (ASynEdit->hasSelectedText() && lineFrom == lineTo) {
            text = ASynEdit->selectedText();
        } else {
            int line = 0, index = 0;
            ASynEdit->getCursorPosition(&line, &index);
            text = ASynEdit->wordAtLineIndex(line, index);
        }
    }
    dlg->SetSearchText(text);
    dlg->SetSearchTextHistory(state.SearchTextHistory);
    if (replaceDlg) {
        replaceDlg->SetReplaceText(state.ReplaceText);
        replaceDlg->SetReplaceTextHistory(state.ReplaceTextHistory);
    }
    // The dialog shows the shared options and hands the choices back, so
    // its check boxes and direction take effect.
    dlg->SetSearchWholeWords(state.SearchWholeWords);
    dlg->SetSearchCaseSensitive(state.SearchCaseSensitive);
    dlg->SetSearchFromCursor(state.SearchFromCaret);
    dlg->SetSearchInSelectionOnly(state.SearchSelectionOnly);
    dlg->SetSearchBackwards(state.SearchBackwards);

    if (dlg->exec() != QDialog::Accepted)
        return;

    state.SearchText = dlg->SearchText();
    state.SearchTextHistory = dlg->SearchTextHistory();
    if (replaceDlg) {
        state.ReplaceText = replaceDlg->ReplaceText();
        state.ReplaceTextHistory = replaceDlg->ReplaceTextHistory();
    }
    state.SearchWholeWords = dlg->SearchWholeWords();
    state.SearchCaseSensitive = dlg->SearchCaseSensitive();
    state.SearchFromCaret = dlg->SearchFromCursor();
    state.SearchSelectionOnly = dlg->SearchInSelectionOnly();
    state.SearchBackwards = dlg->SearchBackwards();

    // Set before the search, so the first search honours the from-caret choice.
    EditorSearchContinueFromCaret = state.SearchFromCaret;
    // With empty text no search runs, and the flag keeps the dialog's from-caret choice.
    if (!state.SearchText.isEmpty()) {
        SearchReplaceText(AReplace, state.SearchBackwards, ASynEdit);
        // Later calls move on from the match just found.
        EditorSearchContinueFromCaret = true;
    }
}
