/*
 * Exercises the SQL log frame: a grid over a model with one row per logged statement, and a text
 * page that shows the same entries. LogFixture points the global dmTools at its own TdmTools
 * before building the frame, and clears it only after destroying the frame. It also replaces the
 * frame's Now with a settable clock, so logged times and durations are exact. Each test logs a
 * statement with SetSQL and its outcome with SetMessage, then reads the model rows, the grid's
 * sorted view or the text page, which takes pending entries on the next event processing or on
 * FlushLog. Prompts are answered by scoped handlers, and modal dialogs are closed from zero-delay
 * timers.
 */
#include <gtest/gtest.h>

#include "DMToolsUn.h"
#include "SePrintPreviewUn.h"
#include "SearchDialogDriver.h"
#include "SqlLogFrameUn.h"
#include "VelTools.h"
#include "gui/PreviewBox.h"
#include "gui/Prompt.h"
#include "velPrvFrmEh.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSortFilterProxyModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The tools module the frame takes its pictures and highlighter from.
struct LogFixture {
    TdmTools tools;
    std::unique_ptr<TSqlLogFrame> frame;
    QDateTime clock{QDate(2026, 3, 14), QTime(10, 0, 0)};

    LogFixture()
    {
        dmTools = &tools;
        frame = std::make_unique<TSqlLogFrame>();
        // The frame's Now returns clock, so a test sets the start by assigning clock before SetSQL
        // and the duration by moving it before SetMessage.
        frame->Now = [this] { return clock; };
    }
    ~LogFixture()
    {
        frame.reset();
        dmTools = nullptr;
    }
    // Rows come in model order, which is the order they were logged, whatever sort the grid view
    // applies.
    const lv::SqlLogRow &row(int i) const { return frame->md->row(i); }
    int rows() const { return frame->md->rowCount(); }
    // The text page as the user finds it once the window has drawn.
    QString text() const
    {
        // Pending entries reach the text page only while events are processed, so reading without
        // this would miss them.
        QCoreApplication::processEvents();
        return frame->seLog->text();
    }
};

QImage imageOf(const QVariant &icon)
{
    // Icons are compared by their rendered 16×16 image.
    return icon.value<QIcon>().pixmap(16, 16).toImage();
}

} // namespace

TEST(SqlLogFrame, BuildsItsPagesAndColumns)
{
    LogFixture f;
    ASSERT_EQ(f.frame->PC->count(), 2);
    EXPECT_EQ(f.frame->PC->tabText(0), QStringLiteral("Table"));
    EXPECT_EQ(f.frame->PC->tabText(1), QStringLiteral("SQL"));
    EXPECT_EQ(f.frame->PC->currentWidget(), f.frame->pTable);
    QStringList titles;
    for (int c = 0; c < f.frame->md->columnCount(); ++c)
        titles << f.frame->md->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{"N:", "Status", "Time", "SQL", "Message", "TimeTaken"}));
    EXPECT_EQ(f.frame->gLog->columnWidth(0), 29);
    EXPECT_EQ(f.frame->seLog->edgeColumn(), 400);
    // The log's editor has its own highlighter, not the module's.
    f.frame->ensureHighlighter();
    EXPECT_NE(f.frame->seLog->lexer(), f.tools.snSQL);
    EXPECT_NE(qobject_cast<TSqlHighlighter *>(f.frame->seLog->lexer()), nullptr);
}

// The text page gets its highlighter only when it is first needed: the
// statements logged before that show highlighted all the same, on screen
// and in print.
TEST(SqlLogFrame, TextPageIsHighlightedWhenShownOrPrinted)
{
    // SCI_GETSTYLEAT gives the style number of the character at a byte position in the editor's
    // text.
    const auto styleAt = [](QsciScintilla *e, int position) {
        return int(e->SendScintilla(QsciScintilla::SCI_GETSTYLEAT, position));
    };
    {
        LogFixture f;
        f.frame->resize(600, 300);
        f.frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(f.frame.get()));
        EXPECT_EQ(f.frame->seLog->lexer(), nullptr); // hidden page, nothing set up yet
        f.frame->SetSQL(QStringLiteral("select 1 -- one"));
        auto *bar = f.frame->PC->tabBar();
        // Clicks the centre of the second tab, switching pages the way a user does.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        ASSERT_EQ(f.frame->PC->currentWidget(), f.frame->pLog);
        ASSERT_NE(qobject_cast<TSqlHighlighter *>(f.frame->seLog->lexer()), nullptr);
        f.frame->seLog->grab(); // paints, and so styles, the text
        // In "select 1 -- one", position 0 starts the keyword and position 9 the "--" comment.
        EXPECT_EQ(styleAt(f.frame->seLog, 0), int(QsciLexerSQL::Keyword));
        EXPECT_EQ(styleAt(f.frame->seLog, 9), int(QsciLexerSQL::CommentLine));
    }
    // A fresh frame whose text page was never shown: printing alone must set the highlighter up.
    LogFixture f;
    f.frame->SetSQL(QStringLiteral("select 1"));
    QsciLexer *printedWith = nullptr;
    // Fires once the print preview's modal loop runs, so it reads the lexer in use while printing,
    // then closes the form so trigger() returns.
    QTimer::singleShot(0, [&] {
        printedWith = f.frame->seLog->lexer();
        if (QWidget *form = QApplication::activeModalWidget())
            form->close();
    });
    f.frame->PrintPreviewLog->trigger();
    EXPECT_NE(qobject_cast<TSqlHighlighter *>(printedWith), nullptr);
}

TEST(SqlLogFrame, StatementThenOutcome)
{
    LogFixture f;
    f.frame->SetSQL(QStringLiteral("  select 1  "));
    // Seventy-five seconds between statement and outcome appear as 00:01:15.000 in TimeTaken.
    f.clock = f.clock.addSecs(75);
    f.frame->SetMessage(QStringLiteral("OK."), 0);

    ASSERT_EQ(f.rows(), 1);
    EXPECT_EQ(f.row(0).N, 1);
    EXPECT_EQ(f.row(0).SQL, QStringLiteral("  select 1  "));
    EXPECT_EQ(f.row(0).Message, QStringLiteral("OK."));
    EXPECT_EQ(f.row(0).Status, 0);
    // The row keeps the statement with its blanks; the text page shows it trimmed, followed by the
    // message.
    EXPECT_EQ(f.text(), QStringLiteral("select 1\nOK."));

    const QAbstractItemModel *m = f.frame->md;
    EXPECT_EQ(m->index(0, lv::SqlLogModel::ColTime).data().toString(), QStringLiteral("10:00:00"));
    EXPECT_EQ(m->index(0, lv::SqlLogModel::ColTimeTaken).data().toString(),
              QStringLiteral("00:01:15.000"));
    // Status 0 is shown with picture 0 of the tools module's ilLog list.
    EXPECT_EQ(imageOf(m->index(0, lv::SqlLogModel::ColStatus).data(Qt::DecorationRole)),
              f.tools.ilLog.pixmap(0).toImage());
}

TEST(SqlLogFrame, EntriesReachTheTextPageTogetherAndInOrder)
{
    // A script of many statements puts its entries on the text page in one
    // go when the window next draws, not one edit a statement; nothing is
    // lost or reordered, and a cleared log drops what had not gone in yet.
    LogFixture f;
    int edits = 0;
    QObject::connect(f.frame->seLog, &QsciScintilla::textChanged, [&] { ++edits; });
    QStringList expected;
    // 300 statements, each followed by its outcome; number 150 fails with a two-line message,
    // which the text page keeps whole.
    for (int i = 0; i < 300; ++i) {
        const QString sql = QStringLiteral("insert into t values (%1)").arg(i);
        const QString message =
            i == 150 ? QStringLiteral("ERROR: bad\nDETAIL: row 150") : QStringLiteral("OK.");
        f.frame->SetSQL(sql);
        f.frame->SetMessage(message, i == 150 ? 2 : 0);
        expected << sql << message;
    }
    // After 600 logged entries the editor has not changed once.
    EXPECT_EQ(edits, 0);
    EXPECT_EQ(f.text(), expected.join(u'\n'));
    // Reading the text processes events, and all 600 entries arrive in a single edit.
    EXPECT_EQ(edits, 1);

    f.frame->SetSQL(QStringLiteral("select 2"));
    // FlushLog writes the pending entry at once, so the text is read here without processing
    // events.
    f.frame->FlushLog();
    EXPECT_EQ(f.frame->seLog->text(), expected.join(u'\n') + QStringLiteral("\nselect 2"));

    f.frame->SetSQL(QStringLiteral("select 3"));
    // "select 3" was still pending; Clear drops it along with the text already shown.
    f.frame->Clear();
    EXPECT_EQ(f.text(), QString());
    f.frame->SetSQL(QStringLiteral("select 4"));
    EXPECT_EQ(f.text(), QStringLiteral("select 4"));
}

TEST(SqlLogFrame, StatusPictures)
{
    LogFixture f;
    // Statuses 0, 1 and 2 each have their own picture; any other value, such as 5 or -1, falls
    // back to picture 0.
    const struct {
        int status;
        int picture;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {-1, 0}};
    for (const auto &c : cases) {
        f.frame->SetSQL(QStringLiteral("x"));
        f.frame->SetMessage(QStringLiteral("m"), c.status);
        const QModelIndex idx = f.frame->md->index(f.rows() - 1, lv::SqlLogModel::ColStatus);
        EXPECT_EQ(imageOf(idx.data(Qt::DecorationRole)), f.tools.ilLog.pixmap(c.picture).toImage())
            << c.status;
    }
}

TEST(SqlLogFrame, OutcomeGoesToTheRowOfItsStatement)
{
    LogFixture f;
    f.frame->SetSQL(QStringLiteral("first"));
    f.frame->SetSQL(QStringLiteral("second"));
    // The user clicks the first row while the second statement runs.
    f.frame->gLog->setCurrentIndex(f.frame->dsLog->index(0, 3));
    f.frame->SetMessage(QStringLiteral("boom"), 2);

    ASSERT_EQ(f.rows(), 2);
    EXPECT_EQ(f.row(0).Message, QString());
    EXPECT_EQ(f.row(1).Message, QStringLiteral("boom"));
    EXPECT_EQ(f.row(1).Status, 2);
    // The text page shows no message for "first", since it never got one.
    EXPECT_EQ(f.text(), QStringLiteral("first\nsecond\nboom"));

    // Sorted by number descending, the outcome still lands on "third".
    f.frame->gLog->sortByColumn(0, Qt::DescendingOrder);
    f.frame->SetSQL(QStringLiteral("third"));
    f.frame->SetMessage(QStringLiteral("OK."), 0);
    // row(2) reads model order, where "third" stays last; dsLog below is the sorted view, where it
    // comes first.
    EXPECT_EQ(f.row(2).SQL, QStringLiteral("third"));
    EXPECT_EQ(f.row(2).Message, QStringLiteral("OK."));
    EXPECT_EQ(f.frame->dsLog->index(0, 3).data().toString(), QStringLiteral("third"));
}

TEST(SqlLogFrame, MessageWithoutStatementGetsARowOfItsOwn)
{
    LogFixture f;
    f.frame->SetSQL(QStringLiteral("select 1"));
    f.frame->Clear();
    // A message with no statement pending after Clear makes its own row: empty SQL, both times
    // equal to the clock, the message kept raw in the row and trimmed only on the text page.
    f.frame->SetMessage(QStringLiteral("\tlost connection\r\n"), 2);
    ASSERT_EQ(f.rows(), 1);
    EXPECT_EQ(f.row(0).N, 1); // numbering restarts after Clear
    EXPECT_EQ(f.row(0).SQL, QString());
    EXPECT_EQ(f.row(0).Message, QStringLiteral("\tlost connection\r\n"));
    EXPECT_EQ(f.row(0).Status, 2);
    EXPECT_EQ(f.row(0).Time, f.clock);
    EXPECT_EQ(f.row(0).TimeEnd, f.clock);
    EXPECT_EQ(f.text(), QStringLiteral("lost connection"));
}

TEST(SqlLogFrame, DurationAcrossMidnightStaysPositive)
{
    LogFixture f;
    // From 23:59:50 to 00:00:20 the next day is 30 seconds: the duration uses the full date and
    // time, not only the time of day.
    f.clock = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 50));
    f.frame->SetSQL(QStringLiteral("vacuum"));
    f.clock = QDateTime(QDate(2026, 3, 15), QTime(0, 0, 20));
    f.frame->SetMessage(QStringLiteral("OK."), 0);
    const QModelIndex taken = f.frame->md->index(0, lv::SqlLogModel::ColTimeTaken);
    EXPECT_EQ(taken.data().toString(), QStringLiteral("00:00:30.000"));
    EXPECT_EQ(taken.data(Qt::EditRole).toLongLong(), 30000);
    // Hours are not wrapped at 24: 26 h plus 61 000 ms formats as 26:01:01.000.
    EXPECT_EQ(lv::formatDuration(26LL * 3600 * 1000 + 61000), QStringLiteral("26:01:01.000"));
    // Under a second still shows how long it took.
    EXPECT_EQ(lv::formatDuration(250), QStringLiteral("00:00:00.250"));
}

TEST(SqlLogFrame, ClearItems)
{
    LogFixture f;
    f.frame->SetSQL(QStringLiteral("a"));
    f.frame->SetMessage(QStringLiteral("OK."), 0);
    // The grid keeps its row, and the next statement then shows alone on the emptied text page.
    f.frame->ClearLog->trigger(); // text page only
    EXPECT_EQ(f.rows(), 1);
    EXPECT_EQ(f.text(), QString());
    f.frame->SetSQL(QStringLiteral("b"));
    EXPECT_EQ(f.text(), QStringLiteral("b"));
    EXPECT_EQ(f.rows(), 2);
    f.frame->ClearGrid->trigger(); // both pages
    EXPECT_EQ(f.rows(), 0);
    EXPECT_EQ(f.text(), QString());
}

TEST(SqlLogFrame, SaveLog)
{
    LogFixture f;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    f.frame->SetSQL(QStringLiteral("select 1"));
    f.frame->SetMessage(QStringLiteral("OK."), 0);

    QString answer;
    QList<lv::PromptRequest> seen;
    lv::ScopedPromptHandler prompts([&](const lv::PromptRequest &r) {
        seen.append(r);
        lv::PromptAnswer a;
        // An empty answer reports the chooser as not accepted, as a cancel would.
        a.accepted = !answer.isEmpty();
        a.value = answer;
        a.button = QMessageBox::Ok;
        return a;
    });

    // A name with no extension is saved with ".csv" added, one with an extension as typed; both
    // get the text page's lines, each ending in "\n".
    const struct {
        QString typed;
        QString written;
    } cases[] = {
        {dir.filePath(QStringLiteral("run")), dir.filePath(QStringLiteral("run.csv"))},
        {dir.filePath(QStringLiteral("run.log")), dir.filePath(QStringLiteral("run.log"))}};
    for (const auto &c : cases) {
        answer = c.typed;
        f.frame->SaveLog->trigger();
        QFile file(c.written);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.written.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("select 1\nOK.\n"));
    }
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().kind, lv::PromptRequest::Kind::SaveFile);
    EXPECT_EQ(seen.first().filter, QStringLiteral("All files (*)"));

    // A folder that does not exist: the error is shown, nothing claims success.
    seen.clear();
    answer = dir.filePath(QStringLiteral("missing/run.txt"));
    f.frame->SaveLog->trigger();
    // The chooser, then a Critical message naming the path; the file is not created.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(seen[1].text.contains(QStringLiteral("missing/run.txt")));
    EXPECT_FALSE(QFile::exists(answer));

    // Cancelling writes nothing and says nothing.
    seen.clear();
    answer.clear();
    f.frame->SaveLog->trigger();
    // Only the chooser prompt, with nothing after it.
    EXPECT_EQ(seen.size(), 1);
}

TEST(SqlLogFrame, GridAndTextPrintOpenTheirPrinterChoiceAndPreviews)
{
    LogFixture f;
    f.frame->SetSQL(QStringLiteral("select 1"));
    QStringList texts;
    lv::ScopedPromptHandler prompts([&](const lv::PromptRequest &r) {
        texts.append(r.text);
        return lv::PromptAnswer{QMessageBox::Ok, {}, true};
    });
    // Grid printing asks for the printer first; cancelled, nothing is said.
    bool asked = false;
    // Runs inside the printer-choice loop; only a dialog named "PageSetupDialog" counts as that
    // choice, and rejecting it must end printing without any message.
    QTimer::singleShot(0, [&] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
            asked = dialog->objectName() == QLatin1String("PageSetupDialog");
            dialog->reject();
        }
    });
    f.frame->PrintGrid->trigger();
    EXPECT_TRUE(asked);
    f.frame->PrintPreviewGrid->trigger();
    // trigger() has already returned here, and the preview form is found among the window's
    // children.
    auto *preview = f.frame->window()->findChild<TvelPreviewFormEh *>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Preview - Execution Log"));
    EXPECT_EQ(preview->PreviewEh1->pageCount(), 1);
    EXPECT_TRUE(texts.isEmpty()) << texts.join(u'|').toStdString();

    // Text printing and its preview each open a modal preview form; the timer reads its page count
    // and closes it so trigger() returns.
    for (QAction *a : {f.frame->PrintLog, f.frame->PrintPreviewLog}) {
        int pages = 0;
        QTimer::singleShot(0, [&] {
            if (auto *form =
                    qobject_cast<TSePrintPreviewFrm *>(QApplication::activeModalWidget())) {
                pages = form->pageCount();
                form->close();
            }
        });
        a->trigger();
        EXPECT_EQ(pages, 1) << a->objectName().toStdString();
    }
    EXPECT_TRUE(texts.isEmpty()) << texts.join(u'|').toStdString();
}

TEST(SqlLogFrame, FindAndSearch)
{
    LogFixture f;
    // EditorSearch is global state shared by the editors' search dialogs, so it is reset before
    // and after this test.
    EditorSearch = TEditorSearchState{};
    f.frame->SetSQL(QStringLiteral("select * from orders"));
    f.frame->SetMessage(QStringLiteral("OK."), 0);
    f.frame->SetSQL(QStringLiteral("delete from orders"));
    f.frame->SetMessage(QStringLiteral("permission denied"), 2);
    QStringList infos;
    lv::ScopedPromptHandler prompts([&](const lv::PromptRequest &r) {
        lv::PromptAnswer a;
        // Text prompts get "DENIED" as the search text; any other prompt's text is recorded and
        // answered with Ok.
        if (r.kind == lv::PromptRequest::Kind::Text) {
            a.accepted = true;
            a.value = QStringLiteral("DENIED");
        } else {
            infos.append(r.text);
            a.button = QMessageBox::Ok;
        }
        return a;
    });
    f.frame->FindGrid->trigger();
    const QModelIndex found = f.frame->gLog->currentIndex();
    // The grid search matches "DENIED" against "permission denied" regardless of case.
    EXPECT_EQ(found.data().toString(), QStringLiteral("permission denied"));

    // The text page searches with the editors' shared dialog and settings.
    lv::test::answerNextDialog<TTextSearchDialog>(
        [](TTextSearchDialog *d) { d->SetSearchText(QStringLiteral("ORDERS")); });
    f.frame->Search->trigger();
    EXPECT_EQ(f.frame->seLog->selectedText(), QStringLiteral("orders"));
    int line = 0, index = 0;
    f.frame->seLog->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 0);
    f.frame->RepeatSearch->trigger();
    f.frame->seLog->getCursorPosition(&line, &index);
    EXPECT_EQ(line, 2);
    EXPECT_EQ(EditorSearch.SearchText, QStringLiteral("ORDERS"));

    lv::test::answerNextDialog<TTextReplaceDialog>([](TTextReplaceDialog *d) {
        d->SetSearchText(QStringLiteral("orders"));
        d->SetReplaceText(QStringLiteral("items"));
    });
    // Replace changes both occurrences of "orders" on the text page.
    f.frame->Replace->trigger();
    EXPECT_EQ(f.frame->seLog->text().count(QStringLiteral("items")), 2);
    EXPECT_FALSE(f.frame->seLog->text().contains(QStringLiteral("orders")));

    lv::test::answerNextDialog<TTextSearchDialog>(
        [](TTextSearchDialog *d) { d->SetSearchText(QStringLiteral("zzz")); });
    f.frame->Search->trigger();
    // A search with no match shows one message naming the search text.
    EXPECT_EQ(infos, QStringList{QStringLiteral("Search string 'zzz' not found")});
    EditorSearch = TEditorSearchState{};
}

TEST(SqlLogFrame, CaptionCloseKeepsTheLogShown)
{
    LogFixture f;
    f.frame->show();
    int closes = 0;
    QObject::connect(f.frame.get(), &TSqlLogFrame::CloseClicked, [&] { ++closes; });
    // The caption's close button only emits CloseClicked; lg stays visible.
    f.frame->lgClose->click();
    EXPECT_TRUE(f.frame->lg->isVisible());
    EXPECT_EQ(closes, 1);
}

TEST(SqlLogFrame, TakesTheGridOptions)
{
    // The grid options are process-wide globals: they are saved here and restored at the end so
    // later tests see their own values.
    const bool sizing = GridRowSizingAllowed;
    const int height = GridRowHeight;
    const int font = GridFontSize;
    GridRowSizingAllowed = true;
    GridRowHeight = 31;
    GridFontSize = 13;
    {
        LogFixture f;
        // A logged row gives the vertical header a section whose resize mode can be read.
        f.frame->SetSQL(QStringLiteral("x"));
        EXPECT_EQ(f.frame->gLog->verticalHeader()->defaultSectionSize(), 31);
        // With row sizing allowed the user can resize rows; with it off, below, they are Fixed.
        EXPECT_EQ(f.frame->gLog->verticalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
        EXPECT_EQ(f.frame->gLog->font().pointSize(), 13);
        EXPECT_EQ(f.frame->gLog->horizontalHeader()->font().pointSize(), 13);
    }
    GridRowSizingAllowed = false;
    {
        LogFixture f;
        f.frame->SetSQL(QStringLiteral("x"));
        EXPECT_EQ(f.frame->gLog->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    }
    GridRowSizingAllowed = sizing;
    GridRowHeight = height;
    GridFontSize = font;
}

TEST(SqlLogFrame, ALongMessageIsReadWholeFromItsRow)
{
    LogFixture f;
    f.frame->resize(900, 200);
    f.frame->show();
    const QString message =
        QStringLiteral("ERROR:  duplicate key value violates unique constraint \"items_pkey\"\n"
                       "DETAIL:  Key (id)=(1) already exists. ") +
        QString(300, u'x') + QStringLiteral(" the end");
    f.frame->SetSQL(QStringLiteral("insert into items values (1)"));
    f.frame->SetMessage(message, 2);
    QCoreApplication::processEvents();

    QTableView *grid = f.frame->gLog;
    const QModelIndex cell = grid->model()->index(0, lv::SqlLogModel::ColMessage);
    // The grid's line is the message's first line, and the message column
    // has the room the others leave.
    EXPECT_EQ(
        cell.data().toString(),
        QStringLiteral("ERROR:  duplicate key value violates unique constraint \"items_pkey\""));
    int others = 0;
    for (int c = 0; c < lv::SqlLogModel::ColumnCount; ++c)
        if (c != lv::SqlLogModel::ColMessage)
            others += grid->columnWidth(c);
    // Together the columns reach at least the viewport width, less two pixels of tolerance.
    EXPECT_GE(grid->columnWidth(lv::SqlLogModel::ColMessage) + others,
              grid->viewport()->width() - 2);

    // A double-click shows the row whole, wrapped.
    // A real double-click: a click, then the second press that doubles it.
    const QPoint at = grid->visualRect(cell).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    ASSERT_NE(f.frame->LogDetails, nullptr);
    EXPECT_TRUE(f.frame->LogDetails->isVisible());
    // The details show the whole message, every line and the run of 300 'x', and the full
    // statement, wrapped to the widget's width.
    EXPECT_EQ(f.frame->LogDetailsMessage->toPlainText(), message);
    EXPECT_EQ(f.frame->LogDetailsSQL->toPlainText(),
              QStringLiteral("insert into items values (1)"));
    EXPECT_EQ(f.frame->LogDetailsMessage->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    // Hidden again so the Enter check below starts from a closed details view.
    f.frame->LogDetails->hide();

    // Enter on the row does the same.
    grid->setFocus();
    grid->setCurrentIndex(cell);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_TRUE(f.frame->LogDetails->isVisible());
}
