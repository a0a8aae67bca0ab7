/*
 * Describes every field of TReaderConnection in one table. This lets code reach a field by name or
 * by its stored "OP=" item number, and read or write it as a QVariant without naming the member.
 * ConnectionFields exposes the table in declaration order, while FindConnectionField and
 * ConnectionFieldsByOpItem look rows up. ConnectionFieldValue and SetConnectionFieldValue visit a
 * row's member pointer to convert between the member's own type and QVariant. The file also holds
 * the names of the data source types and the comma-joined list of date masks.
 */
#include "VelTypes.h"

#include <algorithm>

namespace {

using C = TReaderConnection;
using K = ConnectionFieldKind;

// Declaration position, name, kind, "OP=" item (0: not stored), member.
const ConnectionFieldInfo kConnectionFields[ConnectionFieldCount] = {
    {1, "Description", K::Text, 21, &C::Description},
    {2, "ConnectionID", K::Integer, 22, &C::ConnectionID},
    {3, "ReaderID", K::Integer, 0, &C::ReaderID},
    {4, "ConnectionType", K::Enumeration, 1, &C::ConnectionType},
    {5, "UseTablesMask", K::Boolean, 2, &C::UseTablesMask},
    {6, "TablesMask", K::Text, 3, &C::TablesMask},
    {7, "UseFilesMask", K::Boolean, 23, &C::UseFilesMask},
    {8, "FilesMask", K::Text, 24, &C::FilesMask},
    {9, "SourceFile", K::Text, 4, &C::SourceFile},
    {10, "Directory", K::Text, 5, &C::Directory},
    {11, "SearchInSubdirectories", K::Boolean, 48, &C::SearchInSubdirectories},
    {12, "ReadFileContent", K::Boolean, 86, &C::ReadFileContent},
    {13, "FileEncoding", K::Enumeration, 38, &C::FileEncoding},
    {14, "Delimited", K::Boolean, 6, &C::Delimited},
    {15, "Delimiter", K::Text, 7, &C::Delimiter},
    {16, "LineTerminator", K::Text, 31, &C::LineTerminator},
    {17, "Quote", K::Text, 8, &C::Quote},
    {18, "HeaderLines", K::Cardinal, 9, &C::HeaderLines},
    {19, "FooterLines", K::Cardinal, 10, &C::FooterLines},
    {20, "OdbcDsnName", K::Text, 11, &C::OdbcDsnName},
    {21, "Server", K::Text, 12, &C::Server},
    {22, "DataBase", K::Text, 13, &C::DataBase},
    {23, "UserName", K::Text, 14, &C::UserName},
    {24, "Password", K::Text, 15, &C::Password},
    {25, "IsTable", K::Boolean, 16, &C::IsTable},
    {26, "Table", K::Text, 17, &C::Table},
    {27, "Tables", K::Text, 18, &C::Tables},
    {28, "SelectStatement", K::Text, 19, &C::SelectStatement},
    {29, "ShowSystemTables", K::Boolean, 20, &C::ShowSystemTables},
    {30, "DisableBulkFetch", K::Boolean, 37, &C::DisableBulkFetch},
    {31, "AnsiDriver", K::Boolean, 94, &C::AnsiDriver},
    {32, "CountRecords", K::Boolean, 97, &C::CountRecords},
    {33, "CrossTable", K::Boolean, 25, &C::CrossTable},
    {34, "FirstField", K::Cardinal, 26, &C::FirstField},
    {35, "Blocks", K::Cardinal, 27, &C::Blocks},
    {36, "BlockLength", K::Cardinal, 28, &C::BlockLength},
    {37, "RejectedFile", K::Text, 44, &C::RejectedFile},
    {38, "RDelimiter", K::Text, 29, &C::RDelimiter},
    {39, "RQuote", K::Text, 30, &C::RQuote},
    {40, "RIncludeReaderName", K::Boolean, 85, &C::RIncludeReaderName},
    {41, "ExcelVersion", K::Enumeration, 32, &C::ExcelVersion},
    {42, "ExcelDataType", K::Enumeration, 114, &C::ExcelDataType},
    {43, "ExcelScope", K::Enumeration, 115, &C::ExcelScope},
    {44, "AccessVersion", K::Enumeration, 33, &C::AccessVersion},
    {45, "SQL_SEPARATOR", K::Text, 34, &C::SQL_SEPARATOR},
    {46, "SqlBefore", K::Text, 35, &C::SqlBefore},
    {47, "SqlAfter", K::Text, 36, &C::SqlAfter},
    {48, "Port", K::Integer, 39, &C::Port},
    {49, "DataPort", K::Integer, 74, &C::DataPort},
    {50, "DataPortFrom", K::Integer, 75, &C::DataPortFrom},
    {51, "DataPortTo", K::Integer, 76, &C::DataPortTo},
    {52, "ReadAllTables", K::Boolean, 40, &C::ReadAllTables},
    {53, "ReadAllData", K::Boolean, 41, &C::ReadAllData},
    {54, "NoOfTablesToRead", K::Cardinal, 42, &C::NoOfTablesToRead},
    {55, "NoOfRecordsToRead", K::Cardinal, 43, &C::NoOfRecordsToRead},
    {56, "TLS", K::Integer, 45, &C::TLS},
    {57, "TimeOut", K::Integer, 60, &C::TimeOut},
    {58, "XMLTableTag", K::Text, 46, &C::XMLTableTag},
    {59, "XMLRecordTag", K::Text, 47, &C::XMLRecordTag},
    {60, "XMLTransformationType", K::Enumeration, 49, &C::XMLTransformationType},
    {61, "XMLTransformation", K::Text, 50, &C::XMLTransformation},
    {62, "XMLIgnoreTags", K::Boolean, 69, &C::XMLIgnoreTags},
    {63, "SSLCACert", K::Text, 57, &C::SSLCACert},
    {64, "SSLCert", K::Text, 58, &C::SSLCert},
    {65, "SSLKey", K::Text, 59, &C::SSLKey},
    {66, "SSLPublicKey", K::Text, 99, &C::SSLPublicKey},
    {67, "LoginRequired", K::Boolean, 51, &C::LoginRequired},
    {68, "Passive", K::Boolean, 52, &C::Passive},
    {69, "KeepAlive", K::Boolean, 93, &C::KeepAlive},
    {70, "UsePublicKey", K::Boolean, 98, &C::UsePublicKey},
    {71, "UseHostCommand", K::Boolean, 53, &C::UseHostCommand},
    {72, "AutoLogin", K::Boolean, 54, &C::AutoLogin},
    {73, "UseUnicode", K::Boolean, 55, &C::UseUnicode},
    {74, "Compress", K::Boolean, 56, &C::Compress},
    {75, "TextMode", K::Boolean, 72, &C::TextMode},
    {76, "SourceFileCreationDate", K::Text, 0, &C::SourceFileCreationDate},
    {77, "SourceFileSize", K::Integer, 0, &C::SourceFileSize},
    {78, "RecordNo", K::Integer, 0, &C::RecordNo},
    {79, "FirstRecord", K::Integer, 0, &C::FirstRecord},
    {80, "LastRecord", K::Integer, 0, &C::LastRecord},
    {81, "FirstRecordFile", K::Integer, 0, &C::FirstRecordFile},
    {82, "LastRecordFile", K::Integer, 0, &C::LastRecordFile},
    {83, "OraConnectAs", K::Enumeration, 61, &C::OraConnectAs},
    {84, "GoogleSpreadSheetNo", K::Integer, 62, &C::GoogleSpreadSheetNo},
    {85, "Client_id", K::Text, 63, &C::Client_id},
    {86, "Client_Secret", K::Text, 64, &C::Client_Secret},
    {87, "Security_Token", K::Text, 65, &C::Security_Token},
    {88, "Environment", K::Text, 73, &C::Environment},
    {89, "UseQueryAll", K::Boolean, 83, &C::UseQueryAll},
    {90, "Email", K::Text, 66, &C::Email},
    {91, "SearchString", K::Text, 67, &C::SearchString},
    {92, "ResponseFile", K::Text, 68, &C::ResponseFile},
    {93, "TransformationName", K::Text, 0, &C::TransformationName},
    {94, "PackageName", K::Text, 0, &C::PackageName},
    {95, "TableType", K::Enumeration, 0, &C::TableType},
    {96, "BDEDriver", K::Text, 70, &C::BDEDriver},
    {97, "BDEParameters", K::Text, 71, &C::BDEParameters},
    {98, "AskForPassword", K::Boolean, 77, &C::AskForPassword},
    {99, "BasicAuthentication", K::Boolean, 78, &C::BasicAuthentication},
    {100, "ProxyPort", K::Integer, 79, &C::ProxyPort},
    {101, "ProxyServer", K::Text, 80, &C::ProxyServer},
    {102, "ProxyUserName", K::Text, 81, &C::ProxyUserName},
    {103, "ProxyPassword", K::Text, 82, &C::ProxyPassword},
    {104, "QueueName", K::Text, 84, &C::QueueName},
    {105, "ADSource", K::Integer, 87, &C::ADSource},
    {106, "ADUseMask", K::Boolean, 88, &C::ADUseMask},
    {107, "ADMask", K::Text, 89, &C::ADMask},
    {108, "ReduceMemory", K::Boolean, 90, &C::ReduceMemory},
    {109, "SOAPInterface", K::Text, 91, &C::SOAPInterface},
    {110, "SOAPUrl", K::Text, 92, &C::SOAPUrl},
    {111, "HasRootNode", K::Boolean, 95, &C::HasRootNode},
    {112, "RootNode", K::Text, 96, &C::RootNode},
    {113, "UseJSONNulls", K::Boolean, 101, &C::UseJSONNulls},
    {114, "ComplexJSON", K::Boolean, 103, &C::ComplexJSON},
    {115, "JSONNull", K::Text, 102, &C::JSONNull},
    {116, "SpreadSheet", K::Text, 100, &C::SpreadSheet},
    {117, "RabbitMQQueue", K::Text, 104, &C::RabbitMQQueue},
    {118, "DynamicFields", K::Boolean, 105, &C::DynamicFields},
    {119, "FieldsLineNo", K::Integer, 106, &C::FieldsLineNo},
    {120, "SSHServer", K::Text, 107, &C::SSHServer},
    {121, "SSHPort", K::Integer, 108, &C::SSHPort},
    {122, "SSHUserName", K::Text, 109, &C::SSHUserName},
    {123, "SSHPassword", K::Text, 110, &C::SSHPassword},
    {124, "SSHAuthenticationKind", K::Integer, 111, &C::SSHAuthenticationKind},
    {125, "SSHConnectionKind", K::Integer, 112, &C::SSHConnectionKind},
    {126, "SSHListenPort", K::Integer, 113, &C::SSHListenPort},
    {127, "AdditionalParameters", K::Text, 116, &C::AdditionalParameters},
    {128, "tmp", K::Text, 0, &C::tmp},
};

// Indexed by TDataSourceType value, so the order follows the enumeration: index 0 is "dsNone" and
// index 2 is "dsODBC".
const char *const kDataSourceTypeNames[DataSourceTypeCount] = {
    "dsNone",         "dsText",
    "dsODBC",         "dsDbf",
    "dsAccess",       "dsExcel",
    "dsSqlServer",    "dsOracle",
    "dsEntered",      "dsMySql",
    "dsPostgreSQL",   "dsInterbase",
    "dsOleDb",        "dssInsert",
    "dsFileSystem",   "dsEmail",
    "dsSqLite",       "dsXML",
    "dsSqlServerCE",  "dsImap",
    "dsHL7",          "dsTwitter",
    "dsRSS",          "dsGoogleSpreadsheet",
    "dsFTP",          "dsSMTP",
    "dsPOP3",         "dsQVX",
    "dsEventLog",     "dsSalesForce",
    "dsJDBC",         "dsClarion",
    "dsBrightPearl",  "dsSugarCRM",
    "dsQVD",          "dsBDE",
    "dsApplication",  "dsHTTP",
    "dsODATA",        "dsSMS",
    "dsMQ",           "dsTDE",
    "dsSlemma",       "dsActiveDirectory",
    "dsJson",         "dsMongoDB",
    "dsTableauHyper", "dsDropBox",
    "dsGoogleDrive",  "dsMicrosoftOneDrive",
    "dsBoxdt",        "dsAmazonCloudDrive",
    "dsHubic",        "dsHiDrive",
    "dsYandexDisk",   "dsSyslog",
    "dsAmazon",       "dsAzure",
    "dsTelegram",     "dsHTMLTable",
    "dsMsGraph",      "dsRabbitMQ",
    "dsApacheKafka",  "dsREST",
    "dsMsTeams",      "dsParquet",
};

} // namespace

// Values at or beyond DataSourceTypeCount give empty text; for example, 2 gives "dsODBC".
QString DataSourceTypeName(TDataSourceType t)
{
    if (t >= DataSourceTypeCount)
        return {};
    return QString::fromLatin1(kDataSourceTypeNames[t]);
}

// A view over the static table in declaration order; it stays valid for the life of the program.
std::span<const ConnectionFieldInfo> ConnectionFields()
{
    return kConnectionFields;
}

// Built once on the first call: slot opItem-1 holds the row with that item, so slot 20 holds
// Description (item 21). Rows with item 0 are not stored and are left out.
std::span<const ConnectionFieldInfo *const> ConnectionFieldsByOpItem()
{
    static const auto byItem = [] {
        // The braces set every slot to null, so an item number that no row claims reads as null
        // and callers check for it.
        std::array<const ConnectionFieldInfo *, ConnectionStoredItemCount> items{};
        for (const ConnectionFieldInfo &f : kConnectionFields)
            if (f.opItem > 0)
                items[f.opItem - 1] = &f;
        return items;
    }();
    return byItem;
}

// A linear search with an exact, case-sensitive comparison against the table names. It returns
// null for any name not in the table, such as "description".
const ConnectionFieldInfo *FindConnectionField(QStringView name)
{
    const auto it =
        std::find_if(std::begin(kConnectionFields), std::end(kConnectionFields),
                     [&](const ConnectionFieldInfo &f) { return name == QLatin1String(f.name); });
    return it == std::end(kConnectionFields) ? nullptr : &*it;
}

// Enumerations come back as int and uint32_t members as uint. Every other member type goes into
// the QVariant as it is, so a Boolean field yields a bool and a Text field a QString.
QVariant ConnectionFieldValue(const TReaderConnection &c, const ConnectionFieldInfo &f)
{
    return std::visit(
        [&](auto member) -> QVariant {
            using T = std::remove_cvref_t<decltype(c.*member)>;
            if constexpr (std::is_enum_v<T>)
                return QVariant(static_cast<int>(c.*member));
            else if constexpr (std::is_same_v<T, std::uint32_t>)
                return QVariant(static_cast<uint>(c.*member));
            else
                return QVariant(c.*member);
        },
        f.member);
}

// Each branch converts the QVariant by Qt's usual rules, so a value that does not convert leaves
// 0, false or empty text. The branch is chosen at compile time from the member's type.
void SetConnectionFieldValue(TReaderConnection &c, const ConnectionFieldInfo &f, const QVariant &v)
{
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(c.*member)>;
            // Enumerations are assigned from the int narrowed to uint8_t. uint32_t members read
            // the variant as unsigned, and every other member type reads it as int.
            if constexpr (std::is_same_v<T, QString>)
                c.*member = v.toString();
            else if constexpr (std::is_same_v<T, bool>)
                c.*member = v.toBool();
            else if constexpr (std::is_enum_v<T>)
                c.*member = static_cast<T>(static_cast<std::uint8_t>(v.toInt()));
            else if constexpr (std::is_same_v<T, std::uint32_t>)
                c.*member = static_cast<std::uint32_t>(v.toUInt());
            else
                c.*member = static_cast<T>(v.toInt());
        },
        f.member);
}

// Built once on the first call as a single comma-separated string that keeps the list order,
// beginning "D/M/YY,DD/MM/YY,DD/MM/YYYY".
const QString &DateMasks()
{
    static const QString masks = QStringList{"D/M/YY",
                                             "DD/MM/YY",
                                             "DD/MM/YYYY",
                                             "DD/MM/YYYY HH:NN:SS",
                                             "DD/MM/YYYY HH:NN:SS.FFF",
                                             "DD/MM/YYYY HH:NN:SS.FFF TT",
                                             "DD-MMM-YY",
                                             "DD-MMM-YYYY",
                                             "DDMMYY",
                                             "DD-MM-YY",
                                             "DDMMYYYY",
                                             "DDMMYYYY HHNNSS",
                                             "D-M-YY",
                                             "MM/DD/YY",
                                             "MM/DD/YYYY",
                                             "MM/DD/YYYY HH:NN:SS",
                                             "MM/DD/YYYY HH:NN:SS TT",
                                             "YYMMDD",
                                             "YYYYMMDD",
                                             "YYYYMMDD",
                                             "YYYY-MM-DD HH:NN:SS.FFF",
                                             "HH:NN:SS",
                                             "HHNNSS",
                                             "HH:NN",
                                             "HHNN",
                                             "HH:NN:SS TT"}
                                     .join(QLatin1Char(','));
    return masks;
}
