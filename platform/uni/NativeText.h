// Readers of the date and time texts that client libraries hand over in their
// text protocols, without going through QString.
#pragma once

#include <QDate>
#include <QTime>
#include <cstddef>

namespace lv {

// The `n` decimal digits at `s` as a number; false when one is no digit.
bool digitsAt(const char *s, int n, int &out);

// "YYYY-MM-DD" at the start of `s` (`n` characters); false when it is not
// such a date or no valid one (a zero date).
bool parseIsoDate(const char *s, std::size_t n, QDate &out);

// "HH:MM:SS[.ffffff]" at the start of `s`, fractions cut to milliseconds;
// `used` is how many characters it took.
bool parseIsoTime(const char *s, std::size_t n, QTime &out, std::size_t &used);

// The same time as microseconds since midnight, every digit of the fraction
// up to the sixth kept (false when a seventh is not zero).
bool parseIsoTimeMicros(const char *s, std::size_t n, qint64 &out, std::size_t &used);

// Days between 2000-01-01 and `date`, as microseconds, plus `micros`: the
// form of RowStore::Row::putDateTimeMicros().
qint64 microsSince2000(const QDate &date, qint64 micros);

} // namespace lv
