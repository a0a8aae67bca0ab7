// Draws the cells of data grids: a null cell shows a lighter, slanted
// "(null)", so that it cannot be taken for an empty text.
#pragma once

#include <QStyledItemDelegate>

namespace lv {

class GridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The text, font and colours a cell is drawn with.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};

} // namespace lv
