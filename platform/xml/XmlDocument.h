// Reading XML that comes from outside (service answers, metadata documents)
// with libxml2: never over the network, no external DTD or entity loaded, no
// entity substituted, and no document beyond a size cap.
#pragma once

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

#include <initializer_list>
#include <memory>
#include <stdexcept>

namespace lv::xml {

struct DocumentFree {
    void operator()(xmlDoc *d) const noexcept;
};
using Document = std::unique_ptr<xmlDoc, DocumentFree>;

// A document that could not be read; the message names it and says why.
class XmlError : public std::runtime_error {
public:
    explicit XmlError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

struct ParseOptions {
    // A larger document is refused before it is parsed.
    qsizetype maxBytes = qsizetype(256) * 1024 * 1024;
    // Service answers never carry a document type declaration (SOAP forbids
    // one), so by default a document with one is refused.
    bool allowDocumentType = false;
};

// Parses a whole document; `what` names it in messages ("login answer").
// Throws XmlError when it is too large, not well-formed or has a refused
// document type declaration.
Document parse(const QByteArray &text, const QString &what, const ParseOptions &options = {});

// The document's root element, or null.
xmlNode *rootElement(const Document &doc);

// Elements are found by local name whatever their namespace prefix.
// The first element at or below `from`, in document order.
xmlNode *findElement(xmlNode *from, const char *localName);
// The first element directly below `parent`.
xmlNode *childElement(xmlNode *parent, const char *localName);
// The first element along a path of local names below `parent`.
xmlNode *childPath(xmlNode *parent, std::initializer_list<const char *> localNames);

// A node's text: its text and CDATA content, that of its descendants
// included, with character references resolved. Empty for a null node.
QString text(const xmlNode *node);

} // namespace lv::xml
