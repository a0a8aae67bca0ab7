/*
 * Resolves the shared documents and application-data folders and substitutes the
 * <CommonDocumentsDir> macro into paths and connection settings. SpecialFolderPath prefers an
 * environment variable over the Qt standard location. ExpandCommonDocumentsDir,
 * UnquoteAndExpandPath and ExpandConnectionMacros all route through it; the last applies it to the
 * listed text fields of a copy of a connection.
 */
#include "VelTools.h"

#include <QDir>
#include <QStandardPaths>

namespace {

// Returns empty when neither the variable nor Qt yields a folder. For example,
// LUMIVANE_COMMON_DOCUMENTS_DIR="/srv//docs/" comes back as "/srv/docs".
QString folderFromEnvironmentOr(const char *variable, QStandardPaths::StandardLocation location)
{
    QString path = qEnvironmentVariable(variable);
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(location);
    if (path.isEmpty())
        return {};
    path = QDir::cleanPath(path);
    // The root folder keeps its separator; every other path loses it.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Text fields that may carry paths or file names; the rest (descriptions,
// SOAP and JSON settings, SSH settings, extra parameters) stay as written.
constexpr const char *kExpandedFields[] = {
    "SourceFile",
    "Directory",
    "Server",
    "OdbcDsnName",
    "DataBase",
    "UserName",
    "Password",
    "SelectStatement",
    "ResponseFile",
    "FilesMask",
    "TablesMask",
    "ADMask",
    "Delimiter",
    "LineTerminator",
    "Quote",
    "Table",
    "Tables",
    "RejectedFile",
    "RDelimiter",
    "RQuote",
    "SQL_SEPARATOR",
    "SqlBefore",
    "SqlAfter",
    "XMLTableTag",
    "XMLRecordTag",
    "XMLTransformation",
    "SSLCACert",
    "SSLCert",
    "SSLKey",
    "SourceFileCreationDate",
    "Client_id",
    "Client_Secret",
    "Security_Token",
    "Environment",
    "Email",
    "SearchString",
    "TransformationName",
    "PackageName",
    "BDEDriver",
    "BDEParameters",
    "ProxyServer",
    "ProxyUserName",
    "ProxyPassword",
    "QueueName",
};

} // namespace

// Only the two known codes resolve; any other code gives empty text.
QString SpecialFolderPath(int FolderCode)
{
    switch (FolderCode) {
    case CommonDocumentsFolder:
        return folderFromEnvironmentOr("LUMIVANE_COMMON_DOCUMENTS_DIR",
                                       QStandardPaths::DocumentsLocation);
    case CommonAppDataFolder:
        return folderFromEnvironmentOr("LUMIVANE_COMMON_APPDATA_DIR",
                                       QStandardPaths::GenericDataLocation);
    default:
        return {};
    }
}

// Text without the macro is returned as it is, without looking the folder up.
QString ExpandCommonDocumentsDir(const QString &Text)
{
    static const QString macro = QStringLiteral("<CommonDocumentsDir>");
    if (!Text.contains(macro))
        return Text;
    QString result = Text;
    // Every occurrence is replaced. If the folder cannot be resolved, the macro turns into
    // nothing, so "<CommonDocumentsDir>/in.csv" becomes "/in.csv".
    result.replace(macro, SpecialFolderPath(CommonDocumentsFolder));
    return result;
}

QString UnquoteAndExpandPath(const QString &Text)
{
    // At most one quote is dropped from each end, and each end is handled on its own. "\"/a b\""
    // becomes "/a b", and a lone leading quote is dropped as well.
    QString path = Text;
    if (path.endsWith(QLatin1Char('"')))
        path.chop(1);
    if (path.startsWith(QLatin1Char('"')))
        path.remove(0, 1);
    return ExpandCommonDocumentsDir(path);
}

TReaderConnection ExpandConnectionMacros(const TReaderConnection &Connection)
{
    TReaderConnection result = Connection;
    // Each name must match a row of the connection field table, and the assertion catches a
    // mismatch in debug builds. Only fields whose member is a QString are rewritten; the
    // connection passed in is left untouched.
    for (const char *name : kExpandedFields) {
        const ConnectionFieldInfo *info = FindConnectionField(QString::fromLatin1(name));
        Q_ASSERT(info);
        if (auto member = std::get_if<QString TReaderConnection::*>(&info->member))
            result.*(*member) = ExpandCommonDocumentsDir(result.*(*member));
    }
    return result;
}
