#include "VelTools.h"

#include "os/OsNames.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>

QString WindowsUserName;
QString WindowsComputerName;
QStringList ReservedWords;
QStringList SqlServerInstances;
bool GridRowSizingAllowed = false;
int GridRowHeight = 0;
int GridFontSize = 8;
bool ExcelStyleFilters = false;
bool LargeToolbarIcons = false;
std::uint16_t CurrentYear = 0;
TLibraryFormatSettings LibraryFormatSettings;
std::array<std::uint8_t, 256> UpperCaseTable{};
TEditorSearchState EditorSearch;

// Shared with the BDE helpers.
int g_bdeNameCounter = 0;

namespace {

QString orUnknown(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

TLibraryFormatSettings localeFormatSettings()
{
    const QLocale locale = QLocale::system();
    TLibraryFormatSettings s;
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    for (QChar c : date)
        if (!c.isLetter()) {
            s.DateSeparator = c;
            break;
        }
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    for (QChar c : time)
        if (!c.isLetter()) {
            s.TimeSeparator = c;
            break;
        }
    s.DecimalSeparator =
        locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().front();
    s.ThousandSeparator =
        locale.groupSeparator().isEmpty() ? QLatin1Char(',') : locale.groupSeparator().front();
    s.ShortDateFormat = date;
    s.LongDateFormat = locale.dateFormat(QLocale::LongFormat);
    s.ShortTimeFormat = time;
    s.LongTimeFormat = locale.timeFormat(QLocale::LongFormat);
    s.TimeAMString = locale.amText();
    s.TimePMString = locale.pmText();
    // The QVX reader matches designators and month names written in capitals.
    if (!s.TimePMString.isEmpty())
        s.TimePMString[0] = s.TimePMString[0].toUpper();
    for (int m = 0; m < 12; ++m) {
        s.ShortMonthNames[m] = locale.monthName(m + 1, QLocale::ShortFormat);
        s.LongMonthNames[m] = locale.monthName(m + 1, QLocale::LongFormat).toUpper();
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d; // Qt counts from Monday
        s.ShortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
        s.LongDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    return s;
}

} // namespace

namespace lv {

QString programDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe"))
        .canonicalFilePath()
        .section(QLatin1Char('/'), 0, -2);
}

void initializeTools(const QString &dir)
{
    SqlServerInstances.clear();
    GridRowSizingAllowed = false;
    ExcelStyleFilters = false;
    GridRowHeight = 0;
    GridFontSize = 8;
    LargeToolbarIcons = false;
    g_bdeNameCounter = 0;
    EditorSearch = TEditorSearchState{};

    WindowsComputerName = orUnknown(lv::os::computerName());
    WindowsUserName = orUnknown(lv::os::userName());

    const QString folder = dir.isEmpty() ? programDir() : dir;
    ReservedWords = ReadReservedWordsFile(
        UnquoteAndExpandPath(QDir(folder).filePath(QStringLiteral("sql_reserved_words.txt"))));

    LibraryFormatSettings = localeFormatSettings();
    CurrentYear = static_cast<std::uint16_t>(QDate::currentDate().year());

    for (int i = 0; i < 256; ++i) {
        const QString upper = QString(QChar(i)).toUpper();
        UpperCaseTable[i] = static_cast<std::uint8_t>(upper.at(0).unicode() & 0xFF);
    }
}

} // namespace lv

QStringList ReadReservedWordsFile(const QString &FileName)
{
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();

    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decode(QStringConverter::Utf16LE);
        text = decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decode(QStringConverter::Utf16BE);
        text = decode(bytes.mid(2));
    } else {
        text = lv::fromAnsi(bytes);
    }

    // Lines end at CR LF, LF or CR; a final line break adds no empty entry.
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}
