// libcurl, loaded when the first HTTP or IMAP request is made.
#pragma once

#include "os/SharedLibrary.h"

#include <curl/curl.h>

namespace lv::libs::curl {

// The first call of any function below loads libcurl.so.4 through this one static object.
inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libcurl.so.4"),
                                     QStringLiteral("HTTP and IMAP connections"));
    return lib;
}

// A name libcurl does not export throws LibraryError only when that function is first called, not
// when the library loads.
LV_LAZY_FUNCTION(curl_global_init);
LV_LAZY_FUNCTION(curl_easy_init);
LV_LAZY_FUNCTION(curl_easy_cleanup);
LV_LAZY_FUNCTION(curl_easy_reset);
LV_LAZY_FUNCTION(curl_easy_setopt);
LV_LAZY_FUNCTION(curl_easy_perform);
LV_LAZY_FUNCTION(curl_easy_getinfo);
LV_LAZY_FUNCTION(curl_easy_strerror);
LV_LAZY_FUNCTION(curl_slist_append);
LV_LAZY_FUNCTION(curl_slist_free_all);

} // namespace lv::libs::curl
