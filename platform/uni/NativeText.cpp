#include "NativeText.h"

namespace lv {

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
    if (n < 10 || s[4] != '-' || s[7] != '-' || !digitsAt(s, 4, y) || !digitsAt(s + 5, 2, m) ||
        !digitsAt(s + 8, 2, d))
        return false;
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
    if (used < n && s[used] == '.') {
        ++used;
        int scale = 100;
        while (used < n && s[used] >= '0' && s[used] <= '9') {
            ms += (s[used] - '0') * scale;
            scale /= 10;
            ++used;
        }
    }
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
        int scale = 100000;
        while (used < n && s[used] >= '0' && s[used] <= '9') {
            if (scale == 0 && s[used] != '0')
                return false;
            micros += (s[used] - '0') * scale;
            scale /= 10;
            ++used;
        }
    }
    out = ((qint64(h) * 60 + mi) * 60 + se) * 1000000 + micros;
    return true;
}

qint64 microsSince2000(const QDate &date, qint64 micros)
{
    static const qint64 day2000 = QDate(2000, 1, 1).toJulianDay();
    return (date.toJulianDay() - day2000) * qint64(86400) * 1000000 + micros;
}

} // namespace lv
