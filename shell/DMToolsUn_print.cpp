/*
 * Prints the text of a QScintilla editor with a shaded, framed header and a footer whose page
 * texts need the total page count. printRange gets that count first: countPages lays the text out
 * on an off-screen image sized like the page, with a page range no printout reaches. During that
 * pass formatPage only records the highest page number and draws nothing. The real print then runs
 * through the base class. PrintSynEdit wraps this in a print dialog, and PreviewSynEdit hands the
 * printer to a modal preview.
 */
#include "DMToolsUn_print.h"

#include "DMToolsUn.h"
#include "SePrintPreviewUn.h"
#include "VelTools.h"
#include "gui/GridPrint.h"
#include "gui/Prompt.h"

#include <Qsci/qsciscintilla.h>

#include <QFontMetrics>
#include <QImage>
#include <QPageRanges>
#include <QPainter>
#include <QPrintDialog>

namespace lv {

namespace {

// Used as both ends of the page range while counting, so every page is laid out with drawing
// false.
constexpr int kLargeCount = 1000000; // a page number no printout reaches

// When Arial is missing, the style hint lets Qt pick another sans-serif font.
QFont headerFont(int points)
{
    QFont font(QStringLiteral("Arial"), points);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace

// Margins are left 25, top 25, right 15 and bottom 25 mm. The user and time default to the current
// user and the moment of construction.
EditorPrinter::EditorPrinter() : QsciPrinter(QPrinter::HighResolution)
{
    setPageMargins(QMarginsF(25, 25, 15, 25), QPageLayout::Millimeter);
    setCopyCount(1);
    setWrapMode(QsciScintilla::WrapWord);
    m_user = WindowsUserName;
    m_time = QDateTime::currentDateTime();
}

QStringList EditorPrinter::headerTexts(int page) const
{
    return pageHeaderTexts(page, m_pageCount, m_title, m_time);
}

QStringList EditorPrinter::footerTexts(int page) const
{
    return pageFooterTexts(page, m_pageCount, m_user);
}

// The user's page range from the print dialog is saved and restored around the count, so the count
// does not change what gets printed.
int EditorPrinter::countPages(QsciScintillaBase *editor)
{
    // Lay the text out on an image as large as the printer's page, at the
    // printer's resolution, rendering no page: only formatPage sees them.
    QImage sheet(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    // A metre holds 39.37 inches. For example, 1200 dpi becomes about 47244 dots per metre, so
    // line breaks match the printer's.
    sheet.setDotsPerMeterX(qRound(resolution() / 0.0254));
    sheet.setDotsPerMeterY(qRound(resolution() / 0.0254));
    const QPageRanges ranges = pageRanges();
    setFromTo(kLargeCount, kLargeCount);
    m_counting = true;
    m_pageCount = 0;
    {
        // The painter is scoped so painting on the image ends before the counting flag is reset.
        QPainter painter(&sheet);
        QsciPrinter::printRange(editor, painter);
    }
    m_counting = false;
    setPageRanges(ranges);
    return m_pageCount;
}

// Gives 0 for a null editor. Otherwise it counts pages first, so headers can show the total, then
// prints lines from..to and returns the base class's result.
int EditorPrinter::printRange(QsciScintillaBase *qsb, int from, int to)
{
    if (!qsb)
        return false;
    // Colours on white paper, whatever the editor's background.
    qsb->SendScintilla(QsciScintillaBase::SCI_SETPRINTCOLOURMODE,
                       QsciScintillaBase::SC_PRINT_COLOURONWHITE);
    countPages(qsb);
    return QsciPrinter::printRange(qsb, from, to);
}

// Called for each page, when counting and when printing. It reserves a two-line header band at the
// top and a one-line footer at the bottom, and shrinks the area between them by half a line on
// each side.
void EditorPrinter::formatPage(QPainter &painter, bool drawing, QRect &area, int pagenr)
{
    if (m_counting)
        m_pageCount = std::max(m_pageCount, pagenr);
    const QFont normal = headerFont(8);
    const QFont small = headerFont(6);
    // Measured on the painter's device, so line height is in printer pixels, not screen pixels.
    const QFontMetrics big(normal, painter.device());
    const int line = big.height();
    const int gap = line / 2;
    const QRect header(area.left(), area.top(), area.width(), 2 * line);
    const QRect footer(area.left(), area.bottom() - line, area.width(), line);
    if (drawing) {
        const QStringList head = headerTexts(pagenr);
        const QStringList foot = footerTexts(pagenr);
        painter.save();
        painter.setPen(Qt::black);
        // A framed, shaded header box.
        painter.fillRect(header, QColor(235, 235, 235));
        painter.drawRect(header);
        const QRect first(header.left() + 2, header.top(), header.width() - 4, line);
        const QRect second = first.translated(0, line);
        painter.setFont(normal);
        // The first header line has one text at the right. The second has one text at the left and
        // a smaller one at the right. The footer has one text each at the right and left.
        painter.drawText(first, Qt::AlignRight | Qt::AlignVCenter, head.at(0));
        painter.drawText(second, Qt::AlignLeft | Qt::AlignVCenter, head.at(1));
        painter.drawText(footer.adjusted(2, 0, -2, 0), Qt::AlignRight | Qt::AlignVCenter,
                         foot.at(0));
        painter.setFont(small);
        painter.drawText(second, Qt::AlignRight | Qt::AlignVCenter, head.at(2));
        painter.drawText(footer.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         foot.at(1));
        painter.restore();
    }
    // For example, with a 100-pixel line and the area starting at 0, the header's bottom is 199,
    // so the body starts at 249.
    area.setTop(header.bottom() + gap);
    area.setBottom(footer.top() - gap);
}

} // namespace lv

void TdmTools::PrintSynEdit(QsciScintilla *Se, const QString &Title)
{
    if (!Se)
        return;
    // In non-interactive mode no print dialog can be answered, so only a message is shown.
    if (lv::Prompt::nonInteractive()) {
        lv::Prompt::information(Se, QStringLiteral("Printing needs a printer to be chosen; run "
                                                   "the program interactively to print."));
        return;
    }
    lv::EditorPrinter printer;
    printer.setTitle(Title);
    QPrintDialog dialog(&printer, Se->window());
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Without an installed printer Qt prints to a PDF file; ask for its name
    // rather than fail on an empty one.
    if (printer.outputFormat() == QPrinter::PdfFormat && printer.outputFileName().isEmpty()) {
        const QString file = lv::Prompt::saveFileName(Se, QStringLiteral("Print to PDF file"), {},
                                                      QStringLiteral("PDF files (*.pdf)"));
        if (file.isEmpty())
            return;
        printer.setOutputFileName(file);
    }
    // Counts and prints the whole text in one call; a zero result is reported as an error.
    if (!printer.printRange(Se))
        lv::Prompt::error(Se, QStringLiteral("The text could not be printed."));
}

// The printer lives on the stack while the modal preview runs, so it stays valid for the preview's
// whole life.
void TdmTools::PreviewSynEdit(QsciScintilla *Se, const QString &Title)
{
    if (!Se)
        return;
    lv::EditorPrinter printer;
    printer.setTitle(Title);
    TSePrintPreviewFrm preview(Se->window());
    preview.setSynEditPrint(&printer, Se);
    preview.exec();
}
