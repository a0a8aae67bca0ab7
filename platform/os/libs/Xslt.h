// libxslt (and libxml2 beneath it), loaded when the first OData metadata
// document is transformed.
#pragma once

#include "os/SharedLibrary.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

namespace lv::libs::xslt {

// libxml2's functions are found through libxslt, which loads it.
inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libxslt.so.1"),
                                     QStringLiteral("reading OData metadata"));
    return lib;
}

LV_LAZY_FUNCTION(xmlNewParserCtxt);
LV_LAZY_FUNCTION(xmlFreeParserCtxt);
LV_LAZY_FUNCTION(xmlCtxtReadMemory);
LV_LAZY_FUNCTION(xmlFreeDoc);
LV_LAZY_FUNCTION(xmlDocGetRootElement);
LV_LAZY_FUNCTION(xmlStrEqual);
LV_LAZY_FUNCTION(xsltParseStylesheetDoc);
LV_LAZY_FUNCTION(xsltFreeStylesheet);
LV_LAZY_FUNCTION(xsltNewTransformContext);
LV_LAZY_FUNCTION(xsltFreeTransformContext);
LV_LAZY_FUNCTION(xsltNewSecurityPrefs);
LV_LAZY_FUNCTION(xsltFreeSecurityPrefs);
LV_LAZY_FUNCTION(xsltSetSecurityPrefs);
LV_LAZY_FUNCTION(xsltSecurityForbid);
LV_LAZY_FUNCTION(xsltSetCtxtSecurityPrefs);
LV_LAZY_FUNCTION(xsltQuoteOneUserParam);
LV_LAZY_FUNCTION(xsltApplyStylesheetUser);
LV_LAZY_FUNCTION(xsltSaveResultToString);

// libxml2's deallocator is a variable holding the function, not a function.
inline void freeXml(void *memory)
{
    (*static_cast<xmlFreeFunc *>(library().symbol("xmlFree")))(memory);
}

} // namespace lv::libs::xslt
