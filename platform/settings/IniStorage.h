// The program's settings file ("Lumivane.ini") and the named storage paths
// that forms keep their state under ("P\" for the main window, "SQL\" for
// the workspaces). Values live in memory until flush(); the destructor
// flushes, so the file is written once at program end.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace lv {

class IniStorage {
public:
    // Loads the file if it exists. A missing or unreadable file leaves the
    // storage empty, so every read answers its default.
    explicit IniStorage(QString filePath, QString defaultSection = QStringLiteral("Lumivane"));
    ~IniStorage();
    IniStorage(const IniStorage &) = delete;
    IniStorage &operator=(const IniStorage &) = delete;

    // $LUMIVANE_INI when set; else "Lumivane.ini" beside the executable, or
    // in the user's configuration folder when the executable's folder cannot
    // be written.
    static QString defaultPath();
    // `fileName` beside the executable, or in the user's configuration
    // folder when the executable's folder cannot be written.
    static QString pathBesideProgram(const QString &fileName);

    const QString &filePath() const { return m_path; }
    const QString &defaultSection() const { return m_defaultSection; }
    // Why the file could not be read or written; empty when all went well.
    const QString &lastError() const { return m_lastError; }

    // A path such as "SQL\" names a section ("SQL"); an empty path is the
    // default section.
    bool contains(const QString &path, const QString &key) const;
    std::optional<QString> value(const QString &path, const QString &key) const;

    QString readString(const QString &path, const QString &key, const QString &def = {}) const;
    // "TRUE", "YES", "Y" read as true and "FALSE", "NO", "N" as false, in any
    // letter case; any other text answers the default.
    bool readBool(const QString &path, const QString &key, bool def) const;
    int readInt(const QString &path, const QString &key, int def) const;
    double readDouble(const QString &path, const QString &key, double def) const;

    void writeString(const QString &path, const QString &key, const QString &value);
    void writeBool(const QString &path, const QString &key, bool value);
    void writeInt(const QString &path, const QString &key, int value);
    void writeDouble(const QString &path, const QString &key, double value);
    void remove(const QString &path, const QString &key);

    // Writes the file (beside it first, then renamed over it, so a failure
    // leaves the old file). Does nothing when nothing changed.
    bool flush();
    bool isDirty() const { return m_dirty; }

    static QString sectionFor(const QString &path, const QString &defaultSection);

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries; // file order is kept
    };
    Section *find(const QString &name);
    const Section *find(const QString &name) const;
    void load();

    QString m_path;
    QString m_defaultSection;
    QString m_lastError;
    std::vector<Section> m_sections;
    bool m_dirty = false;
};

// A form's stored settings: a path inside the settings file and the two
// hooks that read and write the form's properties.
class FormStorage {
public:
    IniStorage *AppStorage = nullptr;
    QString AppStoragePath;
    std::function<void(FormStorage &)> OnSavePlacement;
    std::function<void(FormStorage &)> OnRestorePlacement;

    void SaveFormPlacement();
    void RestoreFormPlacement();

    QString readString(const QString &key, const QString &def = {}) const;
    bool readBool(const QString &key, bool def) const;
    int readInt(const QString &key, int def) const;
    void writeString(const QString &key, const QString &value);
    void writeBool(const QString &key, bool value);
    void writeInt(const QString &key, int value);
};

} // namespace lv
