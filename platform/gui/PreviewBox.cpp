/*
 * Wraps a QPrintPreviewWidget around one high-resolution printer that both the preview and real
 * printing use. render stores a DocumentPainter, which the preview calls back through
 * paintRequested and print() calls directly. Every change of page, zoom, printing state or setup
 * hook is announced through printerPreviewChanged. Printing runs on the calling thread, and
 * m_printing and m_abort let abortPrinting stop it between pages.
 */
#include "PreviewBox.h"

#include <QCoreApplication>
#include <QGraphicsView>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace lv {

PreviewBox::PreviewBox(QWidget *parent)
    : QWidget(parent), m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QPrintPreviewWidget(m_printer.get(), this);
    m_view->setObjectName(QStringLiteral("PreviewView"));
    layout->addWidget(m_view);
    connect(m_view, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter *printer) {
        // The preview never stops early, because its keep-going check always answers true.
        if (m_painter)
            m_painter(*printer, [] { return true; });
    });
    connect(m_view, &QPrintPreviewWidget::previewChanged, this, &PreviewBox::printerPreviewChanged);
    applyViewMode();
}

PreviewBox::~PreviewBox() = default;

void PreviewBox::render(DocumentPainter painter, const QString &title)
{
    m_painter = std::move(painter);
    m_title = title;
    m_view->updatePreview();
    // Preview pages are counted from 1.
    m_view->setCurrentPage(1);
    // A document rendered again starts at the top of its first page.
    if (auto *graphics = m_view->findChild<QGraphicsView *>())
        graphics->verticalScrollBar()->setValue(graphics->verticalScrollBar()->minimum());
    emit openPreviewer();
    emit printerPreviewChanged();
}

int PreviewBox::pageIndex() const
{
    return m_view->currentPage();
}

int PreviewBox::pageCount() const
{
    return m_view->pageCount();
}

void PreviewBox::setPageIndex(int index)
{
    // An out-of-range index or the current page changes nothing and sends no signal.
    if (index < 1 || index > pageCount() || index == pageIndex())
        return;
    m_view->setCurrentPage(index);
    emit printerPreviewChanged();
}

void PreviewBox::setViewMode(ViewMode mode)
{
    m_viewMode = mode;
    applyViewMode();
    emit printerPreviewChanged();
}

void PreviewBox::applyViewMode()
{
    // Modes other than PageWidth and FullPage index this table by their enum value, so those
    // values must map onto these eight percents in this order.
    static const int percents[] = {500, 200, 150, 100, 75, 50, 25, 10};
    switch (m_viewMode) {
    case ViewMode::PageWidth:
        m_view->setZoomMode(QPrintPreviewWidget::FitToWidth);
        break;
    case ViewMode::FullPage:
        m_view->setZoomMode(QPrintPreviewWidget::FitInView);
        break;
    default:
        m_view->setZoomMode(QPrintPreviewWidget::CustomZoom);
        m_view->setZoomFactor(percents[static_cast<int>(m_viewMode)] / 100.0);
        break;
    }
}

PreviewBox::PrintOutcome PreviewBox::print()
{
    if (m_printing || !m_painter)
        return PrintOutcome::Cancelled;
    // processEvents below may delete this box; alive tells whether its members can still be
    // touched.
    QPointer<PreviewBox> alive(this);
    m_printing = true;
    m_abort = false;
    emit printerPreviewChanged();
    // The pages go out on the GUI thread; events are let through between
    // pages so that Stop, Escape and closing the window act meanwhile.
    const bool finished = m_painter(*m_printer, [this, alive] {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return alive && !m_abort;
    });
    // Once the box is gone, nothing more is read or emitted.
    if (!alive)
        return PrintOutcome::Stopped;
    m_printing = false;
    // The flag is read and cleared before the signal, so listeners see printing finished and the
    // next print starts without a pending stop.
    const bool aborted = m_abort;
    m_abort = false;
    emit printerPreviewChanged();
    if (aborted)
        return PrintOutcome::Stopped;
    return finished ? PrintOutcome::Printed : PrintOutcome::Failed;
}

PreviewBox::PrintOutcome PreviewBox::printDialog()
{
    if (m_printing || !m_painter)
        return PrintOutcome::Cancelled;
    // The dialog edits the shared printer in place, so its choices carry into print().
    QPrintDialog dialog(m_printer.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return PrintOutcome::Cancelled;
    return print();
}

void PreviewBox::abortPrinting()
{
    if (m_printing)
        m_abort = true;
}

void PreviewBox::setPrinterSetupOwner(QObject *owner)
{
    m_setupOwner = owner;
    emit printerPreviewChanged();
}

void PreviewBox::setPrinterSetupHandler(std::function<void()> handler)
{
    m_setupHandler = std::move(handler);
    emit printerPreviewChanged();
}

void PreviewBox::printerSetupDialog()
{
    // Setup is refused while a print is running.
    if (m_setupHandler && !m_printing)
        m_setupHandler();
}

} // namespace lv
