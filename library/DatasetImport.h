// Putting rows of a worksheet into a data set as new records: each cell is
// converted by its field to the field's own type, an empty cell is a null.
#pragma once

#include "dataset/DataSet.h"
#include "excel/BiffReader.h"

#include <QStringList>
#include <QVariant>
#include <QVector>

namespace lv {

// The value a field of that kind takes from a text; throws DataSetError with
// a message such as "'abc' is not a valid date" when the text does not fit.
// Dates written with numbers are read in `dateOrder` ("DMY", "MDY", "YMD";
// see excel::dateOrder), else as ISO dates; a text whose order of day and
// month cannot be told is refused, never guessed.
QVariant fieldValueFromText(const FieldDef &field, const QString &text,
                            const QString &dateOrder = QString());

// The value a field takes from a spreadsheet cell whose number format is
// `formatCode`: a number goes into a number, date or time field as it is
// stored, into a text field as the sheet shows it; a text is read by
// fieldValueFromText in the order of the cell's date format.
QVariant fieldValueFromCell(const FieldDef &field, const excel::CellValue &cell,
                            const QString &formatCode, bool date1904);

// Inserts a record at the current position; the k-th of `fields` (field
// indexes, in order) takes values[k], a missing or null value making it
// null. Posts it. On any error the insert is cancelled and the error
// rethrown.
void importRecord(DataSet &dataSet, const QVector<int> &fields, const QVector<QVariant> &values);

} // namespace lv
