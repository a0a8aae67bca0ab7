/*
 * Reads decimal numbers and fixed-layout ISO dates and times straight from byte buffers and stores
 * them as typed row cells. digitsAt() underlies the date and time readers, and putTextAs() picks a
 * reader by TextKind. Times and timestamps are parsed twice, once to milliseconds through QTime
 * and once to microseconds, and the microsecond form is kept only when the fraction goes below a
 * millisecond. A cell is written only on success; every false return leaves the row untouched.
 */
#include "NativeText.h"

#include <QDateTime>

#include <charconv>
#include <limits>

namespace lv {

// The number is built from left to right, so "0042" with n 4 gives 42; the caller must supply n
// readable bytes, and `out` holds a partial value on false.
bool digitsAt(const char *s, int n, int &out)
{
    out = 0;
    for (int i = 0; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

bool parseIsoDate(const char *s, std::size_t n, QDate &out)
{
    int y, m, d;
    // The length check comes first, so that indices 4, 7 and 9 are in range; only the first ten
    // bytes are read, and any trailing text is left for the caller to reject.
    if (n < 10 || s[4] != '-' || s[7] != '-' || !digitsAt(s, 4, y) || !digitsAt(s + 5, 2, m) ||
        !digitsAt(s + 8, 2, d))
        return false;
    // A month, day or year of zero makes QDate invalid, which is how a zero date fails.
    out = QDate(y, m, d);
    return out.isValid();
}

bool parseIsoTime(const char *s, std::size_t n, QTime &out, std::size_t &used)
{
    int h, mi, se;
    if (n < 8 || s[2] != ':' || s[5] != ':' || !digitsAt(s, 2, h) || !digitsAt(s + 3, 2, mi) ||
        !digitsAt(s + 6, 2, se))
        return false;
    used = 8;
    int ms = 0;
    // The digits are scaled by 100, 10 and 1, then by 0, so ".1234567" gives 123 ms while `used`
    // still counts all seven digits.
    if (used < n && s[used] == '.') {
        ++used;
        int scale = 100;
        while (used < n && s[used] >= '0' && s[used] <= '9') {
            ms += (s[used] - '0') * scale;
            scale /= 10;
            ++used;
        }
    }
    // QTime rejects hour 24 and second 60, so this reader is stricter than parseIsoTimeMicros().
    out = QTime(h, mi, se, ms);
    return out.isValid();
}

bool parseIsoTimeMicros(const char *s, std::size_t n, qint64 &out, std::size_t &used)
{
    int h, mi, se;
    if (n < 8 || s[2] != ':' || s[5] != ':' || !digitsAt(s, 2, h) || !digitsAt(s + 3, 2, mi) ||
        !digitsAt(s + 6, 2, se) || h > 24 || mi > 59 || se > 60)
        return false;
    used = 8;
    qint64 micros = 0;
    if (used < n && s[used] == '.') {
        ++used;
        // After six digits the scale reaches 0, so ".1234560" gives 123456 µs but ".1234567"
        // fails.
        int scale = 100000;
        while (used < n && s[used] >= '0' && s[used] <= '9') {
            if (scale == 0 && s[used] != '0')
                return false;
            micros += (s[used] - '0') * scale;
            scale /= 10;
            ++used;
        }
    }
    // For example, 01:02:03.5 gives ((1*60+2)*60+3)*1000000+500000 = 3723500000.
    out = ((qint64(h) * 60 + mi) * 60 + se) * 1000000 + micros;
    return true;
}

qint64 microsSince2000(const QDate &date, qint64 micros)
{
    // For example, 2000-01-02 with micros 0 gives 86400000000.
    static const qint64 day2000 = QDate(2000, 1, 1).toJulianDay();
    return (date.toJulianDay() - day2000) * qint64(86400) * 1000000 + micros;
}

namespace {

// The whole of `v` as a number of type T; false when anything is left over.
template <typename T> bool wholeNumber(const char *v, std::size_t n, T &out)
{
    const auto [end, ec] = std::from_chars(v, v + n, out);
    // from_chars takes no leading '+' or whitespace, and an empty text fails.
    return n > 0 && ec == std::errc() && end == v + n;
}

// A whole number at full width: signed where it fits, else unsigned.
bool putWhole(RowStore::Row &row, int column, bool narrow, const char *v, std::size_t n)
{
    // A value past the signed 64-bit range fails here and is retried as unsigned, so
    // "18446744073709551615" becomes UInt64, while "-9223372036854775809" fails both.
    std::int64_t i = 0;
    if (wholeNumber(v, n, i)) {
        // Int32 stays narrow only within range, so 3000000000 is stored as Int64.
        if (narrow && i >= std::numeric_limits<std::int32_t>::min() &&
            i <= std::numeric_limits<std::int32_t>::max())
            row.putInt32(column, std::int32_t(i));
        else
            row.putInt64(column, i);
        return true;
    }
    std::uint64_t u = 0;
    if (!wholeNumber(v, n, u))
        return false;
    row.putUInt64(column, u);
    return true;
}

} // namespace

bool putTextAs(RowStore::Row &row, int column, TextKind kind, const char *v, std::size_t n)
{
    switch (kind) {
    case TextKind::Int32:
    case TextKind::Int64:
        return putWhole(row, column, kind == TextKind::Int32, v, n);
    case TextKind::UInt64: {
        std::uint64_t u = 0;
        if (!wholeNumber(v, n, u))
            return false;
        row.putUInt64(column, u);
        return true;
    }
    case TextKind::Double: {
        double d = 0;
        if (!wholeNumber(v, n, d))
            return false;
        row.putDouble(column, d);
        return true;
    }
    case TextKind::Date: {
        QDate date;
        if (n != 10 || !parseIsoDate(v, n, date))
            return false;
        row.putDate(column, date.toJulianDay());
        return true;
    }
    case TextKind::Time: {
        QTime time;
        std::size_t used = 0;
        // `used != n` rejects trailing text such as a zone suffix.
        if (!parseIsoTime(v, n, time, used) || used != n)
            return false;
        qint64 micros = 0;
        // A nonzero remainder means sub-millisecond digits: "10:00:00.123456" is stored as
        // 36000123456 µs, and "10:00:00.123" as 36000123 ms. A nonzero seventh digit falls back to
        // milliseconds.
        if (parseIsoTimeMicros(v, n, micros, used) && micros % 1000)
            row.putTimeMicros(column, micros);
        else
            row.putTime(column, time.msecsSinceStartOfDay());
        return true;
    }
    case TextKind::Timestamp: {
        QDate date;
        QTime time;
        std::size_t used = 0;
        // The date must be followed by a space, not 'T'; n ≥ 19 keeps v[10] in range and leaves
        // eight bytes for the time.
        if (n < 19 || v[10] != ' ' || !parseIsoDate(v, 10, date) ||
            !parseIsoTime(v + 11, n - 11, time, used) || used + 11 != n)
            return false;
        // As the server holds it: never through this machine's zone.
        qint64 micros = 0;
        if (parseIsoTimeMicros(v + 11, n - 11, micros, used) && micros % 1000)
            row.putDateTimeMicros(column, microsSince2000(date, micros));
        else
            row.putDateTime(column, QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch(), true);
        return true;
    }
    case TextKind::Text:
    case TextKind::Exact:
    case TextKind::Bool:
    case TextKind::Bits:
    case TextKind::Bytes:
    case TextKind::TimestampTz:
        return false;
    }
    // Reached only for a value outside the enumerators.
    return false;
}

} // namespace lv
