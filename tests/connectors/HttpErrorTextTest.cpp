// The message built from a web service's error answer: the service's own
// words from its JSON and XML shapes, read with a real parser.
#include "ODATAAPI.h"
#include "SalesForceAPI.h"

#include <gtest/gtest.h>

namespace {

// Each case pairs a parser with a body and the exact message it must give for status 500. When the
// body is not XML, holds no error element, or carries a document type, the expected text is the
// raw body after the status prefix.
TEST(HttpErrorText, ServiceWordsFromXmlAnswers)
{
    // The head of the SOAP envelope, up to the fault code. Each SOAP case appends its own
    // faultstring and closing tags, so only the fault text differs between cases.
    const QByteArray envelope =
        R"(<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault><faultcode>s:Client</faultcode>)";
    using Service = QString (*)(long, const QByteArray &);
    // Both functions take (status, body) and return the message, so one table can call either
    // through a pointer.
    const Service soap = &salesForceErrorMessage, odata = &odataErrorMessage;
    // In the first case entities are decoded one level only, so "&amp;lt;" gives "&lt;" and
    // "&#38;" gives "&". The spaces around the fault text are trimmed.
    struct Case {
        const char *label;
        Service service;
        QByteArray body;
        const char *message;
    } cases[] = {
        {"fault with entities and a character reference", soap,
         envelope +
             "<faultstring> a &amp;lt; b &#38; c </faultstring></s:Fault></s:Body></s:Envelope>",
         "HTTP status 500: a &lt; b & c"},
        {"fault in CDATA", soap,
         envelope + "<faultstring><![CDATA[x < y]]></faultstring></s:Fault></s:Body></s:Envelope>",
         "HTTP status 500: x < y"},
        {"OData error with a prefix", odata,
         R"(<m:error xmlns:m="http://schemas.microsoft.com/ado/2007/08/dataservices/metadata"><m:code>E1</m:code><m:message xml:lang="en">Resource not found</m:message></m:error>)",
         "HTTP status 500: Resource not found"},
        {"a message element outside an error is not the service's error", odata,
         "<status><errors>0</errors><message>all fine</message></status>",
         "HTTP status 500: <status><errors>0</errors><message>all fine</message></status>"},
        {"an element name inside a value", odata,
         "<error><detail><![CDATA[<message>no</message>]]></detail><message>yes</message></error>",
         "HTTP status 500: yes"},
        {"not XML", soap, "<faultstring>cut off", "HTTP status 500: <faultstring>cut off"},
        {"a document type is not read", odata,
         R"(<!DOCTYPE e [<!ENTITY x "boom">]><error><message>&x;</message></error>)",
         R"(HTTP status 500: <!DOCTYPE e [<!ENTITY x "boom">]><error><message>&x;</message></error>)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Every case passes status 500, so each expected message starts with "HTTP status 500: ".
        EXPECT_EQ(c.service(500, c.body).toStdString(), c.message);
    }
}

} // namespace
