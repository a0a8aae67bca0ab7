// A cell's text as a spreadsheet program shows it: the value formatted with
// the cell's number format code (General, digits, thousands separators,
// percent, scientific, fractions, dates and times, text sections, literal
// text, and the sections for negative numbers and zero).
#pragma once

#include <QString>

namespace lv::excel {

// The code of a built-in number format (0 to 49); empty for an id that has
// none, which shows as General.
QString builtInNumberFormat(int id);

// `serial` formatted with `code`; dates count days from 1900 (with its
// leap-year slip, as the spreadsheet programs have it) or from 1904.
QString formatNumber(double value, const QString &code, bool date1904 = false);

// Whether `code` shows dates (in its first section).
bool isDateFormat(const QString &code);

// Whether the first section of `code` shows a day, month or year (a time
// of day or a span of hours alone does not).
bool showsCalendarDate(const QString &code);

// The order in which the first section of `code` shows day, month and year
// as numbers: "DMY", "MDY", "YMD" and the like; empty when it shows no
// such date (a month by name needs no order).
QString dateOrder(const QString &code);

// A text cell: a format's fourth section (or a one-section format that is
// text) places the text at "@"; any other format shows the text as it is.
QString formatText(const QString &text, const QString &code);

} // namespace lv::excel
