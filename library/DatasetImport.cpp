/*
 * Converts imported values, either text or spreadsheet cells, into QVariants of a field's type,
 * and throws DataSetError quoting the offending value when one does not fit. fieldValueFromText
 * parses with the C locale and reads dates through parseDateTime with an optional day/month order.
 * fieldValueFromCell sends text and error cells down that path and turns numeric cells into
 * numbers, calendar dates, times, duration text or the text the cell shows. importRecord writes
 * one row of converted values into a DataSet and undoes the insert if any step throws.
 */
#include "DatasetImport.h"

#include "excel/ExcelDate.h"
#include "excel/ExcelNumberFormat.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace lv {

namespace {

[[noreturn]] void notValid(const QString &text, const char *what)
{
    throw DataSetError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

[[noreturn]] void outOfRange(const FieldDef &field, const QString &text)
{
    throw DataSetError(
        QStringLiteral("'%1' is out of range for the field %2").arg(text, field.name));
}

// The shortest text that reads back as the same double.
QString exactText(double v)
{
    // Whole numbers below 1e21 are written in fixed notation, so 1e20 shows all its digits rather
    // than "1e+20"; every other value uses the shortest round-trip form.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e21)
        return QString::number(v, 'f', 0);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// A two-digit year as the spreadsheet programs read it: 00 to 29 are 2000
// to 2029, 30 to 99 are 1930 to 1999.
int fullYear(const QString &digits)
{
    const int y = digits.toInt();
    if (digits.size() > 2)
        return y;
    // "29" gives 2029 and "30" gives 1930; three or more digits are used as written.
    return y < 30 ? 2000 + y : 1900 + y;
}

// A date written with numbers: year first (ISO), or day and month before
// the year in `order`. Without an order, the one reading that makes a date
// is taken; where both do and they differ, `ambiguous` is set.
QDate numericDate(const QString &text, const QString &order, bool &ambiguous)
{
    // The \2 backreference forces both separators to be the same, so "3/4-2021" does not match.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{1,4})([/.\\-])(\\d{1,2})\\2(\\d{1,4})$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return {};
    const QString a = m.captured(1), b = m.captured(3), c = m.captured(4);
    // Three or more leading digits mean the year comes first; a day longer than two digits then
    // makes the date invalid.
    if (a.size() >= 3) // yyyy-mm-dd, yyyy/m/d
        return c.size() <= 2 ? QDate(a.toInt(), b.toInt(), c.toInt()) : QDate();
    if (c.size() == 3)
        return {};
    const int year = fullYear(c);
    const QDate dayFirst(year, b.toInt(), a.toInt());
    const QDate monthFirst(year, a.toInt(), b.toInt());
    const qsizetype d = order.indexOf(QLatin1Char('D')), mo = order.indexOf(QLatin1Char('M'));
    const bool yearLast = order.endsWith(QLatin1Char('Y'));
    if (yearLast && d >= 0 && mo >= 0)
        return d < mo ? dayFirst : monthFirst;
    // Dots separate day, month and year in that order wherever they are used.
    if (m.captured(2) == QLatin1String("."))
        return dayFirst;
    // With no order, "03/04/2021" reads as either 3 April or 4 March, so it is ambiguous.
    // "13/04/2021" works only day-first, since month 13 is invalid, and gives 13 April.
    // "04/04/2021" reads the same both ways and is accepted.
    if (dayFirst.isValid() && monthFirst.isValid() && dayFirst != monthFirst) {
        ambiguous = true;
        return {};
    }
    return dayFirst.isValid() ? dayFirst : monthFirst;
}

// Dates that name their month, which need no order.
const QStringList &namedMonthFormats()
{
    static const QStringList formats{
        QStringLiteral("d-MMM-yyyy"),       QStringLiteral("d-MMM-yy"),
        QStringLiteral("d MMM yyyy"),       QStringLiteral("d MMMM yyyy"),
        QStringLiteral("MMM d, yyyy"),      QStringLiteral("MMMM d, yyyy"),
        QStringLiteral("d-MMMM-yyyy"),      QStringLiteral("dddd, MMMM d, yyyy"),
        QStringLiteral("dddd, d MMMM yyyy")};
    return formats;
}

QDate parseDate(const QString &text, const QString &order, bool &ambiguous)
{
    const QDate d = numericDate(text, order, ambiguous);
    // An ambiguous numeric date stops here, so the named-month formats are never tried for it.
    if (d.isValid() || ambiguous)
        return d;
    const QLocale c = QLocale::c();
    for (const QString &f : namedMonthFormats()) {
        QDate named = c.toDate(text, f);
        // A two-digit yy year that lands before 1930 is moved a century forward, which matches
        // fullYear.
        if (named.isValid() && !f.contains(QLatin1String("yyyy")) && named.year() < 1930)
            named = named.addYears(100);
        if (named.isValid())
            return named;
    }
    return {};
}

const QStringList &timeFormats()
{
    // The first format that parses the text wins; AP reads the C locale's AM or PM.
    static const QStringList formats{QStringLiteral("H:mm:ss.zzz"), QStringLiteral("H:mm:ss"),
                                     QStringLiteral("H:mm"), QStringLiteral("h:mm:ss AP"),
                                     QStringLiteral("h:mm AP")};
    return formats;
}

QTime parseTime(const QString &text)
{
    const QLocale c = QLocale::c();
    for (const QString &f : timeFormats()) {
        const QTime t = c.toTime(text, f);
        if (t.isValid())
            return t;
    }
    return {};
}

QDateTime parseDateTime(const QString &text, const QString &order, bool &ambiguous)
{
    // Strict ISO text such as "2021-04-03T10:00:00.250" is taken as it is.
    QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (iso.isValid())
        return iso;
    // A date, a blank and a time; or a date alone at midnight.
    const QString t = text.simplified();
    // Each blank is tried in turn as the split between date and time. For "13/6/2021 10:30 PM" the
    // first blank leaves "10:30 PM", which "h:mm AP" reads, and the date part is then parsed.
    for (qsizetype blank = t.indexOf(QLatin1Char(' ')); blank > 0;
         blank = t.indexOf(QLatin1Char(' '), blank + 1)) {
        const QTime time = parseTime(t.mid(blank + 1));
        if (!time.isValid())
            continue;
        const QDate d = parseDate(t.left(blank), order, ambiguous);
        if (d.isValid())
            return QDateTime(d, time);
        // An ambiguous date ends the search at once, so the caller reports the ambiguity rather
        // than a plain parse failure.
        if (ambiguous)
            return {};
    }
    // No split worked, so the whole text must be a date, and it is given midnight as its time.
    const QDate d = parseDate(t, order, ambiguous);
    return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
}

QDateTime dateTimeFromText(const QString &text, const QString &order, const char *what)
{
    bool ambiguous = false;
    const QDateTime d = parseDateTime(text, order, ambiguous);
    if (ambiguous)
        throw DataSetError(QStringLiteral("'%1' is not a valid %2: which of its numbers is the "
                                          "day and which the month cannot be told")
                               .arg(text, QLatin1String(what)));
    if (!d.isValid())
        notValid(text, what);
    return d;
}

QVariant wholeNumber(const FieldDef &field, double d, const QString &text)
{
    // Fractions and infinities are rejected, so 12.5 is not a valid integer while 12.0 passes.
    if (!std::isfinite(d) || d != std::floor(d))
        notValid(text, "integer value");
    // 2^63 is the first double past the largest 64-bit integer.
    if (d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        outOfRange(field, text);
    // Every type other than Int comes back as qlonglong; callers with Int fields check the int
    // range before calling.
    return field.type == QMetaType::Int ? QVariant(int(d)) : QVariant(qlonglong(d));
}

constexpr qint64 kMsPerDay = 86400000;

// The calendar date and time of day of a serial, to the millisecond;
// invalid outside the years 1900 (or 1904) to 9999.
QDateTime serialDateTime(double serial, bool date1904)
{
    // Negative, non-finite or too-large serials give an invalid result, which the caller reports.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return {};
    // The whole serial is rounded to milliseconds before it is split, so a fraction just short of
    // a day rolls into the next date. Example: 1.5 gives 129600000 ms, which is day 1 at 43200000
    // ms, or 12:00.
    const qint64 ms = std::llround(serial * double(kMsPerDay));
    const QDate date = excel::excelSerialDate(ms / kMsPerDay, date1904);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(ms % kMsPerDay));
    return date.isValid() ? QDateTime(date, time) : QDateTime();
}

// The value as the cell shows it, for messages.
QString shownText(double v, const QString &formatCode, bool date1904)
{
    // An empty or General format shows the exact number; any other code is rendered by
    // excel::formatNumber.
    const bool general = formatCode.isEmpty() ||
                         formatCode.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0;
    return general ? exactText(v) : excel::formatNumber(v, formatCode, date1904);
}

// A number going into a time column. A cell that shows a date holds a
// moment: its time of day goes in. Any other number is a span of days (a
// time of day is the part of one day), which the column must hold whole:
// a time of day up to 24 hours, a duration column its own span.
QVariant timeFromSerial(const FieldDef &field, double v, const QString &formatCode, bool date1904)
{
    if (excel::showsCalendarDate(formatCode)) {
        const QDateTime d = serialDateTime(v, date1904);
        if (!d.isValid())
            notValid(shownText(v, formatCode, date1904), "time");
        // A duration column gets the time of day as HH:mm:ss.zzz text, and a time column gets a
        // QTime.
        return field.durationHours > 0 ? QVariant(d.time().toString(QStringLiteral("HH:mm:ss.zzz")))
                                       : QVariant(d.time());
    }
    // A time of day must be below 24 hours and not negative. A duration may run either way, up to
    // but not including durationHours plus one hour. Example: durationHours 99 with 1.5 days gives
    // 129600000 ms, under 360000000, so the result is "36:00:00.000".
    const double maxMs =
        field.durationHours > 0 ? (field.durationHours + 1) * 3600000.0 : double(kMsPerDay);
    const double span = std::isfinite(v) ? std::round(v * double(kMsPerDay)) : 0;
    if (!std::isfinite(v) || span >= maxMs || span <= (field.durationHours > 0 ? -maxMs : -1))
        outOfRange(field, shownText(v, formatCode, date1904));
    const qint64 ms = qint64(span);
    if (field.durationHours == 0)
        return QTime::fromMSecsSinceStartOfDay(int(ms));
    const qint64 size = ms < 0 ? -ms : ms;
    // Hours are not wrapped at 24, so they can run past two digits, and a negative span gets a
    // leading minus.
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(size / 3600000, 2, 10, QLatin1Char('0'))
        .arg(size / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(size / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(size % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

QVariant fieldValueFromText(const FieldDef &field, const QString &text, const QString &dateOrder)
{
    // Only the trimmed text is parsed; messages quote the text as given, and byte and string
    // fields keep it untrimmed.
    const QString t = text.trimmed();
    const QLocale c = QLocale::c();
    bool ok = false;
    switch (field.type) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
        const qlonglong v = c.toLongLong(t, &ok);
        if (ok) {
            // The value is read as 64-bit first and checked against the int range only for Int
            // fields, so a value outside that range is reported rather than truncated.
            if (field.type == QMetaType::Int &&
                (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()))
                outOfRange(field, text);
            return field.type == QMetaType::Int ? QVariant(int(v)) : QVariant(v);
        }
        // "12.0" is a whole number too
        const double d = c.toDouble(t, &ok);
        if (!ok)
            notValid(text, "integer value");
        // wholeNumber checks only the 64-bit range, so the int range for Int fields is checked
        // here; "3e9" is out of range for an Int field.
        if (field.type == QMetaType::Int &&
            (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()))
            outOfRange(field, text);
        return wholeNumber(field, d, text);
    }
    case QMetaType::Double: {
        const double v = c.toDouble(t, &ok);
        if (!ok)
            notValid(text, "floating point value");
        return v;
    }
    case QMetaType::Bool: {
        // The words are compared in lower case, so "TRUE" and "Yes" are accepted.
        const QString l = t.toLower();
        if (l == QLatin1String("true") || l == QLatin1String("1") || l == QLatin1String("yes"))
            return true;
        if (l == QLatin1String("false") || l == QLatin1String("0") || l == QLatin1String("no"))
            return false;
        notValid(text, "boolean value");
    }
    case QMetaType::QDate:
        // A date is parsed as a date and time and the time is dropped, so "2021-04-03 10:00" still
        // yields a date.
        return dateTimeFromText(t, dateOrder, "date").date();
    case QMetaType::QTime: {
        // The parsers are tried in order: the listed time formats, then ISO time, then any date
        // and time, whose time of day is taken.
        QTime time = parseTime(t);
        if (!time.isValid())
            time = QTime::fromString(t, Qt::ISODateWithMs);
        if (!time.isValid())
            time = dateTimeFromText(t, dateOrder, "time").time();
        return time;
    }
    case QMetaType::QDateTime:
        return dateTimeFromText(t, dateOrder, "date and time");
    case QMetaType::QByteArray:
        return text.toUtf8();
    default:
        return text;
    }
}

QVariant fieldValueFromCell(const FieldDef &field, const excel::CellValue &cell,
                            const QString &formatCode, bool date1904)
{
    using Kind = excel::CellValue::Kind;
    // Text cells take the day/month order implied by the cell's format code; error cells are
    // parsed with no order.
    if (cell.kind == Kind::Text)
        return fieldValueFromText(field, cell.text, excel::dateOrder(formatCode));
    if (cell.kind == Kind::Error)
        return fieldValueFromText(field, cell.text);
    if (cell.kind == Kind::Boolean) {
        // A number field takes 1 or 0, a text field the word the sheet shows.
        const bool number = field.type == QMetaType::Int || field.type == QMetaType::LongLong ||
                            field.type == QMetaType::UInt || field.type == QMetaType::ULongLong ||
                            field.type == QMetaType::Double;
        // A Bool field takes any non-zero number as true. Number fields get "1" or "0" and all
        // other fields get "TRUE" or "FALSE", each of which is then parsed as text.
        if (field.type == QMetaType::Bool)
            return cell.number != 0;
        return fieldValueFromText(field, number ? QString::number(cell.number != 0 ? 1 : 0)
                                         : cell.number != 0 ? QStringLiteral("TRUE")
                                                            : QStringLiteral("FALSE"));
    }
    const double v = cell.number;
    switch (field.type) {
    case QMetaType::Int:
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            outOfRange(field, exactText(v));
        return wholeNumber(field, v, exactText(v));
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return wholeNumber(field, v, exactText(v));
    case QMetaType::Double:
        if (!std::isfinite(v))
            notValid(exactText(v), "floating point value");
        return v;
    case QMetaType::Bool:
        // Only exactly 0 or 1 is accepted; notValid throws, so control never falls through into
        // the time case.
        if (v == 0 || v == 1)
            return v == 1;
        notValid(exactText(v), "boolean value");
    case QMetaType::QTime:
        return timeFromSerial(field, v, formatCode, date1904);
    case QMetaType::QDate:
    case QMetaType::QDateTime: {
        // Dates and date-times both come from the serial, and a QDate field keeps only the day.
        const QDateTime d = serialDateTime(v, date1904);
        if (!d.isValid())
            notValid(exactText(v), field.type == QMetaType::QDate ? "date" : "date and time");
        return field.type == QMetaType::QDate ? QVariant(d.date()) : QVariant(d);
    }
    default: {
        // A duration column of any other type gets the span text from timeFromSerial.
        if (field.durationHours > 0)
            return timeFromSerial(field, v, formatCode, date1904);
        // A General number is the number itself; any other format shows it
        // as the sheet does.
        const QString text = shownText(v, formatCode, date1904);
        return field.type == QMetaType::QByteArray ? QVariant(text.toUtf8()) : QVariant(text);
    }
    }
}

void importRecord(DataSet &dataSet, const QVector<int> &fields, const QVector<QVariant> &values)
{
    // Values are matched to fields by position; a missing value reads as a null QVariant through
    // values.value(k).
    dataSet.insert();
    try {
        for (qsizetype k = 0; k < fields.size(); ++k)
            dataSet.setCurrentValue(fields[k], values.value(k));
        dataSet.post();
    } catch (...) {
        // On any failure the half-made record is cancelled if it is still being inserted. An error
        // from cancel itself is swallowed, so the original exception is the one rethrown.
        try {
            if (dataSet.state() == DataSet::State::Insert)
                dataSet.cancel();
        } catch (...) {
            // the first error is the one to report
        }
        throw;
    }
}

} // namespace lv
