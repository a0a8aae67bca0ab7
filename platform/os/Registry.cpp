/*
 * Works out the per-user configuration folder from environment variables with a home-folder
 * fallback, creates it owner-only when missing, and opens an ini-format QSettings file in it; each
 * registry() call builds a new settings object on that path.
 */
#include "Registry.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace lv::os {

QString configDir()
{
    QString dir = qEnvironmentVariable("LUMIVANE_CONFIG_DIR");
    if (dir.isEmpty()) {
        QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (base.isEmpty())
            base = QDir::home().filePath(QStringLiteral(".config"));
        dir = QDir(base).filePath(QStringLiteral("Orrinford"));
    }
    // Permissions are set only when the folder is made here, so a folder that already exists keeps
    // its own mode.
    if (!QDir(dir).exists()) {
        QDir().mkpath(dir);
        // Keys, host keys and secrets live here: only the user may look in.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    }
    return dir;
}

std::unique_ptr<QSettings> registry()
{
    return std::make_unique<QSettings>(QDir(configDir()).filePath(QStringLiteral("Lumivane.conf")),
                                       QSettings::IniFormat);
}

} // namespace lv::os
