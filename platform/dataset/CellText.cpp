/*
 * Converts between cell values and the text a user sees and types. CellText renders a QVariant by
 * its type: numbers in their shortest round-trip form, ISO dates and times with an offset when one
 * is kept, and bytes as 0x hex. CellValueFromText does the reverse: cellReader picks a reader by
 * the field's declared type, a TypedCell bundles the raw text, its trimmed form and the cell's
 * current value, and the reader returns either the value to send or an expectation for the error
 * message. Dates and times come back as normalised text rather than QDate or QTime, so BC and zero
 * dates survive.
 */
#include "CellText.h"

#include "RowSource.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QTime>
#include <charconv>
#include <cmath>
#include <limits>

namespace lv {

namespace {

// The shortest text that reads back to the same value ("0.1", not
// "0.10000000000000001"; "123456789.123", not "1.23457e+08").
template <class T> QString shortest(T value)
{
    // As SQL spells them, so that they read back.
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // NaN and infinities were handled above because std::to_chars would spell them "nan" and
    // "inf".
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    char buffer[64];
    // With no format given, std::to_chars writes the shortest text that parses back to the same
    // value. The 'g' 17 fallback is used only if that fails.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (result.ec != std::errc())
        return QString::number(double(value), 'g', 17);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

QString timeText(const QTime &t)
{
    // Milliseconds appear only when non-zero, as in "10:30:05" versus "10:30:05.120".
    return t.toString(t.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
}

QString fieldError(const FieldDef &field, const QString &text, const QString &expected)
{
    return QStringLiteral("'%1' is not a valid value for the field %2: %3.")
        .arg(text, field.name, expected);
}

bool readInteger(const QString &text, const FieldDef &field, QVariant &value)
{
    // std::from_chars rejects a leading '+', so it is skipped. An empty text or a lone "+" leaves
    // begin == end and fails.
    const QByteArray latin = text.toLatin1();
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    if (begin != end && *begin == '+')
        ++begin;
    qint64 i = 0;
    auto [at, ec] = std::from_chars(begin, end, i);
    if (ec == std::errc() && at == end && begin != end) {
        // A narrow field gets an int when the number fits int's range, otherwise a qint64: "42"
        // gives int 42, "5000000000" gives qint64.
        const bool narrow = field.type == QMetaType::Int || field.type == QMetaType::Short ||
                            field.type == QMetaType::SChar;
        if (narrow && i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
            value = int(i);
        else
            value = i;
        return true;
    }
    // Numbers above qint64's maximum, such as "18446744073709551615", are read as quint64 instead.
    quint64 u = 0;
    auto [uat, uec] = std::from_chars(begin, end, u);
    if (uec == std::errc() && uat == end && begin != end) {
        value = u;
        return true;
    }
    return false;
}

// Digits with an optional sign, point and exponent: what SQL takes as a
// number literal.
bool isDecimal(const QString &text)
{
    // The pattern accepts "1.", ".5", "1e10" and "-2.5E-3", and rejects "1e", "." and hex.
    static const QRegularExpression decimal(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    return decimal.match(text).hasMatch();
}

bool readDouble(const QString &text, bool keepDigits, QVariant &value)
{
    // The NaN and infinity spellings match case-blind; "Inf" and "-INFINITY" are both accepted.
    const QString lower = text.toLower();
    if (lower == u"nan") {
        value = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (lower == u"infinity" || lower == u"+infinity" || lower == u"inf" || lower == u"+inf") {
        value = std::numeric_limits<double>::infinity();
        return true;
    }
    if (lower == u"-infinity" || lower == u"-inf") {
        value = -std::numeric_limits<double>::infinity();
        return true;
    }
    if (!isDecimal(text))
        return false;
    const QByteArray latin = text.toLatin1();
    const char *begin = latin.constData();
    // isDecimal has already ensured the text is non-empty, so reading *begin is in range.
    if (*begin == '+')
        ++begin;
    double d = 0;
    const auto [at, ec] = std::from_chars(begin, latin.constData() + latin.size(), d);
    // Out of a double's range: the server says whether its type takes it.
    const bool parsed = at == latin.constData() + latin.size() &&
                        (ec == std::errc() || ec == std::errc::result_out_of_range);
    // A double is sent only when the text is exactly the shortest form of the parsed value. "0.1"
    // stays a double, while "0.10", "1e2" (shortest "100") and "+1" are sent as typed.
    if (keepDigits || !parsed || ec != std::errc() || shortest(d) != text) {
        // An exact numeric, or more digits than a double holds: the text
        // goes to the server as typed.
        value = text;
        return true;
    }
    value = d;
    return true;
}

bool readBool(const QString &text, QVariant &value)
{
    const QString lower = text.toLower();
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("t"),
                                    QStringLiteral("1"),    QStringLiteral("yes"),
                                    QStringLiteral("y"),    QStringLiteral("on")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("f"),
                                   QStringLiteral("0"),     QStringLiteral("no"),
                                   QStringLiteral("n"),     QStringLiteral("off")};
    // The lists are compared lower-cased, so "Yes", "ON" and "T" are all accepted.
    if (yes.contains(lower))
        value = true;
    else if (no.contains(lower))
        value = false;
    else
        return false;
    return true;
}

bool readBytes(QString text, QVariant &value)
{
    // Spaces and a 0x or \x prefix are dropped: "0x0A 1B" gives the bytes 0A 1B, and "0x" alone
    // gives an empty array.
    text.remove(QLatin1Char(' '));
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("\\x"), Qt::CaseInsensitive))
        text.remove(0, 2);
    // An odd digit count cannot form whole bytes and is rejected.
    if (text.size() % 2)
        return false;
    QByteArray bytes;
    bytes.reserve(text.size() / 2);
    for (qsizetype i = 0; i < text.size(); i += 2) {
        bool ok = false;
        const uint b = QStringView(text).mid(i, 2).toUInt(&ok, 16);
        if (!ok)
            return false;
        bytes.append(char(b));
    }
    value = bytes;
    return true;
}

// "2024-03-31", "0044-03-15 BC"; the zero date of MariaDB too. Fills the
// normalised text.
bool readDate(const QString &text, QString &out)
{
    static const QRegularExpression date(QStringLiteral("^(\\d{1,7})-(\\d{1,2})-(\\d{1,2})$"));
    const QRegularExpressionMatch m = date.match(text);
    if (!m.hasMatch())
        return false;
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    // The all-zero date passes without range checks. A year of 0 skips the QDate check, so only
    // month 1-12 and day 1-31 are checked.
    const bool zero = year == 0 && month == 0 && day == 0;
    if (!zero && (month < 1 || month > 12 || day < 1 || day > 31 ||
                  (year > 0 && !QDate(year, month, day).isValid())))
        return false;
    // The year is padded to at least four digits: "24-3-1" becomes "0024-03-01".
    out = QStringLiteral("%1-%2-%3")
              .arg(year, 4, 10, QLatin1Char('0'))
              .arg(month, 2, 10, QLatin1Char('0'))
              .arg(day, 2, 10, QLatin1Char('0'));
    return true;
}

// "10:30", "10:30:05", "10:30:05.123456"; hours beyond a day for an
// interval-like time, a minus sign when `signedHours`.
bool readTime(const QString &text, int maxHour, bool signedHours, QString &out)
{
    static const QRegularExpression time(
        QStringLiteral("^(-?)(\\d{1,3}):(\\d{1,2})(?::(\\d{1,2})(?:[.,](\\d{1,9}))?)?$"));
    const QRegularExpressionMatch m = time.match(text);
    if (!m.hasMatch() || (!signedHours && !m.captured(1).isEmpty()))
        return false;
    const int hour = m.captured(2).toInt();
    const int minute = m.captured(3).toInt();
    const int second = m.captured(4).toInt();
    // maxHour comes from the caller, and a second of 60 is allowed. A fraction is kept digit for
    // digit, with ',' written as '.'; "9:5" becomes "09:05:00".
    if (hour > maxHour || minute > 59 || second > 60)
        return false;
    out = m.captured(1) + QStringLiteral("%1:%2:%3")
                              .arg(hour, 2, 10, QLatin1Char('0'))
                              .arg(minute, 2, 10, QLatin1Char('0'))
                              .arg(second, 2, 10, QLatin1Char('0'));
    if (!m.captured(5).isEmpty())
        out += QLatin1Char('.') + m.captured(5);
    return true;
}

// A zone after a time: "Z", "+02", "+0530", "-03:30" (a space before it is
// kept out of the normalised text).
bool readZone(const QString &text, QString &out)
{
    static const QRegularExpression zone(
        QStringLiteral("^ ?(Z|z|[+-]\\d{1,2}(:?\\d{2}(:?\\d{2})?)?)$"));
    const QRegularExpressionMatch m = zone.match(text);
    if (!m.hasMatch())
        return false;
    // The zone is kept as typed apart from case, so "z" becomes "Z" and "+0530" stays "+0530".
    out = m.captured(1).toUpper();
    return true;
}

// Splits off " BC" / " AD".
QString takeEra(QString &text)
{
    // The match is case-blind. " BC" is kept in normalised form, while " AD" is removed and
    // dropped because it adds nothing.
    if (text.endsWith(QLatin1String(" BC"), Qt::CaseInsensitive) ||
        text.endsWith(QLatin1String(" AD"), Qt::CaseInsensitive)) {
        const QString era = text.right(2).toUpper();
        text.chop(3);
        return era == u"BC" ? QStringLiteral(" BC") : QString();
    }
    return {};
}

bool readDateTime(QString text, QString &out)
{
    const QString era = takeEra(text);
    // The era is taken off first, so the space before " BC" is not mistaken for the date/time
    // separator.
    const qsizetype split = text.indexOf(QRegularExpression(QStringLiteral("[ T]")));
    QString date;
    if (split < 0) {
        // A date alone means its midnight.
        if (!readDate(text, date))
            return false;
        out = date + QStringLiteral(" 00:00:00") + era;
        return true;
    }
    if (!readDate(text.left(split), date))
        return false;
    const QString rest = text.mid(split + 1).trimmed();
    static const QRegularExpression timePart(
        QStringLiteral("^(\\d{1,2}:\\d{1,2}(?::\\d{1,2}(?:[.,]\\d{1,9})?)?)(.*)$"));
    const QRegularExpressionMatch m = timePart.match(rest);
    QString time;
    // The hour limit of 24 still lets "24:00:00" through.
    if (!m.hasMatch() || !readTime(m.captured(1), 24, false, time))
        return false;
    QString zone;
    if (!m.captured(2).isEmpty() && !readZone(m.captured(2), zone))
        return false;
    // For example, "2024-3-31T10:30+02" becomes "2024-03-31 10:30:00+02".
    out = date + u' ' + time + zone + era;
    return true;
}

bool isTextType(int type)
{
    // For these types empty text is not turned into null; CellValueFromText passes it on to the
    // type's handling instead.
    return type == QMetaType::QString || type == QMetaType::QChar ||
           type == QMetaType::QByteArray || type == QMetaType::UnknownType;
}

} // namespace

QString BytesText(const QByteArray &bytes)
{
    // The hex is upper case, so bytes 0A 1B give "0x0A1B", which readBytes accepts back.
    return QLatin1String("0x") + QString::fromLatin1(bytes.toHex().toUpper());
}

namespace {

bool isIntegerType(int type)
{
    switch (type) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A text typed into a field, as the readers below take it. Each reader
// returns true with the value to send, or false with what was expected.
struct TypedCell {
    // Every member is a reference except text and heldAsText, so a TypedCell must not outlive the
    // arguments it was built from. It is built as a temporary in the call.
    const QString &typed;
    QString text; // trimmed
    const FieldDef &field;
    const QVariant &current;
    // What the server itself sent as text for this field (an exact numeric,
    // a date out of this program's range) is checked, then sent as text.
    bool heldAsText;
};

bool isInfinity(const QString &text)
{
    return text.compare(u"infinity", Qt::CaseInsensitive) == 0 ||
           text.compare(u"-infinity", Qt::CaseInsensitive) == 0;
}

bool boolCell(const TypedCell &c, QVariant &value, QString &expected)
{
    // A whole number is also accepted: "1" is caught first as true, while "2" becomes the integer
    // 2.
    if (readBool(c.text, value) || readInteger(c.text, c.field, value))
        return true;
    expected = QStringLiteral("expected true or false");
    return false;
}

bool integerCell(const TypedCell &c, QVariant &value, QString &expected)
{
    if (readInteger(c.text, c.field, value)) {
        // The text is validated as an integer but then sent as its trimmed text, as the server
        // gave it.
        if (c.heldAsText)
            value = c.text;
        return true;
    }
    // When the current text is not a number, any typed text is accepted, untrimmed.
    if (c.heldAsText && !isDecimal(c.current.toString())) {
        // A text in a column of numbers (SQLite keeps what it is given)
        // may be changed to another text.
        value = c.typed;
        return true;
    }
    expected = QStringLiteral("expected a whole number");
    return false;
}

bool doubleCell(const TypedCell &c, QVariant &value, QString &expected)
{
    // Digits are kept as typed when the field has a scale: with scale 2, "12.50" is sent as the
    // text "12.50".
    if (readDouble(c.text, c.heldAsText || c.field.scale > 0, value))
        return true;
    if (c.heldAsText && !isDecimal(c.current.toString())) {
        value = c.typed;
        return true;
    }
    expected = QStringLiteral("expected a number");
    return false;
}

bool dateCell(const TypedCell &c, QVariant &value, QString &expected)
{
    QString out;
    QString rest = c.text;
    const QString era = takeEra(rest);
    // Infinity is tested on the whole text; the era split only matters for readDate.
    if (isInfinity(c.text)) {
        value = c.text.toLower();
        return true;
    }
    if (readDate(rest, out)) {
        value = out + era;
        return true;
    }
    expected = QStringLiteral("expected a date as YYYY-MM-DD");
    return false;
}

bool timeCell(const TypedCell &c, QVariant &value, QString &expected)
{
    QString out;
    QString zone;
    static const QRegularExpression split(
        QStringLiteral("^(-?\\d{1,3}:\\d{1,2}(?::\\d{1,2}(?:[.,]\\d{1,9})?)?)(.*)$"));
    const QRegularExpressionMatch m = split.match(c.text);
    if (m.hasMatch() && readTime(m.captured(1), 838, true, out) &&
        (m.captured(2).isEmpty() || readZone(m.captured(2), zone))) {
        value = out + zone;
        return true;
    }
    expected = QStringLiteral("expected a time as HH:MM:SS");
    return false;
}

bool dateTimeCell(const TypedCell &c, QVariant &value, QString &expected)
{
    if (isInfinity(c.text)) {
        value = c.text.toLower();
        return true;
    }
    QString out;
    if (readDateTime(c.text, out)) {
        value = out;
        return true;
    }
    expected = QStringLiteral("expected a date and time as YYYY-MM-DD HH:MM:SS");
    return false;
}

bool bytesCell(const TypedCell &c, QVariant &value, QString &expected)
{
    // A bytes field currently holding text takes the typed text unchecked.
    if (c.heldAsText) {
        value = c.typed;
        return true;
    }
    if (readBytes(c.text, value))
        return true;
    expected = QStringLiteral("expected hexadecimal digits, two a byte (0x0A1B)");
    return false;
}

using CellReader = bool (*)(const TypedCell &, QVariant &, QString &);

// The reader for a field's type; null for a type that takes the text as typed.
CellReader cellReader(int type)
{
    if (isIntegerType(type))
        return &integerCell;
    switch (type) {
    case QMetaType::Bool:
        return &boolCell;
    case QMetaType::Double:
    case QMetaType::Float:
        return &doubleCell;
    case QMetaType::QDate:
        return &dateCell;
    case QMetaType::QTime:
        return &timeCell;
    case QMetaType::QDateTime:
        return &dateTimeCell;
    case QMetaType::QByteArray:
        return &bytesCell;
    default:
        return nullptr;
    }
}

} // namespace

bool CellValueFromText(const QString &typed, const FieldDef &field, const QVariant &current,
                       QVariant &value, QString &error)
{
    const int type = field.type;
    // Text types return before trimming, so leading and trailing spaces are kept.
    if (type == QMetaType::QString || type == QMetaType::QChar || type == QMetaType::UnknownType) {
        // A text field takes any text; bytes kept in it by the server (a
        // blob in a column declared text) stay bytes.
        if (current.typeId() == QMetaType::QByteArray) {
            if (!readBytes(typed.trimmed(), value)) {
                error = fieldError(field, typed, QStringLiteral("expected hexadecimal digits"));
                return false;
            }
            return true;
        }
        value = typed;
        return true;
    }
    const QString text = typed.trimmed();
    // Blank input clears a non-text field to null. A byte-array field instead goes to bytesCell,
    // where blank gives empty bytes.
    if (text.isEmpty() && !isTextType(type)) {
        value = QVariant();
        return true;
    }
    const CellReader read = cellReader(type);
    // Types with no reader take the untrimmed text as typed.
    if (!read) {
        value = typed;
        return true;
    }
    QString expected;
    // heldAsText is true whenever the server delivered the current value as a QString.
    if (read({typed, text, field, current, current.typeId() == QMetaType::QString}, value,
             expected))
        return true;
    error = fieldError(field, typed, expected);
    return false;
}

QString CellText(const QVariant &value)
{
    // A null or invalid value renders as empty text.
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
        return shortest(value.toDouble());
    case QMetaType::Float:
        // Rendering as float keeps 0.1f as "0.1" rather than "0.100000001".
        return shortest(value.toFloat());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return timeText(value.toTime());
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        QString text =
            dt.date().toString(QStringLiteral("yyyy-MM-dd")) + u' ' + timeText(dt.time());
        // Only OffsetFromUTC values get an offset suffix; UTC and local-time values render without
        // one.
        if (dt.timeSpec() == Qt::OffsetFromUTC) {
            // An instant as the server showed it: in its session's zone,
            // with that zone's offset ("+02", "+05:30").
            const int offset = dt.offsetFromUtc();
            const int magnitude = offset < 0 ? -offset : offset;
            // For an offset of 19800 s: 5 hours, and a remainder of 1800 s gives ":30", so
            // "+05:30". Seconds appear only when non-zero.
            text += QLatin1Char(offset < 0 ? '-' : '+') +
                    QStringLiteral("%1").arg(magnitude / 3600, 2, 10, QLatin1Char('0'));
            if (magnitude % 3600)
                text += QStringLiteral(":%1").arg(magnitude / 60 % 60, 2, 10, QLatin1Char('0'));
            if (magnitude % 60)
                text += QStringLiteral(":%1").arg(magnitude % 60, 2, 10, QLatin1Char('0'));
        }
        return text;
    }
    case QMetaType::QByteArray:
        return BytesText(value.toByteArray());
    default:
        // Other types fall back to QVariant::toString.
        return value.toString();
    }
}

bool IsNumberType(int metaType)
{
    // Bool is not counted as a number type.
    return metaType == QMetaType::Double || metaType == QMetaType::Float || isIntegerType(metaType);
}

} // namespace lv
