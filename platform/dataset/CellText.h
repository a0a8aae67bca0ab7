// How a value reads in the result grids, the vertical grid, the exports of a
// grid as shown and printed grids: one routine, so all of them agree.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace lv {

// Null reads as an empty text (views mark null cells on their own). Numbers
// carry the digits that read back to the same value and no group
// separators; dates and times read in ISO order, with milliseconds when
// there are any.
QString CellText(const QVariant &value);

// Columns of these types are right-aligned.
bool IsNumberType(int metaType);

} // namespace lv
