/*
 * Exercises TTextEditorFrame through its toolbar buttons and menu actions: opening and saving
 * files with their encodings and every byte kept, refusing unreadable files, inserting names and
 * content at the caret, word wrap, auto-complete, search and replace, printing, and custom
 * colours. The EditorFrame fixture installs a scoped prompt handler that answers file and folder
 * choosers from the m_answers queue and records every message text. A test must fill m_answers
 * before clicking a button that asks for a path, with one entry for each chooser the click opens.
 * SetUp and TearDown reset the global editor search state so a search from one test cannot carry
 * into the next.
 */
#include <gtest/gtest.h>

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "DMToolsUn.h"
#include "DMToolsUn_print.h"
#include "SePrintPreviewUn.h"
#include "SearchDialogDriver.h"
#include "TextEditorFrameUn.h"
#include "VelTools.h"
#include "gui/CompletionProposal.h"
#include "gui/Prompt.h"

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares as empty
// instead of stopping the test.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Types text the way a keyboard layout with these letters delivers them
// (QTest's key clicks take ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    // Each character is sent as a press and a release whose event text is that character, with
    // Key_unknown as the key code, so the editor inserts it from the event text alone.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Decodes with lv::decodeText, so expectations compare decoded text and ignore byte-order marks
// and encoding.
QString readAll(const QString &path)
{
    return lv::decodeText(readBytes(path));
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT_TRUE in a void helper records a fatal failure but returns only from this helper; the
    // calling test keeps running.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Answers file and folder choosers from a queue and records every message.
class EditorFrame : public ::testing::Test {
protected:
    // Fails early if the temporary directory could not be created. It also clears the global
    // search text and the continue-from-caret flag, which would otherwise leak into search and
    // repeat-search results here.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        EditorSearch = TEditorSearchState{};
        EditorSearchContinueFromCaret = false;
    }
    void TearDown() override { EditorSearch = TEditorSearchState{}; }

    QString path(const QString &name) const { return m_dir.filePath(name); }
    // SCI_GETCURRENTPOS counts bytes of the document, not characters, so expected positions for
    // non-ASCII text use UTF-8 byte counts.
    long caret() { return m_frame.smEditor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS); }

    QTemporaryDir m_dir;
    QStringList m_answers; // chooser answers, taken in order; empty = cancel
    QList<lv::PromptRequest> m_choosers;
    QStringList m_messages;
    // Message prompts are recorded and answered with Ok. Every other kind is logged in m_choosers
    // and answered with the next queued path. An empty queue yields an empty value with accepted
    // false, which the frame treats as a cancel.
    lv::ScopedPromptHandler m_prompts{[this](const lv::PromptRequest &r) {
        lv::PromptAnswer a;
        if (r.kind == lv::PromptRequest::Kind::Message) {
            m_messages.append(r.text);
            a.button = QMessageBox::Ok;
            return a;
        }
        m_choosers.append(r);
        a.value = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        a.accepted = !a.value.isEmpty();
        return a;
    }};
    // Declared last, so it is built after the prompt handler is installed and destroyed before the
    // handler goes away.
    TTextEditorFrame m_frame;
};

// Sorts the toolbar's buttons by action visibility, keeping toolbar order, and checks the default
// toggle states. A host can show a hidden button and connect its own handler. Large icons make the
// host bar 60 high with 63x52 buttons; small icons give 30 and 24x24.
TEST_F(EditorFrame, ToolbarShowsTheEditingButtonsAndHidesTheHostOnes)
{
    QStringList shown;
    QStringList hidden;
    const auto actions = m_frame.tb->actions();
    for (QAction *a : actions) {
        auto *button = qobject_cast<QToolButton *>(m_frame.tb->widgetForAction(a));
        // Actions with no tool button behind them, such as separators, are skipped.
        if (button)
            (a->isVisible() ? shown : hidden).append(button->objectName());
    }
    EXPECT_EQ(shown, (QStringList{"tbOpen", "tbsave", "tbPrint", "tbPrintPreview", "tbCut",
                                  "tbCopy", "tbPaste", "tbUndo", "tbFind", "tbFindNext",
                                  "tbFindPrevios", "tbReplace", "tbClear", "rbRedo"}));
    EXPECT_EQ(hidden, (QStringList{"tbRun", "tbStopOnError", "tbShowLog", "tbBuildSQL", "tbCalc",
                                   "tbEdit", "tbEmail", "tbAutoComplete"}));
    EXPECT_TRUE(m_frame.tbStopOnError->isChecked());
    EXPECT_TRUE(m_frame.tbShowLog->isChecked());
    EXPECT_FALSE(m_frame.tbAutoComplete->isChecked());

    // A host shows a hidden button and gives it its own handler.
    int runs = 0;
    QObject::connect(m_frame.tbRun, &QToolButton::clicked, [&] { ++runs; });
    m_frame.SetButtonVisible(m_frame.tbRun, true);
    EXPECT_TRUE(m_frame.IsButtonVisible(m_frame.tbRun));
    // isVisible stays false until the top-level widget is shown, while IsButtonVisible reports the
    // frame's own setting.
    m_frame.show();
    EXPECT_TRUE(m_frame.tbRun->isVisible());
    m_frame.tbRun->click();
    EXPECT_EQ(runs, 1);

    m_frame.SetUseLargeIcons(true);
    EXPECT_EQ(m_frame.adp->height(), 60);
    EXPECT_EQ(m_frame.tbOpen->size(), QSize(63, 52));
    EXPECT_EQ(m_frame.tbOpen->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    m_frame.SetUseLargeIcons(false);
    EXPECT_EQ(m_frame.adp->height(), 30);
    EXPECT_EQ(m_frame.tbOpen->size(), QSize(24, 24));
}

TEST_F(EditorFrame, OpenAndSaveRealFiles)
{
    const QString source = path(QStringLiteral("notes.txt"));
    // A UTF-8 byte-order mark followed by UTF-8 text containing C3 BC (u-umlaut). The editor must
    // show the text without the mark.
    writeAll(source, "\xEF\xBB\xBF"
                     "first line\nzweite Zeile \xC3\xBC\n");
    m_answers = {source};
    m_frame.tbOpen->click();
    EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("first line\nzweite Zeile \u00FC\n"));
    EXPECT_EQ(m_frame.sdFileName, source);

    // Saving offers the opened file; a name without extension gets ".txt".
    m_frame.smEditor->append(QStringLiteral("third\n"));
    // The name has no extension, so the file lands at copy.txt, and odFileName records that final
    // path.
    m_answers = {path(QStringLiteral("copy"))};
    m_frame.SaveAs1->trigger();
    EXPECT_EQ(m_choosers.last().kind, lv::PromptRequest::Kind::SaveFile);
    EXPECT_EQ(m_choosers.last().initialPath, source);
    EXPECT_EQ(readAll(path(QStringLiteral("copy.txt"))),
              QStringLiteral("first line\nzweite Zeile \u00FC\nthird\n"));
    EXPECT_EQ(m_frame.odFileName, path(QStringLiteral("copy.txt")));

    // Saving over the old file replaces it whole.
    m_frame.smEditor->setText(QStringLiteral("short"));
    m_answers = {source};
    // The old file was longer than "short"; reading back exactly "short" shows that the save
    // truncates it.
    m_frame.tbsave->click();
    EXPECT_EQ(readAll(source), QStringLiteral("short"));
    EXPECT_TRUE(m_messages.isEmpty());

    // Cancelling either chooser changes nothing.
    m_frame.tbOpen->click();
    m_frame.tbsave->click();
    EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("short"));
}

TEST_F(EditorFrame, FilesAreSavedInTheEncodingTheyWereReadIn)
{
    // An 8-bit file: read in the ANSI code page (Windows-1252 unless the
    // settings name another), every byte kept, and saved back the same way.
    const QString file = path(QStringLiteral("latin.txt"));
    // In Windows-1252, E9 is e-acute and 80 is the euro sign, while 81 has no character and must
    // still be kept, here as U+0081. Typing a-grave plus a space at the start then saves back as
    // the bytes E0 20.
    writeAll(file, "caf\xE9 \x80\x81\r\n");
    m_answers = {file};
    m_frame.tbOpen->click();
    EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("caf\u00E9 \u20AC\u0081\r\n"));
    m_frame.smEditor->setCursorPosition(0, 0);
    typeText(m_frame.smEditor, QStringLiteral("\u00E0 "));
    m_answers = {file};
    m_frame.tbsave->click();
    EXPECT_EQ(readBytes(file), QByteArray("\xE0 caf\xE9 \x80\x81\r\n"));

    // Typing what the code page lacks saves as UTF-8 instead of losing it.
    typeText(m_frame.smEditor, QStringLiteral("\u0416"));
    m_answers = {file};
    m_frame.tbsave->click();
    EXPECT_EQ(readAll(file), m_frame.smEditor->text());

    // Byte-order marks are kept.
    for (const QByteArray &bytes :
         {QByteArray("\xFF\xFEo\0k\0", 6), QByteArray("\xEF\xBB\xBFok")}) {
        writeAll(file, bytes);
        m_answers = {file, file};
        m_frame.tbOpen->click();
        EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("ok"));
        m_frame.tbsave->click();
        EXPECT_EQ(readBytes(file), bytes);
    }

    // Another code page named in the settings.
    lv::setAnsiCodePage("ISO-8859-5");
    QString text;
    writeAll(file, "\xB6");
    const bool read = lv::readTextFile(file, text, nullptr);
    lv::setAnsiCodePage({});
    ASSERT_TRUE(read);
    EXPECT_EQ(text, QStringLiteral("\u0416"));
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(EditorFrame, OpenThenSaveKeepsEveryByte)
{
    // All 256 byte values in order.
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString file = path(QStringLiteral("bytes.bin"));
    // The cases are an embedded zero byte, every byte value, a UTF-8 mark before text containing a
    // zero, UTF-16LE holding 'a', U+0000 and 'b', and a single zero byte. The hex dump on failure
    // names the case.
    for (const QByteArray &bytes : {QByteArray("before\0after", 12), all,
                                    QByteArray("\xEF\xBB\xBF"
                                               "a\0\xC3\xA9",
                                               8),
                                    QByteArray("\xFF\xFE"
                                               "a\0\0\0b\0",
                                               8),
                                    QByteArray("\0", 1)}) {
        writeAll(file, bytes);
        m_answers = {file, file};
        m_frame.tbOpen->click();
        m_frame.tbsave->click();
        EXPECT_EQ(readBytes(file), bytes) << bytes.toHex().constData();
    }
    // Typing into such a text keeps what follows the zero byte too.
    writeAll(file, QByteArray("before\0after", 12));
    m_answers = {file};
    m_frame.tbOpen->click();
    // Focus and a jump to the document end make "!" land after "after", past the zero byte, so the
    // saved file grows from 12 to 13 bytes.
    m_frame.smEditor->setFocus();
    m_frame.smEditor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    typeText(m_frame.smEditor, QStringLiteral("!"));
    m_answers = {file};
    m_frame.tbsave->click();
    EXPECT_EQ(readBytes(file), QByteArray("before\0after!", 13));
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

TEST_F(EditorFrame, FileThatCannotBeHeldWholeIsRefused)
{
    // A good file is opened first so each refused open can be checked against it: the editor text
    // and sdFileName must stay as they were.
    const QString kept = path(QStringLiteral("kept.txt"));
    writeAll(kept, "kept");
    m_answers = {kept};
    m_frame.tbOpen->click();
    // Odd UTF-16 either way round, broken UTF-8 after its mark.
    const QString file = path(QStringLiteral("odd.txt"));
    // The cases are an FF FE mark with three more bytes, an FE FF mark with three more bytes
    // (odd-length UTF-16 either way round), and a UTF-8 mark followed by the invalid byte FF.
    for (const QByteArray &bytes :
         {QByteArray("\xFF\xFE"
                     "a\0b",
                     5),
          QByteArray("\xFE\xFF\0a\0", 5), QByteArray("\xEF\xBB\xBF\xFFok", 6)}) {
        writeAll(file, bytes);
        // Messages are cleared each round so the count is exactly one per refused file. The file
        // on disk must also stay untouched.
        m_messages.clear();
        m_answers = {file};
        m_frame.tbOpen->click();
        ASSERT_EQ(m_messages.size(), 1) << bytes.toHex().constData();
        EXPECT_TRUE(m_messages.first().contains(file)) << m_messages.first().toStdString();
        EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("kept"));
        EXPECT_EQ(m_frame.sdFileName, kept);
        EXPECT_EQ(readBytes(file), bytes);
    }
}

TEST_F(EditorFrame, FailedOpenOrSaveSaysSoAndKeepsText)
{
    m_frame.smEditor->setText(QStringLiteral("keep me"));
    // A path that does not exist must give one message that names it.
    m_answers = {path(QStringLiteral("missing.txt"))};
    m_frame.tbOpen->click();
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().contains(QStringLiteral("missing.txt")));

    // A folder where the file should go: nothing is written over it.
    const QString folder = path(QStringLiteral("folder.txt"));
    // A directory named folder.txt occupies the target path. The save must report a second message
    // and leave the directory and the editor text as they were.
    ASSERT_TRUE(QDir().mkdir(folder));
    m_answers = {folder};
    m_frame.tbsave->click();
    EXPECT_EQ(m_messages.size(), 2);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("keep me"));
}

TEST_F(EditorFrame, InsertsNamesAndContentAtTheCaret)
{
    const QString file = path(QStringLiteral("three.txt"));
    // CRLF line ends. The inserted content below comes out with LF only and spans three lines.
    writeAll(file, "one\r\ntwo\r\nthree");
    m_frame.smEditor->setText(QStringLiteral("[]"));
    m_frame.smEditor->setCursorPosition(0, 1);

    m_answers = {file};
    m_frame.InsertFileName1->trigger();
    EXPECT_EQ(m_frame.smEditor->text(), QLatin1Char('[') + file + QLatin1Char(']'));
    // The caret lands after the inserted name: one byte for "[" plus the name's UTF-8 length.
    EXPECT_EQ(caret(), 1 + file.toUtf8().size());

    m_frame.smEditor->setText(QStringLiteral("[]"));
    m_frame.smEditor->setCursorPosition(0, 1);
    m_answers = {m_dir.path()};
    m_frame.InsertFolderName1->trigger();
    EXPECT_EQ(m_choosers.last().kind, lv::PromptRequest::Kind::Folder);
    EXPECT_EQ(m_frame.smEditor->text(), QLatin1Char('[') + m_dir.path() + QLatin1Char(']'));

    // The content replaces the selection; the hidden memo is emptied after.
    m_frame.smEditor->setText(QStringLiteral("<abc>"));
    m_frame.smEditor->setSelection(0, 1, 0, 4);
    m_answers = {file};
    m_frame.InsertFileContent1->trigger();
    EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("<one\ntwo\nthree>"));
    EXPECT_EQ(m_frame.smEditor->lines(), 3);
    EXPECT_TRUE(m_frame.m->toPlainText().isEmpty());
    // A single undo restores "<abc>", so the replacement is one undo step.
    m_frame.smEditor->undo();
    EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("<abc>"));
}

TEST_F(EditorFrame, WordWrapTogglesAndAutoCompleteAttaches)
{
    EXPECT_EQ(m_frame.smEditor->wrapMode(), QsciScintilla::WrapNone);
    m_frame.WordWrap1->trigger();
    EXPECT_EQ(m_frame.smEditor->wrapMode(), QsciScintilla::WrapWord);
    EXPECT_TRUE(m_frame.WordWrap1->isChecked());
    m_frame.WordWrap1->trigger();
    EXPECT_EQ(m_frame.smEditor->wrapMode(), QsciScintilla::WrapNone);
    EXPECT_FALSE(m_frame.WordWrap1->isChecked());

    // A hidden button does nothing until the host shows it.
    EXPECT_EQ(m_frame.scp->editor(), nullptr);
    m_frame.tbAutoComplete->click();
    EXPECT_EQ(m_frame.scp->editor(), nullptr);
    m_frame.SetButtonVisible(m_frame.tbAutoComplete, true);
    m_frame.tbAutoComplete->click();
    EXPECT_EQ(m_frame.scp->editor(), m_frame.smEditor);
    m_frame.tbAutoComplete->click();
    EXPECT_EQ(m_frame.scp->editor(), nullptr);
}

TEST_F(EditorFrame, SearchButtonsUseTheSharedRoutines)
{
    m_frame.smEditor->setText(QStringLiteral("cat dog cat dog"));
    // In "cat dog cat dog" the matches span 4..7 and 12..15. Forward searches leave the caret at
    // the match end (7, then 15), and the backward search leaves it at the start of the earlier
    // match (4).
    lv::test::answerNextDialog<TTextSearchDialog>(
        [](TTextSearchDialog *d) { d->SetSearchText(QStringLiteral("dog")); });
    m_frame.tbFind->click();
    EXPECT_EQ(caret(), 7);
    m_frame.tbFindNext->click();
    EXPECT_EQ(caret(), 15);
    m_frame.tbFindPrevios->click();
    EXPECT_EQ(caret(), 4);

    // The replace dialog opens with the last search text, and both occurrences become "cow".
    // Repeating the search for "dog" then finds nothing and reports it.
    lv::test::answerNextDialog<TTextReplaceDialog>([](TTextReplaceDialog *d) {
        EXPECT_EQ(d->SearchText(), QStringLiteral("dog"));
        d->SetReplaceText(QStringLiteral("cow"));
    });
    m_frame.Replace1->trigger();
    EXPECT_EQ(m_frame.smEditor->text(), QStringLiteral("cat cow cat cow"));
    m_frame.RepeatSearch1->trigger();
    EXPECT_EQ(m_messages, QStringList{QStringLiteral("Search string 'dog' not found")});

    m_frame.tbClear->click();
    EXPECT_TRUE(m_frame.smEditor->text().isEmpty());
}

TEST_F(EditorFrame, PrintTitleIsTheTabCaption)
{
    // A frame on a tab page takes the tab caption with its & mnemonic removed. A frame on a plain
    // panel, or one without a parent, gets an empty title. Each frame is deleted with its Qt
    // parent.
    QTabWidget tabs;
    auto *page = new QWidget;
    tabs.addTab(page, QStringLiteral("&Comments"));
    auto *onPage = new TTextEditorFrame(page);
    EXPECT_EQ(onPage->PrintTitle(), QStringLiteral("Comments"));

    QWidget panel;
    auto *onPanel = new TTextEditorFrame(&panel);
    EXPECT_TRUE(onPanel->PrintTitle().isEmpty());
    EXPECT_TRUE(m_frame.PrintTitle().isEmpty());
}

TEST_F(EditorFrame, PrintedPagesCarryTitleAndPageCount)
{
    QString text;
    // 200 lines force at least two A4 pages.
    for (int i = 1; i <= 200; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    m_frame.smEditor->setText(text);

    lv::EditorPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path(QStringLiteral("out.pdf")));
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setTitle(QStringLiteral("Comments"));
    printer.setPrintedBy(QStringLiteral("tester"));
    ASSERT_TRUE(printer.printRange(m_frame.smEditor));
    const int pages = printer.pageCount();
    EXPECT_GE(pages, 2);
    // Latin-1 turns each PDF byte into one character, so the regex can scan the raw markers.
    const QString pdf = QString::fromLatin1(readAll(path(QStringLiteral("out.pdf"))).toLatin1());
    // Matches page objects but not the "/Pages" tree node, so the count equals the number of
    // printed pages.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    EXPECT_EQ(pdf.count(page), pages);
    // Page 2's header reads "Page: 2 of N", then the title, then the print date. Page 1's footer
    // reads "1/N" and "Printed by tester".
    const QStringList head = printer.headerTexts(2);
    EXPECT_EQ(head.at(0), QStringLiteral("Page: 2 of %1").arg(pages));
    EXPECT_EQ(head.at(1), QStringLiteral("Comments"));
    EXPECT_TRUE(head.at(2).startsWith(QStringLiteral("Print Date: ")));
    EXPECT_EQ(printer.footerTexts(1), (QStringList{QStringLiteral("1/%1").arg(pages),
                                                   QStringLiteral("Printed by tester")}));

    // The preview opens modally on the same pages.
    int shownPages = 0;
    // The zero timer fires inside the modal preview's event loop, reads its page count and closes
    // it; the click returns only after that.
    QTimer::singleShot(0, [&] {
        if (auto *form = qobject_cast<TSePrintPreviewFrm *>(QApplication::activeModalWidget())) {
            shownPages = form->pageCount();
            form->close();
        }
    });
    m_frame.tbPrintPreview->click();
    EXPECT_GE(shownPages, 2);
}

TEST_F(EditorFrame, CustomColoursPersistForANewUserAndCancelKeepsThem)
{
    // Redirects the common app-data folder into the temporary directory. The Wexmoor folder does
    // not exist there yet, so the frame must create it without a message.
    qputenv("LUMIVANE_COMMON_APPDATA_DIR", m_dir.path().toUtf8());
    const QString file = TTextEditorFrame::CustomColorsFile();
    EXPECT_EQ(file, m_dir.path() + QStringLiteral("/Wexmoor/Colors.ini"));
    // Custom colours are process-wide, so the originals are saved here and restored later.
    QVector<QColor> saved;
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        saved.append(QColorDialog::customColor(i));

    // A new user: no folder yet. The user adds a custom colour and picks one.
    QTimer::singleShot(0, [] {
        if (auto *d = qobject_cast<QColorDialog *>(QApplication::activeModalWidget())) {
            QColorDialog::setCustomColor(0, QColor(0x11, 0x22, 0x33));
            d->setCurrentColor(QColor(0x44, 0x55, 0x66));
            d->accept();
        }
    });
    m_frame.Color1->trigger();
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('|').toStdString();
    EXPECT_EQ(m_frame.Color(), QColor(0x44, 0x55, 0x66));
    QStringList lines = readAll(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), QColorDialog::customCount());
    // The file has one line per custom colour slot, and the first line holds slot 0 as RRGGBB hex.
    EXPECT_EQ(lines.value(0), QStringLiteral("ColorA=112233"));

    // The next showing offers the stored colours; a change there that is
    // cancelled is dropped, from the file and from the dialog.
    QColorDialog::setCustomColor(0, Qt::white);
    QColor offered;
    QTimer::singleShot(0, [&] {
        offered = QColorDialog::customColor(0);
        QColorDialog::setCustomColor(0, QColor(0x99, 0x99, 0x99));
        // Closing the dialog cancels it. The 999999 change must be dropped from the dialog and the
        // file, and Color() must keep its earlier value.
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    });
    m_frame.Color1->trigger();
    EXPECT_EQ(offered, QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(QColorDialog::customColor(0), QColor(0x11, 0x22, 0x33));
    lines = readAll(file).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines.value(0), QStringLiteral("ColorA=112233"));
    EXPECT_EQ(m_frame.Color(), QColor(0x44, 0x55, 0x66));
    EXPECT_TRUE(m_messages.isEmpty());
    for (int i = 0; i < saved.size(); ++i)
        QColorDialog::setCustomColor(i, saved.at(i));

    // SetColor sets the lexer's Default paper and the colour dialog's current colour.
    m_frame.SetColor(QColor(Qt::yellow));
    EXPECT_EQ(m_frame.smEditor->lexer()->paper(QsciLexerSQL::Default), QColor(Qt::yellow));
    EXPECT_EQ(m_frame.cd->currentColor(), QColor(Qt::yellow));
    qunsetenv("LUMIVANE_COMMON_APPDATA_DIR");
}

} // namespace
