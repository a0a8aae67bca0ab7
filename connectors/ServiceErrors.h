// Readers of the error shapes the web services answer with. Each connector
// builds its service's message from the shapes that service sends; each
// reader gives the service's own words, or nothing when the body is not of
// its shape.
#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <initializer_list>

namespace lv::connectors {

// The body as JSON; a discarded value when it is not JSON.
nlohmann::json errorJson(const QByteArray &body);

// [{"message": ..., "errorCode": ...}, ...]: "CODE: message" for each, joined
// with "; ".
QString errorListText(const nlohmann::json &doc);
// {"error": "invalid_grant", "error_description": "..."}, as OAuth token
// services answer.
QString oauthErrorText(const nlohmann::json &doc);
// {"<key>": {"code": ..., "message": ...}}, where the message may be
// {"lang": ..., "value": ...}: "code: message", or whichever is there.
QString errorObjectText(const nlohmann::json &doc, const char *key);

// The trimmed text of the first element named by one of the tags (in that
// order) that has any, in an XML body; nothing when the body is not XML. A
// document type is never read.
QString xmlElementText(const QByteArray &body, std::initializer_list<const char *> tags);
// <error><message>...</message></error>, the XML form of an OData error.
QString xmlErrorMessageText(const QByteArray &body);

} // namespace lv::connectors
