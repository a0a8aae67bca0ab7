#include "GridDelegate.h"

#include "dataset/DataSetModel.h"

namespace lv {

void GridDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!index.data(DataSetModel::NullRole).toBool())
        return;
    option->text = QStringLiteral("(null)");
    option->features |= QStyleOptionViewItem::HasDisplay;
    option->font.setItalic(true);
    // Halfway between the text and the row: lighter, still legible.
    const QColor text = option->palette.color(QPalette::Text);
    const QColor base = option->palette.color(QPalette::Base);
    const QColor faded((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                       (text.blue() + base.blue()) / 2);
    option->palette.setColor(QPalette::Text, faded);
    option->palette.setColor(QPalette::WindowText, faded);
}

} // namespace lv
