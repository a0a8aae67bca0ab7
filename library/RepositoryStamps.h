// Who created or last changed a repository row, and when.
#pragma once

namespace lv {
class DataSet;
}

// CREATED_BY := the user's name, CREATED := now, on the current row (which
// must be in edit or insert state).
void StampCreated(lv::DataSet &DataSet);
// CHANGED_BY and CHANGED, the same way.
void StampChanged(lv::DataSet &DataSet);
