/*
 * Reads XML text through libxml2 into an owned Document and offers small lookups on its element
 * tree. parse checks the size, makes sure the library is loaded, parses with network access off
 * and error output silenced, and rejects document types unless they are allowed. The lookups then
 * walk elements by local name and gather their text, giving null or empty where nothing matches.
 */
#include "XmlDocument.h"

#include "os/libs/Xml.h"

#include <QLocale>

namespace lv::xml {

// libxml2 is opened with the first document read.
using namespace lv::libs::xml;

namespace {

// Walks node and all its following siblings, descending into elements so that text nested at any
// depth is appended in document order. Comments and other node kinds add nothing.
void appendText(const xmlNode *node, QByteArray &out)
{
    for (const xmlNode *n = node; n; n = n->next) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content)
            out += reinterpret_cast<const char *>(n->content);
        else if (n->type == XML_ELEMENT_NODE)
            appendText(n->children, out);
    }
}

// Only the node's local name is compared, so the element's namespace plays no part.
bool named(const xmlNode *n, const char *localName)
{
    return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST localName);
}

} // namespace

void DocumentFree::operator()(xmlDoc *d) const noexcept
{
    xmlFreeDoc(d);
}

Document parse(const QByteArray &text, const QString &what, const ParseOptions &options)
{
    // The size check runs before the library is needed. The limit appears in the message as a data
    // size; for example, 1048576 bytes is shown as "1 MiB".
    if (text.size() > options.maxBytes)
        throw XmlError(QStringLiteral("The %1 is too large (more than %2)")
                           .arg(what, QLocale::c().formattedDataSize(options.maxBytes, 0)));
    try {
        // A library that cannot be loaded becomes an XmlError carrying the loader's message, so
        // callers catch a single error type.
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw XmlError(e.message());
    }
    // The context is freed on every exit path, including the throws below.
    std::unique_ptr<xmlParserCtxt, decltype(xmlFreeParserCtxt.resolve())> ctxt(
        xmlNewParserCtxt(), xmlFreeParserCtxt.resolve());
    if (!ctxt)
        throw XmlError(QStringLiteral("Out of memory while reading the %1").arg(what));
    // No XML_PARSE_NOENT (entities stay unsubstituted), no XML_PARSE_DTDLOAD
    // (nothing external is read) and no XML_PARSE_HUGE (libxml2's own limits
    // on nesting, text length and entity amplification hold).
    Document doc(xmlCtxtReadMemory(ctxt.get(), text.constData(), int(text.size()), nullptr, "UTF-8",
                                   XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        // With XML_PARSE_NOERROR nothing is printed, so the context's last error is the only
        // source of the line number and message.
        const xmlError *e = &ctxt->lastError;
        const QString detail = e->message ? QString::fromUtf8(e->message).trimmed() : QString();
        throw XmlError(QStringLiteral("The %1 is not well-formed XML (line %2): %3")
                           .arg(what)
                           .arg(e->line)
                           .arg(detail));
    }
    // The check runs after parsing. An internal or an external subset counts, and only
    // options.allowDocumentType lets either through.
    if (!options.allowDocumentType && (doc->intSubset || doc->extSubset))
        throw XmlError(
            QStringLiteral("The %1 has a document type declaration, which is not accepted")
                .arg(what));
    return doc;
}

xmlNode *rootElement(const Document &doc)
{
    return doc ? xmlDocGetRootElement(doc.get()) : nullptr;
}

// A depth-first search that tests the starting node itself first, then returns the first match in
// document order among all its descendants.
xmlNode *findElement(xmlNode *from, const char *localName)
{
    if (!from)
        return nullptr;
    if (named(from, localName))
        return from;
    for (xmlNode *n = from->children; n; n = n->next)
        if (xmlNode *found = findElement(n, localName))
            return found;
    return nullptr;
}

xmlNode *childElement(xmlNode *parent, const char *localName)
{
    for (xmlNode *n = parent ? parent->children : nullptr; n; n = n->next)
        if (named(n, localName))
            return n;
    return nullptr;
}

// Each step takes the first child with that name. Once a step finds nothing, childElement's null
// check keeps every later step null, so the whole path yields null.
xmlNode *childPath(xmlNode *parent, std::initializer_list<const char *> localNames)
{
    xmlNode *n = parent;
    for (const char *name : localNames)
        n = childElement(n, name);
    return n;
}

// For an element, the text of all its descendants is joined; for any other node, its own content
// is used. The bytes are read as UTF-8.
QString text(const xmlNode *node)
{
    if (!node)
        return {};
    QByteArray out;
    if (node->type == XML_ELEMENT_NODE)
        appendText(node->children, out);
    else if (node->content)
        out = reinterpret_cast<const char *>(node->content);
    return QString::fromUtf8(out);
}

} // namespace lv::xml
