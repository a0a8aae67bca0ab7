/*
 * Shows an editor printer's pages of an editor's text in a preview widget and lets the user zoom,
 * turn pages, change the page set-up and print. The owner calls setSynEditPrint, which rebuilds
 * the preview on that printer; a later show refreshes it through FormShow. Zoom state lives in
 * m_scaleMode and m_scalePercent. Menu items, which carry their scale as a tag, and mouse clicks
 * on the preview's viewport both change that state, and applyScale then passes it to the widget
 * and checks the matching menu item.
 */
#include "SePrintPreviewUn.h"

#include <QAction>
#include <QGraphicsView>
#include <QMenu>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPrintPreviewWidget>
#include <QScrollBar>
#include <QToolButton>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintillabase.h>

#include "gui/Prompt.h"

namespace {

// Bounds for zooming by mouse: a left click doubles the scale up to 400, and a right click halves
// it down to 25.
constexpr int kMaxClickPercent = 400;
constexpr int kMinClickPercent = 25;

} // namespace

// The window opens maximized and starts with a preview on the default printer, so pageNumber and
// the other methods have a widget to work with before setSynEditPrint is called.
TSePrintPreviewFrm::TSePrintPreviewFrm(QWidget *parent) : TDefPreviewFrm(parent)
{
    setObjectName(QStringLiteral("SePrintPreviewFrm"));
    setWindowState(windowState() | Qt::WindowMaximized);

    // Tags give the zoom that Fitto1Click reads: -2 means page width, -1 means whole page, and any
    // other tag is a percentage.
    setTag(tbScale, -1);
    setTag(mniWidth, -2);
    setTag(mniFull, -1);

    // The editor preview has nothing to stop: its printing is not interruptible.
    tbStop->setEnabled(false);

    connect(tbPrint, &QToolButton::clicked, this, &TSePrintPreviewFrm::PrintCmdExecute);
    connect(tbPrinterSetupDialog, &QToolButton::clicked, this,
            &TSePrintPreviewFrm::tbPrintSetupClick);
    connect(tbPrevPage, &QToolButton::clicked, this, &TSePrintPreviewFrm::PrevCmdExecute);
    connect(tbNextPage, &QToolButton::clicked, this, &TSePrintPreviewFrm::NextCmdExecute);
    connect(pmnScale, &QMenu::triggered, this, &TSePrintPreviewFrm::Fitto1Click);

    // No printer yet: the preview uses its own until setSynEditPrint supplies the editor printer.
    createPreview(nullptr);
}

TSePrintPreviewFrm::~TSePrintPreviewFrm() = default;

void TSePrintPreviewFrm::createPreview(QPrinter *printer)
{
    auto *preview =
        printer ? new QPrintPreviewWidget(printer, this) : new QPrintPreviewWidget(this);
    preview->setObjectName(QStringLiteral("SynEditPrintPreview"));
    // The preview redraws by asking the editor printer to print its range. After setSynEditPrint
    // that printer is the one the preview was built on, so the pages land in the preview.
    connect(preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *) {
        if (m_print && m_editor)
            m_print->printRange(m_editor);
    });
    // Each preview change refreshes the page number in the status line and the enabled state of
    // the page buttons.
    connect(preview, &QPrintPreviewWidget::previewChanged, this,
            [this] { SynEditPrintPreviewPreviewPage(pageNumber()); });
    // Clicks zoom; they land on the view's viewport.
    if (auto *view = preview->findChild<QGraphicsView *>())
        view->viewport()->installEventFilter(this);
    // Replaces (and frees) the preview made for the previous printer.
    SynEditPrintPreview = preview;
    setClientWidget(preview);
    // A new preview widget starts at its own default zoom, so the current scale mode is applied
    // again.
    applyScale();
}

void TSePrintPreviewFrm::setSynEditPrint(QsciPrinter *print, QsciScintillaBase *editor)
{
    m_print = print;
    m_editor = editor;
    // The preview must be rebuilt because a QPrintPreviewWidget is bound to the printer it was
    // made with.
    createPreview(print);
}

int TSePrintPreviewFrm::pageNumber() const
{
    return SynEditPrintPreview->currentPage();
}

int TSePrintPreviewFrm::pageCount() const
{
    return SynEditPrintPreview->pageCount();
}

void TSePrintPreviewFrm::showEvent(QShowEvent *event)
{
    TDefPreviewFrm::showEvent(event);
    // Only shows the program itself causes run FormShow. Spontaneous shows from the window system,
    // such as restoring from minimized, keep the current page and zoom.
    if (!event->spontaneous())
        FormShow();
}

void TSePrintPreviewFrm::FormShow()
{
    // The pages are laid out again first, so that page 1 and the page count match the current text
    // and printer.
    SynEditPrintPreview->updatePreview();
    SynEditPrintPreview->setCurrentPage(1);
    if (m_print && !m_print->printerName().isEmpty()) {
        const QString name = m_print->printerName();
        // Short hint for the tool tip, long one for the status line.
        tbPrint->setToolTip(tr("Print (%1)").arg(name));
        tbPrint->setStatusTip(tr("Print the document on %1").arg(name));
    }
    // Opens at the percentage last chosen (100 at first), not at whole page.
    m_scaleMode = ScaleMode::User;
    applyScale();
    // Zooming keeps the middle of the page in view; start at its top.
    if (auto *view = SynEditPrintPreview->findChild<QGraphicsView *>())
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
    SynEditPrintPreviewPreviewPage(pageNumber());
}

void TSePrintPreviewFrm::PrintCmdExecute()
{
    if (!m_print || !m_editor)
        return;
    // Without an installed printer Qt prints to a PDF file; ask for its name
    // rather than fail on an empty one.
    if (m_print->outputFormat() == QPrinter::PdfFormat && m_print->outputFileName().isEmpty()) {
        const QString file = lv::Prompt::saveFileName(this, tr("Print to PDF file"), QString(),
                                                      tr("PDF files (*.pdf)"));
        if (file.isEmpty())
            return;
        m_print->setOutputFileName(file);
    }
    // The whole range of the editor's text is printed on the printer set up in the preview, not
    // only the page on screen.
    if (!m_print->printRange(m_editor))
        lv::Prompt::error(this, tr("The text could not be printed."));
}

void TSePrintPreviewFrm::tbPrintSetupClick()
{
    QPrinter *printer = m_print;
    if (!printer)
        return;
    QPageSetupDialog dialog(printer, this);
    dialog.setObjectName(QStringLiteral("PrinterSetupDialog"));
    // The result of exec is ignored on purpose; the preview is redrawn whichever button closed the
    // dialog.
    dialog.exec();
    // The page may have changed even when the dialog was cancelled.
    SynEditPrintPreview->updatePreview();
}

void TSePrintPreviewFrm::PrevCmdExecute()
{
    const int page = pageNumber();
    if (page > 1)
        SynEditPrintPreview->setCurrentPage(page - 1);
    // The status and the page buttons are refreshed even on the first or last page, where the page
    // does not change.
    SynEditPrintPreviewPreviewPage(pageNumber());
}

void TSePrintPreviewFrm::NextCmdExecute()
{
    const int page = pageNumber();
    if (page < pageCount())
        SynEditPrintPreview->setCurrentPage(page + 1);
    SynEditPrintPreviewPreviewPage(pageNumber());
}

void TSePrintPreviewFrm::Fitto1Click(QAction *item)
{
    // Separators share the menu's triggered signal and carry no scale.
    if (!item || item->isSeparator())
        return;
    const int tag = tagOf(item);
    if (tag == -2) {
        m_scaleMode = ScaleMode::PageWidth;
    } else if (tag == -1) {
        m_scaleMode = ScaleMode::WholePage;
    } else {
        m_scaleMode = ScaleMode::User;
        m_scalePercent = tag;
    }
    applyScale();
}

void TSePrintPreviewFrm::SynEditPrintPreviewMouseDown(Qt::MouseButton button)
{
    if (button == Qt::LeftButton) {
        // A left click on a whole-page view jumps to 100 percent. Otherwise the scale doubles: 100
        // becomes 200, then 400, and stays there.
        if (m_scaleMode == ScaleMode::WholePage)
            m_scalePercent = 100;
        else if (m_scalePercent < kMaxClickPercent)
            // A click zooms in; a scale chosen above the limit stays.
            m_scalePercent = std::min(m_scalePercent * 2, kMaxClickPercent);
    } else {
        // Any other button halves the scale, rounding down, but not below 25. For example 100
        // becomes 50, then 25; 30 also becomes 25.
        m_scalePercent = std::max(m_scalePercent / 2, kMinClickPercent);
    }
    // A click always leaves the fitted modes, so the percentage computed above is what is shown.
    m_scaleMode = ScaleMode::User;
    applyScale();
}

void TSePrintPreviewFrm::SynEditPrintPreviewPreviewPage(int page)
{
    setStatusText(tr(" Page: ") + QString::number(page));
    tbPrevPage->setEnabled(page > 1);
    tbNextPage->setEnabled(page < pageCount());
}

void TSePrintPreviewFrm::applyScale()
{
    switch (m_scaleMode) {
    case ScaleMode::WholePage:
        SynEditPrintPreview->setZoomMode(QPrintPreviewWidget::FitInView);
        break;
    case ScaleMode::PageWidth:
        SynEditPrintPreview->setZoomMode(QPrintPreviewWidget::FitToWidth);
        break;
    case ScaleMode::User:
        SynEditPrintPreview->setZoomMode(QPrintPreviewWidget::CustomZoom);
        // The percentage becomes the widget's factor; for example 150 gives 1.5.
        SynEditPrintPreview->setZoomFactor(m_scalePercent / 100.0);
        break;
    }
    syncScaleItems();
}

void TSePrintPreviewFrm::syncScaleItems()
{
    QAction *match = nullptr;
    if (m_scaleMode == ScaleMode::WholePage)
        match = mniFull;
    else if (m_scaleMode == ScaleMode::PageWidth)
        match = mniWidth;
    else if (m_scalePercent > 0)
        match = scaleItemByTag(m_scalePercent);
    // Only the item matching the current mode or percentage is checked. If the percentage has no
    // menu item, match stays null and every item is unchecked.
    const auto items = scaleItems();
    for (QAction *item : items)
        item->setChecked(item == match);
}

bool TSePrintPreviewFrm::eventFilter(QObject *watched, QEvent *event)
{
    // This filter is installed only on the preview's viewport, so each press there zooms. The
    // event is still passed on, so the view handles it as well.
    if (event->type() == QEvent::MouseButtonPress)
        SynEditPrintPreviewMouseDown(static_cast<QMouseEvent *>(event)->button());
    return TDefPreviewFrm::eventFilter(watched, event);
}
