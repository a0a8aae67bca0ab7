/*
 * Provides text-file helpers and the text editor frame. The helpers read a whole file and decode
 * it, or encode text and replace a file's content; the editing reader also refuses bytes that
 * would not come back unchanged on save. TTextEditorFrame builds its toolbar from a table of
 * button definitions, then a QsciScintilla editor with a completion proposal, then a context menu
 * whose actions share the toolbar's handlers. The menu step connects to toolbar buttons and adds
 * actions to the editor, so the three builds must run in that order. Opening a file records its
 * encoding in m_fileEncoding, and saving writes with that encoding.
 */
#include "TextEditorFrameUn.h"

#include "DMToolsUn.h"
#include "ToolbarSizing.h"
#include "VelTools.h"
#include "gui/CompletionProposal.h"
#include "gui/Prompt.h"
#include "os/Files.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace lv {

// Reads the whole file and decodes it. On an open or read failure it returns false, puts the
// file's error string into error when one is given, and leaves text untouched. The encoding
// pointer is passed straight to decodeText.
bool readTextFile(const QString &fileName, QString &text, QString *error, TextEncoding *encoding)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    // readAll can stop early on a device error, so the error is checked afterwards; without this
    // check a partly read file would be taken as its whole text.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    text = decodeText(bytes, encoding);
    return true;
}

bool writeTextFile(const QString &fileName, const QString &text, QString *error,
                   TextEncoding encoding)
{
    // Encodes the text, then returns os::replaceFileContent's result and error unchanged.
    return os::replaceFileContent(fileName, encodeText(text, encoding), error);
}

// Works like readTextFile, but its messages name the file, and it accepts only bytes that encode
// back to exactly the same bytes in the same encoding. A later save with the returned encoding
// therefore rewrites the file byte for byte.
bool readTextFileForEditing(const QString &fileName, QString &text, QString *error,
                            TextEncoding *encoding)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("Cannot read \"%1\": %2").arg(fileName, file.errorString());
        return false;
    }
    // found is set before decodeText reports into it, so it has a value on every path.
    TextEncoding found = TextEncoding::Utf8;
    QString decoded = decodeText(bytes, &found);
    // A byte-order mark over bytes that are not of its encoding (an odd
    // UTF-16 length, a lone surrogate, broken UTF-8) cannot be kept as text.
    TextEncoding back = found;
    if (encodeText(decoded, back) != bytes || back != found) {
        if (error)
            *error = QStringLiteral("The file \"%1\" cannot be edited as text: its bytes are not "
                                    "all text of one encoding, and saving it would change it.")
                         .arg(fileName);
        return false;
    }
    // text and encoding are written only on success; on any failure the caller's values stay as
    // they were.
    text = std::move(decoded);
    if (encoding)
        *encoding = found;
    return true;
}

// Reads the editor's buffer directly through its character pointer and byte length, converting by
// the editor's UTF-8 mode. A null buffer or zero length gives an empty string.
QString editorText(const QsciScintilla *editor)
{
    const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto *bytes = static_cast<const char *>(
        editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    if (!bytes || length <= 0)
        return {};
    return editor->isUtf8() ? QString::fromUtf8(bytes, length) : QString::fromLatin1(bytes, length);
}

// Replaces the whole content, lifting read-only for the duration and restoring it at the end. It
// returns true only if every byte of the new text arrived. Otherwise the previous text is put back
// and false is returned, so a failed load never leaves a partial text behind.
bool setEditorText(QsciScintilla *editor, const QString &text)
{
    const QByteArray bytes = editor->isUtf8() ? text.toUtf8() : text.toLatin1();
    // Taken before SCI_CLEARALL, because this is the only copy left to restore from.
    const QString before = editorText(editor);
    const bool readOnly = editor->isReadOnly();
    editor->setReadOnly(false);
    editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    // The status is reset first, so a nonzero value left over from an earlier operation is not
    // counted as a failure of this append.
    editor->SendScintilla(QsciScintillaBase::SCI_SETSTATUS, 0UL);
    editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT,
                          static_cast<unsigned long>(bytes.size()), bytes.constData());
    // Both checks must pass. For example, a 10-byte text must leave status 0 and a length of
    // exactly 10.
    const bool whole =
        editor->SendScintilla(QsciScintillaBase::SCI_GETSTATUS) == 0 &&
        editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) == long(bytes.size());
    if (!whole) {
        // The old text is re-encoded with the same UTF-8 or Latin-1 mode it was read with.
        const QByteArray old = editor->isUtf8() ? before.toUtf8() : before.toLatin1();
        editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
        editor->SendScintilla(QsciScintillaBase::SCI_SETSTATUS, 0UL);
        editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT,
                              static_cast<unsigned long>(old.size()), old.constData());
    }
    // On either path the undo history is dropped, so Undo cannot step back into the text that was
    // replaced. The caret then goes to the start.
    editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0UL);
    editor->setReadOnly(readOnly);
    return whole;
}

} // namespace lv

namespace {

// The same filter is used by the Open, Save As, Insert File Name and Insert File Content dialogs.
constexpr char kTextFilter[] = "Text files (*.txt);;All files (*)";

// member is where the built button is stored, or null for a separator. hint becomes the tool tip,
// caption is the text shown under the icon in large mode, and picture is an image index, with -1
// meaning no icon. visible sets the toolbar action's initial visibility.
struct ButtonDef {
    QToolButton *TTextEditorFrame::*member;
    const char *name;
    const char *hint;
    const char *caption;
    int picture;
    bool visible;
    bool checkable;
};

// The toolbar, in order; a null member stands for a separator.
const ButtonDef kButtons[] = {
    {&TTextEditorFrame::tbOpen, "tbOpen", "Open File", "Open", 6, true, false},
    {&TTextEditorFrame::tbsave, "tbsave", "Save File", "Save", 7, true, false},
    {&TTextEditorFrame::tbPrint, "tbPrint", "Print File", "Print", 10, true, false},
    {&TTextEditorFrame::tbPrintPreview, "tbPrintPreview", "Print Preview", "Preview", 9, true,
     false},
    {nullptr, "s2", nullptr, nullptr, -1, true, false},
    {&TTextEditorFrame::tbCut, "tbCut", "Cut", "Cut", 14, true, false},
    {&TTextEditorFrame::tbCopy, "tbCopy", "Copy", "Copy", 16, true, false},
    {&TTextEditorFrame::tbPaste, "tbPaste", "Paste", "Paste", 15, true, false},
    {&TTextEditorFrame::tbUndo, "tbUndo", "Undo", "Undo", 11, true, false},
    {nullptr, "s3", nullptr, nullptr, -1, true, false},
    {&TTextEditorFrame::tbFind, "tbFind", "Search", "Search", 18, true, false},
    {&TTextEditorFrame::tbFindNext, "tbFindNext", "Repeat Search", "Repeat", 19, true, false},
    {&TTextEditorFrame::tbFindPrevios, "tbFindPrevios", "Find Previous", "Previous", 187, true,
     false},
    {&TTextEditorFrame::tbReplace, "tbReplace", "Replace", "Replace", 20, true, false},
    {nullptr, "s4", nullptr, nullptr, -1, true, false},
    {&TTextEditorFrame::tbRun, "tbRun", "Run Script", "Run", 24, false, false},
    {&TTextEditorFrame::tbStopOnError, "tbStopOnError", "Stop on Error", "Stop", 45, false, true},
    {&TTextEditorFrame::tbShowLog, "tbShowLog", "Show Log", "Show Log", 142, false, true},
    {&TTextEditorFrame::tbClear, "tbClear", "Clear", "Clear", 17, true, false},
    {&TTextEditorFrame::tbBuildSQL, "tbBuildSQL", "SQL Builder", "SQL", 53, false, false},
    {&TTextEditorFrame::tbCalc, "tbCalc", "", "", 21, false, false},
    {&TTextEditorFrame::rbRedo, "rbRedo", "Redo", "Redo", 12, true, false},
    {nullptr, "sb5", nullptr, nullptr, -1, true, false},
    {&TTextEditorFrame::tbEdit, "tbEdit", "Edit", "Edit", 143, false, false},
    {&TTextEditorFrame::tbEmail, "tbEmail", "Email", "Email", 64, false, false},
    {&TTextEditorFrame::tbAutoComplete, "tbAutoComplete", "Enable Auto Complete", "Auto Compl...",
     146, false, true},
};

// Gives an empty icon when dmTools is absent or the index is negative, which covers separators and
// menu items marked -1.
QIcon picture(int index)
{
    return dmTools && index >= 0 ? dmTools->Images.icon(index) : QIcon();
}

} // namespace

// SetUseLargeIcons runs last because it sizes the buttons and separators built earlier.
TTextEditorFrame::TTextEditorFrame(QWidget *owner) : QFrame(owner)
{
    setObjectName(QStringLiteral("TextEditorFrame"));
    // The frame sizes its own toolbar; an enclosing dialog leaves it alone.
    lv::markToolbarOwner(this);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    buildToolbar();
    root->addWidget(adp);
    buildEditor();
    root->addWidget(smEditor, 1);
    buildMenu();

    SetUseLargeIcons(LargeToolbarIcons);
}

TTextEditorFrame::~TTextEditorFrame()
{
    // The proposal watches the editor's events; let it go first.
    delete scp;
    // Nulled after deletion, so nothing reached during the rest of destruction finds a dangling
    // pointer.
    scp = nullptr;
}

// adp wraps the toolbar in a zero-margin layout. Each table entry becomes either a separator
// action or a tool button, and each is stored into its member through a member pointer.
void TTextEditorFrame::buildToolbar()
{
    adp = new QWidget(this);
    adp->setObjectName(QStringLiteral("adp"));
    lv::markDockPanel(adp);
    auto *dock = new QVBoxLayout(adp);
    dock->setContentsMargins(0, 0, 0, 0);
    tb = new QToolBar(adp);
    tb->setObjectName(QStringLiteral("tb"));
    tb->setMovable(false);
    tb->setFloatable(false);
    dock->addWidget(tb);

    for (const ButtonDef &def : kButtons) {
        if (!def.member) {
            QAction *separator = tb->addSeparator();
            separator->setObjectName(QLatin1String(def.name));
            // Any separator name other than s2, s3 or s4 is stored in sb5, so a new separator
            // added to the table would overwrite sb5.
            QAction *TTextEditorFrame::*slot = nullptr;
            const QByteArray name(def.name);
            if (name == "s2")
                slot = &TTextEditorFrame::s2;
            else if (name == "s3")
                slot = &TTextEditorFrame::s3;
            else if (name == "s4")
                slot = &TTextEditorFrame::s4;
            else
                slot = &TTextEditorFrame::sb5;
            this->*slot = separator;
            continue;
        }
        auto *button = new QToolButton(tb);
        button->setObjectName(QLatin1String(def.name));
        button->setText(QLatin1String(def.caption));
        button->setToolTip(QLatin1String(def.hint));
        button->setIcon(picture(def.picture));
        button->setAutoRaise(true);
        button->setCheckable(def.checkable);
        // Stop on Error and Show Log start down; completion starts off.
        button->setChecked(def.checkable && QByteArray(def.name) != "tbAutoComplete");
        // Visibility is set on the action that addWidget returns, not on the button, because that
        // action controls whether the widget appears in the toolbar. SetButtonVisible and
        // IsButtonVisible look up this same action.
        QAction *holder = tb->addWidget(button);
        holder->setVisible(def.visible);
        this->*def.member = button;
    }

    // The clipboard, undo and redo buttons are connected to the editor in buildMenu, once smEditor
    // exists.
    connect(tbOpen, &QToolButton::clicked, this, &TTextEditorFrame::tbOpenClick);
    connect(tbsave, &QToolButton::clicked, this, &TTextEditorFrame::tbsaveClick);
    connect(tbPrint, &QToolButton::clicked, this, &TTextEditorFrame::tbPrintClick);
    connect(tbPrintPreview, &QToolButton::clicked, this, &TTextEditorFrame::tbPrintPreviewClick);
    connect(tbFind, &QToolButton::clicked, this, &TTextEditorFrame::tbFindClick);
    connect(tbFindNext, &QToolButton::clicked, this, &TTextEditorFrame::tbFindNextClick);
    connect(tbFindPrevios, &QToolButton::clicked, this, &TTextEditorFrame::tbFindPreviosClick);
    connect(tbReplace, &QToolButton::clicked, this, &TTextEditorFrame::tbReplaceClick);
    connect(tbClear, &QToolButton::clicked, this, &TTextEditorFrame::tbClearClick);
    connect(tbAutoComplete, &QToolButton::clicked, this, &TTextEditorFrame::tbAutoCompleteClick);
}

void TTextEditorFrame::buildEditor()
{
    smEditor = new QsciScintilla(this);
    smEditor->setObjectName(QStringLiteral("smEditor"));
    // UTF-8 mode decides how editorText and setEditorText convert bytes, and insertTyped relies on
    // it.
    smEditor->setUtf8(true);
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::Monospace);
    smEditor->setFont(font);
    smEditor->setLexer(dmTools ? dmTools->NewSQLHighlighter(smEditor)
                               : new TSqlHighlighter(smEditor));
    // Line numbers with leading zeros are not a Scintilla option; the margin
    // is as wide as the widest number instead.
    smEditor->setMarginType(0, QsciScintilla::NumberMargin);
    smEditor->setMarginLineNumbers(0, true);
    // The width is measured from the string "0000", so the margin fits four digits.
    smEditor->setMarginWidth(0, QStringLiteral("0000"));
    smEditor->setEdgeMode(QsciScintilla::EdgeLine);
    smEditor->setEdgeColumn(500);
    smEditor->setAutoIndent(true);
    smEditor->setIndentationsUseTabs(false);
    smEditor->setTabIndents(true);
    smEditor->setBackspaceUnindents(true);
    // Virtual space lets the user place the caret beyond the end of a line.
    smEditor->SendScintilla(QsciScintillaBase::SCI_SETVIRTUALSPACEOPTIONS,
                            QsciScintillaBase::SCVS_USERACCESSIBLE);
    smEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(smEditor, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { pmSe->popup(smEditor->mapToGlobal(p)); });

    // This hidden plain-text editor is used only as a pass-through by InsertFileContent1Click.
    m = new QPlainTextEdit(this);
    m->setObjectName(QStringLiteral("m"));
    m->hide();

    // The proposal is created here but attached to the editor only in tbAutoCompleteClick. It
    // triggers on lowercase letters, dot, comma and equals, after a 300 ms delay.
    scp = new lv::CompletionProposal(this);
    scp->setObjectName(QStringLiteral("scp"));
    scp->setTriggerChars(QStringLiteral(".,=qwertyuiopasdfghjklzxcvbnm"));
    scp->setEndOfTokenChars(QStringLiteral("()[]. "));
    scp->setDelay(300);
    scp->setTitle(QStringLiteral("Completion Proposal"));
    scp->setItemHeight(19);
    if (dmTools)
        scp->setImages(&dmTools->Images);

    // A single colour dialog is reused by chooseColor and SetColor, so it keeps the last current
    // colour.
    cd = new QColorDialog(this);
    cd->setObjectName(QStringLiteral("cd"));
}

void TTextEditorFrame::buildMenu()
{
    pmSe = new QMenu(this);
    pmSe->setObjectName(QStringLiteral("pmSe"));
    // Each call creates an action and appends it to the context menu. A key with active set makes
    // the shortcut live anywhere in the editor, because the action is added to smEditor. A key
    // without active is shown in the menu only. An empty key sets no shortcut at all.
    auto item = [this](const char *name, const QString &caption, int image,
                       const QKeySequence &key = {}, bool active = false) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setIcon(picture(image));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // The editor answers the clipboard and undo keys itself; only
            // the search keys are the frame's own.
            if (active) {
                a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
                smEditor->addAction(a);
            } else {
                a->setShortcutContext(Qt::WidgetShortcut);
            }
        }
        pmSe->addAction(a);
        return a;
    };
    Open1 = item("Open1", QStringLiteral("Open"), 6);
    SaveAs1 = item("SaveAs1", QStringLiteral("Save As"), 44);
    pmSe->addSeparator();
    Print1 = item("Print1", QStringLiteral("Print"), 10);
    PrintPreview1 = item("PrintPreview1", QStringLiteral("Print Preview"), 9);
    pmSe->addSeparator();
    Cut1 = item("Cut1", QStringLiteral("Cut"), 14, QKeySequence(Qt::CTRL | Qt::Key_X));
    Copy1 = item("Copy1", QStringLiteral("Copy"), 16, QKeySequence(Qt::CTRL | Qt::Key_C));
    Paste1 = item("Paste1", QStringLiteral("Paste"), 15, QKeySequence(Qt::CTRL | Qt::Key_V));
    SelectAll1 =
        item("SelectAll1", QStringLiteral("Select All"), -1, QKeySequence(Qt::CTRL | Qt::Key_A));
    Undo1 = item("Undo1", QStringLiteral("Undo"), 13, QKeySequence(Qt::CTRL | Qt::Key_Z));
    Redo1 = item("Redo1", QStringLiteral("Redo"), 12, QKeySequence(Qt::CTRL | Qt::Key_Y));
    pmSe->addSeparator();
    Search1 =
        item("Search1", QStringLiteral("Search"), 18, QKeySequence(Qt::CTRL | Qt::Key_F), true);
    RepeatSearch1 =
        item("RepeatSearch1", QStringLiteral("Repeat Search"), 19, QKeySequence(Qt::Key_F3), true);
    Replace1 =
        item("Replace1", QStringLiteral("Replace"), 20, QKeySequence(Qt::CTRL | Qt::Key_R), true);
    Color1 = item("Color1", QStringLiteral("Color..."), -1);
    FontColor1 = item("FontColor1", QStringLiteral("Font Color..."), -1);
    // Both colour items start hidden; nothing in this frame shows them.
    Color1->setVisible(false);
    FontColor1->setVisible(false);
    pmSe->addSeparator();
    InsertFileName1 = item("InsertFileName1", QStringLiteral("Insert File Name"), -1);
    InsertFolderName1 = item("InsertFolderName1", QStringLiteral("Insert Folder Name"), -1);
    InsertFileContent1 = item("InsertFileContent1", QStringLiteral("Insert File Content"), -1);
    // Left for hosts that have variables to offer.
    InsertVariableName1 = item("InsertVariableName1", QStringLiteral("Insert Variable Name"), -1);
    InsertVariableValue1 =
        item("InsertVariableValue1", QStringLiteral("Insert Variable Value"), -1);
    InsertVariableName1->setVisible(false);
    InsertVariableValue1->setVisible(false);
    pmSe->addSeparator();
    WordWrap1 = item("WordWrap1", QStringLiteral("Word Wrap"), -1);
    WordWrap1->setCheckable(true);

    connect(Open1, &QAction::triggered, this, &TTextEditorFrame::tbOpenClick);
    // Save As and the toolbar's Save share one handler, which always asks for a file name.
    connect(SaveAs1, &QAction::triggered, this, &TTextEditorFrame::tbsaveClick);
    connect(Print1, &QAction::triggered, this, &TTextEditorFrame::tbPrintClick);
    connect(PrintPreview1, &QAction::triggered, this, &TTextEditorFrame::tbPrintPreviewClick);
    connect(Cut1, &QAction::triggered, smEditor, &QsciScintilla::cut);
    connect(Copy1, &QAction::triggered, smEditor, &QsciScintilla::copy);
    connect(Paste1, &QAction::triggered, smEditor, &QsciScintilla::paste);
    connect(SelectAll1, &QAction::triggered, smEditor, [this] { smEditor->selectAll(true); });
    connect(Undo1, &QAction::triggered, smEditor, &QsciScintilla::undo);
    connect(Redo1, &QAction::triggered, smEditor, &QsciScintilla::redo);
    connect(Search1, &QAction::triggered, this, &TTextEditorFrame::tbFindClick);
    connect(RepeatSearch1, &QAction::triggered, this, &TTextEditorFrame::tbFindNextClick);
    connect(Replace1, &QAction::triggered, this, &TTextEditorFrame::tbReplaceClick);
    connect(Color1, &QAction::triggered, this, &TTextEditorFrame::Color1Click);
    connect(FontColor1, &QAction::triggered, this, &TTextEditorFrame::FontColor1Click);
    connect(InsertFileName1, &QAction::triggered, this, &TTextEditorFrame::InsertFileName1Click);
    connect(InsertFolderName1, &QAction::triggered, this,
            &TTextEditorFrame::InsertFolderName1Click);
    connect(InsertFileContent1, &QAction::triggered, this,
            &TTextEditorFrame::InsertFileContent1Click);
    connect(WordWrap1, &QAction::triggered, this, &TTextEditorFrame::WordWrap1Click);

    connect(tbCut, &QToolButton::clicked, smEditor, &QsciScintilla::cut);
    connect(tbCopy, &QToolButton::clicked, smEditor, &QsciScintilla::copy);
    connect(tbPaste, &QToolButton::clicked, smEditor, &QsciScintilla::paste);
    connect(tbUndo, &QToolButton::clicked, smEditor, &QsciScintilla::undo);
    connect(rbRedo, &QToolButton::clicked, smEditor, &QsciScintilla::redo);
}

// Large mode gives 63x52 buttons with text under the icon, 52-high separators, a 60-high dock and
// a 58-high toolbar. Small mode gives 24x24 icon-only buttons, 24-high separators, a 30-high dock
// and a 28-high toolbar. Only tool buttons that are direct children of tb are resized.
void TTextEditorFrame::SetUseLargeIcons(bool Value)
{
    FUseLargeIcons = Value;
    const int item = Value ? 52 : 24;
    const int dock = Value ? 60 : 30;
    const auto buttons = tb->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly);
    for (QToolButton *button : buttons) {
        if (Value) {
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            button->setFixedSize(63, 52);
        } else {
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            button->setFixedSize(24, 24);
        }
    }
    for (QAction *separator : {s2, s3, s4, sb5}) {
        // A separator without a widget is skipped.
        if (QWidget *w = tb->widgetForAction(separator))
            w->setFixedHeight(item);
    }
    adp->setFixedHeight(dock);
    tb->setFixedHeight(dock - 2);
}

// The paper colour is set on both the editor and its lexer, and the dialog's current colour
// follows, so later colour picks start from it.
void TTextEditorFrame::SetColor(const QColor &Value)
{
    FColor = Value;
    cd->setCurrentColor(Value);
    smEditor->setPaper(Value);
    if (smEditor->lexer())
        smEditor->lexer()->setPaper(Value);
}

// Finds the toolbar action that holds the button. For a button not in tb, SetButtonVisible does
// nothing and IsButtonVisible returns false.
void TTextEditorFrame::SetButtonVisible(QToolButton *button, bool visible)
{
    const auto actions = tb->actions();
    for (QAction *a : actions) {
        if (tb->widgetForAction(a) == button) {
            a->setVisible(visible);
            return;
        }
    }
}

bool TTextEditorFrame::IsButtonVisible(const QToolButton *button) const
{
    const auto actions = tb->actions();
    for (QAction *a : actions) {
        if (tb->widgetForAction(a) == button)
            return a->isVisible();
    }
    return false;
}

// Walks from the parent page to its QStackedWidget and then to its QTabWidget. It returns empty if
// any step is missing. The '&' is removed so the mnemonic marker is not printed: "&Query" becomes
// "Query".
QString TTextEditorFrame::PrintTitle() const
{
    // A tab page sits in the tab widget's stack.
    QWidget *page = parentWidget();
    if (!page)
        return {};
    auto *stack = qobject_cast<QStackedWidget *>(page->parentWidget());
    if (!stack)
        return {};
    auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget());
    if (!tabs)
        return {};
    const int index = tabs->indexOf(page);
    return index >= 0 ? tabs->tabText(index).remove(QLatin1Char('&')) : QString();
}

void TTextEditorFrame::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // This runs on every resize, so large-mode sizes are reapplied after any layout change.
    if (FUseLargeIcons)
        SetUseLargeIcons(true); // the common sizing knows the small toolbar only
    else
        lv::sizeFrameToolbars(this);
}

// Encoding as UTF-8 matches the editor, which buildEditor puts into UTF-8 mode. SCI_ADDTEXT
// inserts at the caret.
void TTextEditorFrame::insertTyped(const QString &text)
{
    // As typed input: it replaces a selection and is one undo step.
    smEditor->beginUndoAction();
    smEditor->removeSelectedText();
    const QByteArray bytes = text.toUtf8();
    smEditor->SendScintilla(QsciScintillaBase::SCI_ADDTEXT,
                            static_cast<unsigned long>(bytes.size()), bytes.constData());
    smEditor->endUndoAction();
}

// On success the encoding and both remembered file names are updated. On any failure the names and
// encoding stay, and setEditorText has already restored the previous text.
void TTextEditorFrame::tbOpenClick()
{
    const QString name = lv::Prompt::openFileName(this, QStringLiteral("Open"), odFileName,
                                                  QLatin1String(kTextFilter));
    if (name.isEmpty())
        return;
    QString text;
    QString error;
    lv::TextEncoding encoding = lv::TextEncoding::Utf8;
    if (!lv::readTextFileForEditing(name, text, &error, &encoding)) {
        lv::Prompt::error(this, error);
        return;
    }
    if (!lv::setEditorText(smEditor, text)) {
        lv::Prompt::error(
            this,
            QStringLiteral("Cannot open \"%1\": the editor cannot hold all of it.").arg(name));
        return;
    }
    m_fileEncoding = encoding;
    odFileName = name;
    sdFileName = name;
}

void TTextEditorFrame::tbsaveClick()
{
    QString name = lv::Prompt::saveFileName(this, QStringLiteral("Save As"), sdFileName,
                                            QLatin1String(kTextFilter));
    if (name.isEmpty())
        return;
    // A name without a suffix gets DefaultExt appended, so "notes" becomes "notes." plus that
    // extension.
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + DefaultExt();
    QString error;
    // Saved back the way it was read; a new text as UTF-8.
    if (!lv::writeTextFile(name, lv::editorText(smEditor), &error, m_fileEncoding)) {
        lv::Prompt::error(this, QStringLiteral("Cannot create file \"%1\". %2").arg(name, error));
        return;
    }
    // Both names are updated only after a successful write.
    sdFileName = name;
    odFileName = name;
}

void TTextEditorFrame::tbPrintClick()
{
    TdmTools::PrintSynEdit(smEditor, PrintTitle());
}

void TTextEditorFrame::tbPrintPreviewClick()
{
    TdmTools::PreviewSynEdit(smEditor, PrintTitle());
}

void TTextEditorFrame::tbClearClick()
{
    smEditor->clear();
}

void TTextEditorFrame::tbFindClick()
{
    ShowSearchReplaceDialog(false, smEditor);
}

void TTextEditorFrame::tbFindNextClick()
{
    SearchReplaceText(false, false, smEditor);
}

void TTextEditorFrame::tbFindPreviosClick()
{
    SearchReplaceText(false, true, smEditor);
}

void TTextEditorFrame::tbReplaceClick()
{
    ShowSearchReplaceDialog(true, smEditor);
}

void TTextEditorFrame::tbAutoCompleteClick()
{
    // Unchecking detaches the proposal by giving it a null editor.
    scp->setEditor(tbAutoComplete->isChecked() ? smEditor : nullptr);
}

void TTextEditorFrame::InsertFileName1Click()
{
    const QString name = lv::Prompt::openFileName(this, QStringLiteral("Insert File Name"),
                                                  odFileName, QLatin1String(kTextFilter));
    if (!name.isEmpty())
        insertTyped(name);
}

void TTextEditorFrame::InsertFolderName1Click()
{
    const QString name = lv::Prompt::folderName(this, QStringLiteral("Insert Folder Name"));
    if (!name.isEmpty())
        insertTyped(name);
}

void TTextEditorFrame::InsertFileContent1Click()
{
    const QString name = lv::Prompt::openFileName(this, QStringLiteral("Insert File Content"),
                                                  odFileName, QLatin1String(kTextFilter));
    if (name.isEmpty())
        return;
    QString text;
    QString error;
    if (!lv::readTextFile(name, text, &error)) {
        lv::Prompt::error(this, QStringLiteral("Cannot open file \"%1\". %2").arg(name, error));
        return;
    }
    // The file's text goes through the hidden plain-text editor, and what it returns is inserted
    // as a single undo step; m is then cleared.
    m->setPlainText(text);
    insertTyped(m->toPlainText());
    m->clear();
}

void TTextEditorFrame::WordWrap1Click()
{
    // The new state is the opposite of the current wrap mode, and the menu check mark follows it.
    const bool wrap = smEditor->wrapMode() == QsciScintilla::WrapNone;
    smEditor->setWrapMode(wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    WordWrap1->setChecked(wrap);
}

QString TTextEditorFrame::CustomColorsFile()
{
    // A fixed subfolder of the common application data folder, shared by every user.
    return SpecialFolderPath(CommonAppDataFolder) + QStringLiteral("/Wexmoor/Colors.ini");
}

// Loads the stored custom colours into the dialog and runs it. Cancel restores the previous custom
// colours and returns an invalid colour. Accept writes all custom colours back, reports any save
// failure, and returns the chosen colour even when the save failed.
QColor TTextEditorFrame::chooseColor(const QColor &current)
{
    const QString file = CustomColorsFile();
    QString text;
    if (QFileInfo::exists(file) && lv::readTextFile(file, text, nullptr)) {
        // One line per custom colour: "ColorA=RRGGBB" for the first.
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : lines) {
            const QString entry = line.trimmed();
            // For example, "ColorC=FF8000" is 13 characters long, starts with "Color" and has '='
            // at position 6. That gives index 'C'-'A' = 2 and the colour "#FF8000". Lines whose
            // letter is out of range or whose hex is invalid are skipped.
            if (entry.size() < 8 || !entry.startsWith(QLatin1String("Color")) ||
                entry.at(6) != QLatin1Char('='))
                continue;
            const int index = entry.at(5).unicode() - 'A';
            const QColor colour(QLatin1Char('#') + entry.mid(7));
            if (index >= 0 && index < QColorDialog::customCount() && colour.isValid())
                QColorDialog::setCustomColor(index, colour);
        }
    }
    cd->setCurrentColor(current.isValid() ? current : Qt::white);
    // The snapshot is taken after the file is loaded, so Cancel returns to the file's values.
    QVector<QColor> before;
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        before.append(QColorDialog::customColor(i));
    const bool chosen = cd->exec() == QDialog::Accepted;
    const QColor colour = chosen ? cd->selectedColor() : QColor();
    if (!chosen) {
        // Cancel keeps the custom colours as they were, here and stored.
        for (int i = 0; i < before.size(); ++i)
            QColorDialog::setCustomColor(i, before.at(i));
        return colour;
    }

    QString out;
    for (int i = 0; i < QColorDialog::customCount(); ++i) {
        const QColor c = QColorDialog::customColor(i);
        // Each line is written as the letter 'A'+i followed by uppercase hex without '#', which is
        // the form the loader above parses.
        out += QStringLiteral("Color%1=%2\n")
                   .arg(QChar(u'A' + i))
                   .arg(c.name(QColor::HexRgb).mid(1).toUpper());
    }
    QString error;
    // A new user has no folder for them yet.
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        error = QStringLiteral("The folder \"%1\" cannot be created.")
                    .arg(QFileInfo(file).absolutePath());
    if (!error.isEmpty() || !lv::writeTextFile(file, out, &error))
        lv::Prompt::error(
            this, QStringLiteral("Cannot save the custom colours to \"%1\". %2").arg(file, error));
    return colour;
}

void TTextEditorFrame::Color1Click()
{
    // An invalid result, from Cancel, leaves the background as it was.
    const QColor colour = chooseColor(FColor);
    if (colour.isValid())
        SetColor(colour);
}

void TTextEditorFrame::FontColor1Click()
{
    const QColor colour = chooseColor(smEditor->color());
    if (!colour.isValid())
        return;
    smEditor->setColor(colour);
    // Plain text only: key words, numbers and comments keep their colours.
    if (QsciLexer *lexer = smEditor->lexer()) {
        // Only the SQL lexer's Default and Identifier styles take the new colour.
        lexer->setColor(colour, QsciLexerSQL::Default);
        lexer->setColor(colour, QsciLexerSQL::Identifier);
    }
}
