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

QString cellText(const QVariant &value)
{
    QString text = value.toString();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.remove(QLatin1Char('\r'));
    return text;
}

} // namespace

QStringList pageHeaderTexts(int page, int pageCount, const QString &title,
                            const QDateTime &printTime)
{
    return {QStringLiteral("Page: %1 of %2").arg(page).arg(pageCount), title,
            QStringLiteral("Print Date: %1. Time: %2")
                .arg(QLocale().toString(printTime.date(), QLocale::ShortFormat),
                     QLocale().toString(printTime.time(), QLocale::ShortFormat))};
}

QStringList pageFooterTexts(int page, int pageCount, const QString &printedBy)
{
    return {QStringLiteral("%1/%2").arg(page).arg(pageCount),
            QStringLiteral("Printed by ") + printedBy};
}

bool paintGrid(QPrinter &printer, QAbstractItemModel &model, const QString &title,
               const KeepGoing &keepGoing, const PageTexts *pageTexts)
{
    // Printing shows every row, not only the ones the grid has read so far.
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());

    QPainter painter;
    if (!painter.begin(&printer))
        return false;

    QFont font = QGuiApplication::font();
    font.setPointSizeF(8);
    QFont bold = font;
    bold.setBold(true);
    QFont titleFont = bold;
    titleFont.setPointSizeF(11);
    QFont smallFont = font;
    smallFont.setPointSizeF(6);

    const QFontMetricsF metrics(font, &printer);
    const QFontMetricsF boldMetrics(bold, &printer);
    const QFontMetricsF titleMetrics(titleFont, &printer);
    const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    const qreal padding = metrics.averageCharWidth() * 0.6;
    const qreal rowHeight = metrics.height() * 1.35;
    // With the fixed page lines the title sits in the two-line header box.
    const qreal titleHeight = pageTexts         ? metrics.height() * 2.6
                              : title.isEmpty() ? 0
                                                : titleMetrics.height() * 1.6;
    const qreal footerHeight = metrics.height() * 1.8;

    const int rows = model.rowCount();
    const int columns = model.columnCount();

    // Each column as wide as its widest text, shrunk together when the page
    // is too narrow.
    std::vector<qreal> widths(static_cast<size_t>(columns), 0);
    for (int c = 0; c < columns; ++c) {
        qreal width = boldMetrics.horizontalAdvance(
            cellText(model.headerData(c, Qt::Horizontal, Qt::DisplayRole)));
        for (int r = 0; r < rows; ++r)
            width = std::max(width, metrics.horizontalAdvance(cellText(model.index(r, c).data())));
        widths[static_cast<size_t>(c)] = width + 2 * padding;
    }
    qreal total = 0;
    for (qreal w : widths)
        total += w;
    if (total > page.width()) {
        const qreal factor = page.width() / total;
        for (qreal &w : widths)
            w *= factor;
    }

    const qreal bodyTop = titleHeight + rowHeight;
    const int rowsPerPage =
        std::max(1, static_cast<int>((page.height() - bodyTop - footerHeight) / rowHeight));
    const int pageCount = std::max(1, (rows + rowsPerPage - 1) / rowsPerPage);

    auto drawRow = [&](qreal top, const auto &textOf, const QFontMetricsF &fm) {
        qreal left = 0;
        for (int c = 0; c < columns; ++c) {
            const qreal width = widths[static_cast<size_t>(c)];
            const QRectF cell(left, top, width, rowHeight);
            painter.drawRect(cell);
            const QRectF inner = cell.adjusted(padding, 0, -padding, 0);
            const auto [text, alignment] = textOf(c);
            painter.drawText(inner, alignment | Qt::AlignVCenter,
                             fm.elidedText(text, Qt::ElideRight, inner.width()));
            left += width;
        }
    };

    for (int pageIndex = 0; pageIndex < pageCount; ++pageIndex) {
        if (pageIndex > 0) {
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
        painter.setPen(QPen(Qt::black, 0));
        if (pageTexts) {
            const QStringList head =
                pageHeaderTexts(pageIndex + 1, pageCount, title, pageTexts->printTime);
            const qreal line = metrics.height();
            const QRectF box(0, 0, page.width(), 2 * line);
            painter.fillRect(box, QColor(235, 235, 235));
            painter.drawRect(box);
            const QRectF first = box.adjusted(padding, 0, -padding, -line);
            const QRectF second = first.translated(0, line);
            painter.setFont(font);
            painter.drawText(first, Qt::AlignRight | Qt::AlignVCenter, head.at(0));
            painter.drawText(second, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(head.at(1), Qt::ElideRight, second.width() / 2));
            painter.setFont(smallFont);
            painter.drawText(second, Qt::AlignRight | Qt::AlignVCenter, head.at(2));
        } else if (!title.isEmpty()) {
            painter.setFont(titleFont);
            painter.drawText(QRectF(0, 0, page.width(), titleHeight), Qt::AlignLeft | Qt::AlignTop,
                             titleMetrics.elidedText(title, Qt::ElideRight, page.width()));
        }

        painter.setFont(bold);
        painter.fillRect(
            QRectF(0, titleHeight, total > page.width() ? page.width() : total, rowHeight),
            QColor(225, 225, 225));
        drawRow(
            titleHeight,
            [&](int c) {
                return std::pair{cellText(model.headerData(c, Qt::Horizontal, Qt::DisplayRole)),
                                 Qt::Alignment(Qt::AlignLeft)};
            },
            boldMetrics);

        painter.setFont(font);
        const int first = pageIndex * rowsPerPage;
        const int last = std::min(rows, first + rowsPerPage);
        for (int r = first; r < last; ++r) {
            drawRow(
                bodyTop + (r - first) * rowHeight,
                [&](int c) {
                    const QModelIndex index = model.index(r, c);
                    const QVariant align = index.data(Qt::TextAlignmentRole);
                    Qt::Alignment alignment = Qt::AlignLeft;
                    if (align.isValid())
                        alignment = Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask;
                    return std::pair{cellText(index.data()), alignment};
                },
                metrics);
        }

        const QRectF footer(0, page.height() - footerHeight, page.width(), footerHeight);
        if (pageTexts) {
            const QStringList foot =
                pageFooterTexts(pageIndex + 1, pageCount, pageTexts->printedBy);
            painter.setFont(font);
            painter.drawText(footer, Qt::AlignRight | Qt::AlignBottom, foot.at(0));
            painter.setFont(smallFont);
            painter.drawText(footer, Qt::AlignLeft | Qt::AlignBottom, foot.at(1));
        } else {
            painter.drawText(footer, Qt::AlignRight | Qt::AlignBottom,
                             QStringLiteral("Page %1 of %2").arg(pageIndex + 1).arg(pageCount));
        }
    }
    return painter.end();
}

} // namespace lv
