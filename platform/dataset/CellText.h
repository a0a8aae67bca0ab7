// How a value reads in the result grids, the vertical grid, the exports of a
// grid as shown and printed grids: one routine, so all of them agree. Cell
// editors start from the same text and read what is typed back with
// CellValueFromText(), so a text typed back gives the same value.
#pragma once

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace lv {

struct FieldDef;

// Null reads as an empty text (views mark null cells on their own). Numbers
// carry the digits that read back to the same value and no group
// separators; dates and times read in ISO order, with milliseconds when
// there are any; bytes read as "0x" and two hexadecimal digits a byte.
QString CellText(const QVariant &value);

// Bytes as CellText() shows them.
QString BytesText(const QByteArray &bytes);

// Reads the text typed into the cell of `field` whose value is `current`.
// Numbers must be numbers (NaN and Infinity included), dates and times in ISO
// order, bytes in hexadecimal; an empty text is null except in a text field.
// The value keeps every digit typed: a number that a double cannot hold and
// every date or time stay the normalised text, which the server reads as it
// holds it (never through this machine's time zone). False with a message
// naming the field when the text does not read as the field's type.
bool CellValueFromText(const QString &text, const FieldDef &field, const QVariant &current,
                       QVariant &value, QString &error);

// Columns of these types are right-aligned.
bool IsNumberType(int metaType);

} // namespace lv
