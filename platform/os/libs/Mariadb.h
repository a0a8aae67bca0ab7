// The MariaDB client library for the native MariaDB/MySQL read path. Qt's
// MySQL driver has loaded it by the time a result is read; nothing else needs
// it earlier.
#pragma once

#include "os/SharedLibrary.h"

#include <mysql.h>

namespace lv::libs::mariadb {

inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libmariadb.so.3"),
                                     QStringLiteral("reading MariaDB and MySQL results"));
    return lib;
}

LV_LAZY_FUNCTION(mariadb_get_infov);
LV_LAZY_FUNCTION(mysql_errno);
LV_LAZY_FUNCTION(mysql_error);
LV_LAZY_FUNCTION(mysql_fetch_fields);
LV_LAZY_FUNCTION(mysql_fetch_lengths);
LV_LAZY_FUNCTION(mysql_fetch_row);
LV_LAZY_FUNCTION(mysql_field_count);
LV_LAZY_FUNCTION(mysql_free_result);
LV_LAZY_FUNCTION(mysql_info);
LV_LAZY_FUNCTION(mysql_more_results);
LV_LAZY_FUNCTION(mysql_next_result);
LV_LAZY_FUNCTION(mysql_options);
LV_LAZY_FUNCTION(mysql_num_fields);
LV_LAZY_FUNCTION(mysql_real_query);
LV_LAZY_FUNCTION(mysql_thread_id);
LV_LAZY_FUNCTION(mysql_use_result);

} // namespace lv::libs::mariadb
