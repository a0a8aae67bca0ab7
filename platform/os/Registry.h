// Per-user settings that stand in for the registry keys under
// "SOFTWARE\Orrinford": an ini file in the user's configuration folder.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

namespace lv::os {

// The user's configuration folder for Lumivane (created with mode 0700 on
// first use): $LUMIVANE_CONFIG_DIR when set (tests use it), else
// $XDG_CONFIG_HOME/Orrinford, else ~/.config/Orrinford.
QString configDir();

// The settings store; keys use "/" where registry paths use "\"
// ("DlgFrm/TSomeDlg/Left").
std::unique_ptr<QSettings> registry();

} // namespace lv::os
