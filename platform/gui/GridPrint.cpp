/*
 * Lays a model's rows out as a bordered table on printer pages. paintGrid first fetches every row
 * the model can still load, then builds a GridPages. Its constructor fixes the fonts, row height,
 * column widths and rows per page once. paintPage then draws each page as a header, the
 * column-title row with that page's share of the rows, and a footer. All sizes are in the
 * printer's device pixels, because every font metric is taken against the printer. The page-text
 * helpers build the fixed header and footer strings apart from any painting.
 */
#include "GridPrint.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <vector>

namespace lv {

namespace {

// Flattens a value to one printed line: a line feed becomes a space and a carriage return is
// dropped, so "a\r\nb" prints as "a b" and no text spills past its row.
QString cellText(const QVariant &value)
{
    QString text = value.toString();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.remove(QLatin1Char('\r'));
    return text;
}

} // namespace

// Returns three strings in a fixed order that paintPageHeader reads by position: the page line,
// the title, then the date and time in the locale's short forms.
QStringList pageHeaderTexts(int page, int pageCount, const QString &title,
                            const QDateTime &printTime)
{
    return {QStringLiteral("Page: %1 of %2").arg(page).arg(pageCount), title,
            QStringLiteral("Print Date: %1. Time: %2")
                .arg(QLocale().toString(printTime.date(), QLocale::ShortFormat),
                     QLocale().toString(printTime.time(), QLocale::ShortFormat))};
}

// Two strings that paintPageFooter reads by position: "n/m" first, then the printed-by line.
QStringList pageFooterTexts(int page, int pageCount, const QString &printedBy)
{
    return {QStringLiteral("%1/%2").arg(page).arg(pageCount),
            QStringLiteral("Printed by ") + printedBy};
}

namespace {

// Paints one grid's pages: the fonts, sizes and column widths worked out
// once, then a page at a time.
class GridPages {
public:
    GridPages(QPrinter &printer, QPainter &painter, QAbstractItemModel &model, const QString &title,
              const PageTexts *pageTexts);

    int pageCount() const { return m_pageCount; }
    void paintPage(int pageIndex);

private:
    void measureColumns();
    void paintPageHeader(int pageIndex);
    void paintRows(int pageIndex);
    void paintPageFooter(int pageIndex);
    template <class TextOf> void drawRow(qreal top, const TextOf &textOf, const QFontMetricsF &fm);

    QPainter &m_painter;
    QAbstractItemModel &m_model;
    const QString &m_title;
    const PageTexts *m_pageTexts;
    QFont m_font;
    QFont m_bold;
    QFont m_titleFont;
    QFont m_smallFont;
    QFontMetricsF m_metrics;
    QFontMetricsF m_boldMetrics;
    QFontMetricsF m_titleMetrics;
    QRectF m_page;
    qreal m_padding = 0;
    qreal m_rowHeight = 0;
    qreal m_titleHeight = 0;
    qreal m_footerHeight = 0;
    int m_rows = 0;
    int m_columns = 0;
    std::vector<qreal> m_widths;
    qreal m_total = 0; // the columns' width before any shrinking
    qreal m_bodyTop = 0;
    int m_rowsPerPage = 1;
    int m_pageCount = 1;
};

QFont withPointSize(QFont font, qreal size, bool bold)
{
    font.setPointSizeF(size);
    if (bold)
        font.setBold(true);
    return font;
}

// The fonts derive from the application font: 8 point plain, the same in bold, 11 point bold for a
// standalone title, and 6 point for the date and printed-by lines. m_page is the page rect's size
// placed at the origin, so every later position is in device pixels measured from the painter's
// origin.
GridPages::GridPages(QPrinter &printer, QPainter &painter, QAbstractItemModel &model,
                     const QString &title, const PageTexts *pageTexts)
    : m_painter(painter), m_model(model), m_title(title), m_pageTexts(pageTexts),
      m_font(withPointSize(QGuiApplication::font(), 8, false)),
      m_bold(withPointSize(m_font, 8, true)), m_titleFont(withPointSize(m_bold, 11, true)),
      m_smallFont(withPointSize(m_font, 6, false)), m_metrics(m_font, &printer),
      m_boldMetrics(m_bold, &printer), m_titleMetrics(m_titleFont, &printer),
      m_page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size())
{
    m_padding = m_metrics.averageCharWidth() * 0.6;
    m_rowHeight = m_metrics.height() * 1.35;
    // With the fixed page lines the title sits in the two-line header box.
    m_titleHeight = m_pageTexts       ? m_metrics.height() * 2.6
                    : title.isEmpty() ? 0
                                      : m_titleMetrics.height() * 1.6;
    // The footer band is reserved on every page, even when it holds only "Page n of m".
    m_footerHeight = m_metrics.height() * 1.8;

    m_rows = model.rowCount();
    m_columns = model.columnCount();
    measureColumns();

    m_bodyTop = m_titleHeight + m_rowHeight;
    // Counts the rows that fit below the title and column-title row and above the footer, never
    // fewer than one. For example, a page height of 6000, a body top of 300, a footer of 100 and a
    // row height of 50 give (6000 - 300 - 100) / 50 = 112 rows.
    m_rowsPerPage =
        std::max(1, static_cast<int>((m_page.height() - m_bodyTop - m_footerHeight) / m_rowHeight));
    // Rounds up, so 250 rows at 112 a page give (250 + 111) / 112 = 3 pages. An empty model still
    // gets one page that shows only the column titles.
    m_pageCount = std::max(1, (m_rows + m_rowsPerPage - 1) / m_rowsPerPage);
}

// Each column as wide as its widest text, shrunk together when the page is
// too narrow.
void GridPages::measureColumns()
{
    m_widths.assign(static_cast<size_t>(m_columns), 0);
    for (int c = 0; c < m_columns; ++c) {
        // The bold header text sets each column's minimum width; every row is then measured too,
        // so the cost grows with rows times columns.
        qreal width = m_boldMetrics.horizontalAdvance(
            cellText(m_model.headerData(c, Qt::Horizontal, Qt::DisplayRole)));
        for (int r = 0; r < m_rows; ++r)
            width =
                std::max(width, m_metrics.horizontalAdvance(cellText(m_model.index(r, c).data())));
        m_widths[static_cast<size_t>(c)] = width + 2 * m_padding;
    }
    m_total = 0;
    for (qreal w : m_widths)
        m_total += w;
    // Shrinking keeps the proportions. Widths totalling 3000 on a 2400-wide page are each
    // multiplied by 0.8, so the row fills exactly the page width. A narrower table keeps its
    // natural widths and leaves the right side blank.
    if (m_total > m_page.width()) {
        const qreal factor = m_page.width() / m_total;
        for (qreal &w : m_widths)
            w *= factor;
    }
}

// textOf(c) yields column c's text and horizontal alignment. Each cell is outlined, and its text
// is vertically centred and cut with an ellipsis to fit inside the padding.
template <class TextOf>
void GridPages::drawRow(qreal top, const TextOf &textOf, const QFontMetricsF &fm)
{
    qreal left = 0;
    for (int c = 0; c < m_columns; ++c) {
        const qreal width = m_widths[static_cast<size_t>(c)];
        const QRectF cell(left, top, width, m_rowHeight);
        m_painter.drawRect(cell);
        const QRectF inner = cell.adjusted(m_padding, 0, -m_padding, 0);
        const auto [text, alignment] = textOf(c);
        m_painter.drawText(inner, alignment | Qt::AlignVCenter,
                           fm.elidedText(text, Qt::ElideRight, inner.width()));
        left += width;
    }
}

void GridPages::paintPage(int pageIndex)
{
    // Width 0 makes a cosmetic pen, one device pixel wide at any printer resolution.
    m_painter.setPen(QPen(Qt::black, 0));
    paintPageHeader(pageIndex);
    paintRows(pageIndex);
    paintPageFooter(pageIndex);
}

void GridPages::paintPageHeader(int pageIndex)
{
    if (m_pageTexts) {
        const QStringList head =
            pageHeaderTexts(pageIndex + 1, m_pageCount, m_title, m_pageTexts->printTime);
        const qreal line = m_metrics.height();
        const QRectF box(0, 0, m_page.width(), 2 * line);
        m_painter.fillRect(box, QColor(235, 235, 235));
        m_painter.drawRect(box);
        // first is the box's upper line inside the padding; second is the same rectangle one line
        // lower.
        const QRectF first = box.adjusted(m_padding, 0, -m_padding, -line);
        const QRectF second = first.translated(0, line);
        m_painter.setFont(m_font);
        m_painter.drawText(first, Qt::AlignRight | Qt::AlignVCenter, head.at(0));
        // The title may take only half the second line, so it cannot run into the date that is
        // right-aligned on the same line.
        m_painter.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                           m_metrics.elidedText(head.at(1), Qt::ElideRight, second.width() / 2));
        m_painter.setFont(m_smallFont);
        m_painter.drawText(second, Qt::AlignRight | Qt::AlignVCenter, head.at(2));
    } else if (!m_title.isEmpty()) {
        m_painter.setFont(m_titleFont);
        m_painter.drawText(QRectF(0, 0, m_page.width(), m_titleHeight),
                           Qt::AlignLeft | Qt::AlignTop,
                           m_titleMetrics.elidedText(m_title, Qt::ElideRight, m_page.width()));
    }
}

// The column titles, then this page's share of the rows.
void GridPages::paintRows(int pageIndex)
{
    m_painter.setFont(m_bold);
    // m_total exceeds the page width only when the columns were shrunk, and then they fill the
    // page exactly. Either way, the shaded band spans the drawn columns.
    m_painter.fillRect(
        QRectF(0, m_titleHeight, m_total > m_page.width() ? m_page.width() : m_total, m_rowHeight),
        QColor(225, 225, 225));
    drawRow(
        m_titleHeight,
        [&](int c) {
            return std::pair{cellText(m_model.headerData(c, Qt::Horizontal, Qt::DisplayRole)),
                             Qt::Alignment(Qt::AlignLeft)};
        },
        m_boldMetrics);

    m_painter.setFont(m_font);
    // Page k shows rows from k times m_rowsPerPage up to the next page's first row; the last page
    // stops at m_rows.
    const int first = pageIndex * m_rowsPerPage;
    const int last = std::min(m_rows, first + m_rowsPerPage);
    for (int r = first; r < last; ++r) {
        drawRow(
            m_bodyTop + (r - first) * m_rowHeight,
            [&](int c) {
                const QModelIndex index = m_model.index(r, c);
                const QVariant align = index.data(Qt::TextAlignmentRole);
                Qt::Alignment alignment = Qt::AlignLeft;
                // Only the horizontal part of a model alignment is kept, because drawRow always
                // adds vertical centring. Without an alignment, text sits at the left.
                if (align.isValid())
                    alignment = Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask;
                return std::pair{cellText(index.data()), alignment};
            },
            m_metrics);
    }
}

void GridPages::paintPageFooter(int pageIndex)
{
    // The footer is the bottom band of height m_footerHeight, with its texts aligned to the page's
    // bottom edge.
    const QRectF footer(0, m_page.height() - m_footerHeight, m_page.width(), m_footerHeight);
    if (m_pageTexts) {
        const QStringList foot =
            pageFooterTexts(pageIndex + 1, m_pageCount, m_pageTexts->printedBy);
        m_painter.setFont(m_font);
        m_painter.drawText(footer, Qt::AlignRight | Qt::AlignBottom, foot.at(0));
        m_painter.setFont(m_smallFont);
        m_painter.drawText(footer, Qt::AlignLeft | Qt::AlignBottom, foot.at(1));
    } else {
        // This branch sets no font, so it prints with the plain font that paintRows left on the
        // painter.
        m_painter.drawText(footer, Qt::AlignRight | Qt::AlignBottom,
                           QStringLiteral("Page %1 of %2").arg(pageIndex + 1).arg(m_pageCount));
    }
}

} // namespace

bool paintGrid(QPrinter &printer, QAbstractItemModel &model, const QString &title,
               const KeepGoing &keepGoing, const PageTexts *pageTexts)
{
    // Printing shows every row, not only the ones the grid has read so far.
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());

    QPainter painter;
    // A printer that cannot start gets nothing, and false comes back before any layout work is
    // done.
    if (!painter.begin(&printer))
        return false;

    // Measuring happens only now, after the fetch loop, so the widths and page count cover every
    // row.
    GridPages pages(printer, painter, model, title, pageTexts);
    for (int pageIndex = 0; pageIndex < pages.pageCount(); ++pageIndex) {
        if (pageIndex > 0) {
            // keepGoing is asked only before the second and later pages, never before the first;
            // an empty keepGoing never stops the job.
            if (keepGoing && !keepGoing()) {
                // Tell the printer the job is dropped, so a half document
                // does not go out as if complete.
                printer.abort();
                painter.end();
                return false;
            }
            if (!printer.newPage()) {
                painter.end();
                return false;
            }
        }
        pages.paintPage(pageIndex);
    }
    // The result is whether the painter finished the job cleanly.
    return painter.end();
}

} // namespace lv
