// Prints the rows of a grid's model as a table: the title and the column
// titles on every page, "Page n of m" at the foot.
#pragma once

#include <QString>
#include <functional>

class QAbstractItemModel;
class QPrinter;

namespace lv {

// Asked between pages; false stops the printing.
using KeepGoing = std::function<bool()>;

// Paints every row of `model` (fetching the rows not read yet) onto
// `printer`. False when the printer could not be started or `keepGoing`
// stopped it.
bool paintGrid(QPrinter &printer, QAbstractItemModel &model, const QString &title,
               const KeepGoing &keepGoing = {});

} // namespace lv
