/*
 * Looks up the effective user's login name and the machine's host name with POSIX calls, decoding
 * each from the local 8-bit encoding and falling back or returning empty when the system gives
 * none.
 */
#include "OsNames.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace lv::os {

QString userName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // When sysconf gives no limit (-1), a 16384-byte buffer is used instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    // Containers often run with a uid the password database does not list.
    return qEnvironmentVariable("USER");
}

QString computerName()
{
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0)
        return {};
    // gethostname may leave no terminator when it truncates a long name, so the last byte is
    // forced to zero.
    name[HOST_NAME_MAX] = '\0';
    return QString::fromLocal8Bit(name);
}

} // namespace lv::os
