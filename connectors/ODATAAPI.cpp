/*
 * Reads an OData service as tables. XSLT stylesheets built here take the entity set names, a set's
 * entity type and that type's property names from the metadata document. Each set is then read as
 * JSON pages into rows handed to onSetData. GetListOfTables stores the metadata in FMetadata,
 * which GetFieldsForTable reuses and GetTableRecords relies on for its field list. Transforms run
 * libxslt with file and network access forbidden, and stylesheets that import or include others
 * are refused. Credentials are sent only over https or to a loopback host, and next-page links
 * must stay on the service's origin.
 */
#include "ODATAAPI.h"

#include "ServiceErrors.h"
#include "VelTools.h"
#include "http/JsonNumbers.h"
#include "os/libs/Xslt.h"
#include "xml/XmlDocument.h"

#include <nlohmann/json.hpp>

#include <QUrl>

#include <memory>

using Json = nlohmann::json;

namespace {

// libxslt is opened with the first transformation.
namespace xml = lv::libs::xslt;

// Compared with each element's namespace URI, so an import or include element is caught whatever
// prefix the stylesheet binds to this namespace.
const char *const kXsltNs = "http://www.w3.org/1999/XSL/Transform";

// Wraps a template body and any parameter declarations in a stylesheet with text output. The
// single template matches the document element and never applies further templates, so each body
// runs once over the whole document.
QString stylesheet(const QString &params, const QString &body)
{
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<xsl:stylesheet version=\"1.0\" "
               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
               "xmlns:a=\"http://www.w3.org/2005/Atom\" "
               "xmlns:d=\"http://schemas.microsoft.com/ado/2007/08/dataservices\" "
               "xmlns:m=\"http://schemas.microsoft.com/ado/2007/08/dataservices/metadata\">\n"
               "<xsl:output method=\"text\" version=\"1.0\" encoding=\"UTF-8\"/>\n") +
           params + QStringLiteral("<xsl:template match=\"*\">") + body +
           QStringLiteral("</xsl:template>\n</xsl:stylesheet>\n");
}

// Entity set names, each followed by ";".
QString listingSheet()
{
    // The local-name() tests match EntitySet whatever namespace the metadata's schema elements
    // use.
    return stylesheet({}, QStringLiteral("<xsl:for-each select=\"//*[local-name()='EntitySet']\">"
                                         "<xsl:value-of select=\"@Name\"/><xsl:text>;</xsl:text>"
                                         "</xsl:for-each>"));
}

// The qualified entity type of the set named by $set.
QString typeSheet()
{
    // Gives empty text when no set has that name.
    return stylesheet(QStringLiteral("<xsl:param name=\"set\"/>\n"),
                      QStringLiteral("<xsl:value-of select=\"//*[local-name()='EntitySet']"
                                     "[@Name=$set]/@EntityType\"/>"));
}

// The properties declared on type $type of schema $ns, each followed by ";".
QString propertySheet()
{
    return stylesheet(
        QStringLiteral("<xsl:param name=\"ns\"/>\n<xsl:param name=\"type\"/>\n"),
        QStringLiteral("<xsl:for-each select=\"//*[local-name()='Schema'][@Namespace=$ns]"
                       "/*[local-name()='EntityType'][@Name=$type]/*[local-name()='Property']\">"
                       "<xsl:value-of select=\"@Name\"/><xsl:text>;</xsl:text></xsl:for-each>"));
}

using DocPtr = lv::xml::Document;

// Reads a document (metadata or stylesheet) as it always has been read:
// a document type declaration is accepted, though never loaded or expanded.
DocPtr parseXml(const QByteArray &text, const QString &what)
{
    lv::xml::ParseOptions options;
    options.allowDocumentType = true;
    try {
        return lv::xml::parse(text, what, options);
    } catch (const lv::xml::XmlError &e) {
        throw EODataError(e.message());
    }
}

// A stylesheet may not pull in other files.
bool importsOthers(xmlNode *node)
{
    // Walks the siblings and recurses into each one's children, so an import or include nested at
    // any depth is found. Nodes that are not elements are skipped.
    for (xmlNode *n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        if (n->ns && xml::xmlStrEqual(n->ns->href, BAD_CAST kXsltNs) &&
            (xml::xmlStrEqual(n->name, BAD_CAST "import") ||
             xml::xmlStrEqual(n->name, BAD_CAST "include")))
            return true;
        if (importsOthers(n->children))
            return true;
    }
    return false;
}

// An entry member's plain value: a string without quotes, a number or
// literal as written, "null" for null, nothing for an object or array.
QString plainValue(const Json &v)
{
    // For example, "x" gives x, true gives true and null gives null.
    if (v.is_string())
        return QString::fromStdString(v.get<std::string>());
    if (v.is_object() || v.is_array())
        return {};
    return QString::fromStdString(v.dump());
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Plain http carries a password in the clear; only this machine may see it.
void checkCredentialsTransport(const QString &address, const QString &user, const QString &password)
{
    // With neither a user name nor a password there is nothing to protect, so any scheme is
    // allowed.
    if (user.isEmpty() && password.isEmpty())
        return;
    const QUrl url(address);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        return;
    const QString host = url.host();
    if (lv::http::isLoopbackHost(host))
        return;
    // The error names the host, or the whole address when the address has no host.
    throw EODataError(
        QStringLiteral("The OData service %1 is not reached over https; its user name and "
                       "password are sent only over https (or to this machine).")
            .arg(host.isEmpty() ? address : host));
}

} // namespace

QString odataErrorMessage(long status, const QByteArray &body)
{
    // Looks for the service's words first under "error", then under "odata.error". The body is
    // read as XML only when it is not JSON at all.
    const nlohmann::json doc = lv::connectors::errorJson(body);
    QString words = lv::connectors::errorObjectText(doc, "error");
    if (words.isEmpty())
        words = lv::connectors::errorObjectText(doc, "odata.error");
    if (words.isEmpty() && doc.is_discarded())
        words = lv::connectors::xmlErrorMessageText(body);
    return lv::http::statusMessage(status, body, words);
}

TODATAAPI::TODATAAPI()
{
    FIdHttp.setFollowRedirects(true);
}

TODATAAPI::~TODATAAPI() = default;

void TODATAAPI::ApplySettings()
{
    // Copies the public settings into the transport. GetListOfTables, GetTableRecords and
    // GetRecords call this first, so settings changed between calls take effect.
    FIdHttp.setCredentials(Username, Password, BasicAuthentication);
    FIdHttp.setProxy(ProxyServer, ProxyPort, ProxyUserName, ProxyPassword);
}

QString TODATAAPI::TransformXml(const QString &Xml, const QString &Xsl,
                                const QList<QPair<QByteArray, QString>> &params)
{
    try {
        // Loads libxslt on first use; a failure to load becomes an EODataError.
        xml::library().require();
    } catch (const lv::os::LibraryError &e) {
        throw EODataError(e.message());
    }
    DocPtr source = parseXml(Xml.toUtf8(), QStringLiteral("metadata document"));
    DocPtr sheetDoc = parseXml(Xsl.toUtf8(), QStringLiteral("stylesheet"));
    // Checked on the parsed tree before libxslt compiles it, because compiling a stylesheet
    // already loads the files it imports or includes.
    if (importsOthers(xml::xmlDocGetRootElement(sheetDoc.get())))
        throw EODataError(QStringLiteral("The stylesheet may not import or include other files"));
    std::unique_ptr<xsltStylesheet, decltype(xml::xsltFreeStylesheet.resolve())> sheet(
        xml::xsltParseStylesheetDoc(sheetDoc.get()), xml::xsltFreeStylesheet.resolve());
    if (!sheet)
        throw EODataError(QStringLiteral("The stylesheet is not a valid XSLT stylesheet"));
    // From here the compiled stylesheet owns the document and frees it with itself, so the holder
    // lets go without freeing it.
    static_cast<void>(sheetDoc.release()); // now owned by the stylesheet

    std::unique_ptr<xsltTransformContext, decltype(xml::xsltFreeTransformContext.resolve())> ctxt(
        xml::xsltNewTransformContext(sheet.get(), source.get()),
        xml::xsltFreeTransformContext.resolve());
    std::unique_ptr<xsltSecurityPrefs, decltype(xml::xsltFreeSecurityPrefs.resolve())> prefs(
        xml::xsltNewSecurityPrefs(), xml::xsltFreeSecurityPrefs.resolve());
    if (!ctxt || !prefs)
        throw EODataError(QStringLiteral("Out of memory while transforming the metadata"));
    // Forbids reading and writing files and network resources, and creating directories, for the
    // whole transform, including reads through document().
    for (xsltSecurityOption option :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xml::xsltSetSecurityPrefs(prefs.get(), option, xml::xsltSecurityForbid.resolve());
    xml::xsltSetCtxtSecurityPrefs(prefs.get(), ctxt.get());
    // Values are bound as quoted string parameters, so a name can never
    // change what an expression selects.
    std::vector<QByteArray> values;
    // One UTF-8 buffer per parameter, all kept alive until the transform has ended.
    values.reserve(size_t(params.size()));
    for (const auto &[name, value] : params) {
        values.push_back(value.toUtf8());
        if (xml::xsltQuoteOneUserParam(ctxt.get(), BAD_CAST name.constData(),
                                       BAD_CAST values.back().constData()) != 0)
            throw EODataError(QStringLiteral("The stylesheet parameter %1 could not be set")
                                  .arg(QString::fromLatin1(name)));
    }

    DocPtr result(xml::xsltApplyStylesheetUser(sheet.get(), source.get(), nullptr, nullptr, nullptr,
                                               ctxt.get()));
    // A transform that stopped on an error may still return a document, so the context state is
    // checked as well.
    if (!result || ctxt->state != XSLT_STATE_OK)
        throw EODataError(QStringLiteral("The metadata could not be transformed"));
    xmlChar *out = nullptr;
    int length = 0;
    // Serializes the result with the stylesheet's text output method. The buffer is allocated by
    // libxml and freed once it has been copied into the QString.
    if (xml::xsltSaveResultToString(&out, &length, result.get(), sheet.get()) != 0)
        throw EODataError(QStringLiteral("The metadata could not be transformed"));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(out), length);
    xml::freeXml(out);
    return text;
}

QString TODATAAPI::GetListOfTables()
{
    ApplySettings();
    checkCredentialsTransport(Url, Username, Password);
    // Url ends with "/", so "$metadata" is appended as a path segment. FMetadata is replaced on
    // every call.
    const lv::http::Response r = FIdHttp.sendChecked("GET", Url + QStringLiteral("$metadata"), {});
    FMetadata = QString::fromUtf8(r.body);
    QString names = TransformXml(FMetadata, listingSheet());
    // Drops the trailing ";", so "A;B;" becomes "A;B". When there are no sets the text is already
    // empty and stays empty.
    names.chop(1);
    return names;
}

TVelFieldDefs TODATAAPI::GetFieldsForTable(const QString &TableName)
{
    if (FMetadata.isEmpty())
        GetListOfTables();
    // The set's EntityType is a qualified name such as "NS.Sub.Product". The last part is the type
    // name, and the parts before it, joined again with dots, form the schema namespace "NS.Sub".
    const QString type = TransformXml(FMetadata, typeSheet(), {{"set", TableName}});
    const StringArray parts = SplitToStringArray(type, QStringLiteral("."));
    QString ns, name;
    // With no dot, or an unknown set giving empty text, ns and name stay empty.
    if (parts.size() >= 2) {
        name = parts.last();
        ns = parts.mid(0, parts.size() - 1).join(u'.');
    }
    QString properties = TransformXml(FMetadata, propertySheet(), {{"ns", ns}, {"type", name}});
    properties.chop(1);
    TVelFieldDefs fields;
    // Fields are numbered from 1 in declaration order. Every field is STRING, because every value
    // is read as text.
    int no = 0;
    for (const QString &property : SplitToStringArray(properties, QStringLiteral(";"))) {
        TVelFieldDef f;
        f.FieldNo = ++no;
        f.FieldName = property;
        f.DataType = QStringLiteral("STRING");
        fields.append(f);
    }
    return fields;
}

void TODATAAPI::GetTableRecords(const QString &Table)
{
    ApplySettings();
    const TVelFieldDefs fields = GetFieldsForTable(Table);
    // One row buffer, with one slot per field, is reused for every entry.
    TTrValues row(fields.size());
    FCurRecNo = 0;
    FRecords = 0;

    const QUrl root(Url);
    // The set name is percent-encoded into the path, and $format=json asks for a JSON answer.
    QString address =
        Url + QString::fromLatin1(lv::http::percentEncode(Table)) + QStringLiteral("?$format=json");
    QString previous;
    while (!address.isEmpty()) {
        // Checked for every page, because every page after the first comes from a link the service
        // sent.
        checkCredentialsTransport(address, Username, Password);
        const lv::http::Response r =
            FIdHttp.sendChecked("GET", address, {{"Accept", "application/json;odata=nometadata"}});
        const Json doc = lv::http::parseKeepingNumbers<Json>(r.body);
        // A body that is not JSON ends the read without an error; rows already delivered stay
        // delivered.
        if (doc.is_discarded())
            return;
        if (!doc.is_object() || !doc.contains("value") || !doc["value"].is_array())
            throw EODataError(
                QStringLiteral("The answer for %1 holds no \"value\" array of entries").arg(Table));
        const Json &entries = doc["value"];
        // Records counts the entries received so far over all pages, and CurRecNo is the number of
        // the entry being delivered.
        FRecords += int(entries.size());
        for (const Json &entry : entries) {
            if (!entry.is_object())
                throw EODataError(QStringLiteral("An entry of %1 is not a JSON object").arg(Table));
            ++FCurRecNo;
            // Every slot starts empty and null, so a property missing from the entry reads as
            // null.
            for (qsizetype i = 0; i < fields.size(); ++i) {
                row[i].FieldID = fields[i].FieldNo;
                row[i].FieldName = fields[i].FieldName;
                row[i].StrValue.clear();
                row[i].ValueIsNull = true;
            }
            for (auto it = entry.begin(); it != entry.end(); ++it) {
                const QString name = QString::fromStdString(it.key());
                // Member names are matched exactly, and a member with no declared field is
                // ignored.
                for (qsizetype i = 0; i < fields.size(); ++i) {
                    if (fields[i].FieldName != name)
                        continue;
                    row[i].StrValue = plainValue(it.value());
                    // A JSON null sets ValueIsNull and leaves the text "null".
                    row[i].ValueIsNull = it.value().is_null();
                }
            }
            if (onSetData) {
                // Setting abort stops the read right after this row and sets Done.
                bool abort = false;
                onSetData(row, abort);
                if (abort) {
                    FDone = true;
                    return;
                }
            }
        }
        // The next page, when the service split the set.
        QString next;
        // Tries the three link spellings in turn; when several are present, the last one found
        // wins.
        for (const char *key : {"@odata.nextLink", "odata.nextLink", "__next"})
            if (doc.contains(key) && doc[key].is_string())
                next = QString::fromStdString(doc[key].get<std::string>());
        if (next.isEmpty())
            break;
        // A relative link is resolved against the address of the page just read.
        const QUrl nextUrl = QUrl(address).resolved(QUrl(next));
        // Credentials go only to the service that was named.
        if (!nextUrl.isValid() || !sameOrigin(nextUrl, root))
            throw EODataError(
                QStringLiteral("The service sent a next page address on another server: %1")
                    .arg(nextUrl.host()));
        previous = address;
        // The next address is kept fully encoded. A link that resolves to the page just read is
        // refused, so that page cannot be requested again and again.
        address = nextUrl.toString(QUrl::FullyEncoded);
        if (address == previous)
            throw EODataError(QStringLiteral("The service sent the same page address again"));
    }
}

void TODATAAPI::GetRecords(const QString &Sql)
{
    Q_UNUSED(Sql);
    ApplySettings();
}

void TODATAAPI::GetMoreData() {}
