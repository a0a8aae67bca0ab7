/*
 * Checks two print-preview forms against the PDF files they print. TSePrintPreviewFrm previews a
 * QsciScintilla editor through a QsciPrinter. TvelPreviewFormEh's PreviewEh1 box paints a
 * QStandardItemModel with lv::paintGrid. Each fixture points its printer at a PDF in a temporary
 * folder, so pdfPageCount can compare the printed pages with the preview's page count. The tests
 * drive the forms through toolbar buttons, scale actions, mouse clicks on the preview view and key
 * presses, and check scale mode, zoom, status text and which buttons are enabled.
 * lv::ScopedPromptHandler answers any file prompt in place of a user.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGraphicsView>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include "SePrintPreviewUn.h"
#include "VelTools.h"
#include "gui/GridPrint.h"
#include "gui/PreviewBox.h"
#include "gui/Prompt.h"
#include "velPrvFrmEh.h"

namespace {

// Pages of a PDF written by Qt: one "/Type /Page" object each.
int pdfPageCount(const QString &path)
{
    // An unreadable file gives -1, which never equals a real page count, so a missing PDF fails
    // the comparison instead of passing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Latin-1 turns every byte into exactly one character, so binary stream data in the PDF cannot
    // break the text conversion before the search.
    const QString text = QString::fromLatin1(file.readAll());
    // The negative lookahead skips the "/Type /Pages" tree node, so a three-page file counts 3,
    // not 4.
    static const QRegularExpression page(QStringLiteral("/Type\\s*/Page(?!s)"));
    return static_cast<int>(text.count(page));
}

// Builds count distinct SQL lines numbered from 1; for example, lines(2) gives the lines for ids 1
// and 2. The editor fixture's 300 lines must fill at least three A4 pages, which the tests assert.
QString lines(int count)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("select %1 as n from orders where id = %1;\n").arg(i);
    return text;
}

class EditorPreview : public ::testing::Test {
protected:
    // The printer gets its PDF target before setSynEditPrint hands it to the form, so tbPrint
    // writes the file that PrintWritesEveryPage reads back. A fatal assert in SetUp skips the test
    // body.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_editor.setText(lines(300));
        m_printer.setOutputFormat(QPrinter::PdfFormat);
        m_printer.setOutputFileName(m_dir.filePath(QStringLiteral("text.pdf")));
        m_printer.setPageSize(QPageSize(QPageSize::A4));
        m_form.setSynEditPrint(&m_printer, &m_editor);
        m_form.show();
    }

    // Clicks the viewport of the first QGraphicsView inside the preview, because the viewport, not
    // the view, receives mouse events. The ASSERT_NE returns only from this helper, so the calling
    // test goes on with its own checks.
    void click(Qt::MouseButton button)
    {
        auto *view = m_form.SynEditPrintPreview->findChild<QGraphicsView *>();
        ASSERT_NE(view, nullptr);
        QTest::mouseClick(view->viewport(), button);
    }

    // Members are destroyed in reverse order, so m_form goes first while the printer and editor it
    // points to still exist.
    QTemporaryDir m_dir;
    QsciScintilla m_editor;
    QsciPrinter m_printer;
    TSePrintPreviewFrm m_form;
};

} // namespace

TEST_F(EditorPreview, OpensAtHundredPercentOnPageOneAndSteps)
{
    EXPECT_EQ(m_form.scaleMode(), TSePrintPreviewFrm::ScaleMode::User);
    EXPECT_EQ(m_form.scalePercent(), 100);
    EXPECT_EQ(m_form.SynEditPrintPreview->zoomMode(), QPrintPreviewWidget::CustomZoom);
    EXPECT_DOUBLE_EQ(m_form.SynEditPrintPreview->zoomFactor(), 1.0);
    const int pages = m_form.pageCount();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(m_form.statusText(), QStringLiteral(" Page: 1"));
    EXPECT_FALSE(m_form.tbPrevPage->isEnabled());

    m_form.tbNextPage->click();
    EXPECT_EQ(m_form.pageNumber(), 2);
    EXPECT_EQ(m_form.statusText(), QStringLiteral(" Page: 2"));
    EXPECT_TRUE(m_form.tbPrevPage->isEnabled());
    // Clicks more often than needed: with 3 pages, i runs 2..4 for three clicks from page 2, which
    // would reach page 5, so the checks below show that Next stops at the last page and then
    // disables.
    for (int i = 2; i < pages + 2; ++i)
        m_form.tbNextPage->click();
    EXPECT_EQ(m_form.pageNumber(), pages);
    EXPECT_FALSE(m_form.tbNextPage->isEnabled());
    m_form.tbPrevPage->click();
    EXPECT_EQ(m_form.pageNumber(), pages - 1);
}

// In the table, a left click doubles the percent up to 400 and a right click halves it down to 25,
// truncating (75 gives 37). A fit mode keeps the last percent, and a left click from a fit mode
// returns to User mode.
TEST_F(EditorPreview, ScaleMenuAndClicksZoom)
{
    using Mode = TSePrintPreviewFrm::ScaleMode;
    // A step is a scale item to choose, or a mouse button to click.
    struct Step {
        QAction *item;
        Qt::MouseButton button;
        Mode mode;
        int percent;
    };
    const Step steps[] = {
        {nullptr, Qt::LeftButton, Mode::User, 200},
        {m_form.mni150, Qt::NoButton, Mode::User, 150},
        {nullptr, Qt::LeftButton, Mode::User, 300},
        {nullptr, Qt::LeftButton, Mode::User, 400},
        {nullptr, Qt::LeftButton, Mode::User, 400},
        {m_form.mniFull, Qt::NoButton, Mode::WholePage, 400},
        {nullptr, Qt::LeftButton, Mode::User, 100},
        {nullptr, Qt::RightButton, Mode::User, 50},
        {nullptr, Qt::RightButton, Mode::User, 25},
        {nullptr, Qt::RightButton, Mode::User, 25},
        {m_form.mni75, Qt::NoButton, Mode::User, 75},
        {nullptr, Qt::RightButton, Mode::User, 37},
        {m_form.mni50, Qt::NoButton, Mode::User, 50},
        {m_form.mniWidth, Qt::NoButton, Mode::PageWidth, 50},
        {nullptr, Qt::LeftButton, Mode::User, 100},
        // A scale chosen above the click limit is not lowered by a click.
        {m_form.mni500, Qt::NoButton, Mode::User, 500},
        {nullptr, Qt::LeftButton, Mode::User, 500},
    };
    int n = 0;
    for (const Step &step : steps) {
        // The 1-based step number labels any failure with its table row.
        SCOPED_TRACE(++n);
        if (step.item)
            step.item->trigger();
        else
            click(step.button);
        EXPECT_EQ(m_form.scaleMode(), step.mode);
        EXPECT_EQ(m_form.scalePercent(), step.percent);
        // Fit modes map to QPrintPreviewWidget's fit zoom modes; the zoom factor is compared only
        // in User mode because a fit mode works out its own factor.
        const auto expectedZoom = step.mode == Mode::WholePage   ? QPrintPreviewWidget::FitInView
                                  : step.mode == Mode::PageWidth ? QPrintPreviewWidget::FitToWidth
                                                                 : QPrintPreviewWidget::CustomZoom;
        EXPECT_EQ(m_form.SynEditPrintPreview->zoomMode(), expectedZoom);
        if (step.mode == Mode::User) {
            EXPECT_DOUBLE_EQ(m_form.SynEditPrintPreview->zoomFactor(), step.percent / 100.0);
        }
    }
}

TEST_F(EditorPreview, PrintWritesEveryPage)
{
    m_form.tbPrint->click();
    EXPECT_EQ(pdfPageCount(m_printer.outputFileName()), m_form.pageCount());
}

// With no output file name, printing must ask for a save file once per click; a rejected prompt
// writes nothing and an accepted one writes the chosen path.
TEST_F(EditorPreview, PrintWithoutPrinterAsksForAPdfFile)
{
    m_printer.setOutputFileName(QString());
    const QString chosen = m_dir.filePath(QStringLiteral("chosen.pdf"));
    // Runs false first, so the existence check after the rejection happens before any file exists;
    // the final page count relies on the accepted pass.
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept);
        int asked = 0;
        // The handler lives only for one loop pass. It counts only SaveFile requests, so asked ==
        // 1 also fails if the print asks for something else.
        lv::ScopedPromptHandler prompts([&](const lv::PromptRequest &request) {
            lv::PromptAnswer answer;
            asked += request.kind == lv::PromptRequest::Kind::SaveFile;
            answer.accepted = accept;
            answer.value = accept ? chosen : QString();
            return answer;
        });
        m_form.tbPrint->click();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(QFile::exists(chosen), accept);
    }
    EXPECT_EQ(pdfPageCount(chosen), m_form.pageCount());
}

namespace {

// The 240 rows carry two-line notes, which must add up to at least three pages.
class GridPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_model.setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Customer"),
                                           QStringLiteral("Amount"), QStringLiteral("Note")});
        for (int r = 0; r < 240; ++r) {
            m_model.appendRow({new QStandardItem(QString::number(r + 1)),
                               new QStandardItem(QStringLiteral("Customer %1").arg(r)),
                               new QStandardItem(QString::number(r * 2.5)),
                               new QStandardItem(QStringLiteral("line one\nline two"))});
        }
        // The printer belongs to PreviewEh1; it is set to PDF before any render so that print()
        // writes into the temporary folder.
        QPrinter *printer = m_form.PreviewEh1->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(m_dir.filePath(QStringLiteral("grid.pdf")));
        printer->setPageSize(QPageSize(QPageSize::A4));
    }

    // The painter callback passes keepGoing on to paintGrid so that a stop request can cut
    // painting short; the second argument appears in the window title.
    void render()
    {
        m_form.PreviewEh1->render(
            [this](QPrinter &printer, const std::function<bool()> &keepGoing) {
                return lv::paintGrid(printer, m_model, QStringLiteral("Orders"), keepGoing);
            },
            QStringLiteral("Orders"));
    }

    // m_form is declared last, so it is destroyed first, before the model that the render callback
    // reaches through this.
    QTemporaryDir m_dir;
    QStandardItemModel m_model;
    TvelPreviewFormEh m_form;
};

} // namespace

TEST_F(GridPreview, RenderingOpensTheWindowAndPagesStepOneAtATime)
{
    EXPECT_FALSE(m_form.isVisible());
    render();
    EXPECT_TRUE(m_form.isVisible());
    EXPECT_EQ(m_form.windowTitle(), QStringLiteral("Preview - Orders"));
    const int pages = m_form.PreviewEh1->pageCount();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(m_form.statusText(), QStringLiteral("Page 1 of %1").arg(pages));
    EXPECT_FALSE(m_form.tbPrevPage->isEnabled());
    EXPECT_TRUE(m_form.tbNextPage->isEnabled());

    m_form.tbNextPage->click();
    EXPECT_EQ(m_form.PreviewEh1->pageIndex(), 2);
    EXPECT_EQ(m_form.statusText(), QStringLiteral("Page 2 of %1").arg(pages));
    EXPECT_TRUE(m_form.tbPrevPage->isEnabled());
    // Page indices are 1-based. The loop stops as soon as Next disables and is bounded by pages +
    // 2 in case it never does.
    for (int i = 2; i < pages + 2 && m_form.tbNextPage->isEnabled(); ++i)
        m_form.tbNextPage->click();
    EXPECT_FALSE(m_form.tbNextPage->isEnabled());
    EXPECT_EQ(m_form.PreviewEh1->pageIndex(), pages);
    m_form.tbPrevPage->click();
    EXPECT_EQ(m_form.PreviewEh1->pageIndex(), pages - 1);
}

// The setup button stays disabled until both a handler and an owner are set; setting the handler
// alone is checked first to prove it is not enough.
TEST_F(GridPreview, SetupNeedsAHandlerAndAnOwner)
{
    render();
    EXPECT_FALSE(m_form.tbPrinterSetupDialog->isEnabled());
    int setups = 0;
    m_form.PreviewEh1->setPrinterSetupHandler([&] { ++setups; });
    EXPECT_FALSE(m_form.tbPrinterSetupDialog->isEnabled());
    m_form.PreviewEh1->setPrinterSetupOwner(&m_model);
    ASSERT_TRUE(m_form.tbPrinterSetupDialog->isEnabled());
    m_form.tbPrinterSetupDialog->click();
    EXPECT_EQ(setups, 1);
}

TEST_F(GridPreview, ScaleItemsSetTheViewMode)
{
    render();
    using VM = lv::PreviewBox::ViewMode;
    const struct {
        QAction *item;
        VM mode;
        QPrintPreviewWidget::ZoomMode zoom;
        // A factor of 0 marks the fit modes, whose zoom factor is not compared.
        double factor;
    } cases[] = {
        {m_form.mni500, VM::Zoom500, QPrintPreviewWidget::CustomZoom, 5.0},
        {m_form.mni75, VM::Zoom75, QPrintPreviewWidget::CustomZoom, 0.75},
        {m_form.mni10, VM::Zoom10, QPrintPreviewWidget::CustomZoom, 0.1},
        {m_form.mniWidth, VM::PageWidth, QPrintPreviewWidget::FitToWidth, 0},
        {m_form.mniFull, VM::FullPage, QPrintPreviewWidget::FitInView, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item->text().toStdString());
        c.item->trigger();
        EXPECT_EQ(m_form.PreviewEh1->viewMode(), c.mode);
        EXPECT_EQ(m_form.PreviewEh1->view()->zoomMode(), c.zoom);
        if (c.factor > 0) {
            EXPECT_DOUBLE_EQ(m_form.PreviewEh1->view()->zoomFactor(), c.factor);
        }
        EXPECT_TRUE(c.item->isChecked());
    }
    // Items carry the view modes in menu order.
    const auto items = m_form.scaleItems();
    ASSERT_EQ(items.size(), 10);
    // tagOf must equal each item's position, so the ten items map onto the view modes in menu
    // order.
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(TDefPreviewFrm::tagOf(items[i]), i);
}

TEST_F(GridPreview, PrintsEveryPageToPdf)
{
    render();
    EXPECT_EQ(m_form.PreviewEh1->print(), lv::PreviewBox::PrintOutcome::Printed);
    EXPECT_EQ(pdfPageCount(m_form.PreviewEh1->printer()->outputFileName()),
              m_form.PreviewEh1->pageCount());
    EXPECT_TRUE(m_form.tbPrint->isEnabled());
    EXPECT_FALSE(m_form.tbStop->isEnabled());
}

// Each case starts printing and, from a zero-delay timer, records button states mid-print and then
// acts. The timer can only fire while print() processes events, so print must keep the event loop
// running.
TEST_F(GridPreview, ClosingOrEscapeWhilePrintingStopsIt)
{
    struct Case {
        const char *name;
        std::function<void(TvelPreviewFormEh &)> act;
        bool closesAfterwards;
    };
    const Case cases[] = {
        {"close", [](TvelPreviewFormEh &f) { f.close(); }, true},
        {"Escape", [](TvelPreviewFormEh &f) { QTest::keyClick(&f, Qt::Key_Escape); }, false},
        {"Stop", [](TvelPreviewFormEh &f) { f.tbStop->click(); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        render();
        // Starting values are the opposite of the expected ones, so a timer that never fires fails
        // the checks.
        bool stopEnabled = false, closeEnabled = true, printEnabled = true, stillOpen = false;
        QTimer::singleShot(0, &m_form, [&] {
            stopEnabled = m_form.tbStop->isEnabled();
            closeEnabled = m_form.tbClose->isEnabled();
            printEnabled = m_form.tbPrint->isEnabled();
            c.act(m_form);
            stillOpen = m_form.isVisible();
        });
        EXPECT_EQ(m_form.PreviewEh1->print(), lv::PreviewBox::PrintOutcome::Stopped);
        EXPECT_TRUE(stopEnabled);
        EXPECT_FALSE(closeEnabled);
        EXPECT_FALSE(printEnabled);
        EXPECT_TRUE(stillOpen);
        // The window stays open through the action; only the close case hides it, and only after
        // print returns Stopped.
        EXPECT_EQ(m_form.isVisible(), !c.closesAfterwards);
        EXPECT_FALSE(m_form.needClose());
        EXPECT_FALSE(m_form.tbStop->isEnabled());
        EXPECT_TRUE(m_form.tbClose->isEnabled());
    }
}

TEST_F(GridPreview, EscapeClosesByHidingTheWindow)
{
    render();
    QPointer<TvelPreviewFormEh> form(&m_form);
    QTest::keyClick(&m_form, Qt::Key_Escape);
    // Flushing deferred deletes means a deleteLater on Escape would clear the QPointer before the
    // assert, exposing deletion where only hiding is expected.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(form);
    EXPECT_FALSE(m_form.isVisible());
    // Rendering again brings it back.
    render();
    EXPECT_TRUE(m_form.isVisible());
}

TEST(PreviewForms, LargeIconsEnlargeButtonsOnly)
{
    TvelPreviewFormEh small;
    // The global flag is read when the form is built, so only the second form gets large icons;
    // resetting it right away keeps it from leaking into later tests.
    LargeToolbarIcons = true;
    TvelPreviewFormEh large;
    LargeToolbarIcons = false;
    EXPECT_FALSE(small.UseLargeIcons());
    EXPECT_TRUE(large.UseLargeIcons());
    const QList<QToolButton *> buttons{
        large.tbPrint,    large.tbScale,    large.tbPrinterSetupDialog,
        large.tbPrevPage, large.tbNextPage, large.tbStop,
        large.tbClose};
    for (QToolButton *button : buttons) {
        SCOPED_TRACE(button->objectName().toStdString());
        EXPECT_EQ(button->size(), QSize(63, 52));
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        auto *same = small.tbMap->findChild<QToolButton *>(button->objectName());
        ASSERT_NE(same, nullptr);
        EXPECT_NE(same->maximumHeight(), 52);
    }
    // The widget for action s3 on the large form is also raised to height 52.
    EXPECT_EQ(large.tbMap->widgetForAction(large.s3)->maximumHeight(), 52);
    // Switching off later changes nothing.
    large.SetUseLargeIcons(false);
    EXPECT_EQ(large.tbPrint->size(), QSize(63, 52));
}

TEST(GridPrint, EmptyGridIsOnePageAndUnreadRowsArePrinted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each model prints to its own file; the EXPECT records a failed paintGrid, and the page count
    // is still returned.
    auto pagesFor = [&](QAbstractItemModel &model, const QString &name) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(name));
        EXPECT_TRUE(lv::paintGrid(printer, model, QStringLiteral("T")));
        return pdfPageCount(printer.outputFileName());
    };

    QStandardItemModel empty(0, 3);
    // A model with no rows still prints one page.
    EXPECT_EQ(pagesFor(empty, QStringLiteral("empty.pdf")), 1);

    // A model that hands out its rows in blocks, like a grid over an open cursor.
    class Blocks : public QStandardItemModel {
    public:
        // Rows appear only through fetchMore, 100 per call, while canFetchMore holds; Blocks(600)
        // needs six calls, so a rowCount of 600 afterwards proves that paintGrid fetched every
        // block.
        explicit Blocks(int total) : QStandardItemModel(0, 2), m_total(total) {}
        bool canFetchMore(const QModelIndex &) const override { return rowCount() < m_total; }
        void fetchMore(const QModelIndex &) override
        {
            for (int i = 0; i < 100 && rowCount() < m_total; ++i)
                appendRow({new QStandardItem(QString::number(rowCount())),
                           new QStandardItem(QStringLiteral("x"))});
        }

    private:
        int m_total;
    };
    Blocks lazy(600);
    const int lazyPages = pagesFor(lazy, QStringLiteral("lazy.pdf"));
    EXPECT_EQ(lazy.rowCount(), 600);
    Blocks firstBlock(100);
    // Both models start empty; 600 fetched rows must print more pages than 100 rows.
    EXPECT_GT(lazyPages, pagesFor(firstBlock, QStringLiteral("first.pdf")));
}
