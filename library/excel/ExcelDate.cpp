/*
 * Converts calendar dates to and from spreadsheet day numbers in the 1900 and 1904 systems; dates
 * after 31 December 9999 get no number and give no date.
 */
#include "ExcelDate.h"

namespace lv::excel {

namespace {

const QDate &lastDay()
{
    static const QDate last(9999, 12, 31);
    return last;
}

} // namespace

std::optional<int> excelDaySerial(const QDate &date, bool date1904)
{
    if (!date.isValid() || date > lastDay())
        return std::nullopt;
    if (date1904) {
        const qint64 days = QDate(1904, 1, 1).daysTo(date);
        return days < 0 ? std::nullopt : std::optional<int>(int(days));
    }
    if (date < QDate(1900, 1, 1))
        return std::nullopt;
    const qint64 days = QDate(1899, 12, 30).daysTo(date);
    // 28 February 1900 lies 60 days after 30 December 1899 and gets 59, while 1 March 1900 lies 61
    // days after and keeps 61.
    return int(date < QDate(1900, 3, 1) ? days - 1 : days);
}

QDate excelSerialDate(qint64 day, bool date1904)
{
    QDate date;
    // Days 1 to 59 count from 31 December 1899 and days above 60 from 30 December 1899. Day 60,
    // and 1900-system days below 1, leave the date invalid.
    if (date1904)
        date = day >= 0 ? QDate(1904, 1, 1).addDays(day) : QDate();
    else if (day >= 1 && day < 60)
        date = QDate(1899, 12, 31).addDays(day);
    else if (day > 60)
        date = QDate(1899, 12, 30).addDays(day);
    return date.isValid() && date <= lastDay() ? date : QDate();
}

} // namespace lv::excel
