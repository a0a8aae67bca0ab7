// unixODBC's installer library, for the settings a driver declares for its
// connections. The driver manager keeps it loaded anyway.
#pragma once

#include "os/SharedLibrary.h"

#include <odbcinstext.h>

namespace lv::libs::odbcinst {

inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libodbcinst.so.2"),
                                     QStringLiteral("the settings of ODBC drivers"));
    return lib;
}

LV_LAZY_FUNCTION(ODBCINSTConstructProperties);
LV_LAZY_FUNCTION(ODBCINSTDestructProperties);

} // namespace lv::libs::odbcinst
