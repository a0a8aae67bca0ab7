// The grid options of the options dialog (row sizing, row height, font size)
// put onto one grid. Workspace and log grids read them when they are built;
// the options dialog puts them onto the active tab's grids.
#pragma once

class QTableView;

namespace lv {

// Reads GridRowSizingAllowed, GridRowHeight and GridFontSize. The row height
// only counts while row sizing is allowed.
void ApplyGridOptions(QTableView *grid);

} // namespace lv
