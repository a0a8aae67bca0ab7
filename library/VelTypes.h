// Records, arrays, enumerations and event types shared by the data access
// library, the workspace and the connectors. Everything here is plain data.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <variant>

// Text cut at a delimiter; lists of names passed between subsystems.
using StringArray = QStringList;

// The kind of a connection or data source. The ordinals are stored, so the
// order is fixed and new kinds are only ever appended. A value read from
// storage that has no name here is carried unchanged.
enum TDataSourceType : std::uint8_t {
    dsNone = 0,
    dsText = 1,
    dsODBC = 2,
    dsDbf = 3,
    dsAccess = 4,
    dsExcel = 5,
    dsSqlServer = 6,
    dsOracle = 7,
    dsEntered = 8,
    dsMySql = 9,
    dsPostgreSQL = 10,
    dsInterbase = 11,
    dsOleDb = 12,
    dssInsert = 13,
    dsFileSystem = 14,
    dsEmail = 15,
    dsSqLite = 16,
    dsXML = 17,
    dsSqlServerCE = 18,
    dsImap = 19,
    dsHL7 = 20,
    dsTwitter = 21,
    dsRSS = 22,
    dsGoogleSpreadsheet = 23,
    dsFTP = 24,
    dsSMTP = 25,
    dsPOP3 = 26,
    dsQVX = 27,
    dsEventLog = 28,
    dsSalesForce = 29,
    dsJDBC = 30,
    dsClarion = 31,
    dsBrightPearl = 32,
    dsSugarCRM = 33,
    dsQVD = 34,
    dsBDE = 35,
    dsApplication = 36,
    dsHTTP = 37,
    dsODATA = 38,
    dsSMS = 39,
    dsMQ = 40,
    dsTDE = 41,
    dsSlemma = 42,
    dsActiveDirectory = 43,
    dsJson = 44,
    dsMongoDB = 45,
    dsTableauHyper = 46,
    dsDropBox = 47,
    dsGoogleDrive = 48,
    dsMicrosoftOneDrive = 49,
    dsBoxdt = 50,
    dsAmazonCloudDrive = 51,
    dsHubic = 52,
    dsHiDrive = 53,
    dsYandexDisk = 54,
    dsSyslog = 55,
    dsAmazon = 56,
    dsAzure = 57,
    dsTelegram = 58,
    dsHTMLTable = 59,
    dsMsGraph = 60,
    dsRabbitMQ = 61,
    dsApacheKafka = 62,
    dsREST = 63,
    dsMsTeams = 64,
    dsParquet = 65,
};
inline constexpr int DataSourceTypeCount = 66;

// Name of a kind as declared ("dsMySql"); empty for an ordinal without a name.
QString DataSourceTypeName(TDataSourceType t);

enum TTargetTableType : std::uint8_t { ttTable = 0, ttStoredProcedure = 1 };
enum TExcelVersion : std::uint8_t { Excel = 0, Excel2007 = 1 };
enum TExcelDataType : std::uint8_t { edtSheet = 0, edtRange = 1, edtTable = 2 };
enum TExcelScope : std::uint8_t { esWorkbook = 0, esSheet = 1 };
enum TAccessVersion : std::uint8_t { Access = 0, Access2007 = 1 };
enum ToraConnectAs : std::uint8_t { ocaNormal = 0, ocaSYSDBA = 1, ocaSYSOPER = 2 };
enum TXMLTransformationType : std::uint8_t { xttNone = 0, xttXSLT = 1, xttXQUERY = 2 };
enum TVelFileEncoding : std::uint8_t {
    ftAuto = 0,
    ftAsci = 1,
    ftUTF8 = 2,
    ftUTF16LSB = 3,
    ftUTF16MSB = 4,
    ftUTF32LSB = 5,
    ftUTF32MSB = 6,
};
enum TVelFieldType : std::uint8_t {
    dftUnknown = 0,
    dftInteger = 1,
    dftFloat = 2,
    dftString = 3,
    dftWideString = 4,
    dftSmallInt = 5,
    dftTinyInt = 6,
    dftDate = 7,
    dftSmallDateTime = 8,
    dftTimeStamp = 9,
    dftBinary = 10,
    dftTime = 11,
};
enum TIfNull : std::uint8_t { inIgnore = 0, inDefault = 1, inReject = 2, inAbort = 3 };
enum TOnErrorType : std::uint8_t {
    oeReject = 0,
    oeSetToNull = 1,
    oeSetToDefault = 2,
    oeSetToSysdate = 3,
    oeDiscard = 4,
    oeAbort = 5,
};
enum TFieldMapingType : std::uint8_t {
    fmtNotMapped = 0,
    fmtMappedTo = 1,
    fmtSqlFunction = 2,
    fmtCalculation = 3,
    fmtScript = 4,
};
enum TVelFunctionType : std::uint8_t {
    vftAll = 0,
    vftString = 1,
    vftConversion = 2,
    vftFileSystem = 3,
    vftNumber = 4,
    vftDatetime = 5,
    vftMisc = 6,
    vftMath = 7,
    vftVariables = 8,
    vftTemplates = 9,
    vftProcedures = 10,
};

// The description of one connection or data source, passed by value.
// Members stay in declaration order; kConnectionFields below records where
// each stored member sits in the "OP=" text.
struct TReaderConnection {
    QString Description;
    std::int32_t ConnectionID = 0;
    std::int32_t ReaderID = 0;
    TDataSourceType ConnectionType = dsNone;
    bool UseTablesMask = false;
    QString TablesMask;
    bool UseFilesMask = false;
    QString FilesMask;
    QString SourceFile;
    QString Directory;
    bool SearchInSubdirectories = false;
    bool ReadFileContent = false;
    TVelFileEncoding FileEncoding = ftAuto;
    bool Delimited = false;
    QString Delimiter;
    QString LineTerminator;
    QString Quote;
    std::uint32_t HeaderLines = 0;
    std::uint32_t FooterLines = 0;
    QString OdbcDsnName;
    QString Server;
    QString DataBase;
    QString UserName;
    QString Password;
    bool IsTable = false;
    QString Table;
    QString Tables;
    QString SelectStatement;
    bool ShowSystemTables = false;
    bool DisableBulkFetch = false;
    bool AnsiDriver = false;
    bool CountRecords = false;
    bool CrossTable = false;
    std::uint32_t FirstField = 0;
    std::uint32_t Blocks = 0;
    std::uint32_t BlockLength = 0;
    QString RejectedFile;
    QString RDelimiter;
    QString RQuote;
    bool RIncludeReaderName = false;
    TExcelVersion ExcelVersion = Excel;
    TExcelDataType ExcelDataType = edtSheet;
    TExcelScope ExcelScope = esWorkbook;
    TAccessVersion AccessVersion = Access;
    QString SQL_SEPARATOR;
    QString SqlBefore;
    QString SqlAfter;
    std::int32_t Port = 0;
    std::int32_t DataPort = 0;
    std::int32_t DataPortFrom = 0;
    std::int32_t DataPortTo = 0;
    bool ReadAllTables = false;
    bool ReadAllData = false;
    std::uint32_t NoOfTablesToRead = 0;
    std::uint32_t NoOfRecordsToRead = 0;
    std::int32_t TLS = 0;
    std::int32_t TimeOut = 0;
    QString XMLTableTag;
    QString XMLRecordTag;
    TXMLTransformationType XMLTransformationType = xttNone;
    QString XMLTransformation;
    bool XMLIgnoreTags = false;
    QString SSLCACert;
    QString SSLCert;
    QString SSLKey;
    QString SSLPublicKey;
    bool LoginRequired = false;
    bool Passive = false;
    bool KeepAlive = false;
    bool UsePublicKey = false;
    bool UseHostCommand = false;
    bool AutoLogin = false;
    bool UseUnicode = false;
    bool Compress = false;
    bool TextMode = false;
    QString SourceFileCreationDate;
    std::int32_t SourceFileSize = 0;
    std::int32_t RecordNo = 0;
    std::int32_t FirstRecord = 0;
    std::int32_t LastRecord = 0;
    std::int32_t FirstRecordFile = 0;
    std::int32_t LastRecordFile = 0;
    ToraConnectAs OraConnectAs = ocaNormal;
    std::int32_t GoogleSpreadSheetNo = 0;
    QString Client_id;
    QString Client_Secret;
    QString Security_Token;
    QString Environment;
    bool UseQueryAll = false;
    QString Email;
    QString SearchString;
    QString ResponseFile;
    QString TransformationName;
    QString PackageName;
    TTargetTableType TableType = ttTable;
    QString BDEDriver;
    QString BDEParameters;
    bool AskForPassword = false;
    bool BasicAuthentication = false;
    std::int32_t ProxyPort = 0;
    QString ProxyServer;
    QString ProxyUserName;
    QString ProxyPassword;
    QString QueueName;
    std::int32_t ADSource = 0;
    bool ADUseMask = false;
    QString ADMask;
    bool ReduceMemory = false;
    QString SOAPInterface;
    QString SOAPUrl;
    bool HasRootNode = false;
    QString RootNode;
    bool UseJSONNulls = false;
    bool ComplexJSON = false;
    QString JSONNull;
    QString SpreadSheet;
    QString RabbitMQQueue;
    bool DynamicFields = false;
    std::int32_t FieldsLineNo = 0;
    QString SSHServer;
    std::int32_t SSHPort = 0;
    QString SSHUserName;
    QString SSHPassword;
    std::int32_t SSHAuthenticationKind = 0;
    std::int32_t SSHConnectionKind = 0;
    std::int32_t SSHListenPort = 0;
    QString AdditionalParameters;
    QString tmp;

    bool operator==(const TReaderConnection &) const = default;
};

// One member of TReaderConnection, as the stored text and the connection
// strings see it.
using ConnectionMember =
    std::variant<QString TReaderConnection::*, std::int32_t TReaderConnection::*,
                 std::uint32_t TReaderConnection::*, bool TReaderConnection::*,
                 TDataSourceType TReaderConnection::*, TVelFileEncoding TReaderConnection::*,
                 TExcelVersion TReaderConnection::*, TExcelDataType TReaderConnection::*,
                 TExcelScope TReaderConnection::*, TAccessVersion TReaderConnection::*,
                 TXMLTransformationType TReaderConnection::*, ToraConnectAs TReaderConnection::*,
                 TTargetTableType TReaderConnection::*>;

enum class ConnectionFieldKind { Text, Integer, Cardinal, Boolean, Enumeration };

struct ConnectionFieldInfo {
    int number;       // 1-based declaration position
    const char *name; // member name as declared
    ConnectionFieldKind kind;
    int opItem; // 1-based position in the "OP=" text, 0 when not stored
    ConnectionMember member;
};

inline constexpr int ConnectionFieldCount = 128;
inline constexpr int ConnectionStoredItemCount = 116;

// Every member of TReaderConnection in declaration order.
std::span<const ConnectionFieldInfo> ConnectionFields();
// The stored members ordered by their "OP=" item (index 0 is item 1).
std::span<const ConnectionFieldInfo *const> ConnectionFieldsByOpItem();
// Looks a member up by its declared name; nullptr when there is none.
const ConnectionFieldInfo *FindConnectionField(QStringView name);

// Reads and writes a member generically: texts as they are, numbers in
// decimal, Booleans as true/false, enumerations as their ordinal.
QVariant ConnectionFieldValue(const TReaderConnection &c, const ConnectionFieldInfo &f);
void SetConnectionFieldValue(TReaderConnection &c, const ConnectionFieldInfo &f, const QVariant &v);

// One value of a row delivered by a reader or connector.
struct TTrValue {
    std::int32_t FieldID = 0;
    bool ValueIsNull = false;
    QString StrValue;
    QString FieldName;
    bool operator==(const TTrValue &) const = default;
};
using TTrValues = QVector<TTrValue>;
using TTrValuesA = QVector<TTrValues>;

// One parsed part of a date or time text.
struct TDTItem {
    std::uint16_t value = 0;
    std::uint8_t digits = 0;
    bool parsed = false;
    QString StrValue;
};
using DItems = std::array<TDTItem, 8>;

struct TDateFRecord {
    std::int32_t Index = 0;
    std::int32_t ChacterIndex = 0;
};
using TDateFRecords = QVector<TDateFRecord>;

struct TSqlTimeStamp {
    std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t fraction = 0;
};

// The definition of one field of a source or target, with the buffers that
// hold its current value.
struct TVelFieldDef {
    QString *PStrValue = nullptr;
    std::int32_t *BindLength32 = nullptr;
    char16_t *BindLength32S = nullptr;
    std::int64_t *BindLength64 = nullptr;
    char16_t *BindLength64S = nullptr;
    std::array<std::uint8_t, 28> PValue{};
    std::array<std::uint8_t, 32> DI{};
    TDateFRecords DR;
    TSqlTimeStamp TimeStampValue;
    std::intptr_t BufferLength = 0;
    std::int32_t ArrayID = 0;
    std::int32_t InsertPID = 0;
    std::int32_t UpdatePID = 0;
    std::int32_t DeletePID = 0;
    std::int32_t CountPID = 0;
    std::int32_t Precision = 0;
    std::int32_t Size = 0;
    std::int32_t Length = 0;
    std::int32_t Scale = 0;
    std::int32_t FieldNo = 0;
    std::int32_t MappedToId = 0;
    std::int32_t tag1 = 0;
    std::int16_t ODBCDataType = 0;
    std::int16_t ValueType = 0;
    std::int16_t ParamType = 0;
    TVelFieldType ValFieldType = dftUnknown;
    TVelFieldType FieldType = dftUnknown;
    TIfNull IfNull = inIgnore;
    TOnErrorType IfError = oeReject;
    TFieldMapingType MappingType = fmtNotMapped;
    bool ValueIsNull = false;
    bool IsDate = false;
    bool IsBlob = false;
    bool PK = false;
    bool Key = false;
    bool Mandatory = false;
    bool QuoteValue = false;
    QString StrValue;
    QByteArray AnsiStrValue;
    QVariant VarValue;
    QString Format;
    QString Default;
    QString ErrorMessage;
    QString FieldName;
    QString DataType;
    QString MappedTo;
    QString Expression;
    QString DBDefault;
    QString Remark;
    DItems Items{};
};
using TVelFieldDefs = QVector<TVelFieldDef>;

// One entry of the function catalogue.
struct TVelFunction {
    TVelFunctionType FunctionType = vftAll;
    QString Name;
    QString Example;
    QString Description;
};

// Event types: a callable bound to its receiver.
using TSetDataAEvent = std::function<void(const TTrValues &Value, bool &Abort)>;
using TOnSetVariable =
    std::function<void(const QString &VariableName, const QString &VariableValue)>;
class QIODevice;
using TSaveToStreamEvent = std::function<void(QIODevice &Stream)>;

// The accepted date and time masks, joined with commas.
const QString &DateMasks();
