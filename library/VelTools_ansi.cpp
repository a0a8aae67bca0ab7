// The program's one 8-bit code page for texts without an encoding of their own.
#include "VelTools.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace lv {

namespace {

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves
// unassigned map to the C1 control of the same value, so no byte is lost.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decode1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *p = out.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = QChar(b >= 0x80 && b < 0xA0 ? kHigh1252[b - 0x80] : char16_t(b));
    }
    return out;
}

// -1 when the code page has no byte for the character.
int encode1252(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    for (std::size_t i = 0; i < kHigh1252.size(); ++i)
        if (kHigh1252[i] == c)
            return int(0x80 + i);
    return -1;
}

QByteArray &codePageName()
{
    static QByteArray name; // empty: Windows-1252
    return name;
}

bool is1252(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return n.isEmpty() || n == "windows-1252" || n == "cp1252" || n == "1252";
}

} // namespace

void setAnsiCodePage(const QByteArray &name)
{
    if (!is1252(name) && !QStringDecoder(name.constData()).isValid())
        throw ToolsError("Unknown code page: " + name.toStdString());
    codePageName() = is1252(name) ? QByteArray() : name;
}

QByteArray ansiCodePage()
{
    return codePageName().isEmpty() ? QByteArrayLiteral("windows-1252") : codePageName();
}

QString fromAnsi(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const QByteArray &name = codePageName();
    if (name.isEmpty())
        return decode1252(bytes);
    QStringDecoder decode(name.constData());
    return decode(bytes);
}

QByteArray toAnsi(QStringView text)
{
    if (text.isEmpty())
        return {};
    const QByteArray &name = codePageName();
    if (name.isEmpty()) {
        QByteArray out(text.size(), Qt::Uninitialized);
        char *p = out.data();
        for (const QChar c : text) {
            const int b = encode1252(c.unicode());
            *p++ = b < 0 ? '?' : char(b);
        }
        return out;
    }
    QStringEncoder encode(name.constData());
    return encode(text);
}

bool canEncodeAnsi(QStringView text)
{
    const QByteArray &name = codePageName();
    if (name.isEmpty()) {
        for (const QChar c : text)
            if (encode1252(c.unicode()) < 0)
                return false;
        return true;
    }
    // Round trip: a character the code page lacks does not come back.
    return fromAnsi(toAnsi(text)) == text;
}

QString decodeText(QByteArrayView bytes, TextEncoding *found)
{
    TextEncoding encoding = TextEncoding::Ansi;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = TextEncoding::Utf8Bom;
        text = QString::fromUtf8(bytes.sliced(3));
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes.startsWith("\xFF\xFE");
        encoding = little ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
        QStringDecoder decode(little ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        text = decode(bytes.sliced(2));
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = utf8(bytes);
        if (utf8.hasError()) {
            text = fromAnsi(bytes);
        } else {
            // Plain ASCII is the same either way; keep the code page for it.
            bool ascii = true;
            for (const char c : bytes)
                ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            encoding = ascii ? TextEncoding::Ansi : TextEncoding::Utf8;
        }
    }
    if (found)
        *found = encoding;
    return text;
}

QByteArray encodeText(QStringView text, TextEncoding &encoding)
{
    if (encoding == TextEncoding::Ansi && !canEncodeAnsi(text))
        encoding = TextEncoding::Utf8;
    switch (encoding) {
    case TextEncoding::Ansi:
        return toAnsi(text);
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf8Bom:
        return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Utf16LE:
        return QByteArrayLiteral("\xFF\xFE") + QStringEncoder(QStringConverter::Utf16LE)(text);
    case TextEncoding::Utf16BE:
        return QByteArrayLiteral("\xFE\xFF") + QStringEncoder(QStringConverter::Utf16BE)(text);
    }
    return text.toUtf8();
}

} // namespace lv
