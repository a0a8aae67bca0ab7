/*
 * Shows a preview box in a maximized window and drives it from the toolbar, the scale menu and the
 * Escape key. The constructor wires each button to a handler that calls into the box. The box's
 * printerPreviewChanged signal goes to one handler that recomputes the buttons, page status,
 * checked scale item and title. Closing while printing takes two steps: closeEvent aborts the
 * print, sets FNeedClose and refuses, and the next change signal, finding printing over, clears
 * the flag and closes.
 */
#include "velPrvFrmEh.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPrinter>
#include <QToolButton>

#include "gui/KeyPreview.h"
#include "gui/PreviewBox.h"
#include "gui/Prompt.h"

TvelPreviewFormEh::TvelPreviewFormEh(QWidget *parent) : TDefPreviewFrm(parent)
{
    setObjectName(QStringLiteral("velPreviewFormEh"));
    setWindowTitle(tr("Preview"));
    setWindowState(windowState() | Qt::WindowMaximized);

    // Parented to the window, so Qt deletes it with the window; every handler below assumes it
    // exists.
    PreviewEh1 = new lv::PreviewBox(this);
    PreviewEh1->setObjectName(QStringLiteral("PreviewEh1"));
    setClientWidget(PreviewEh1);

    // The view modes of the preview box, in menu order.
    const auto items = scaleItems();
    // Each item's tag is its position, which mniScaleClick casts back to a ViewMode, so the menu
    // order must match the enum's order.
    for (int i = 0; i < items.size(); ++i)
        setTag(items[i], i);

    tbPrint->setText(tr("Print"));
    tbPrint->setToolTip(tr("Print"));
    tbPrinterSetupDialog->setText(tr("Printer setup"));
    tbPrinterSetupDialog->setToolTip(tr("Printer setup"));
    tbScale->setText(tr("Scale"));
    tbScale->setToolTip(tr("Scale"));
    tbPrevPage->setText(tr("Previous"));
    tbPrevPage->setToolTip(tr("Previous page"));
    tbNextPage->setText(tr("Next"));
    tbNextPage->setToolTip(tr("Next page"));
    tbStop->setText(tr("Stop"));
    tbClose->setText(tr("Close"));
    tbClose->setToolTip(tr("Close preview"));
    mniWidth->setText(tr("Page Width"));
    mniFull->setText(tr("Whole Page"));

    connect(tbPrint, &QToolButton::clicked, this, &TvelPreviewFormEh::tbtPrintClick);
    connect(tbPrinterSetupDialog, &QToolButton::clicked, this,
            &TvelPreviewFormEh::tbPrinterSetupDialogClick);
    connect(tbPrevPage, &QToolButton::clicked, this, &TvelPreviewFormEh::tbtPrevPageClick);
    connect(tbNextPage, &QToolButton::clicked, this, &TvelPreviewFormEh::tbtNextPageClick);
    connect(tbStop, &QToolButton::clicked, this, &TvelPreviewFormEh::tbStopClick);
    connect(pmnScale, &QMenu::triggered, this, &TvelPreviewFormEh::mniScaleClick);
    connect(PreviewEh1, &lv::PreviewBox::printerPreviewChanged, this,
            &TvelPreviewFormEh::PreviewEh1PrinterPreviewChanged);
    connect(PreviewEh1, &lv::PreviewBox::openPreviewer, this,
            &TvelPreviewFormEh::PreviewEh1OpenPreviewer);

    m_keyPreview =
        new lv::KeyPreview(this, [this](QKeyEvent *event) { return FormKeyDown(event); });

    // Run once by hand so the buttons, status line and title match the box before it emits any
    // change.
    PreviewEh1PrinterPreviewChanged();
}

TvelPreviewFormEh::~TvelPreviewFormEh() = default;

void TvelPreviewFormEh::tbtPrintClick()
{
    // A cancelled dialog and a stopped printing are the user's own choice;
    // only a printer that fails is reported.
    if (PreviewEh1->printDialog() == lv::PreviewBox::PrintOutcome::Failed)
        lv::Prompt::error(this, tr("The document could not be printed."));
}

void TvelPreviewFormEh::tbPrinterSetupDialogClick()
{
    PreviewEh1->printerSetupDialog();
}

void TvelPreviewFormEh::tbtPrevPageClick()
{
    PreviewEh1->setPageIndex(PreviewEh1->pageIndex() - 1);
}

void TvelPreviewFormEh::tbtNextPageClick()
{
    PreviewEh1->setPageIndex(PreviewEh1->pageIndex() + 1);
}

void TvelPreviewFormEh::tbStopClick()
{
    PreviewEh1->abortPrinting();
}

void TvelPreviewFormEh::mniScaleClick(QAction *item)
{
    if (!item || item->isSeparator())
        return;
    item->setChecked(true);
    const int tag = tagOf(item);
    // A tag below 0 or past FullPage names no view mode, so such an item changes nothing beyond
    // its check mark.
    if (tag < 0 || tag > static_cast<int>(lv::PreviewBox::ViewMode::FullPage))
        return;
    PreviewEh1->setViewMode(static_cast<lv::PreviewBox::ViewMode>(tag));
}

void TvelPreviewFormEh::PreviewEh1PrinterPreviewChanged()
{
    const bool printing = PreviewEh1->printing();
    // The flag is cleared first so that only the first change after a stopped print closes the
    // window.
    if (!printing && FNeedClose) {
        FNeedClose = false;
        close();
    }
    tbStop->setEnabled(printing);
    tbClose->setEnabled(!printing);
    // Qt's print dialog always offers printing to a PDF file here, so there
    // is a target even on a machine without printers.
    tbPrint->setEnabled(!printing);
    // Printer setup needs both a handler and an owner on the box, besides no print in progress.
    tbPrinterSetupDialog->setEnabled(!printing && PreviewEh1->hasPrinterSetupHandler() &&
                                     PreviewEh1->printerSetupOwner());

    const int page = PreviewEh1->pageIndex();
    const int count = PreviewEh1->pageCount();
    // Pages count from 1, as the status text shows: on page 1 of 3 only Next is enabled, on 3 of 3
    // only Previous, and with 0 of 0 neither.
    tbPrevPage->setEnabled(page > 1);
    tbNextPage->setEnabled(page < count);
    setStatusText(tr("Page %1 of %2").arg(page).arg(count));

    // Keeps the menu's check mark in step when the view mode changed without the menu.
    if (QAction *item = scaleItemByTag(static_cast<int>(PreviewEh1->viewMode())))
        item->setChecked(true);
    setWindowTitle(tr("Preview") + QStringLiteral(" - ") + PreviewEh1->title());
}

void TvelPreviewFormEh::PreviewEh1OpenPreviewer()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    if (isHidden())
        show();
    raise();
    activateWindow();
}

bool TvelPreviewFormEh::FormKeyDown(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape)
        return false;
    // While printing, Escape only stops the print and the window stays; once printing has ended,
    // Escape closes it.
    if (PreviewEh1->printing())
        PreviewEh1->abortPrinting();
    else
        close();
    return true;
}

void TvelPreviewFormEh::reject()
{
    // Every way of closing goes through closeEvent, which may refuse.
    close();
}

void TvelPreviewFormEh::closeEvent(QCloseEvent *event)
{
    if (PreviewEh1->printing()) {
        PreviewEh1->abortPrinting();
        FNeedClose = true;
        // Ignoring keeps the window open; the printerPreviewChanged handler closes it once the box
        // reports that printing has stopped.
        event->ignore();
        return;
    }
    event->accept();
}
