// The program's one 8-bit code page for texts without an encoding of their own.
#include "VelTools.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lv {

namespace {
QByteArray &codePageName()
{
    static QByteArray name; // empty: the locale's code page
    return name;
}
} // namespace

void setAnsiCodePage(const QByteArray &name)
{
    if (!name.isEmpty() && !QStringDecoder(name.constData()).isValid())
        throw ToolsError("Unknown code page: " + name.toStdString());
    codePageName() = name;
}

QByteArray ansiCodePage()
{
    return codePageName();
}

QString fromAnsi(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const QByteArray &name = codePageName();
    QStringDecoder decode = name.isEmpty() ? QStringDecoder(QStringConverter::System)
                                           : QStringDecoder(name.constData());
    return decode(bytes);
}

QByteArray toAnsi(QStringView text)
{
    if (text.isEmpty())
        return {};
    const QByteArray &name = codePageName();
    QStringEncoder encode = name.isEmpty() ? QStringEncoder(QStringConverter::System)
                                           : QStringEncoder(name.constData());
    return encode(text);
}

} // namespace lv
