// Names the operating system gives the running process and machine.
#pragma once

#include <QString>

namespace lv::os {

// Login name of the effective user (from the password database, else $USER);
// empty when neither gives one.
QString userName();

// The machine's host name, whole; empty when the system gives none.
QString computerName();

} // namespace lv::os
