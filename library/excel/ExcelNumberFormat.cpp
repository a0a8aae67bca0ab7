/*
 * Turns spreadsheet number format codes into display text. A code is split at unquoted semicolons
 * into sections, and parseSection tokenizes each one into placeholders, literals and date parts;
 * date sections are re-tokenized so minutes and fractions of a second are told apart from months
 * and decimal points. formatNumber picks a section by the value's sign or by bracketed conditions,
 * then renders it through the General, literal, fraction, decimal/scientific or date path.
 * formatText uses the text section, while isDateFormat, showsCalendarDate and dateOrder look only
 * at the first section. Codes are parsed afresh on every call and no state is kept between calls.
 */
#include "ExcelNumberFormat.h"

#include "ExcelDate.h"

#include <QDate>
#include <QVector>

#include <cmath>
#include <optional>

namespace lv::excel {

namespace {

// The order matters: every kind from Year onward counts as a date or time part through comparisons
// such as kind >= Tok::Year. New number kinds must therefore go before Year and new date kinds
// after it.
enum class Tok {
    Literal,
    General,
    Zero,  // 0
    Hash,  // #
    Quest, // ?
    Point,
    Comma,
    Percent,
    Exp, // E+ or E-
    Slash,
    At,
    Year,
    Month,
    Day,
    Hour,
    Minute,
    Second,
    SubSecond,
    AmPm,
    ElapsedHour,
    ElapsedMinute,
    ElapsedSecond
};

// length is the run of a date letter ("yyyy" is 4), the letters inside an elapsed bracket, or the
// digit count of a fraction of a second.
struct Token {
    Tok kind;
    QString text; // literal text; "+" or "-" for Exp; the AM/PM marker
    int length = 1;
};

// op is the run of <, > and = characters read by readBracket. "=" and any run not matched below
// fall to equality.
struct Condition {
    bool present = false;
    QString op;
    double value = 0;
    bool holds(double v) const
    {
        if (op == QLatin1String("<"))
            return v < value;
        if (op == QLatin1String("<="))
            return v <= value;
        if (op == QLatin1String(">"))
            return v > value;
        if (op == QLatin1String(">="))
            return v >= value;
        if (op == QLatin1String("<>"))
            return v != value;
        return v == value;
    }
};

// empty is true only for a section with no text, as in the second section of "0;;", so
// formatNumber answers an empty string for values routed there.
struct Section {
    QVector<Token> tokens;
    Condition condition;
    bool isDate = false;
    bool isText = false;
    bool empty = true;
};

bool isDigitToken(Tok t)
{
    return t == Tok::Zero || t == Tok::Hash || t == Tok::Quest;
}

// Semicolons inside quotes or brackets, or right after \, _ or *, do not split. "0;\"a;b\"" gives
// the sections 0 and "a;b" (with its quotes), and an unclosed quote runs to the end of the code.
QStringList splitSections(const QString &code)
{
    QStringList out;
    QString current;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"')) {
            const qsizetype end = code.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype stop = end < 0 ? code.size() : end + 1;
            current += code.mid(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            current += code.mid(i, 2);
            ++i;
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = code.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype stop = end < 0 ? code.size() : end + 1;
            current += code.mid(i, stop - i);
            i = stop - 1;
        } else if (c == QLatin1Char(';')) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    out << current;
    return out;
}

// Merging neighbouring literals keeps a run of digits in one token, which fractionSection relies
// on to read a fixed denominator such as "16" in "# ?/16".
void addLiteral(QVector<Token> &tokens, const QString &text)
{
    if (!tokens.isEmpty() && tokens.last().kind == Tok::Literal)
        tokens.last().text += text;
    else
        tokens.append({Tok::Literal, text});
}

// A bracketed code of a section ("[$€-407]", "[h]", "[>100]"); colours
// and other codes change no text.
void readBracket(const QString &inner, Section &s)
{
    // "[$€-407]" adds the literal €, the text between $ and the first dash (or the rest when there
    // is none). "[hh]" becomes an elapsed hour of length 2, "[>=100]" becomes the condition >=
    // 100, and a colour such as "[Red]" adds nothing.
    QVector<Token> &t = s.tokens;
    const QString low = inner.toLower();
    if (inner.startsWith(QLatin1Char('$'))) {
        // [$€-407]: a currency symbol and a locale
        const qsizetype dash = inner.indexOf(QLatin1Char('-'));
        addLiteral(t, inner.mid(1, dash < 0 ? -1 : dash - 1));
    } else if (!low.isEmpty() && low.count(low.at(0)) == low.size() &&
               (low.at(0) == QLatin1Char('h') || low.at(0) == QLatin1Char('m') ||
                low.at(0) == QLatin1Char('s'))) {
        const Tok kind = low.at(0) == QLatin1Char('h')   ? Tok::ElapsedHour
                         : low.at(0) == QLatin1Char('m') ? Tok::ElapsedMinute
                                                         : Tok::ElapsedSecond;
        t.append({kind, {}, int(low.size())});
    } else if (!inner.isEmpty() && QStringLiteral("<>=").contains(inner.at(0))) {
        qsizetype k = 0;
        while (k < inner.size() && QStringLiteral("<>=").contains(inner.at(k)))
            ++k;
        bool ok = false;
        const double v = inner.mid(k).trimmed().toDouble(&ok);
        if (ok)
            s.condition = {true, inner.left(k), v};
    }
}

// The placeholder or sign one character stands for; none for a literal.
std::optional<Token> symbolToken(QChar c)
{
    switch (c.unicode()) {
    case '0':
        return Token{Tok::Zero, {}};
    case '#':
        return Token{Tok::Hash, {}};
    case '?':
        return Token{Tok::Quest, {}};
    case '.':
        return Token{Tok::Point, {}};
    case ',':
        return Token{Tok::Comma, {}};
    case '%':
        return Token{Tok::Percent, {}};
    case '/':
        return Token{Tok::Slash, QStringLiteral("/")};
    case '@':
        return Token{Tok::At, {}};
    default:
        return std::nullopt;
    }
}

// The tokens of a date section: "m" next to hours or seconds becomes
// minutes, ".00" after seconds a part of a second, other number signs
// literals.
QVector<Token> dateTokens(const QVector<Token> &t)
{
    // An "m" or "mm" becomes minutes when the nearest date token before it is an hour, or the
    // nearest after it is a second. So "h:mm" and "mm:ss" give minutes, while the first m of
    // "m/d/yyyy" stays a month, and "mmm" always stays a month.
    QVector<Token> out;
    for (qsizetype i = 0; i < t.size(); ++i) {
        Token k = t[i];
        if (k.kind == Tok::Month) {
            Tok before = Tok::Literal, after = Tok::Literal;
            for (qsizetype j = i - 1; j >= 0 && before == Tok::Literal; --j)
                if (t[j].kind >= Tok::Year)
                    before = t[j].kind;
            for (qsizetype j = i + 1; j < t.size() && after == Tok::Literal; ++j)
                if (t[j].kind >= Tok::Year)
                    after = t[j].kind;
            if (k.length <= 2 && (before == Tok::Hour || before == Tok::ElapsedHour ||
                                  after == Tok::Second || after == Tok::ElapsedSecond))
                k.kind = Tok::Minute;
        }
        // In a date section any point followed by zeros becomes a fraction of a second, whose
        // length is the number of zeros: "mm:ss.0" gives length 1.
        if (k.kind == Tok::Point && i + 1 < t.size() && t[i + 1].kind == Tok::Zero) {
            int n = 0;
            while (i + 1 < t.size() && t[i + 1].kind == Tok::Zero) {
                ++n;
                ++i;
            }
            out.append({Tok::SubSecond, {}, n});
            continue;
        }
        // 0, the point, the comma and the slash keep their own character. Other number tokens add
        // their stored text, which is empty except for an exponent's sign.
        if (k.kind < Tok::Year && k.kind != Tok::Literal && k.kind != Tok::AmPm) {
            const QString literal = k.kind == Tok::Zero    ? QStringLiteral("0")
                                    : k.kind == Tok::Point ? QStringLiteral(".")
                                    : k.kind == Tok::Comma ? QStringLiteral(",")
                                    : k.kind == Tok::Slash ? QStringLiteral("/")
                                                           : k.text;
            addLiteral(out, literal);
            continue;
        }
        out.append(k);
    }
    return out;
}

Section parseSection(const QString &text)
{
    Section s;
    s.empty = text.isEmpty();
    QVector<Token> &t = s.tokens;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const QChar lower = c.toLower();
        // Counts the run of a letter in either case and leaves i on its last character, so the
        // loop's ++i moves past the run.
        auto runOf = [&](QChar letter) {
            int n = 0;
            while (i + n < text.size() && text.at(i + n).toLower() == letter)
                ++n;
            i += n - 1;
            return n;
        };
        // Quoted text becomes a literal without its quotes, and i lands on the closing quote.
        if (c == QLatin1Char('"')) {
            const qsizetype end = text.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype stop = end < 0 ? text.size() : end;
            addLiteral(t, text.mid(i + 1, stop - i - 1));
            i = stop;
        } else if (c == QLatin1Char('\\')) {
            if (i + 1 < text.size())
                addLiteral(t, text.mid(++i, 1));
        } else if (c == QLatin1Char('_')) {
            ++i; // the width of the next character: a space
            addLiteral(t, QStringLiteral(" "));
        } else if (c == QLatin1Char('*')) {
            ++i; // fill to the cell's width: nothing in a text
        } else if (c == QLatin1Char('[')) {
            const qsizetype end = text.indexOf(QLatin1Char(']'), i + 1);
            const qsizetype stop = end < 0 ? text.size() : end;
            const QString inner = text.mid(i + 1, stop - i - 1);
            i = stop;
            readBracket(inner, s);
        } else if (text.mid(i, 7).compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
            t.append({Tok::General, {}});
            i += 6;
        } else if (text.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            t.append({Tok::AmPm, text.mid(i, 5)});
            i += 4;
        } else if (text.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            t.append({Tok::AmPm, text.mid(i, 3)});
            i += 2;
        } else if (lower == QLatin1Char('y') || lower == QLatin1Char('m') ||
                   lower == QLatin1Char('d') || lower == QLatin1Char('h') ||
                   lower == QLatin1Char('s')) {
            const Tok kind = lower == QLatin1Char('y')   ? Tok::Year
                             : lower == QLatin1Char('m') ? Tok::Month
                             : lower == QLatin1Char('d') ? Tok::Day
                             : lower == QLatin1Char('h') ? Tok::Hour
                                                         : Tok::Second;
            const int n = runOf(lower);
            t.append({kind, {}, n});
        } else if (lower == QLatin1Char('e') && i + 1 < text.size() &&
                   (text.at(i + 1) == QLatin1Char('+') || text.at(i + 1) == QLatin1Char('-'))) {
            t.append({Tok::Exp, text.mid(i + 1, 1)});
            ++i;
        } else if (const std::optional<Token> symbol = symbolToken(c)) {
            t.append(*symbol);
        } else {
            addLiteral(t, QString(c));
        }
    }

    // A section is a date section when any token is a date part, and a text section when it holds
    // "@".
    for (const Token &k : std::as_const(t)) {
        if (k.kind >= Tok::Year)
            s.isDate = true;
        if (k.kind == Tok::At)
            s.isText = true;
    }
    if (s.isDate)
        s.tokens = dateTokens(t);
    return s;
}

// ---- General ----------------------------------------------------------

QString trimZeros(QString s)
{
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    return s;
}

// As a spreadsheet's General format shows a number in a standard column:
// at most 11 characters, else scientific with up to five decimals.
QString generalText(double v)
{
    // Zero and non-finite values both give "0".
    if (v == 0 || !std::isfinite(v))
        return QStringLiteral("0");
    const double a = std::fabs(v);
    const QString sign = v < 0 ? QStringLiteral("-") : QString();
    if (a >= 1e11 || a < 1e-9) {
        // Six significant digits, rounded by the conversion itself (which
        // also copes with numbers too small for a power of ten to scale).
        const QString e = QString::number(a, 'E', 5);
        const qsizetype at = e.indexOf(QLatin1Char('E'));
        return sign + trimZeros(e.left(at)) + e.mid(at);
    }
    // Whole digits plus decimals come to at most ten digits, so with the point the text stays
    // within 11 characters. 1234.56789 has 4 whole digits and gets 6 decimals, "1234.567890",
    // trimmed to "1234.56789"; numbers below 1 get 9 decimals.
    const int intDigits = a < 1 ? 1 : int(std::floor(std::log10(a))) + 1;
    const int decimals = a < 1 ? 9 : std::max(0, 10 - intDigits);
    return sign + trimZeros(QString::number(a, 'f', decimals));
}

// ---- numbers ----------------------------------------------------------

// Digits of the whole part placed into the placeholders from the right;
// the leftmost placeholder takes every digit left over.
QString fillInteger(const QVector<Token> &tokens, const QString &digitsIn, bool grouping)
{
    // A lone "0" counts as no digits, so "#" shows nothing for zero while "0" shows 0: 0.5 in
    // "#.00" gives ".50".
    QString digits = digitsIn == QLatin1String("0") ? QString() : digitsIn;
    int lastPlaceholder = -1;
    for (int i = 0; i < tokens.size(); ++i)
        if (isDigitToken(tokens[i].kind))
            lastPlaceholder = i;
    int firstPlaceholder = -1;
    for (int i = 0; i < tokens.size() && firstPlaceholder < 0; ++i)
        if (isDigitToken(tokens[i].kind))
            firstPlaceholder = i;
    QString out;
    int placed = 0;
    qsizetype next = digits.size() - 1;
    // With grouping, a comma goes before every third digit placed, counted from the right. For
    // "#,##0" (its comma already removed into the grouping flag) and 1234567, the three rightmost
    // places take 7, 6 and 5, and the leftmost # takes 4, 3, 2 and 1, giving "1,234,567".
    auto prependDigit = [&](QChar d) {
        if (grouping && placed > 0 && placed % 3 == 0 && d != QLatin1Char(' '))
            out.prepend(QLatin1Char(','));
        out.prepend(d);
        ++placed;
    };
    // Walks from the rightmost placeholder leftward. Literals in between keep their places, "0"
    // pads with zeros, "?" pads with spaces that count as no digit, and "#" adds nothing. Literals
    // after the last placeholder are appended afterwards.
    for (int i = lastPlaceholder; i >= 0; --i) {
        const Token &k = tokens[i];
        if (!isDigitToken(k.kind)) {
            if (k.kind == Tok::Literal)
                out.prepend(k.text);
            continue;
        }
        if (next >= 0) {
            prependDigit(digits.at(next--));
            if (i == firstPlaceholder)
                while (next >= 0)
                    prependDigit(digits.at(next--));
        } else if (k.kind == Tok::Zero) {
            prependDigit(QLatin1Char('0'));
        } else if (k.kind == Tok::Quest) {
            out.prepend(QLatin1Char(' '));
        }
    }
    for (int i = lastPlaceholder + 1; i < tokens.size(); ++i)
        if (tokens[i].kind == Tok::Literal)
            out += tokens[i].text;
    return out;
}

QString fillFraction(const QVector<Token> &placeholders, const QString &digits)
{
    // Trailing zeros go where the placeholder is "#" (dropped) or "?"
    // (a space), from the right until a digit that shows.
    QVector<QString> shown(placeholders.size());
    // Places "0#" with the digits "50" give "5", while "00" gives "50". Digits missing at the
    // right count as zeros.
    bool trailing = true;
    for (qsizetype i = placeholders.size() - 1; i >= 0; --i) {
        const QChar d = i < digits.size() ? digits.at(i) : QLatin1Char('0');
        if (trailing && d == QLatin1Char('0') && placeholders[i].kind != Tok::Zero) {
            shown[i] = placeholders[i].kind == Tok::Quest ? QStringLiteral(" ") : QString();
            continue;
        }
        trailing = false;
        shown[i] = QString(d);
    }
    return shown.join(QString());
}

// A section without digit placeholders: its literals, percent signs and
// "General" parts.
QString literalSection(const QVector<Token> &t, double a, const QString &sign, bool hasGeneral)
{
    // The sign is shown only where the section holds "General" and the value is not zero: -3 in
    // General" kg" gives "-3 kg", while in "zero" it gives "zero".
    QString out;
    for (const Token &k : t)
        out += k.kind == Tok::General   ? generalText(a)
               : k.kind == Tok::Percent ? QStringLiteral("%")
               : k.kind == Tok::Literal ? k.text
                                        : QString();
    return (hasGeneral && a != 0 ? sign : QString()) + out;
}

// "[whole] numerator/denominator", the fraction bar at token `slash`.
QString fractionSection(const QVector<Token> &t, double a, const QString &sign, int slash)
{
    // The numerator is the run of placeholders just left of the bar. The denominator is either the
    // placeholders right of it or a literal beginning with digits, which sets a fixed denominator:
    // "# ?/8".
    int numStart = slash;
    while (numStart > 0 && isDigitToken(t[numStart - 1].kind))
        --numStart;
    int denEnd = slash + 1;
    QString fixed;
    int denPlaces = 0;
    while (denEnd < t.size()) {
        if (isDigitToken(t[denEnd].kind))
            ++denPlaces;
        else if (t[denEnd].kind == Tok::Literal && !t[denEnd].text.isEmpty() &&
                 t[denEnd].text.at(0).isDigit() && denPlaces == 0 && fixed.isEmpty()) {
            qsizetype n = 0;
            while (n < t[denEnd].text.size() && t[denEnd].text.at(n).isDigit())
                ++n;
            fixed = t[denEnd].text.left(n);
            if (n < t[denEnd].text.size())
                break;
        } else
            break;
        ++denEnd;
    }
    const QVector<Token> wholeTokens = t.mid(0, numStart);
    bool hasWhole = false;
    for (const Token &k : wholeTokens)
        hasWhole |= isDigitToken(k.kind);
    // The whole part is split off only when placeholders stand before the numerator. Without them,
    // 1.75 in "?/?" shows as the improper 7/4.
    double whole = hasWhole ? std::floor(a) : 0;
    double frac = a - whole;
    // A numerator this large would not fit a whole number once multiplied
    // by a denominator (a fraction of a number this large shows nothing).
    if (frac >= 1e12)
        return sign + QString::number(a, 'f', 0);
    long long num = 0, den = 1;
    if (!fixed.isEmpty()) {
        // Only the first six digits count, clamped to 1..999999. For example, 0.3 over a fixed 8
        // gives llround(2.4) = 2, shown as 2/8.
        den = std::clamp(fixed.left(6).toLongLong(), 1LL, 999999LL);
        num = std::llround(frac * double(den));
    } else {
        // denominators of up to four digits, as the spreadsheet programs allow
        const long long maxDen = std::min(
            9999LL, std::max(1LL, (long long)std::pow(10, std::clamp(denPlaces, 1, 4)) - 1));
        double best = 2;
        for (long long d = 1; d <= maxDen; ++d) {
            const long long n = std::llround(frac * double(d));
            const double err = std::fabs(frac - double(n) / double(d));
            if (err < best - 1e-12) {
                best = err;
                num = n;
                den = d;
            }
        }
    }
    // Rounding can reach a whole unit: 1.999 in "# ?/?" best fits 1/1, which is carried into the
    // whole part, giving 2 with numerator 0.
    if (hasWhole && num >= den) {
        const auto wholePart = num / den; // the fraction's whole units
        whole += double(wholePart);
        num %= den;
    }
    QString out = sign;
    const QString wholeDigits = QString::number(whole, 'f', 0);
    if (hasWhole)
        out += fillInteger(wholeTokens, num != 0 && whole == 0 ? QStringLiteral("0") : wholeDigits,
                           false);
    // Once the whole part is not zero and the numerator is, the fraction is left out and the whole
    // part shows alone, or "0" when it is blank.
    if (hasWhole && whole != 0 && num == 0) {
        out += QString(denEnd - numStart + denPlaces, QLatin1Char(' ')).left(0);
        return out.trimmed().isEmpty() ? QStringLiteral("0") : out.trimmed();
    }
    if (hasWhole && whole == 0 && num == 0)
        return sign + QStringLiteral("0");
    out += fillInteger(t.mid(numStart, slash - numStart), QString::number(num), false);
    out += QLatin1Char('/');
    out += fixed.isEmpty() ? QString::number(den) : fixed;
    for (int i = denEnd; i < t.size(); ++i)
        if (t[i].kind == Tok::Literal)
            out += t[i].text;
        else if (t[i].kind == Tok::Percent)
            out += QLatin1Char('%');
    return out;
}

// The number part of a decimal format, before any exponent.
struct DecimalParts {
    // intTokens keeps the literals between whole-part placeholders, with percent signs turned into
    // "%" literals because the value was already scaled. tail holds the literals and percent signs
    // after the fraction's digits.
    QVector<Token> intTokens;  // whole-number part, commas resolved
    QVector<Token> fracPlaces; // placeholders after the point
    QVector<Token> tail;       // tokens after the number part
    bool grouping = false;
    int firstIntDigit = -1;
};

// Sorts the tokens before `mantissaEnd` into their parts; each comma that
// scales divides `a` by a thousand.
DecimalParts decimalParts(const QVector<Token> &t, int point, int mantissaEnd, double &a)
{
    const int intEnd = point >= 0 ? point : mantissaEnd;

    // Commas between digit placeholders group thousands; commas right after
    // the last whole-part placeholder divide by a thousand each.
    DecimalParts p;
    int lastIntDigit = -1;
    for (int i = 0; i < intEnd; ++i)
        if (isDigitToken(t[i].kind)) {
            if (p.firstIntDigit < 0)
                p.firstIntDigit = i;
            lastIntDigit = i;
        }
    // "#,##0" turns on grouping. A comma after the last whole placeholder divides by 1000, so 1500
    // in "0," becomes 1.5 and shows "2". A comma before any placeholder stays a literal.
    for (int i = 0; i < intEnd; ++i) {
        if (t[i].kind == Tok::Comma) {
            if (i > p.firstIntDigit && i < lastIntDigit)
                p.grouping = true;
            else if (i > lastIntDigit && lastIntDigit >= 0)
                a /= 1000.0;
            else if (p.firstIntDigit < 0 || i < p.firstIntDigit)
                p.intTokens.append({Tok::Literal, QStringLiteral(",")});
            continue;
        }
        if (t[i].kind == Tok::Percent) {
            p.intTokens.append({Tok::Literal, QStringLiteral("%")});
            continue;
        }
        p.intTokens.append(t[i]);
    }
    // A trailing comma after the point-less number scales too ("0.0,," or "#,").
    if (point >= 0)
        for (int i = point + 1; i < mantissaEnd; ++i) {
            if (isDigitToken(t[i].kind))
                p.fracPlaces.append(t[i]);
            else if (t[i].kind == Tok::Comma)
                a /= 1000.0;
            else
                p.tail.append(t[i]);
        }

    return p;
}

// Brings `a` to the mantissa shown before the exponent and answers the
// exponent (engineering notation when "#" leads several whole places).
int scientificExponent(double &a, const QVector<Token> &t, const DecimalParts &p)
{
    int exponent = 0;
    int intPlaces = 0;
    for (const Token &k : p.intTokens)
        intPlaces += isDigitToken(k.kind);
    // Usually exponent = floor(log10 a) - (whole places - 1): 12345 in "0.00E+00" gives exponent 4
    // and mantissa 1.2345. When "#" leads several whole places the exponent is a multiple of their
    // count: 12345 in "##0.0E+0" gives exponent 3 and mantissa 12.345.
    if (a != 0) {
        exponent = int(std::floor(std::log10(a)));
        const bool engineering = intPlaces > 1 && t[p.firstIntDigit].kind == Tok::Hash;
        if (engineering)
            exponent = int(std::floor(double(exponent) / intPlaces)) * intPlaces;
        else
            exponent -= std::max(1, intPlaces) - 1;
        double m = a / std::pow(10.0, exponent);
        const double limit = std::pow(10.0, engineering ? intPlaces : std::max(1, intPlaces));
        // If rounding to the shown decimals reaches the limit, the exponent steps up. 9.999 in
        // "0.00E+00" would round to 10.00, so it becomes 0.9999 with exponent 1 and later shows
        // "1.00E+01".
        if (std::round(m * std::pow(10.0, int(p.fracPlaces.size()))) /
                std::pow(10.0, int(p.fracPlaces.size())) >=
            limit) {
            exponent += engineering ? intPlaces : 1;
            m = a / std::pow(10.0, exponent);
        }
        a = m;
    }
    return exponent;
}

// "E", the exponent's sign and its digits padded to the placeholders that
// follow, then the literals among them.
QString exponentText(const QVector<Token> &t, int exp, int exponent)
{
    const Token &e = t[exp];
    QString out;
    int expPlaces = 0;
    QString after;
    for (int i = exp + 1; i < t.size(); ++i)
        if (isDigitToken(t[i].kind))
            ++expPlaces;
        else if (t[i].kind == Tok::Literal)
            after += t[i].text;
    // The letter is always a capital E. A minus appears for negative exponents and a plus only for
    // "E+". Digits are padded to the placeholder count, so "E+00" with 5 gives "E+05".
    out += QLatin1Char('E');
    out += exponent < 0                   ? QStringLiteral("-")
           : e.text == QLatin1String("+") ? QStringLiteral("+")
                                          : QString();
    out +=
        QStringLiteral("%1").arg(std::abs(exponent), std::max(1, expPlaces), 10, QLatin1Char('0'));
    out += after;
    return out;
}

// Digits with an optional point and exponent.
QString decimalSection(const QVector<Token> &t, double a, const QString &sign, int point, int exp)
{
    const bool hasExp = exp >= 0;
    const int mantissaEnd = exp >= 0 ? exp : t.size();
    const DecimalParts p = decimalParts(t, point, mantissaEnd, a);
    const int exponent = hasExp ? scientificExponent(a, t, p) : 0;

    // Halves round away from zero, as the spreadsheet programs round.
    // A number too large to scale has no fraction to round.
    if (p.fracPlaces.size() <= 15) {
        const double scale = std::pow(10.0, int(p.fracPlaces.size()));
        if (std::isfinite(a * scale))
            a = std::round(a * scale) / scale;
    }
    const QString rounded = QString::number(a, 'f', int(p.fracPlaces.size()));
    const qsizetype dot = rounded.indexOf(QLatin1Char('.'));
    const QString intDigits = dot < 0 ? rounded : rounded.left(dot);
    const QString fracDigits = dot < 0 ? QString() : rounded.mid(dot + 1);
    // The sign is dropped when no non-zero digit survives rounding, so -0.001 in "0.00" gives
    // "0.00".
    bool nonZero = false;
    for (QChar c : rounded)
        nonZero |= c.isDigit() && c != QLatin1Char('0');

    QString out = nonZero ? sign : QString();
    out += fillInteger(p.intTokens, intDigits, p.grouping);
    if (point >= 0) {
        out += QLatin1Char('.');
        out += fillFraction(p.fracPlaces, fracDigits);
        for (const Token &k : p.tail)
            out += k.kind == Tok::Literal   ? k.text
                   : k.kind == Tok::Percent ? QStringLiteral("%")
                                            : QString();
    }
    if (hasExp)
        out += exponentText(t, exp, exponent);
    return out;
}

QString numberSection(const Section &s, double v, bool showSign)
{
    const QVector<Token> &t = s.tokens;
    bool hasDigits = false, hasExp = false, hasSlash = false, hasGeneral = false;
    int percents = 0;
    for (const Token &k : t) {
        hasDigits |= isDigitToken(k.kind);
        hasExp |= k.kind == Tok::Exp;
        hasSlash |= k.kind == Tok::Slash;
        hasGeneral |= k.kind == Tok::General;
        percents += k.kind == Tok::Percent;
    }
    const QString sign = showSign && v < 0 ? QStringLiteral("-") : QString();
    // Each percent sign multiplies by 100: 0.25 in "0%" becomes 25, and the sign then shows as a
    // literal, giving "25%".
    const double a = std::fabs(v) * std::pow(100.0, percents);
    if (!std::isfinite(a)) // a percentage of a number near the largest
        return QStringLiteral("#NUM!");

    if (!hasDigits)
        return literalSection(t, a, sign, hasGeneral);

    // Split at the point, the exponent and the fraction bar.
    int point = -1, exp = -1, slash = -1;
    // Only the first point before any exponent counts as the decimal point.
    for (int i = 0; i < t.size(); ++i) {
        if (t[i].kind == Tok::Point && point < 0 && exp < 0)
            point = i;
        if (t[i].kind == Tok::Exp && exp < 0)
            exp = i;
        if (t[i].kind == Tok::Slash && slash < 0)
            slash = i;
    }

    // A bar becomes a fraction only when no exponent is present and something stands before the
    // bar.
    if (hasSlash && !hasExp && slash > 0)
        return fractionSection(t, a, sign, slash);
    return decimalSection(t, a, sign, point, exp);
}

// ---- dates ------------------------------------------------------------

const char *const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char *const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

// The calendar and clock parts of a serial, rounded to the smallest unit
// the section shows.
struct DateParts {
    // The defaults stay when a 1900-system day has no calendar date, so day 0 shows as day 0 of
    // January 1900.
    int y = 1900, m = 1, d = 0, dow = 0; // dow: 0 Sunday
    int hour = 0, minute = 0, second = 0;
    int fraction = 0;        // of a second, in subDigits digits
    qint64 totalSeconds = 0; // for elapsed times
    int subDigits = 0;
    bool twelveHour = false;
};

DateParts dateParts(const Section &s, double serial, bool date1904)
{
    DateParts p;
    for (const Token &k : s.tokens) {
        if (k.kind == Tok::SubSecond)
            p.subDigits = std::max(p.subDigits, std::min(3, k.length));
        p.twelveHour |= k.kind == Tok::AmPm;
    }
    // Round to the smallest unit shown.
    const double unitsPerDay = 86400.0 * std::pow(10.0, p.subDigits);
    // Rounding the whole serial to the smallest unit shown can carry into the next day: 1.99999999
    // shown in seconds becomes day 2 at 00:00:00. At most three digits of a second are kept.
    const qint64 units = qint64(std::llround(serial * unitsPerDay));
    const qint64 perDay = qint64(unitsPerDay);
    const qint64 days = units / perDay;
    const qint64 dayUnits = units % perDay;
    const qint64 subUnit = qint64(std::pow(10.0, p.subDigits));
    p.totalSeconds = units / subUnit;
    p.fraction = int(units % subUnit);
    const int secondOfDay = int(dayUnits / subUnit);
    p.hour = secondOfDay / 3600, p.minute = secondOfDay / 60 % 60, p.second = secondOfDay % 60;

    if (date1904) {
        const QDate date = excelSerialDate(days, true);
        p.y = date.year(), p.m = date.month(), p.d = date.day();
        p.dow = date.dayOfWeek() % 7;
    } else {
        // Serial 60 is the 29th of February 1900 that the spreadsheet
        // programs count and the calendar does not.
        if (days == 60) {
            p.y = 1900, p.m = 2, p.d = 29;
        } else if (const QDate date = excelSerialDate(days); date.isValid()) {
            p.y = date.year(), p.m = date.month(), p.d = date.day();
        }
        // Day 1 gives (1 + 6) % 7 = 0, kDays[0]. In the 1904 branch, Qt's dayOfWeek (7 for Sunday)
        // % 7 gives the same 0.
        p.dow = int((days + 6) % 7);
    }
    return p;
}

// Pads with zeros on the left and never cuts: pad(5, 2) gives "05", pad(123, 2) gives "123".
QString pad(qint64 v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

// The text of one token of a date section.
QString datePart(const Token &k, const DateParts &p)
{
    switch (k.kind) {
    case Tok::Literal:
        return k.text;
    case Tok::Year:
        // One or two y letters give two digits (1999 gives "99"); more give the four-digit year.
        return k.length <= 2 ? pad(p.y % 100, 2) : pad(p.y, 4);
    case Tok::Month:
        // m or mm give the number; mmm the first three letters of the name; mmmm the full name;
        // five or more m the first letter alone.
        if (k.length <= 2)
            return pad(p.m, k.length);
        else if (k.length == 3)
            return QString::fromLatin1(kMonths[p.m - 1]).left(3);
        else if (k.length == 4)
            return QString::fromLatin1(kMonths[p.m - 1]);
        else
            return QString::fromLatin1(kMonths[p.m - 1]).left(1);
    case Tok::Day:
        if (k.length <= 2)
            return pad(p.d, k.length);
        else if (k.length == 3)
            return QString::fromLatin1(kDays[p.dow]).left(3);
        else
            return QString::fromLatin1(kDays[p.dow]);
    case Tok::Hour: {
        int h = p.hour;
        // On the 12-hour clock, 0 shows as 12 and 13 as 1.
        if (p.twelveHour) {
            h %= 12;
            if (h == 0)
                h = 12;
        }
        return pad(h, std::min(2, k.length));
    }
    case Tok::Minute:
        return pad(p.minute, std::min(2, k.length));
    case Tok::Second:
        return pad(p.second, std::min(2, k.length));
    case Tok::SubSecond:
        return QLatin1Char('.') + pad(p.fraction, p.subDigits).left(k.length);
    case Tok::AmPm: {
        const bool pm = p.hour >= 12;
        const bool full = k.text.size() == 5;
        // The marker follows the case of its first letter as written, so "am/pm" gives "pm".
        QString marker = full ? (pm ? QStringLiteral("PM") : QStringLiteral("AM"))
                              : (pm ? QStringLiteral("P") : QStringLiteral("A"));
        if (k.text.at(0).isLower())
            marker = marker.toLower();
        return marker;
    }
    // Elapsed parts count from the serial's start, days included: 1.5 in "[h]" shows 36.
    case Tok::ElapsedHour:
        return pad(p.totalSeconds / 3600, k.length);
    case Tok::ElapsedMinute:
        return pad(p.totalSeconds / 60, k.length);
    case Tok::ElapsedSecond:
        return pad(p.totalSeconds, k.length);
    default:
        return QString();
    }
}

QString dateSection(const Section &s, double serial, bool date1904, bool &ok)
{
    ok = false;
    // Out-of-range serials leave ok false, and formatNumber falls back to General.
    if (serial < 0 || serial > 2958465.99999)
        return {};
    const DateParts p = dateParts(s, serial, date1904);
    QString out;
    for (const Token &k : s.tokens)
        out += datePart(k, p);
    ok = true;
    return out;
}

QVector<Section> parseCode(const QString &code)
{
    QVector<Section> sections;
    for (const QString &text : splitSections(code))
        sections.append(parseSection(text));
    return sections;
}

} // namespace

QString builtInNumberFormat(int id)
{
    switch (id) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 5:
        return QStringLiteral("\"$\"#,##0_);\\(\"$\"#,##0\\)");
    case 6:
        return QStringLiteral("\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)");
    case 7:
        return QStringLiteral("\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)");
    case 8:
        return QStringLiteral("\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 12:
        return QStringLiteral("# ?/?");
    case 13:
        return QStringLiteral("# ?\?/??");
    case 14:
        return QStringLiteral("m/d/yyyy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("m/d/yyyy h:mm");
    case 37:
        return QStringLiteral("#,##0_);(#,##0)");
    case 38:
        return QStringLiteral("#,##0_);[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00_);(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00_);[Red](#,##0.00)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mm:ss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    case 49:
        return QStringLiteral("@");
    default:
        return {};
    }
}

QString formatNumber(double value, const QString &code, bool date1904)
{
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return generalText(value);
    QVector<Section> sections = parseCode(code);
    // Only number sections take numbers: a text section is left out.
    QVector<Section> numeric;
    // A text section among the first three ends the number sections; from the fourth section on,
    // every section is kept. "0;@" keeps only "0", and "@" alone leaves nothing, so General is
    // used.
    for (const Section &s : std::as_const(sections))
        if (!s.isText || numeric.size() >= 3)
            numeric.append(s);
        else
            break;
    if (numeric.isEmpty())
        return generalText(value);

    int chosen = 0;
    bool explicitConditions = false;
    for (const Section &s : std::as_const(numeric))
        explicitConditions |= s.condition.present;
    // With conditions, the first of the first two sections whose condition holds is used.
    // Otherwise the third section is used, or the last one when there are only two: -5 in
    // "[>100]0;0" takes the second section.
    if (explicitConditions) {
        chosen = -1;
        for (int i = 0; i < numeric.size() && i < 2; ++i)
            if (numeric[i].condition.present && numeric[i].condition.holds(value)) {
                chosen = i;
                break;
            }
        if (chosen < 0)
            chosen = numeric.size() > 2 ? 2 : numeric.size() - 1;
        if (numeric.size() == 2 && chosen == 1 && !numeric[1].condition.present &&
            numeric[0].condition.present && numeric[0].condition.holds(value))
            chosen = 0;
    } else if (numeric.size() >= 3 && value == 0) {
        chosen = 2;
    } else if (numeric.size() >= 2 && value < 0) {
        chosen = 1;
    }
    const Section &s = numeric[chosen];
    if (s.empty)
        return {};
    // A section of its own for negatives shows no minus sign of its own.
    const bool showSign = chosen == 0 || (explicitConditions && !s.condition.present);
    if (s.isDate) {
        bool ok = false;
        const QString text = dateSection(s, value, date1904, ok);
        return ok ? text : generalText(value);
    }
    return numberSection(s, value, showSign);
}

bool isDateFormat(const QString &code)
{
    // Only the first section decides.
    const QVector<Section> sections = parseCode(code);
    return !sections.isEmpty() && sections.first().isDate;
}

bool showsCalendarDate(const QString &code)
{
    const QVector<Section> sections = parseCode(code);
    if (sections.isEmpty() || !sections.first().isDate)
        return false;
    // Checked after date tokens are rewritten, so "h:mm" and "mm:ss" have no calendar part.
    for (const Token &k : sections.first().tokens)
        if (k.kind == Tok::Year || k.kind == Tok::Month || k.kind == Tok::Day)
            return true;
    return false;
}

QString dateOrder(const QString &code)
{
    const QVector<Section> sections = parseCode(code);
    if (sections.isEmpty() || !sections.first().isDate)
        return {};
    QString order;
    for (const Token &k : sections.first().tokens) {
        // Only numeric day and month parts (one or two letters) count, each once, in order of
        // first appearance. "dd.mm.yyyy" gives "DMY", while "d-mmm-yy" gives "DY", which lacks M
        // and so answers empty.
        const QChar part = k.kind == Tok::Day && k.length <= 2     ? QLatin1Char('D')
                           : k.kind == Tok::Month && k.length <= 2 ? QLatin1Char('M')
                           : k.kind == Tok::Year                   ? QLatin1Char('Y')
                                                                   : QChar();
        if (!part.isNull() && !order.contains(part))
            order += part;
    }
    return order.contains(QLatin1Char('D')) && order.contains(QLatin1Char('M')) ? order : QString();
}

QString formatText(const QString &text, const QString &code)
{
    const QVector<Section> sections = parseCode(code);
    const Section *textSection = nullptr;
    // A fourth section is the text section; otherwise the last section holding "@" is used. Only
    // "@" and literals are output: `0;0;0;"Name: "@` turns x into "Name: x".
    if (sections.size() >= 4)
        textSection = &sections[3];
    else
        for (const Section &s : sections)
            if (s.isText)
                textSection = &s;
    if (!textSection)
        return text;
    QString out;
    for (const Token &k : textSection->tokens)
        if (k.kind == Tok::At)
            out += text;
        else if (k.kind == Tok::Literal)
            out += k.text;
    return out;
}

} // namespace lv::excel
