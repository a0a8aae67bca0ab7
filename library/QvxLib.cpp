/*
 * Writes and reads QVX files, which consist of an XML table header ended by a zero byte and
 * followed by records of field values. TQVXFile builds the header from its Fields in XmlHeader, or
 * parses one back in SetXmlHeader and ParseFieldHeader. Writing needs WriteHeader first, then
 * AssignFieldValue and WriteRecord per record, then FinishWriting, which either commits a
 * replacing file or hands buffered chunks to onWriteToStream. Reading needs ReadHeader to open the
 * file, parse the header and position after its zero byte; ReadRecord then decodes each field to
 * text by its type, extent and null representation. Separators, month names and the two-digit year
 * window come from LibraryFormatSettings.
 */
#include "QvxLib.h"

#include "VelFileReader.h"
#include "VelTools.h"

#include "os/Files.h"
#include <QBuffer>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// In stream mode the buffered records are handed over once per this many records, which bounds the
// buffer without a call per record.
constexpr int StreamChunkRecords = 2048;

// Header names by enum value. XmlHeader writes names[value], and setByName reads a name back as
// its position in the table, so each table's order must match its enum.
const char *const FieldTypeNames[] = {
    "QVX_SIGNED_INTEGER", "QVX_UNSIGNED_INTEGER", "QVX_IEEE_REAL", "QVX_PACKED_BCD", "QVX_BLOB",
    "QVX_TEXT",           "QVX_QV_DUAL"};
const char *const ExtentNames[] = {"QVX_FIX", "QVX_COUNTED", "QVX_ZERO_TERMINATED",
                                   "QVX_QV_SPECIAL"};
const char *const NullNames[] = {"QVX_NULL_NEVER", "QVX_NULL_ZERO_LENGTH",
                                 "QVX_NULL_FLAG_WITH_UNDEFINED_DATA",
                                 "QVX_NULL_FLAG_SUPPRESS_DATA"};
const char *const AttrNames[] = {"UNKNOWN", "ASCII", "INTEGER", "REAL",        "FIX",
                                 "MONEY",   "DATE",  "TIME",    "[Timestamp]", "INTERVAL"};

// 1899-12-30 is day zero for every day count here: fromDays adds to it, and variantDays counts
// from it.
const QDate &dayZero()
{
    static const QDate zero(1899, 12, 30);
    return zero;
}

QDateTime zeroDateTime()
{
    return QDateTime(dayZero(), QTime(0, 0));
}

QString boolText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// Values go into the header as XML text: an ampersand or angle bracket in a
// name would make the header unreadable.
QString escapeXml(const QString &v)
{
    // toHtmlEscaped escapes &, <, > and double quotes, and the quote is restored because element
    // text needs no escape for it. Example: A&B <x> becomes A&amp;B &lt;x&gt;.
    return v.toHtmlEscaped().replace(QLatin1String("&quot;"), QLatin1String("\""));
}

// Entities of the header text; an ampersand that starts no entity (older
// files wrote names unescaped) stays as it is.
QString unescapeXml(const QString &v)
{
    if (!v.contains(QLatin1Char('&')))
        return v;
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v.at(i) == QLatin1Char('&')) {
            const qsizetype semi = v.indexOf(QLatin1Char(';'), i);
            // An entity must close within 10 characters of its ampersand; otherwise the ampersand
            // is plain text. In "R&D; notes" the name D is no entity, so the text stays as
            // written.
            if (semi > i && semi - i <= 10) {
                const QStringView name = QStringView(v).mid(i + 1, semi - i - 1);
                QString replacement;
                if (name == u"amp")
                    replacement = QStringLiteral("&");
                else if (name == u"lt")
                    replacement = QStringLiteral("<");
                else if (name == u"gt")
                    replacement = QStringLiteral(">");
                else if (name == u"quot")
                    replacement = QStringLiteral("\"");
                else if (name == u"apos")
                    replacement = QStringLiteral("'");
                else if (name.startsWith(u'#')) {
                    bool ok = false;
                    const uint code = name.startsWith(u"#x") || name.startsWith(u"#X")
                                          ? name.mid(2).toUInt(&ok, 16)
                                          : name.mid(1).toUInt(&ok, 10);
                    // A numeric reference that does not parse or lies outside 1..0x10FFFF is kept
                    // as written.
                    if (ok && code > 0 && code <= 0x10FFFF) {
                        const char32_t c = code;
                        replacement = QString::fromUcs4(&c, 1);
                    }
                }
                // On a match the loop continues after the semicolon, so the entity's characters
                // are not copied as well.
                if (!replacement.isEmpty()) {
                    out += replacement;
                    i = semi;
                    continue;
                }
            }
        }
        out += v.at(i);
    }
    return out;
}

QString element(const QString &text, const char *tag)
{
    // Returns the tag's text as XmlElementText finds it, with entities decoded.
    return unescapeXml(XmlElementText(text, QLatin1String(tag)));
}

QString line(const char *tag, const QString &value)
{
    // Writes one header line per value, ended by CRLF, with the value escaped. Example:
    // line("TableName", "A&B") gives <TableName>A&amp;B</TableName>.
    return QStringLiteral("<%1>%2</%1>\r\n").arg(QLatin1String(tag), escapeXml(value));
}

// The platform's text-to-Boolean conversion: true/false in any case, or a
// number (0 false); anything else is an error.
bool textToBool(const QString &text, bool &ok)
{
    const QString t = text.trimmed();
    ok = true;
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    const double d = t.toDouble(&ok);
    return ok && d != 0;
}

int textToInt(const QString &text)
{
    // The ToolsError quotes the raw text. Inside SetXmlHeader it is caught and becomes
    // HeaderError.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        throw lv::ToolsError("'" + text.toStdString() + "' is not a valid integer value");
    return v;
}

// A number element that a writer left out takes its default; one that is
// there but no number is an error.
int optionalInt(const QString &text, const char *tag, int def)
{
    const QString value = element(text, tag);
    // An element holding only spaces counts as left out.
    return value.trimmed().isEmpty() ? def : textToInt(value);
}

template <typename E, std::size_t N>
void setByName(const char *const (&names)[N], const QString &text, E &target)
{
    // The match is exact and case-sensitive. An unknown name leaves target unchanged, so it keeps
    // its previous or default value.
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i])) {
            target = static_cast<E>(i);
            return;
        }
    }
}

QString withDecimalSeparator(QString s)
{
    // Numbers are formatted with '.' and converted afterwards, so with a comma setting "1.5"
    // becomes "1,5". A null setting keeps '.'.
    const QChar sep = LibraryFormatSettings.DecimalSeparator.isNull()
                          ? QLatin1Char('.')
                          : LibraryFormatSettings.DecimalSeparator;
    s.replace(QLatin1Char('.'), sep);
    return s;
}

// General format with up to 15 significant digits ("1.5", "1E20", "1E-5").
QString generalFloat(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // QString::number gives forms like 1e+20 or 1.5e-05. The exponent loses its plus sign and
    // leading zeros, and the e becomes E, so these become 1E20 and 1.5E-5.
    QString s = QString::number(v, 'g', 15);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mantissa = s.left(e);
        QString exponent = s.mid(e + 1);
        const bool negative = exponent.startsWith(QLatin1Char('-'));
        if (exponent.startsWith(QLatin1Char('+')) || negative)
            exponent.remove(0, 1);
        while (exponent.size() > 1 && exponent.startsWith(QLatin1Char('0')))
            exponent.remove(0, 1);
        s = mantissa + QLatin1Char('E') + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    return withDecimalSeparator(s);
}

QChar timeSeparator()
{
    return LibraryFormatSettings.TimeSeparator.isNull() ? QLatin1Char(':')
                                                        : LibraryFormatSettings.TimeSeparator;
}

QString twoDigits(int v)
{
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

QString headerDateTime(const QDateTime &dt)
{
    // The result has the form YYYY-MM-DD HH:NN:SS with the settings' time separator, which
    // ParseHeaderDateTime reads back; milliseconds are dropped.
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QChar sep = timeSeparator();
    return QString::number(d.year()).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') +
           twoDigits(d.month()) + QLatin1Char('-') + twoDigits(d.day()) + QLatin1Char(' ') +
           twoDigits(t.hour()) + sep + twoDigits(t.minute()) + sep + twoDigits(t.second());
}

QDateTime fromDays(double days)
{
    // The value is rounded to whole milliseconds from day zero; 1.5 is 1899-12-31 12:00, and
    // negative values fall before day zero.
    const auto ms = static_cast<qint64>(std::llround(days * 86400000.0));
    return zeroDateTime().addMSecs(ms);
}

// The variant-to-text conversion of the user's locale.
QString variantText(const QVariant &v)
{
    // Doubles and floats use generalFloat, and date-times use the locale's short date followed by
    // a two-digit time with the settings' separator. Booleans use BoolToText, and anything else
    // uses QVariant's own text.
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return generalFloat(v.toDouble());
    case QMetaType::QDateTime: {
        const QDateTime dt = v.toDateTime();
        return QLocale::system().toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
               twoDigits(dt.time().hour()) + timeSeparator() + twoDigits(dt.time().minute()) +
               timeSeparator() + twoDigits(dt.time().second());
    }
    case QMetaType::QDate:
        return QLocale::system().toString(v.toDate(), QLocale::ShortFormat);
    case QMetaType::Bool:
        return BoolToText(v.toBool());
    default:
        return v.toString();
    }
}

// Days since 30 December 1899 of a value, through whole seconds since 1970
// with no time-zone shift; false when the value holds no date.
bool variantDays(const QVariant &v, double &days)
{
    QDateTime dt;
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        dt = v.toDateTime();
        break;
    case QMetaType::QDate:
        dt = QDateTime(v.toDate(), QTime(0, 0));
        break;
    // Number types are taken as day counts already and go through fromDays, so they come back as
    // the same count to the nearest second.
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        dt = fromDays(v.toDouble());
        break;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        // Strings are tried as an ISO date-time, then with a space instead of T, then as a date
        // alone at midnight.
        dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid())
            dt = QDateTime::fromString(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0));
        }
        break;
    }
    default:
        break;
    }
    if (!dt.isValid())
        return false;
    // The date and time are reread as UTC, so no zone offset shifts the count, and milliseconds
    // are dropped. Day zero lies 25569 days before 1970-01-01. Example: 1970-01-02 06:00 is 108000
    // s, or 1.25 days, giving 25570.25.
    const qint64 secs = QDateTime(dt.date(), dt.time(), Qt::UTC).toSecsSinceEpoch();
    days = static_cast<double>(secs) / 86400.0 + 25569.0;
    return true;
}

void appendDouble(QByteArray &out, double v)
{
    // Bytes of the double are written least significant first, whatever the host's byte order.
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

QString bcdText(const TBcd &bcd)
{
    // Each byte holds two digits, high nibble first. The low six bits of the second header byte
    // give the decimal places and its top bit the sign. Example: precision 4, places 2 and bytes
    // 0x12 0x34 give 12.34, or -12.34 with the sign bit. Nibbles above 9 read as 9, and zero is
    // never negated.
    const int precision = std::min<int>(bcd.Precision, 64);
    const int places = std::min(bcd.SignSpecialPlaces & 0x3F, precision);
    QString digits;
    for (int i = 0; i < precision; ++i) {
        const std::uint8_t b = bcd.Fraction[static_cast<std::size_t>(i / 2)];
        const int digit = (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
        digits += QChar(u'0' + std::min(digit, 9));
    }
    QString intPart = digits.left(precision - places);
    QString fracPart = digits.mid(precision - places);
    while (intPart.size() > 1 && intPart.startsWith(QLatin1Char('0')))
        intPart.remove(0, 1);
    if (intPart.isEmpty())
        intPart = QStringLiteral("0");
    while (fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    QString text = intPart;
    if (!fracPart.isEmpty())
        text += withDecimalSeparator(QStringLiteral(".")) + fracPart;
    const bool zero = intPart == QLatin1String("0") && fracPart.isEmpty();
    if ((bcd.SignSpecialPlaces & 0x80) && !zero)
        text.prepend(QLatin1Char('-'));
    return text;
}

[[noreturn]] void unsupported(const TQwField &field, const QString &what)
{
    // Ends the read with an error naming the field and the kind of value it cannot handle.
    AReaderEx::RaiseReadError(
        QStringLiteral("Field %1: %2 is not supported").arg(field.FieldName, what));
}

} // namespace

const void *TQwField::ValuePointer() const
{
    // Returns the address of the member that AssignFieldValue last filled, as recorded in
    // ValueSlot, or nullptr for None.
    switch (ValueSlot) {
    case TQwValueSlot::Signed1:
        return &QVX_SIGNED_INTEGER1;
    case TQwValueSlot::Signed2:
        return &QVX_SIGNED_INTEGER2;
    case TQwValueSlot::Signed4:
        return &QVX_SIGNED_INTEGER4;
    case TQwValueSlot::Signed8:
        return &QVX_SIGNED_INTEGER8;
    case TQwValueSlot::Unsigned1:
        return &QVX_UNSIGNED_INTEGER1;
    case TQwValueSlot::Unsigned2:
        return &QVX_UNSIGNED_INTEGER2;
    case TQwValueSlot::Unsigned4:
        return &QVX_UNSIGNED_INTEGER4;
    case TQwValueSlot::Unsigned8:
        return &QVX_UNSIGNED_INTEGER8;
    case TQwValueSlot::Real4:
        return &QVX_IEEE_REAL4;
    case TQwValueSlot::Real8:
        return &QVX_IEEE_REAL8;
    case TQwValueSlot::Bcd:
        return &QVX_PACKED_BCD;
    case TQwValueSlot::Blob:
        return &QVX_BLOB;
    case TQwValueSlot::TextUtf8:
        return &QVX_TEXTUTF8;
    case TQwValueSlot::None:
        break;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Header date-time

QDateTime ParseHeaderDateTime(const QString &Text)
{
    static const QString pattern = QStringLiteral("YYYY-MM-DD HH:NN:SS");
    static const QString letters = QStringLiteral("YMDHNS");
    QString text;
    text.reserve(Text.size());
    // Only ASCII lower case is raised. Month names are then compared with upper-cased
    // LongMonthNames, and pattern letters are matched case-blind.
    for (QChar c : Text)
        text += (c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
    qsizetype ti = 0;
    while (ti < text.size() && text.at(ti) == QLatin1Char(' '))
        ++ti;

    // There is one item per letter of YMDHNS, found by its position in letters. Each item collects
    // digits, keeping the value and count, or for M the letters of a month name.
    TDTItem items[6];
    const auto item = [&](QChar letter) -> TDTItem & { return items[letters.indexOf(letter)]; };
    const QChar sep = timeSeparator();
    bool failed = false;
    qsizetype pi = 0;
    // The pattern is walked together with the text. A pattern letter takes digits from the text;
    // any other pattern character must match the text exactly, with any space matching any space
    // and ':' standing for the settings' time separator. The loop also stops when the text runs
    // out, so "2024-03-15" leaves the time at 00:00:00.
    while (pi < pattern.size() && ti < text.size() && !failed) {
        QChar p = pattern.at(pi);
        if (p == QLatin1Char(':'))
            p = sep;
        const QChar c = text.at(ti);
        const bool isLetter = pattern.at(pi) != QLatin1Char(':') && letters.contains(p);
        if (isLetter && c.isDigit()) {
            TDTItem &it = item(p);
            it.value = static_cast<std::uint16_t>(it.value * 10 + c.digitValue());
            ++it.digits;
            it.parsed = true;
            ++ti;
            const bool nextSame = pi + 1 < pattern.size() && pattern.at(pi + 1) == p;
            // At the last letter of its group, if only one digit has been taken, a following digit
            // is taken as well.
            if (it.digits == 1 && !nextSame && ti < text.size() && text.at(ti).isDigit()) {
                it.value = static_cast<std::uint16_t>(it.value * 10 + text.at(ti).digitValue());
                ++it.digits;
                ++ti;
            }
            ++pi;
        } else if (isLetter && p == QLatin1Char('M')) {
            if (c >= u'A' && c <= u'Z') {
                item(p).StrValue += c;
                ++ti;
            } else {
                ++pi; // the character is for the next pattern character
            }
        } else if (isLetter) {
            failed = true;
        } else {
            const bool same = (p.isSpace() && c.isSpace()) || p == c;
            if (!same)
                failed = true;
            ++ti;
            ++pi;
        }
    }

    TDTItem &year = item(u'Y'), &month = item(u'M'), &day = item(u'D');
    TDTItem &hour = item(u'H'), &minute = item(u'N'), &second = item(u'S');
    // A month name matches the first long month name that starts with it; no match gives 13, which
    // fails as a date below.
    if (!month.StrValue.isEmpty()) {
        month.value = 13;
        for (int m = 0; m < 12; ++m) {
            if (LibraryFormatSettings.LongMonthNames[static_cast<std::size_t>(m)]
                    .toUpper()
                    .startsWith(month.StrValue)) {
                month.value = static_cast<std::uint16_t>(m + 1);
                break;
            }
        }
        month.parsed = true;
    }
    const auto invalid = [&] {
        return lv::ToolsError(QStringLiteral("'%1' is not a valid date and/or time (format: %2)")
                                  .arg(text, pattern)
                                  .toStdString());
    };
    if (!failed) {
        // Years 1 to 99 are placed in the settings' century window. With base = CurrentYear -
        // window = 1975, year 80 becomes 1980, and year 10 becomes 1910, which is below the base,
        // so it becomes 2010.
        if (year.value >= 1 && year.value <= 99) {
            const int window = LibraryFormatSettings.TwoDigitYearCenturyWindow;
            const int base = CurrentYear - window;
            int y = year.value + (base / 100) * 100;
            if (window != 0 && y < base)
                y += 100;
            year.value = static_cast<std::uint16_t>(y);
        }
    } else {
        // After a mismatch, the text is still accepted when month and day are both parsed or both
        // not, hour and minute likewise, and at least one of these pairs is complete. So
        // "2024-03-15X" keeps its date.
        const bool dateKept = month.parsed == day.parsed;
        const bool timeKept = hour.parsed == minute.parsed;
        const bool anyPair = (month.parsed && day.parsed) || (hour.parsed && minute.parsed);
        if (!(dateKept && timeKept && anyPair && month.value <= 12))
            throw invalid();
    }
    // Text holding no date at all, such as only spaces, gives day zero instead of an invalid date.
    if (year.value == 0 && month.value == 0 && day.value == 0 && hour.value == 0 &&
        minute.value == 0 && second.value == 0)
        return zeroDateTime();
    const QDate date(year.value, month.value, day.value);
    const QTime time(hour.value, minute.value, second.value);
    // The values are checked only here, so 2024-02-30 or 25:00 fails now with the same message.
    if (!date.isValid() || !time.isValid())
        throw invalid();
    return QDateTime(date, time);
}

// ---------------------------------------------------------------------------
// TQVXFile

// The header's creation time is UTC, as its name says and other readers take it.
TQVXFile::TQVXFile() : CreateUtcTime(QDateTime::currentDateTimeUtc()) {}

TQVXFile::~TQVXFile()
{
    // Destroying a writer before FinishWriting drops its unfinished output.
    CloseStreams();
}

void TQVXFile::SetNumberOfFields(int Value)
{
    // A negative count becomes 0. Every field is reset to a default TQwField, so the count must be
    // set before fields are configured.
    Value = std::max(Value, 0);
    Fields.assign(static_cast<std::size_t>(Value), TQwField{});
    FNumberOfFields = Value;
}

void TQVXFile::SetDualType(bool Value)
{
    // Switching on resets every existing field to a dual, UTF-8, null-never layout with an empty
    // format. Switching off only clears the flags. Fields created later by SetNumberOfFields start
    // as defaults again.
    FDualType = Value;
    for (TQwField &f : Fields) {
        f.DualType = Value;
        if (!Value)
            continue;
        f.FieldType = qvQVX_QV_DUAL;
        f.Extent = qvQVX_QV_SPECIAL;
        f.NullRepresentation = qvQVX_NULL_NEVER;
        f.LittleEndian = false;
        f.CodePage = 65001;
        f.ByteWidth = 0;
        f.FixPointDecimals = 0;
        f.FType = qvFAT_UNKNOWN;
        f.nDec = 0;
        f.UseThou = 0;
        f.Fmt.clear();
        f.Dec.clear();
        f.Thou.clear();
        f.BigEndian = true;
    }
}

QString TQVXFile::XmlHeader() const
{
    // The tags are written in the order and with the CRLF endings that SetXmlHeader and
    // ParseFieldHeader read back; enum values are written as their table names.
    QString h = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
                               "<QvxTableHeader>\r\n");
    h += line("MajorVersion", MajorVersion);
    h += line("MinorVersion", MinorVersion);
    h += line("CreateUtcTime", headerDateTime(CreateUtcTime));
    h += line("TableName", TableName);
    h += line("UsesSeparatorByte", boolText(UsesSeparatorByte));
    h += line("BlockSize", QString::number(BlockSize));
    h += QStringLiteral("<Fields>\r\n");
    for (const TQwField &f : Fields) {
        h += QStringLiteral("<QvxFieldHeader>\r\n");
        h += line("FieldName", f.FieldName);
        h += line("Type", QLatin1String(FieldTypeNames[f.FieldType]));
        h += line("Extent", QLatin1String(ExtentNames[f.Extent]));
        h += line("NullRepresentation", QLatin1String(NullNames[f.NullRepresentation]));
        h += line("LittleEndian", boolText(f.LittleEndian));
        h += line("CodePage", QString::number(f.CodePage));
        h += line("ByteWidth", QString::number(f.ByteWidth));
        h += line("FixPointDecimals", QString::number(f.FixPointDecimals));
        h += QStringLiteral("<FieldFormat>\r\n");
        h += line("Type", QLatin1String(AttrNames[f.FType]));
        h += line("nDec", QString::number(f.nDec));
        h += line("UseThou", QString::number(f.UseThou));
        h += line("Fmt", f.Fmt);
        h += line("Dec", f.Dec);
        h += line("Thou", f.Thou);
        h += QStringLiteral("</FieldFormat>\r\n");
        h += line("BigEndian", boolText(f.BigEndian));
        h += QStringLiteral("</QvxFieldHeader>\r\n");
    }
    h += QStringLiteral("</Fields>\r\n</QvxTableHeader>\r\n");
    return h;
}

void TQVXFile::SetXmlHeader(const QString &Value)
{
    // The first unreadable value ends the parse; what was read before stays,
    // and HeaderError() says why it stopped.
    FHeaderError.clear();
    try {
        // Both tags are searched for without regard to case, as the later element lookups are.
        if (!Value.contains(QLatin1String("<QvxTableHeader>"), Qt::CaseInsensitive) ||
            !Value.contains(QLatin1String("</QvxTableHeader>"), Qt::CaseInsensitive)) {
            FHeaderError = QStringLiteral("it holds no QVX table header");
            return;
        }
        MajorVersion = element(Value, "MajorVersion");
        MinorVersion = element(Value, "MinorVersion");
        CreateUtcTime = ParseHeaderDateTime(element(Value, "CreateUtcTime"));
        TableName = element(Value, "TableName");
        bool ok = false;
        // A missing UsesSeparatorByte element reads as empty text, which is no valid boolean, so
        // it ends the parse with an error.
        const bool separator = textToBool(element(Value, "UsesSeparatorByte"), ok);
        if (!ok) {
            FHeaderError = QStringLiteral("'%1' is not a valid boolean value (UsesSeparatorByte)")
                               .arg(element(Value, "UsesSeparatorByte"));
            return;
        }
        UsesSeparatorByte = separator;
        // A missing BlockSize becomes 0.
        BlockSize = optionalInt(Value, "BlockSize", 0);

        // One field per closing tag. Cutting at tabs instead would split an
        // indented header, or a name holding a tab, into extra fields.
        const QString fields = XmlElementText(Value, QStringLiteral("Fields"));
        const QString closing = QStringLiteral("</QvxFieldHeader>");
        // Counted before anything is allocated for them.
        qsizetype count = 0;
        // Counting stops once the limit is passed, so an oversized header is refused before any
        // list of fields is built.
        for (qsizetype at = fields.indexOf(closing, 0, Qt::CaseInsensitive); at >= 0;
             at = fields.indexOf(closing, at + closing.size(), Qt::CaseInsensitive))
            if (++count > MaxHeaderFields) {
                FHeaderError =
                    QStringLiteral("it declares more than %1 fields").arg(MaxHeaderFields);
                return;
            }
        QStringList items;
        items.reserve(count + 1);
        qsizetype from = 0;
        // Each piece runs up to a closing tag with its opening tag removed. The text after the
        // last closing tag becomes a field only if it is not blank, so two complete field headers
        // give two items.
        for (;;) {
            const qsizetype end = fields.indexOf(closing, from, Qt::CaseInsensitive);
            QString item = fields.mid(from, end < 0 ? -1 : end - from);
            item.remove(QStringLiteral("<QvxFieldHeader>"), Qt::CaseInsensitive);
            // A table without fields has none, not one empty field.
            if (end >= 0 || !item.trimmed().isEmpty())
                items << item.trimmed();
            if (end < 0)
                break;
            from = end + closing.size();
        }
        // A non-blank tail adds one field beyond the closing tags counted, so the limit is checked
        // again here.
        if (items.size() > MaxHeaderFields) {
            FHeaderError = QStringLiteral("it declares more than %1 fields").arg(MaxHeaderFields);
            return;
        }
        // Resizing resets every field, so no setting of an earlier header survives into this one.
        SetNumberOfFields(static_cast<int>(items.size()));
        for (int i = 0; i < items.size(); ++i) {
            try {
                ParseFieldHeader(i, items.at(i));
            } catch (const std::exception &e) {
                // Fields are numbered from 1 in the message. Fields parsed before the failing one
                // keep their values.
                FHeaderError =
                    QStringLiteral("field %1: %2").arg(i + 1).arg(QString::fromUtf8(e.what()));
                return;
            }
        }
    } catch (const std::exception &e) {
        // Errors from ParseHeaderDateTime or from a number element that is not a number land here.
        // The values read before the error stay.
        FHeaderError = QString::fromUtf8(e.what());
    }
}

void TQVXFile::ParseFieldHeader(int Index, const QString &Text)
{
    TQwField &f = Fields[static_cast<std::size_t>(Index)];
    f.FieldName = element(Text, "FieldName");
    // FieldFormat has its own Type element. Removing the format block's text from a copy keeps the
    // field's Type lookup from finding the format's Type.
    const QString format = XmlElementText(Text, QStringLiteral("FieldFormat"));
    QString own = Text;
    if (!format.isEmpty())
        own.remove(format, Qt::CaseInsensitive);

    f.FTypeName = element(own, "Type");
    setByName(FieldTypeNames, f.FTypeName, f.FieldType);
    setByName(ExtentNames, element(own, "Extent"), f.Extent);
    setByName(NullNames, element(own, "NullRepresentation"), f.NullRepresentation);
    bool ok = false;
    // Both flags start false and change only on a readable boolean, so a missing element means
    // false.
    f.LittleEndian = false;
    f.BigEndian = false;
    bool v = textToBool(element(own, "LittleEndian"), ok);
    if (ok)
        f.LittleEndian = v;
    v = textToBool(element(own, "BigEndian"), ok);
    if (ok)
        f.BigEndian = v;
    // CodePage and ByteWidth keep their default values when absent. FixPointDecimals, nDec and
    // UseThou fall back to 0.
    f.CodePage = optionalInt(own, "CodePage", f.CodePage);
    f.ByteWidth = optionalInt(own, "ByteWidth", f.ByteWidth);
    f.FixPointDecimals = optionalInt(own, "FixPointDecimals", 0);

    setByName(AttrNames, element(format, "Type"), f.FType);
    f.nDec = optionalInt(format, "nDec", 0);
    f.UseThou = optionalInt(format, "UseThou", 0);
    f.Fmt = element(format, "Fmt");
    f.Dec = element(format, "Dec");
    f.Thou = element(format, "Thou");
}

bool TQVXFile::AssignFieldValue(int FieldNo, const QVariant &Value)
{
    // at() throws for a field number outside Fields.
    TQwField &f = Fields.at(static_cast<std::size_t>(FieldNo));
    f.FieldValue = Value;
    const int w = f.ByteWidth;
    switch (f.FieldType) {
    case qvQVX_QV_DUAL:
    case qvQVX_TEXT:
        // Dual and text fields both store the value's text as UTF-8, and it is what
        // writeFieldValue writes after the marker.
        f.QVX_TEXTUTF8 = variantText(Value).toUtf8();
        f.ValueSlot = TQwValueSlot::TextUtf8;
        break;
    case qvQVX_SIGNED_INTEGER: {
        // Integers are narrowed by cast to the field's width; widths other than 1, 2 and 4 use the
        // 8-byte member. Example: 300 in a 1-byte signed field becomes 44.
        const qlonglong n = Value.toLongLong();
        if (w == 1) {
            f.QVX_SIGNED_INTEGER1 = static_cast<std::int8_t>(n);
            f.ValueSlot = TQwValueSlot::Signed1;
        } else if (w == 2) {
            f.QVX_SIGNED_INTEGER2 = static_cast<std::int16_t>(n);
            f.ValueSlot = TQwValueSlot::Signed2;
        } else if (w == 4) {
            f.QVX_SIGNED_INTEGER4 = static_cast<std::int32_t>(n);
            f.ValueSlot = TQwValueSlot::Signed4;
        } else {
            f.QVX_SIGNED_INTEGER8 = n;
            f.ValueSlot = TQwValueSlot::Signed8;
        }
        break;
    }
    case qvQVX_UNSIGNED_INTEGER: {
        const qulonglong n = Value.toULongLong();
        if (w == 1) {
            f.QVX_UNSIGNED_INTEGER1 = static_cast<std::uint8_t>(n);
            f.ValueSlot = TQwValueSlot::Unsigned1;
        } else if (w == 2) {
            f.QVX_UNSIGNED_INTEGER2 = static_cast<std::uint16_t>(n);
            f.ValueSlot = TQwValueSlot::Unsigned2;
        } else if (w == 4) {
            f.QVX_UNSIGNED_INTEGER4 = static_cast<std::uint32_t>(n);
            f.ValueSlot = TQwValueSlot::Unsigned4;
        } else {
            f.QVX_UNSIGNED_INTEGER8 = n;
            f.ValueSlot = TQwValueSlot::Unsigned8;
        }
        break;
    }
    case qvQVX_IEEE_REAL:
        // Only width 4 gives a single-precision value; any other width uses the 8-byte double.
        if (w == 4) {
            f.QVX_IEEE_REAL4 = Value.toFloat();
            f.ValueSlot = TQwValueSlot::Real4;
        } else {
            f.QVX_IEEE_REAL8 = Value.toDouble();
            f.ValueSlot = TQwValueSlot::Real8;
        }
        break;
    case qvQVX_PACKED_BCD:
        // Only the slot is set; the BCD member keeps whatever it held.
        f.ValueSlot = TQwValueSlot::Bcd;
        break;
    case qvQVX_BLOB:
        f.QVX_BLOB = Value.toByteArray();
        f.ValueSlot = TQwValueSlot::Blob;
        break;
    }
    return true;
}

void TQVXFile::AssignFieldValue2(int FieldNo, const QString &Value)
{
    // Only the text bytes change. FieldValue stays, so writeFieldValue still takes the number or
    // date from the earlier assignment.
    Fields.at(static_cast<std::size_t>(FieldNo)).QVX_TEXTUTF8 = Value.toUtf8();
}

void TQVXFile::handOver()
{
    if (!onWriteToStream)
        throw lv::ToolsError("QVX stream mode needs a receiver (onWriteToStream)");
    // The receiver gets the whole buffer positioned at its end and must take its contents during
    // the call, because the buffer is emptied right after.
    FWriteHeaderStream->seek(FWriteHeaderStream->size());
    onWriteToStream(*FWriteHeaderStream);
    FWriteHeaderStream->buffer().clear();
    FWriteHeaderStream->seek(0);
}

void TQVXFile::writeBytes(const QByteArray &bytes)
{
    // Bytes are written only once 64 KiB are pending. A write error closes the streams, so the
    // previous file stays, and the error text is thrown.
    FWriteFileStream += bytes;
    if (FWriteFileStream.size() < 65536)
        return;
    if (!FWriteFileSt->write(FWriteFileStream)) {
        const QString reason = FWriteFileSt->errorString();
        CloseStreams();
        throw lv::ToolsError(reason.toStdString());
    }
    FWriteFileStream.clear();
}

void TQVXFile::WriteHeader()
{
    // Anything still open is dropped first, so calling this again starts the output over.
    CloseStreams();
    QByteArray header = XmlHeader().toUtf8();
    header.append(static_cast<char>(FEndOfHeader));
    FWriteHeaderStream = std::make_unique<QBuffer>();
    FWriteHeaderStream->open(QIODevice::ReadWrite);
    FWriteHeaderStream->write(header);
    // In stream mode the header goes to the receiver at once, and the record count that times
    // later hand-overs restarts.
    if (WriteStream) {
        handOver();
        FRecordsOut = 0;
        return;
    }
    // Written beside the old file and renamed over it when finished, so a
    // failed export leaves the old file as it was.
    FWriteFileSt = std::make_unique<lv::os::ReplacingFile>(FileName);
    if (!FWriteFileSt->open()) {
        // The in-use case gets its own message naming the file; other failures use the file's
        // error text.
        const QString reason =
            FWriteFileSt->inUse() ? "File Is In Use:" + FileName : FWriteFileSt->errorString();
        FWriteFileSt.reset();
        throw lv::ToolsError(reason.toStdString());
    }
    FWriteFileStream.clear();
    writeBytes(FWriteHeaderStream->data());
}

void TQVXFile::writeFieldValue(const TQwField &field, QByteArray &out) const
{
    double number = 0;
    bool numeric = false;
    // Float fields count as numeric when their value parses as a number, with strings trimmed
    // first. Date fields count when variantDays finds a date. Other kinds always get the text
    // marker.
    if (field.ValFieldType == dftFloat) {
        const QVariant &v = field.FieldValue;
        if (v.typeId() == QMetaType::QString)
            number = v.toString().trimmed().toDouble(&numeric);
        else
            number = v.toDouble(&numeric);
        numeric = numeric && v.isValid() && !v.isNull();
    } else if (field.ValFieldType == dftDate) {
        numeric = variantDays(field.FieldValue, number);
    }
    if (numeric) {
        // A numeric value is a marker byte, then the 8-byte double, then the text and a
        // terminator; a text value has only the marker, text and terminator.
        out.append(static_cast<char>(field.FNumericMarker));
        appendDouble(out, number);
    } else {
        out.append(static_cast<char>(field.FTextMarker));
    }
    // A zero byte inside the text would end it early for every reader.
    QByteArray text = field.QVX_TEXTUTF8;
    text.replace('\0', QByteArray());
    out.append(text);
    out.append(static_cast<char>(field.FZeroTerminator));
}

void TQVXFile::WriteRecord()
{
    // The header declares the separator bytes, so a stream carries them too:
    // what it delivers reads back as a file.
    QByteArray record;
    if (UsesSeparatorByte)
        record.append(static_cast<char>(FStartOfRecord));
    // At most the declared field count is written, and never more fields than exist.
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(std::max(FNumberOfFields, 0)),
                                             Fields.size());
    for (std::size_t i = 0; i < count; ++i)
        writeFieldValue(Fields[i], record);
    if (WriteStream) {
        if (!FWriteHeaderStream)
            throw lv::ToolsError("QVX stream written before its header");
        FWriteHeaderStream->write(record);
        // Every StreamChunkRecords records the buffer is handed over; the remainder waits for
        // FinishWriting.
        if (++FRecordsOut % StreamChunkRecords == 0)
            handOver();
        return;
    }
    if (!FWriteFileSt)
        throw lv::ToolsError("QVX file written before its header");
    writeBytes(record);
}

void TQVXFile::FinishWriting()
{
    if (WriteStream) {
        // Without a header nothing was buffered, so the stream is only closed. Otherwise the end
        // byte and the last records go to the receiver in one hand-over.
        if (FWriteHeaderStream) {
            if (UsesSeparatorByte)
                FWriteHeaderStream->write(QByteArray(1, static_cast<char>(FEndOfFile)));
            handOver();
        }
        CloseStreams();
        return;
    }
    if (!FWriteFileSt)
        throw lv::ToolsError("QVX file finished before its header");
    if (UsesSeparatorByte)
        FWriteFileStream.append(static_cast<char>(FEndOfFile));
    // The pending bytes and the end byte are written, and commit puts the new file in place of the
    // old one. On failure the streams are closed and the old file stays.
    if (!FWriteFileSt->write(FWriteFileStream) || !FWriteFileSt->commit()) {
        const QString reason = FWriteFileSt->errorString();
        CloseStreams();
        throw lv::ToolsError(reason.toStdString());
    }
    FWriteFileStream.clear();
    CloseStreams();
}

void TQVXFile::CloseStreams()
{
    FWriteHeaderStream.reset();
    FWriteFileStream.clear();
    // A read in progress is ended as well, since reading and writing share this cleanup.
    FReadImportFile.reset();
    // Not finished: the old file stays.
    FWriteFileSt.reset();
}

// ---------------------------------------------------------------------------
// Reading

void TQVXFile::ReadHeader()
{
    // The record counter and end flag are reset first. A path that is no file returns with no
    // reader, so each later readRecord returns false.
    FCurrentRecordNo = 0;
    FSawEndOfFile = false;
    if (!QFileInfo(FileName).isFile())
        return;
    FReadImportFile.reset();
    FReadImportFile = std::make_unique<TvelFileReader>(FileName, 1024);
    TvelFileReader &r = *FReadImportFile;
    const std::int64_t size = r.GetSize();
    if (size <= 0)
        AReaderEx::RaiseReadError();
    CharSet zero;
    zero.set(0);
    // The header ends at its zero byte; a file without one ended inside it
    // (or is no QVX file at all).
    const std::int64_t found = r.LocateL(zero, false, MaxHeaderBytes);
    if (found < 0) {
        // There are three cases: a header longer than the limit, a file that does not start with
        // markup, and a markup file that ends before its zero byte.
        if (size > MaxHeaderBytes)
            AReaderEx::RaiseReadError(
                QStringLiteral("The QVX file \"%1\" cannot be read: its header is longer than "
                               "%2 MiB, or it is no QVX file.")
                    .arg(FileName)
                    .arg(MaxHeaderBytes >> 20));
        // A file that does not begin with markup is some other file, not a
        // QVX file cut short.
        QByteArray start(static_cast<int>(std::min<std::int64_t>(size, 64)), Qt::Uninitialized);
        r.SetPosition(0);
        r.ReadBuffer(start.data(), static_cast<int>(start.size()));
        // Up to the first 64 bytes are checked, after leading white space.
        if (!start.trimmed().startsWith('<'))
            AReaderEx::RaiseReadError(
                QStringLiteral("The file \"%1\" is not a QVX file.").arg(FileName));
        AReaderEx::RaiseReadError(
            QStringLiteral("The QVX file \"%1\" ends early, inside its header.").arg(FileName));
    }
    const std::int64_t length = found;
    r.SetPosition(0);
    QByteArray header(static_cast<int>(length), Qt::Uninitialized);
    r.ReadBuffer(header.data(), static_cast<int>(length));
    FileXmlHeader = QString::fromUtf8(header);
    SetXmlHeader(FileXmlHeader);
    if (!FHeaderError.isEmpty())
        AReaderEx::RaiseReadError(
            QStringLiteral("The header of the QVX file \"%1\" cannot be read: %2.")
                .arg(FileName, FHeaderError));
    // Reading resumes after the zero byte. The line terminator becomes a zero byte, so ReadLn
    // returns each zero-terminated text.
    r.SetPosition(length + 1);
    r.SetLineTerminator(QString(QChar(0)));
}

void TQVXFile::raiseEndsEarly() const
{
    AReaderEx::RaiseReadError(QStringLiteral("The QVX file \"%1\" ends early, in record %2.")
                                  .arg(FileName)
                                  .arg(FCurrentRecordNo));
}

QByteArray TQVXFile::readZeroTerminated()
{
    TvelFileReader &r = *FReadImportFile;
    const std::int64_t start = r.GetPosition();
    // If the position moved no further than the text's length, no terminator was consumed. For
    // example, ab at the end moves 2, while ab followed by its zero byte moves 3.
    const QByteArray bytes = r.ReadLn();
    // The end of the data ends the text too, but a record's text always has
    // its zero byte.
    if (r.GetPosition() - start <= bytes.size())
        raiseEndsEarly();
    return bytes;
}

QString TQVXFile::readText(TQwField &field)
{
    TvelFileReader &r = *FReadImportFile;
    std::uint64_t length = 0;
    if (field.Extent == qvQVX_COUNTED) {
        // Counted text starts with its length in ByteWidth bytes. An 8-byte length keeps only its
        // low 32 bits, and any other width is refused.
        switch (field.ByteWidth) {
        case 1:
            field.Length1 = r.ReadByte();
            length = field.Length1;
            break;
        case 2:
            field.Length2 = r.ReadWord();
            length = field.Length2;
            break;
        case 4:
            field.Length4 = r.ReadLongWord();
            length = field.Length4;
            break;
        case 8:
            field.Length8 = static_cast<std::uint64_t>(r.ReadInt64());
            length = field.Length8 & 0xFFFFFFFFu;
            break;
        default:
            unsupported(field, QStringLiteral("a length of %1 bytes").arg(field.ByteWidth));
        }
    } else if (field.Extent != qvQVX_ZERO_TERMINATED) {
        unsupported(
            field,
            QStringLiteral("text of extent %1").arg(QLatin1String(ExtentNames[field.Extent])));
    }
    bool isNull = false;
    if (field.NullRepresentation == qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA ||
        field.NullRepresentation == qvQVX_NULL_FLAG_SUPPRESS_DATA)
        isNull = r.ReadByte() == 1;
    FValueIsNull = isNull;
    if (field.Extent == qvQVX_ZERO_TERMINATED) {
        // A suppressed null has no text at all. A null with undefined data still has its text,
        // which is read past and dropped.
        if (isNull && field.NullRepresentation == qvQVX_NULL_FLAG_SUPPRESS_DATA)
            return {};
        const QByteArray bytes = readZeroTerminated();
        if (isNull)
            return {};
        // An empty text is null only under the zero-length representation. The code page picks
        // UTF-8 for 65001 and the ANSI conversion otherwise.
        FValueIsNull = bytes.isEmpty() && field.NullRepresentation == qvQVX_NULL_ZERO_LENGTH;
        return field.CodePage == 65001 ? QString::fromUtf8(bytes) : lv::fromAnsi(bytes);
    }
    if (field.NullRepresentation == qvQVX_NULL_ZERO_LENGTH && length == 0)
        FValueIsNull = true;
    // A length beyond the end of the file is damage, found before anything
    // is allocated for it.
    const std::int64_t left = r.GetSize() - r.GetPosition();
    if (!isNull && length > static_cast<std::uint64_t>(std::max<std::int64_t>(left, 0)))
        AReaderEx::RaiseReadError();
    if (isNull) {
        // Undefined data of a null still takes its room.
        if (field.NullRepresentation == qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA && length > 0)
            skipExactly(static_cast<std::int64_t>(length));
        return {};
    }
    if (length == 0)
        return {};
    // QByteArray takes an int size, so a length that does not fit is refused.
    if (length >= static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        AReaderEx::RaiseReadError();
    QByteArray bytes(static_cast<int>(length), Qt::Uninitialized);
    r.ReadBuffer(bytes.data(), static_cast<int>(length));
    // Counted text is decoded as UTF-8 whatever the code page.
    return QString::fromUtf8(bytes);
}

QString TQVXFile::readDual(TQwField &field)
{
    TvelFileReader &r = *FReadImportFile;
    const std::uint8_t marker = r.ReadByte();
    switch (marker) {
    case 0: // the format's null
        FValueIsNull = true;
        return {};
    case 1: // a 4-byte integer alone
        return QString::number(r.ReadLongInt());
    case 2: {
        const double v = r.ReadDouble();
        // Date, time and timestamp fields show as header date-time plus milliseconds; 1.5 shows as
        // 1899-12-31 12:00:00.000. Other doubles use generalFloat.
        if (field.FType == qvFAT_DATE || field.FType == qvFAT_TIME ||
            field.FType == qvFAT_TIMESTAMP) {
            const QDateTime dt = fromDays(v);
            return headerDateTime(dt) + QLatin1Char('.') +
                   QString::number(dt.time().msec()).rightJustified(3, QLatin1Char('0'));
        }
        return generalFloat(v);
    }
    case 5: // a 4-byte integer, then its text
        skipExactly(4);
        return QString::fromUtf8(readZeroTerminated());
    default:
        // An unlisted marker equal to the field's numeric marker has an 8-byte double before its
        // text, which is skipped; any other unlisted marker has only the text.
        if (marker == field.FNumericMarker)
            skipExactly(8);
        return QString::fromUtf8(readZeroTerminated());
    }
}

QString TQVXFile::ReadFieldValue(TQwField &field)
{
    TvelFileReader &r = *FReadImportFile;
    switch (field.FieldType) {
    case qvQVX_SIGNED_INTEGER:
        // Widths outside 1, 2, 4 and 8 leave the switch and end in the unsupported error after it.
        switch (field.ByteWidth) {
        case 1:
            field.QVX_SIGNED_INTEGER1 = static_cast<std::int8_t>(r.ReadByte());
            return QString::number(field.QVX_SIGNED_INTEGER1);
        case 2:
            field.QVX_SIGNED_INTEGER2 = static_cast<std::int16_t>(r.ReadWord());
            return QString::number(field.QVX_SIGNED_INTEGER2);
        case 4:
            field.QVX_SIGNED_INTEGER4 = r.ReadLongInt();
            return QString::number(field.QVX_SIGNED_INTEGER4);
        case 8:
            field.QVX_SIGNED_INTEGER8 = r.ReadInt64();
            return QString::number(field.QVX_SIGNED_INTEGER8);
        }
        break;
    case qvQVX_UNSIGNED_INTEGER:
        switch (field.ByteWidth) {
        case 1:
            field.QVX_UNSIGNED_INTEGER1 = r.ReadByte();
            return QString::number(field.QVX_UNSIGNED_INTEGER1);
        case 2:
            field.QVX_UNSIGNED_INTEGER2 = r.ReadWord();
            return QString::number(field.QVX_UNSIGNED_INTEGER2);
        case 4:
            field.QVX_UNSIGNED_INTEGER4 = r.ReadLongWord();
            return QString::number(field.QVX_UNSIGNED_INTEGER4);
        case 8:
            field.QVX_UNSIGNED_INTEGER8 = static_cast<std::uint64_t>(r.ReadInt64());
            return QString::number(field.QVX_UNSIGNED_INTEGER8);
        }
        break;
    case qvQVX_IEEE_REAL:
        if (field.ByteWidth == 4) {
            field.QVX_IEEE_REAL4 = r.ReadSingle();
            return generalFloat(field.QVX_IEEE_REAL4);
        }
        if (field.ByteWidth == 8) {
            field.QVX_IEEE_REAL8 = r.ReadDouble();
            return generalFloat(field.QVX_IEEE_REAL8);
        }
        break;
    case qvQVX_PACKED_BCD: {
        // A packed BCD value is 34 bytes: the precision, the sign and places byte, and 32 bytes of
        // digits.
        std::uint8_t raw[34];
        r.ReadBuffer(raw, 34);
        field.QVX_PACKED_BCD.Precision = raw[0];
        field.QVX_PACKED_BCD.SignSpecialPlaces = raw[1];
        std::memcpy(field.QVX_PACKED_BCD.Fraction.data(), raw + 2, 32);
        return bcdText(field.QVX_PACKED_BCD);
    }
    case qvQVX_TEXT:
        return readText(field);
    case qvQVX_QV_DUAL:
        return readDual(field);
    case qvQVX_BLOB:
        unsupported(field, QStringLiteral("a BLOB value"));
    }
    unsupported(field, QStringLiteral("a number %1 bytes wide").arg(field.ByteWidth));
}

void TQVXFile::skipExactly(std::int64_t count)
{
    TvelFileReader &r = *FReadImportFile;
    // The size is checked before skipping, so a skip past the end reports the record instead of
    // moving beyond the data.
    if (r.GetSize() - r.GetPosition() < count)
        raiseEndsEarly();
    r.Skip(count);
}

bool TQVXFile::ReadRecord(TTrValues &Data)
{
    try {
        return readRecord(Data);
    } catch (const EReader &e) {
        // A short read: the file ended inside the record.
        if (qstrcmp(e.what(), "Read error") == 0)
            raiseEndsEarly();
        throw;
    }
}

bool TQVXFile::readRecord(TTrValues &Data)
{
    // The counter rises before anything is read, so an error names the record being read, counted
    // from 1.
    ++FCurrentRecordNo;
    if (!FReadImportFile)
        return false;
    if (FReadImportFile->Eof()) {
        // With separators the file ends with its end byte, which stops the
        // reading before this; without them the end of the data is the end.
        // Once the end byte was seen, later calls stay quiet.
        if (UsesSeparatorByte && !FSawEndOfFile && !Fields.empty())
            raiseEndsEarly();
        return false;
    }
    TvelFileReader &r = *FReadImportFile;
    // The end-of-file byte where a record would start: a table without
    // records, or a call after the last record.
    if (UsesSeparatorByte && r.PeekByte() == FEndOfFile) {
        FSawEndOfFile = true;
        return false;
    }
    // Without fields a record takes no bytes: reading on would never end.
    if (Fields.empty())
        return false;
    if (UsesSeparatorByte)
        r.ReadByte();
    // When Data has fewer entries than Fields, the extra values are still read, which keeps the
    // position in step with the record.
    for (std::size_t i = 0; i < Fields.size(); ++i) {
        // Reset for each field, because only some value readers set it.
        FValueIsNull = false;
        const QString value = ReadFieldValue(Fields[i]);
        if (static_cast<qsizetype>(i) < Data.size()) {
            Data[static_cast<qsizetype>(i)].StrValue = value;
            Data[static_cast<qsizetype>(i)].ValueIsNull = FValueIsNull;
        }
    }
    if (UsesSeparatorByte && !r.Eof() && r.PeekByte() == FEndOfFile) {
        FSawEndOfFile = true;
        return false;
    }
    return true;
}

int TQVXFile::SourceFilePosition()
{
    if (!FReadImportFile)
        return 0;
    const std::int64_t size = FReadImportFile->GetSize();
    if (size <= 0)
        return 0;
    // position / size * 10000 to the nearest integer, halves to even, in
    // integers: a double ratio misses exact halves (3 of 20000 is 1.5).
    const std::int64_t position = std::clamp<std::int64_t>(FReadImportFile->GetPosition(), 0, size);
    // position × 10000 is computed in 128 bits so that it cannot overflow. Example: position 3 of
    // size 20000 gives quotient 1 and twice the rest 20000, which equals the size; the quotient is
    // odd, so it becomes 2. The result runs from 0 at the start to 10000 at the end.
    const auto scaled = static_cast<unsigned __int128>(position) * 10000u;
    auto quotient = static_cast<std::int64_t>(scaled / static_cast<unsigned __int128>(size));
    const auto twiceRest = 2 * (scaled % static_cast<unsigned __int128>(size));
    if (twiceRest > static_cast<unsigned __int128>(size) ||
        (twiceRest == static_cast<unsigned __int128>(size) && quotient % 2 == 1))
        ++quotient;
    return static_cast<int>(quotient);
}
