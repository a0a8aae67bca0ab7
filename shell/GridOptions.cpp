/*
 * Applies the global grid settings to one table view's row header and fonts.
 */
#include "GridOptions.h"

#include "VelTools.h"

#include <QHeaderView>
#include <QTableView>

namespace lv {

void ApplyGridOptions(QTableView *grid)
{
    if (!grid)
        return;
    QHeaderView *rowsHeader = grid->verticalHeader();
    // When sizing is off, the rows become fixed and GridRowHeight is ignored; a height of 0 or
    // less keeps the view's default.
    if (GridRowSizingAllowed) {
        rowsHeader->setSectionResizeMode(QHeaderView::Interactive);
        if (GridRowHeight > 0)
            rowsHeader->setDefaultSectionSize(GridRowHeight);
    } else {
        rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    }
    // Zero or less leaves both fonts untouched; only the cells and the column header change.
    if (GridFontSize > 0) {
        QFont f = grid->font();
        f.setPointSize(GridFontSize);
        grid->setFont(f);
        QFont title = grid->horizontalHeader()->font();
        title.setPointSize(GridFontSize);
        grid->horizontalHeader()->setFont(title);
    }
}

} // namespace lv
