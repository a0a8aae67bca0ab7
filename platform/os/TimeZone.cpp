#include "TimeZone.h"

#include <cstdlib>
#include <unistd.h>

namespace lv::os {

void pinLocalTimeZone()
{
    if (std::getenv("TZ") || access("/etc/localtime", R_OK) != 0)
        return;
    // ":" followed by a path names a zone file; Qt reads it as the system zone.
    setenv("TZ", ":/etc/localtime", 0);
}

} // namespace lv::os
