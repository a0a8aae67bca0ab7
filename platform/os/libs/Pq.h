// libpq for the native PostgreSQL read path. Qt's PostgreSQL driver has
// loaded it by the time a result is read; nothing else needs it earlier.
#pragma once

#include "os/SharedLibrary.h"

#include <libpq-fe.h>

namespace lv::libs::pq {

inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libpq.so.5"),
                                     QStringLiteral("reading PostgreSQL results"));
    return lib;
}

LV_LAZY_FUNCTION(PQcancel);
LV_LAZY_FUNCTION(PQclear);
LV_LAZY_FUNCTION(PQdescribePrepared);
LV_LAZY_FUNCTION(PQerrorMessage);
LV_LAZY_FUNCTION(PQexecParams);
LV_LAZY_FUNCTION(PQfmod);
LV_LAZY_FUNCTION(PQfname);
LV_LAZY_FUNCTION(PQfreeCancel);
LV_LAZY_FUNCTION(PQfreemem);
LV_LAZY_FUNCTION(PQftable);
LV_LAZY_FUNCTION(PQftablecol);
LV_LAZY_FUNCTION(PQftype);
LV_LAZY_FUNCTION(PQgetCancel);
LV_LAZY_FUNCTION(PQgetResult);
LV_LAZY_FUNCTION(PQgetisnull);
LV_LAZY_FUNCTION(PQgetlength);
LV_LAZY_FUNCTION(PQgetvalue);
LV_LAZY_FUNCTION(PQnfields);
LV_LAZY_FUNCTION(PQntuples);
LV_LAZY_FUNCTION(PQprepare);
LV_LAZY_FUNCTION(PQresultErrorMessage);
LV_LAZY_FUNCTION(PQresultStatus);
LV_LAZY_FUNCTION(PQsendQueryParams);
LV_LAZY_FUNCTION(PQsetSingleRowMode);
LV_LAZY_FUNCTION(PQtransactionStatus);
LV_LAZY_FUNCTION(PQunescapeBytea);

} // namespace lv::libs::pq
