// Readers of the texts that client libraries hand over in their text
// protocols (numbers, dates, times), without going through QString, and the
// one converter of such texts into a row store's typed cells.
#pragma once

#include "dataset/RowStore.h"

#include <QDate>
#include <QTime>
#include <cstddef>
#include <cstdint>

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

// How the values of a result column arrive as text. The plain forms are
// converted by putTextAs(); the others are the read path's own (each client
// spells booleans, bits, binaries and zoned timestamps its own way).
enum class TextKind : std::uint8_t {
    Text,      // kept as it stands
    Exact,     // an exact decimal, kept as its digits
    Int32,     // a whole number; wider values stay exact as 64 bits
    Int64,     // a whole number; past the signed range, unsigned
    UInt64,    // an unsigned whole number
    Double,    // a binary floating-point number
    Date,      // YYYY-MM-DD
    Time,      // HH:MM:SS[.ffffff]
    Timestamp, // YYYY-MM-DD HH:MM:SS[.ffffff], no zone: kept as the server holds it
    // The read path's own forms.
    Bool,
    Bits,
    Bytes,
    TimestampTz,
};

// Keeps the text `v` (`n` bytes) of a `kind` column in the row's cell
// `column` as the typed value it spells. False when the kind is not a plain
// form, or the text is not in the form expected (a zero date, a seventh
// fractional digit): the caller then keeps the text.
bool putTextAs(RowStore::Row &row, int column, TextKind kind, const char *v, std::size_t n);

} // namespace lv
