// Day numbers ("serials") of the two date systems of spreadsheet files: the
// one place where a calendar date becomes a day number and back, for the
// readers, the number formatter, the writers and the import.
#pragma once

#include <QDate>

#include <optional>

namespace lv::excel {

// The day number that spreadsheet programs read for `date`. The 1900 system
// counts a 29 February 1900 that never was, so days before 1 March 1900 are
// one lower than a plain count from 30 December 1899; the 1904 system counts
// from 1 January 1904 (day 0). Nothing before the system's first day
// (1 January 1900, day 1; 1 January 1904, day 0) has a day number.
std::optional<int> excelDaySerial(const QDate &date, bool date1904 = false);

// The calendar date of day number `day`; invalid for day 60 of the 1900
// system (the 29 February that never was), for days before the first one
// and for days past 31 December 9999.
QDate excelSerialDate(qint64 day, bool date1904 = false);

} // namespace lv::excel
