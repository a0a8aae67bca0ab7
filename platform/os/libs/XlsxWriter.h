// libxlsxwriter, loaded when the first xlsx file is written.
#pragma once

#include "os/SharedLibrary.h"

#include <xlsxwriter.h>

namespace lv::libs::xlsxwriter {

inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libxlsxwriter.so.4"),
                                     QStringLiteral("writing Excel (xlsx) files"));
    return lib;
}

// workbook_new builds in memory only; workbook_close writes the file and frees the workbook with
// its sheets and formats, returning an lxw_error that lxw_strerror turns into text.
LV_LAZY_FUNCTION(workbook_new);
LV_LAZY_FUNCTION(workbook_add_format);
LV_LAZY_FUNCTION(workbook_add_worksheet);
LV_LAZY_FUNCTION(workbook_close);
LV_LAZY_FUNCTION(format_set_num_format);
LV_LAZY_FUNCTION(worksheet_activate);
LV_LAZY_FUNCTION(worksheet_write_number);
LV_LAZY_FUNCTION(worksheet_write_string);
LV_LAZY_FUNCTION(lxw_strerror);

} // namespace lv::libs::xlsxwriter
