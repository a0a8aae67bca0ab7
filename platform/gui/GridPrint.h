// Prints the rows of a grid's model as a table: the title and the column
// titles on every page, "Page n of m" at the foot.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractItemModel;
class QPrinter;

namespace lv {

// Asked between pages; false stops the printing.
using KeepGoing = std::function<bool()>;

// The fixed lines of a printed page. Header: "Page: n of m"; then the title
// and "Print Date: d. Time: t" sharing the second line. Footer: "n/m" and
// "Printed by <user>".
struct PageTexts {
    QString printedBy;
    QDateTime printTime;
};
QStringList pageHeaderTexts(int page, int pageCount, const QString &title,
                            const QDateTime &printTime);
QStringList pageFooterTexts(int page, int pageCount, const QString &printedBy);

// Paints every row of `model` (fetching the rows not read yet) onto
// `printer`. False when the printer could not be started or `keepGoing`
// stopped it. Without `pageTexts` each page carries the title above and
// "Page n of m" below; with them, the fixed header and footer lines.
bool paintGrid(QPrinter &printer, QAbstractItemModel &model, const QString &title,
               const KeepGoing &keepGoing = {}, const PageTexts *pageTexts = nullptr);

} // namespace lv
