// Putting rows of texts into a data set as new records: each text is
// converted by its field to the field's own type, an empty text is a null.
#pragma once

#include "dataset/DataSet.h"

#include <QStringList>
#include <QVariant>
#include <QVector>

namespace lv {

// The value a field of that kind takes from a text; throws DataSetError with
// a message such as "'abc' is not a valid date" when the text does not fit.
QVariant fieldValueFromText(const FieldDef &field, const QString &text);

// Inserts a record at the current position; the k-th of `fields` (field
// indexes, in order) takes texts[k], and a missing or empty text makes it
// null. Posts it. On any error the insert is cancelled and the error
// rethrown.
void importRecord(DataSet &dataSet, const QVector<int> &fields, const QStringList &texts);

} // namespace lv
