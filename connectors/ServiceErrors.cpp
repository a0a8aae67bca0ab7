/*
 * Turns web-service error bodies into short text. errorJson parses a body once, and each JSON
 * reader checks for its own shape, returning empty text on any mismatch. The XML readers parse the
 * raw body themselves. jsonText gives the shared form of one value: a string without its quotes,
 * null as empty text, and anything else as its JSON text.
 */
#include "ServiceErrors.h"

#include "xml/XmlDocument.h"

#include <QStringList>

namespace lv::connectors {

namespace {

QString jsonText(const nlohmann::json &v)
{
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_null())
        return {};
    return QString::fromStdString(v.dump());
}

// The body's root element; null when the body is not XML.
xmlNode *xmlRoot(const QByteArray &body, lv::xml::Document &doc)
{
    try {
        // The parsed document is assigned to the caller's doc because the returned root points
        // into it, so callers keep doc alive while reading from root; a parse error just makes the
        // body read as empty.
        doc = lv::xml::parse(body, QStringLiteral("error answer"));
    } catch (const lv::xml::XmlError &) {
        return nullptr;
    }
    return lv::xml::rootElement(doc);
}

} // namespace

nlohmann::json errorJson(const QByteArray &body)
{
    // The last argument, false, makes a parse failure yield a discarded value instead of throwing;
    // that value is neither array nor object, so every reader returns empty text for it.
    return nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

QString errorListText(const nlohmann::json &doc)
{
    if (!doc.is_array())
        return {};
    QStringList parts;
    for (const auto &e : doc) {
        if (!e.is_object() || !e.contains("message"))
            continue;
        QString part = jsonText(e["message"]);
        if (e.contains("errorCode"))
            part = jsonText(e["errorCode"]) + QStringLiteral(": ") + part;
        parts << part;
    }
    return parts.join(QStringLiteral("; "));
}

QString oauthErrorText(const nlohmann::json &doc)
{
    if (!doc.is_object() || !doc.contains("error") || !doc["error"].is_string())
        return {};
    QString text = jsonText(doc["error"]);
    if (doc.contains("error_description"))
        text += QStringLiteral(": ") + jsonText(doc["error_description"]);
    return text;
}

QString errorObjectText(const nlohmann::json &doc, const char *key)
{
    if (!doc.is_object() || !doc.contains(key) || !doc[key].is_object())
        return {};
    const auto &e = doc[key];
    QString message;
    if (e.contains("message")) {
        const auto &m = e["message"];
        // A message of {"lang":"en","value":"x"} yields "x", while a plain string message is used
        // as it is.
        message = m.is_object() && m.contains("value") ? jsonText(m["value"]) : jsonText(m);
    }
    const QString code = e.contains("code") ? jsonText(e["code"]) : QString();
    if (!code.isEmpty() && !message.isEmpty())
        return code + QStringLiteral(": ") + message;
    return message.isEmpty() ? code : message;
}

QString xmlElementText(const QByteArray &body, std::initializer_list<const char *> tags)
{
    lv::xml::Document doc;
    xmlNode *root = xmlRoot(body, doc);
    if (!root)
        return {};
    for (const char *tag : tags) {
        const QString text = lv::xml::text(lv::xml::findElement(root, tag)).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

QString xmlErrorMessageText(const QByteArray &body)
{
    lv::xml::Document doc;
    xmlNode *root = xmlRoot(body, doc);
    if (xmlNode *error = root ? lv::xml::findElement(root, "error") : nullptr)
        return lv::xml::text(lv::xml::findElement(error, "message")).trimmed();
    return {};
}

} // namespace lv::connectors
