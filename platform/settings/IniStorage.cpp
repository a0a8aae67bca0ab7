/*
 * Keeps an INI file in memory as an ordered list of sections, each an ordered list of key/value
 * entries. The constructor loads the file and flush() writes it back only when a write or remove
 * changed something; the destructor flushes and warns on failure. Section and key lookups ignore
 * case, and a caller's path maps to a section name through sectionFor. Values are escaped on write
 * and unescaped on read so that line breaks survive. Comment and stray lines are entries with an
 * empty key, written back verbatim. FormStorage forwards reads and writes to an optional
 * AppStorage under its AppStoragePath, falling back to the defaults when none is set.
 */
#include "IniStorage.h"

#include "os/Files.h"
#include "os/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextStream>
#include <cmath>

namespace lv {

namespace {

// Values may hold line breaks (the editor text); they are escaped so that
// every entry stays on one line. Unknown escapes are kept as written, so a
// hand-written Windows path still reads back.
QString escapeValue(const QString &v)
{
    QString out;
    out.reserve(v.size());
    for (QChar c : v) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    // Readers trim what follows "="; quotes keep blanks at either end.
    if (!out.isEmpty() && (out.front().isSpace() || out.back().isSpace() || out.front() == u'"'))
        out = u'"' + out + u'"';
    return out;
}

QString unescapeValue(QString v)
{
    // One pair of enclosing quotes is removed after trimming, which undoes the wrapping done by
    // escapeValue.
    v = v.trimmed();
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"')
        v = v.mid(1, v.size() - 2);
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        // A trailing lone backslash, or a backslash before any character other than \, n or r, is
        // copied as written.
        if (c == u'\\' && i + 1 < v.size()) {
            const QChar n = v.at(i + 1);
            if (n == u'\\') {
                out += u'\\';
                ++i;
                continue;
            }
            if (n == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (n == u'r') {
                out += u'\r';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool dirWritable(const QString &dir)
{
    const QFileInfo fi(dir);
    return fi.isDir() && fi.isWritable();
}

} // namespace

IniStorage::IniStorage(QString filePath, QString defaultSection)
    : m_path(std::move(filePath)), m_defaultSection(std::move(defaultSection))
{
    // Half-written copies of a program that was killed while saving: gone at
    // the next start, whether or not anything is saved this time.
    os::removeStaleSideFiles(m_path);
    load();
}

IniStorage::~IniStorage()
{
    // Nothing is written if no change was made since the last flush, so this only warns when a
    // pending change is lost.
    if (!flush())
        qWarning("settings file %s was not written: %s", qUtf8Printable(m_path),
                 qUtf8Printable(m_lastError));
}

QString IniStorage::defaultPath()
{
    // A non-empty environment variable overrides the location beside the program.
    const QString env = qEnvironmentVariable("LUMIVANE_INI");
    if (!env.isEmpty())
        return env;
    return pathBesideProgram(QStringLiteral("Lumivane.ini"));
}

QString IniStorage::pathBesideProgram(const QString &name)
{
    const QString besideExe = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    const QFileInfo fi(besideExe);
    // An existing file must itself be writable; a file not yet created needs a writable program
    // folder.
    if (fi.exists() ? fi.isWritable() : dirWritable(QCoreApplication::applicationDirPath()))
        return besideExe;
    // An installed program usually cannot write its own folder; the user's
    // settings must still survive.
    return QDir(os::configDir()).filePath(name);
}

QString IniStorage::sectionFor(const QString &path, const QString &defaultSection)
{
    // Trailing separators are dropped and forward slashes become backslashes, so "Forms/Main/"
    // names section "Forms\Main"; an empty path, or one of separators only, gives the default
    // section.
    QString s = path;
    while (s.endsWith(u'\\') || s.endsWith(u'/'))
        s.chop(1);
    s.replace(u'/', u'\\');
    return s.isEmpty() ? defaultSection : s;
}

IniStorage::Section *IniStorage::find(const QString &name)
{
    for (Section &s : m_sections)
        if (sameName(s.name, name))
            return &s;
    return nullptr;
}

const IniStorage::Section *IniStorage::find(const QString &name) const
{
    // The const_cast only lets both overloads share one search; the non-const find changes
    // nothing.
    return const_cast<IniStorage *>(this)->find(name);
}

void IniStorage::load()
{
    QFile f(m_path);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        m_lastError = f.errorString();
        return;
    }
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    // Bytes that are not valid UTF-8 are decoded again with the local 8-bit code page.
    if (utf8.hasError()) // written by hand in an 8-bit code page
        text = QString::fromLocal8Bit(bytes);
    // A leading byte-order mark would otherwise become part of the first section header or key.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    Section *current = nullptr;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            const QString name = t.mid(1, t.size() - 2).trimmed();
            // A repeated section header reuses the existing section, so the entries of both
            // headers merge into one.
            current = find(name);
            if (!current) {
                m_sections.push_back(Section{name, {}});
                current = &m_sections.back();
            }
            continue;
        }
        // Entries that come before any header belong to the default section.
        if (!current) {
            m_sections.push_back(Section{m_defaultSection, {}});
            current = &m_sections.back();
        }
        const qsizetype eq = t.indexOf(u'=');
        // eq <= 0 covers lines with no "=" and lines whose key would be empty; the untrimmed line
        // is kept so it is written back unchanged.
        if (t.startsWith(u';') || t.startsWith(u'#') || eq <= 0) {
            // Comments and stray lines are kept and written back as they were.
            current->entries.emplace_back(QString(), line);
            continue;
        }
        const QString key = t.left(eq).trimmed();
        const QString value = unescapeValue(t.mid(eq + 1));
        // A duplicate key overwrites the value of the earlier entry instead of adding a second
        // one.
        bool replaced = false;
        for (auto &e : current->entries)
            if (!e.first.isEmpty() && sameName(e.first, key)) {
                e.second = value;
                replaced = true;
            }
        if (!replaced)
            current->entries.emplace_back(key, value);
    }
}

bool IniStorage::contains(const QString &path, const QString &key) const
{
    return value(path, key).has_value();
}

std::optional<QString> IniStorage::value(const QString &path, const QString &key) const
{
    const Section *s = find(sectionFor(path, m_defaultSection));
    if (!s)
        return std::nullopt;
    for (const auto &e : s->entries)
        if (!e.first.isEmpty() && sameName(e.first, key))
            return e.second;
    return std::nullopt;
}

QString IniStorage::readString(const QString &path, const QString &key, const QString &def) const
{
    return value(path, key).value_or(def);
}

bool IniStorage::readBool(const QString &path, const QString &key, bool def) const
{
    const auto v = value(path, key);
    if (!v)
        return def;
    // Only TRUE/YES/Y and FALSE/NO/N are recognised, in any case; "1" or "0" gives def.
    const QString t = v->trimmed().toUpper();
    if (t == u"TRUE" || t == u"YES" || t == u"Y")
        return true;
    if (t == u"FALSE" || t == u"NO" || t == u"N")
        return false;
    return def;
}

int IniStorage::readInt(const QString &path, const QString &key, int def) const
{
    const auto v = value(path, key);
    if (!v)
        return def;
    bool ok = false;
    // Text that is not an integer, or that overflows int, gives def.
    const int i = v->trimmed().toInt(&ok);
    return ok ? i : def;
}

double IniStorage::readDouble(const QString &path, const QString &key, double def) const
{
    const auto v = value(path, key);
    if (!v)
        return def;
    bool ok = false;
    const double d = v->trimmed().toDouble(&ok);
    // NaN and infinities are treated like unreadable text.
    return ok && std::isfinite(d) ? d : def;
}

void IniStorage::writeString(const QString &path, const QString &key, const QString &value)
{
    const QString name = sectionFor(path, m_defaultSection);
    Section *s = find(name);
    if (!s) {
        m_sections.push_back(Section{name, {}});
        s = &m_sections.back();
    }
    for (auto &e : s->entries)
        if (!e.first.isEmpty() && sameName(e.first, key)) {
            // Writing the same value leaves m_dirty unchanged, so flush() has nothing to write.
            if (e.second != value) {
                e.second = value;
                m_dirty = true;
            }
            return;
        }
    s->entries.emplace_back(key, value);
    m_dirty = true;
}

void IniStorage::writeBool(const QString &path, const QString &key, bool value)
{
    writeString(path, key, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

void IniStorage::writeInt(const QString &path, const QString &key, int value)
{
    writeString(path, key, QString::number(value));
}

void IniStorage::writeDouble(const QString &path, const QString &key, double value)
{
    // Seventeen significant digits let a double read back as the same value.
    writeString(path, key, QString::number(value, 'g', 17));
}

void IniStorage::remove(const QString &path, const QString &key)
{
    Section *s = find(sectionFor(path, m_defaultSection));
    if (!s)
        return;
    const auto before = s->entries.size();
    std::erase_if(s->entries,
                  [&](const auto &e) { return !e.first.isEmpty() && sameName(e.first, key); });
    // The storage is marked dirty only when at least one entry was actually erased.
    m_dirty = m_dirty || before != s->entries.size();
}

bool IniStorage::flush()
{
    if (!m_dirty)
        return true;
    QString text;
    bool first = true;
    for (const Section &s : m_sections) {
        // A blank line separates consecutive sections; the first section starts the file.
        if (!first)
            text += u'\n';
        first = false;
        text += u'[' + s.name + QStringLiteral("]\n");
        for (const auto &e : s.entries) {
            if (e.first.isEmpty())
                text += e.second + u'\n';
            else
                text += e.first + u'=' + escapeValue(e.second) + u'\n';
        }
    }
    const QString dir = QFileInfo(m_path).absolutePath();
    // The folder is created first, because the configuration folder chosen by pathBesideProgram
    // may not exist yet.
    if (!QDir().mkpath(dir)) {
        m_lastError = QStringLiteral("Cannot create folder ") + dir;
        return false;
    }
    if (!os::replaceFileContent(m_path, text.toUtf8(), &m_lastError))
        return false;
    // The error and the dirty mark are cleared only after the content was written.
    m_lastError.clear();
    m_dirty = false;
    return true;
}

void FormStorage::SaveFormPlacement()
{
    // The placement callbacks run only when both a storage and a callback are set; otherwise the
    // call does nothing.
    if (AppStorage && OnSavePlacement)
        OnSavePlacement(*this);
}

void FormStorage::RestoreFormPlacement()
{
    if (AppStorage && OnRestorePlacement)
        OnRestorePlacement(*this);
}

QString FormStorage::readString(const QString &key, const QString &def) const
{
    return AppStorage ? AppStorage->readString(AppStoragePath, key, def) : def;
}

bool FormStorage::readBool(const QString &key, bool def) const
{
    return AppStorage ? AppStorage->readBool(AppStoragePath, key, def) : def;
}

int FormStorage::readInt(const QString &key, int def) const
{
    return AppStorage ? AppStorage->readInt(AppStoragePath, key, def) : def;
}

void FormStorage::writeString(const QString &key, const QString &value)
{
    if (AppStorage)
        AppStorage->writeString(AppStoragePath, key, value);
}

void FormStorage::writeBool(const QString &key, bool value)
{
    if (AppStorage)
        AppStorage->writeBool(AppStoragePath, key, value);
}

void FormStorage::writeInt(const QString &key, int value)
{
    if (AppStorage)
        AppStorage->writeInt(AppStoragePath, key, value);
}

} // namespace lv
