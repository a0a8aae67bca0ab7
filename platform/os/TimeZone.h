// The process's local time zone, named once for the C library.
#pragma once

namespace lv::os {

// With TZ unset, glibc's mktime() checks /etc/localtime on every call (a
// file system call each time); a result of a million date-times then spends
// most of its time there. Naming the same file in TZ lets the C library keep
// what it read. Does nothing when TZ is already set or the file is missing.
// Call before any thread starts.
void pinLocalTimeZone();

} // namespace lv::os
