// libzip, loaded when the first xlsx workbook is read.
#pragma once

#include "os/SharedLibrary.h"

#include <zip.h>

namespace lv::libs::zip {

inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libzip.so.4"),
                                     QStringLiteral("reading Excel (xlsx) files"));
    return lib;
}

// zip_open reports failure as an int code, which zip_error_init_with_code wraps for
// zip_error_strerror; zip_error_fini then releases it.
LV_LAZY_FUNCTION(zip_open);
LV_LAZY_FUNCTION(zip_discard);
LV_LAZY_FUNCTION(zip_error_init_with_code);
LV_LAZY_FUNCTION(zip_error_strerror);
LV_LAZY_FUNCTION(zip_error_fini);
LV_LAZY_FUNCTION(zip_name_locate);
LV_LAZY_FUNCTION(zip_stat_init);
LV_LAZY_FUNCTION(zip_stat);
LV_LAZY_FUNCTION(zip_fopen);
LV_LAZY_FUNCTION(zip_fread);
LV_LAZY_FUNCTION(zip_fclose);
// A buffer source passed to zip_file_replace belongs to the archive once the replace succeeds;
// zip_source_free is only for a failed replace.
LV_LAZY_FUNCTION(zip_source_buffer);
LV_LAZY_FUNCTION(zip_source_free);
LV_LAZY_FUNCTION(zip_file_replace);
LV_LAZY_FUNCTION(zip_close);
LV_LAZY_FUNCTION(zip_strerror);

} // namespace lv::libs::zip
