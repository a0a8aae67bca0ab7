/*
 * Locates an Oracle client installation and reads the net service aliases it knows. It also holds
 * two stubs for the Windows-only Borland Database Engine. OracleHomeDirectory asks the registry
 * settings first and the ORACLE_HOME variable second. TnsNamesAliases searches any TNS_ADMIN
 * folder and then that home for a tnsnames.ora, and ParseTnsNames strips the file down to its
 * alias names. NextBdeDatabaseName draws numbers from a counter shared with the rest of the
 * program.
 */
#include "VelTools.h"

#include "os/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern int g_bdeNameCounter;

namespace {

// A registry key "opens" in the settings stand-in when anything is stored
// below it.
bool keyExists(QSettings &settings, const QString &key)
{
    settings.beginGroup(key);
    const bool exists = !settings.allKeys().isEmpty();
    settings.endGroup();
    return exists;
}

QString readValue(QSettings &settings, const QString &key, const QString &name)
{
    return settings.value(key + QLatin1Char('/') + name).toString();
}

// When ALL_HOMES names a LAST_HOME, only that home's key is consulted. For example, LAST_HOME "0"
// reads ORACLE_HOME from "Software/ORACLE/HOME0", and if that key is absent the result is empty
// with no fallback. The two fixed 10g and 11g keys are tried, in that order, only when LAST_HOME
// is empty.
QString registryOracleHome()
{
    auto settings = lv::os::registry();
    const QString lastHome = readValue(*settings, QStringLiteral("Software/ORACLE/ALL_HOMES"),
                                       QStringLiteral("LAST_HOME"));
    if (!lastHome.isEmpty()) {
        const QString key = QStringLiteral("Software/ORACLE/HOME") + lastHome;
        return keyExists(*settings, key) ? readValue(*settings, key, QStringLiteral("ORACLE_HOME"))
                                         : QString();
    }
    for (const char *key :
         {"Software/ORACLE/KEY_OraDb10g_home1", "Software/ORACLE/KEY_OraDb11g_home1"})
        if (keyExists(*settings, QString::fromLatin1(key)))
            return readValue(*settings, QString::fromLatin1(key), QStringLiteral("ORACLE_HOME"));
    return {};
}

} // namespace

// Returns empty text when neither the registry nor the environment names a home.
QString OracleHomeDirectory()
{
    const QString home = registryOracleHome();
    if (!home.isEmpty())
        return home;
    // Oracle clients on Linux announce themselves through the environment.
    return qEnvironmentVariable("ORACLE_HOME");
}

QString TnsNamesAliases()
{
    QStringList candidates;
    // An explicit TNS_ADMIN wins, as it does for Oracle's own tools.
    const QString tnsAdmin = qEnvironmentVariable("TNS_ADMIN");
    if (!tnsAdmin.isEmpty())
        candidates << QDir(tnsAdmin).filePath(QStringLiteral("tnsnames.ora"));
    const QString home = OracleHomeDirectory();
    if (!home.isEmpty())
        for (const char *sub : {"network", "net8", "net80", "net81"})
            candidates << QDir(home).filePath(QString::fromLatin1(sub) +
                                              QStringLiteral("/admin/tnsnames.ora"));

    QString found;
    // The first candidate that exists as a file wins: TNS_ADMIN first, then network, net8, net80
    // and net81 under the home.
    for (const QString &path : std::as_const(candidates))
        if (QFileInfo(path).isFile()) {
            found = path;
            break;
        }
    if (found.isEmpty())
        return {};
    // The chosen path is unquoted and macro-expanded, so it is checked again. A path that no
    // longer names a file yields no aliases rather than an error.
    found = UnquoteAndExpandPath(found);
    if (!QFileInfo(found).isFile())
        return {};

    QFile file(found);
    // Only a file that exists but cannot be opened raises an error; a missing file gives empty
    // text above.
    if (!file.open(QIODevice::ReadOnly))
        throw lv::ToolsError(QStringLiteral("Cannot open file \"%1\". %2")
                                 .arg(found, file.errorString())
                                 .toStdString());
    // The whole file is read in the ANSI code page before parsing.
    return ParseTnsNames(lv::fromAnsi(file.readAll()));
}

// Walks the text once, deleting spaces, line breaks and '#' comments in place, and cuts out each
// outermost parenthesised group once the closing count matches the opening count. After a deletion
// pos stays put, so the character that slid into place is examined next. For "A = (X=(Y)) B = (Z)"
// the result is "A=B=", with each alias followed by its '=' sign.
QString ParseTnsNames(const QString &Text)
{
    QString text = Text;
    qsizetype pos = 0;
    int opening = 0;
    int closing = 0;
    qsizetype groupStart = -1;
    while (pos < text.size()) {
        const QChar c = text.at(pos);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char(' ')) {
            text.remove(pos, 1);
        } else if (c == QLatin1Char('#')) {
            // A comment runs to the end of its line, whatever the line ends
            // with, or to the end of the text.
            const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), pos);
            text.remove(pos, lineEnd < 0 ? text.size() - pos : lineEnd - pos + 1);
        } else if (c == QLatin1Char('(')) {
            if (opening == 0)
                groupStart = pos;
            ++opening;
            ++pos;
        } else if (c == QLatin1Char(')')) {
            ++closing;
            if (opening == closing && groupStart >= 0) {
                text.remove(groupStart, pos - groupStart + 1);
                pos = groupStart;
                opening = closing = 0;
                groupStart = -1;
            } else {
                ++pos;
            }
        } else {
            ++pos;
        }
    }
    return text;
}

QString RunBdeAdministrator()
{
    // Returns a message for the caller to show instead of launching anything.
    return QStringLiteral("The BDE Administrator is not available on this platform: the Borland "
                          "Database Engine exists only on Windows.");
}

QString NextBdeDatabaseName()
{
    // The shared counter is incremented before use, so a counter at 0 yields "BDE1" first and
    // every later call a higher number.
    return QStringLiteral("BDE") + QString::number(++g_bdeNameCounter);
}
