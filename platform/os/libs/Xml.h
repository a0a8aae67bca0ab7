// libxml2, loaded when the first XML answer or document is read.
#pragma once

#include "os/SharedLibrary.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace lv::libs::xml {

inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libxml2.so.2"),
                                     QStringLiteral("reading XML answers and documents"));
    return lib;
}

LV_LAZY_FUNCTION(xmlNewParserCtxt);
LV_LAZY_FUNCTION(xmlFreeParserCtxt);
LV_LAZY_FUNCTION(xmlCtxtReadMemory);
LV_LAZY_FUNCTION(xmlFreeDoc);
LV_LAZY_FUNCTION(xmlStrEqual);
LV_LAZY_FUNCTION(xmlDocGetRootElement);

} // namespace lv::libs::xml
