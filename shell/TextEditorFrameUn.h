// A plain-text editor with its own toolbar and pop-up menu, embedded by
// dialogs that edit free text or SQL: open and save files, print and
// preview, clipboard and undo, search and replace, insert a file name, a
// folder name or a file's text at the caret, word wrap and an optional
// completion list. Hosts may show the toolbar buttons the frame keeps hidden
// (SetButtonVisible) and connect their own handlers to them.
#pragma once

#include "VelTools.h"
#include <QColor>

#include <QFrame>
#include <QString>

class QAction;
class QColorDialog;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QToolButton;
class QsciScintilla;

namespace lv {
class CompletionProposal;
// Reads a text file as the editor loads it: a byte-order mark picks the
// encoding; otherwise UTF-8, or the program's 8-bit code page for bytes that
// are not UTF-8 (decodeText). False with a reason when it cannot be read.
bool readTextFile(const QString &fileName, QString &text, QString *error,
                  TextEncoding *encoding = nullptr);
// Writes text in `encoding` beside the file and renames it over the old one,
// so a failed save leaves the old file as it was.
bool writeTextFile(const QString &fileName, const QString &text, QString *error,
                   TextEncoding encoding = TextEncoding::Utf8);
// Reads a file to be edited and saved back: as readTextFile, and refused
// (false, the reason naming the file) when its text would not save back to
// the very same bytes, so that opening and saving never changes a file
// behind the user's back.
bool readTextFileForEditing(const QString &fileName, QString &text, QString *error,
                            TextEncoding *encoding);
// The whole text of an editor and its replacement, zero characters included
// (QsciScintilla's own text() and setText() stop at the first one).
// setEditorText is false when the editor could not take all of the text; it
// then holds the text it had before.
QString editorText(const QsciScintilla *editor);
bool setEditorText(QsciScintilla *editor, const QString &text);
} // namespace lv

class TTextEditorFrame : public QFrame {
    Q_OBJECT
public:
    explicit TTextEditorFrame(QWidget *owner = nullptr);
    ~TTextEditorFrame() override;

    bool UseLargeIcons() const { return FUseLargeIcons; }
    void SetUseLargeIcons(bool Value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor &Value);

    // Buttons sit on a toolbar, which shows and hides them through their
    // actions; hosts use these rather than the button's own setVisible.
    void SetButtonVisible(QToolButton *button, bool visible);
    bool IsButtonVisible(const QToolButton *button) const;

    // The printout's title: the caption of the tab page the frame sits on,
    // else empty.
    QString PrintTitle() const;
    // Where the custom colours of the colour dialog are kept.
    static QString CustomColorsFile();

    // File names the open and save choosers start from; each remembers the
    // file the other chose last.
    QString odFileName;
    QString sdFileName;
    // How the opened file was stored; Save writes it back the same way.
    lv::TextEncoding m_fileEncoding = lv::TextEncoding::Utf8;
    static QString DefaultExt() { return QStringLiteral("txt"); }

    QWidget *adp = nullptr;
    QToolBar *tb = nullptr;
    QToolButton *tbOpen = nullptr;
    QToolButton *tbsave = nullptr;
    QToolButton *tbPrint = nullptr;
    QToolButton *tbPrintPreview = nullptr;
    QToolButton *tbCut = nullptr;
    QToolButton *tbCopy = nullptr;
    QToolButton *tbPaste = nullptr;
    QToolButton *tbUndo = nullptr;
    QToolButton *tbFind = nullptr;
    QToolButton *tbFindNext = nullptr;
    QToolButton *tbFindPrevios = nullptr;
    QToolButton *tbReplace = nullptr;
    QToolButton *tbRun = nullptr;
    QToolButton *tbStopOnError = nullptr;
    QToolButton *tbShowLog = nullptr;
    QToolButton *tbClear = nullptr;
    QToolButton *tbBuildSQL = nullptr;
    QToolButton *tbCalc = nullptr;
    QToolButton *rbRedo = nullptr;
    QToolButton *tbEdit = nullptr;
    QToolButton *tbEmail = nullptr;
    QToolButton *tbAutoComplete = nullptr;
    QAction *s2 = nullptr;
    QAction *s3 = nullptr;
    QAction *s4 = nullptr;
    QAction *sb5 = nullptr;

    QsciScintilla *smEditor = nullptr;
    QPlainTextEdit *m = nullptr;
    lv::CompletionProposal *scp = nullptr;
    QColorDialog *cd = nullptr;

    QMenu *pmSe = nullptr;
    QAction *Open1 = nullptr;
    QAction *SaveAs1 = nullptr;
    QAction *Print1 = nullptr;
    QAction *PrintPreview1 = nullptr;
    QAction *Cut1 = nullptr;
    QAction *Copy1 = nullptr;
    QAction *Paste1 = nullptr;
    QAction *SelectAll1 = nullptr;
    QAction *Undo1 = nullptr;
    QAction *Redo1 = nullptr;
    QAction *Search1 = nullptr;
    QAction *RepeatSearch1 = nullptr;
    QAction *Replace1 = nullptr;
    QAction *Color1 = nullptr;
    QAction *FontColor1 = nullptr;
    QAction *InsertFileName1 = nullptr;
    QAction *InsertFolderName1 = nullptr;
    QAction *InsertFileContent1 = nullptr;
    QAction *InsertVariableName1 = nullptr;
    QAction *InsertVariableValue1 = nullptr;
    QAction *WordWrap1 = nullptr;

    void tbOpenClick();
    void tbsaveClick();
    void tbPrintClick();
    void tbPrintPreviewClick();
    void tbClearClick();
    void tbFindClick();
    void tbFindNextClick();
    void tbFindPreviosClick();
    void tbReplaceClick();
    void tbAutoCompleteClick();
    void InsertFileName1Click();
    void InsertFolderName1Click();
    void InsertFileContent1Click();
    void WordWrap1Click();
    void Color1Click();
    void FontColor1Click();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildToolbar();
    void buildEditor();
    void buildMenu();
    void insertTyped(const QString &text);
    // Runs the colour dialog with the stored custom colours; the chosen
    // colour, or an invalid one when cancelled.
    QColor chooseColor(const QColor &current);

    bool FUseLargeIcons = false;
    QColor FColor;
};
