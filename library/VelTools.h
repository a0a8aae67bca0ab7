// The library's tools unit: connection strings and path macros, identifier
// quoting, the machine around the program (names, Oracle, files) and the
// process-wide values computed once at start.
#pragma once

#include "VelTypes.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <stdexcept>

class QSettings;
namespace lv {
class DataSet;
class Field;
} // namespace lv

// ---------------------------------------------------------------------------
// Paths and macros

// Shell folder codes the program asks for.
inline constexpr int CommonDocumentsFolder = 46;
inline constexpr int CommonAppDataFolder = 35;

// The folder with that code, without a trailing separator; empty for an
// unknown code. Never created. 46 is $LUMIVANE_COMMON_DOCUMENTS_DIR, else the
// XDG documents folder; 35 is $LUMIVANE_COMMON_APPDATA_DIR, else the XDG data
// folder.
QString SpecialFolderPath(int FolderCode);

// Replaces every "<CommonDocumentsDir>" (case-sensitive) by folder 46.
QString ExpandCommonDocumentsDir(const QString &Text);
// Drops one trailing, then one leading double quote, then expands the macro.
QString UnquoteAndExpandPath(const QString &Text);
// A copy of the record with the macro expanded in its path-like text fields.
TReaderConnection ExpandConnectionMacros(const TReaderConnection &Connection);

// ---------------------------------------------------------------------------
// Connection strings

// ODBC string for Access, dBase and SQL Server records; empty for the rest.
QString ConnectionToOdbcString(const TReaderConnection &Connection);
// OLE DB string for any record.
QString ConnectionToOleDbString(const TReaderConnection &Connection);

// Texts that begin the SQL Server connection strings: an ODBC driver item
// ("DRIVER={FreeTDS}") and an OLE DB provider item. Empty unless the user set
// them (settings "Library/SqlServerDriverPart" and "Library/OleDbProviderPart").
QString SqlServerDriverPart();
QString OleDbProviderPart();
void SetSqlServerDriverPart(const QString &Value);
void SetOleDbProviderPart(const QString &Value);

namespace lv {
// A value as an ODBC connection string item may hold it: braced, with "}"
// doubled, when it holds a separator, a brace, a quote or a blank.
QString odbcValue(const QString &value);
// A value as an OLE DB item may hold it: in double quotes, embedded double
// quotes doubled, when it holds a separator, a quote, a brace or a blank.
QString oleDbValue(const QString &value);
} // namespace lv

// ---------------------------------------------------------------------------
// Identifier quoting

// The rules per connection stack live in platform/sql/Identifiers; these are
// the library's entries to them.
bool IsReservedWord(const QString &Word);
// IsReservedWord for the quoting rules' reserved-word hook.
bool isListedReservedWord(QStringView Word);
// Wraps a name that is no plain identifier, or is a word of the reserved-word
// file, in double quotes, doubling any double quote inside it.
QString QuoteIdentifier(const QString &Name);
// PostgreSQL folds bare names to lower case: anything but a lower-case plain
// identifier that is no PostgreSQL reserved word is quoted.
QString QuotePgIdentifier(const QString &Name);

// ---------------------------------------------------------------------------
// Process-wide values

// Date and number conventions of the user's locale, adjusted for reading
// QVX headers (upper-case PM designator and long month names).
struct TLibraryFormatSettings {
    QChar DateSeparator;
    QChar TimeSeparator;
    QChar DecimalSeparator;
    QChar ThousandSeparator;
    QString ShortDateFormat;
    QString LongDateFormat;
    QString ShortTimeFormat;
    QString LongTimeFormat;
    QString TimeAMString;
    QString TimePMString;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames; // Sunday first
    std::array<QString, 7> LongDayNames;
    int TwoDigitYearCenturyWindow = 50;
};

// The editor search settings shared by every editor.
struct TEditorSearchState {
    QString SearchText;
    QString SearchTextHistory;
    QString ReplaceText;
    QString ReplaceTextHistory;
    bool SearchBackwards = false;
    bool SearchCaseSensitive = false;
    bool SearchWholeWords = false;
    bool SearchSelectionOnly = false;
    bool SearchTextAtCaret = false;
    bool SearchFromCaret = false;
    QSettings *Storage = nullptr; // not owned
};

extern QString WindowsUserName;
extern QString WindowsComputerName;
extern QStringList ReservedWords;
extern QStringList SqlServerInstances;
extern bool GridRowSizingAllowed;
extern int GridRowHeight;
extern int GridFontSize;
extern bool ExcelStyleFilters;
extern bool LargeToolbarIcons;
extern std::uint16_t CurrentYear;
extern TLibraryFormatSettings LibraryFormatSettings;
extern std::array<std::uint8_t, 256> UpperCaseTable;
extern TEditorSearchState EditorSearch;

namespace lv {
// Sets every process-wide value of the tools unit to its start value and
// reads the reserved words from programDir (the program's folder when
// empty). Called once at start; tests call it again to start afresh.
void initializeTools(const QString &programDir = {});
// The folder of the running executable.
QString programDir();
} // namespace lv

namespace lv {
// The 8-bit code page of texts that carry no encoding of their own:
// Windows-1252 unless set (from AnsiCodePage in the [Lumivane] section of
// Lumivane.ini). setAnsiCodePage takes a codec name ("ISO-8859-2"); an empty
// name means Windows-1252 again. Throws lv::ToolsError for a name the system
// does not know. Windows-1252 decoding keeps every byte: its five unassigned
// bytes become the C1 controls of the same value.
void setAnsiCodePage(const QByteArray &name);
QByteArray ansiCodePage();
QString fromAnsi(QByteArrayView bytes);
// Characters the code page lacks become "?"; canEncodeAnsi tells beforehand.
QByteArray toAnsi(QStringView text);
bool canEncodeAnsi(QStringView text);

// How a text file was stored, so that it is saved back the same way.
enum class TextEncoding { Ansi, Utf8, Utf8Bom, Utf16LE, Utf16BE };
// Reads text whose encoding is not given: a byte-order mark decides, else
// bytes that are valid UTF-8 are UTF-8, else the ANSI code page.
QString decodeText(QByteArrayView bytes, TextEncoding *found = nullptr);
// The bytes of text in `encoding`, with its byte-order mark. Text the ANSI
// code page cannot hold is written as UTF-8 instead (and `encoding` says
// so), since nothing typed may be lost.
QByteArray encodeText(QStringView text, TextEncoding &encoding);
} // namespace lv

// Reads a word list: one entry per line, lines whole; UTF-8 or UTF-16 by
// byte-order mark, else the locale's 8-bit code page. Empty when missing.
QStringList ReadReservedWordsFile(const QString &FileName);

// ---------------------------------------------------------------------------
// Oracle, BDE and files

namespace lv {
// Failures the tools report by exception (files that exist but cannot be
// read), as the callers expect.
class ToolsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
} // namespace lv

QString OracleHomeDirectory();
// "ALIAS1=ALIAS2=" of the tnsnames.ora file found, or empty. Throws
// lv::ToolsError when the file found cannot be read.
QString TnsNamesAliases();
QString ParseTnsNames(const QString &Text);

// The BDE does not exist here: returns the message the caller shows.
QString RunBdeAdministrator();
QString NextBdeDatabaseName();

// Size in bytes, 0 when missing; throws lv::ToolsError when unreadable.
std::int64_t FileSizeOf(const QString &FileName);
bool FileInUse(const QString &FileName);
// Creates and returns a new empty file <private temp>/<Prefix>[n]<Extension>;
// throws lv::ToolsError when no such file can be created.
QString UniqueTempFileName(const QString &Prefix, const QString &Extension, bool AlwaysNumber);

StringArray SplitToStringArray(const QString &Text, const QString &Delimiter);
QString XmlElementText(const QString &Text, const QString &Tag);
QString BoolToText(bool Value);

// ---------------------------------------------------------------------------
// Stored connection text ("OP=" followed by 116 comma-separated items)

namespace lv {
// How one item of the stored text is read back.
enum class OptionRead {
    Text,         // unescaped text
    NumberOrZero, // whole number; anything else gives 0
    Number,       // whole number; anything else is an error
    Boolean,      // number (0 false) or True/False; anything else is an error
    MinusOneFlag, // true exactly for "-1"
};

struct OptionItem {
    int item; // 1-based position in the text
    const ConnectionFieldInfo *field;
    OptionRead read;
    QVariant defaultValue; // given before reading; invalid when none
    bool secret;           // stored encrypted
    // A connection string or parameter list: stored encrypted whole while it
    // holds a password item ("Password=", "PWD="), else as it is.
    bool secretInside = false;
};

// True when a connection string or parameter list holds a password item.
bool holdsSecretItem(const QString &text);

// The 116 items in their order; the writer, the reader and the tests share it.
std::span<const OptionItem> OptionItems();

// A stored item that does not convert ("'abc' is not a valid integer value").
class ConvertError : public ToolsError {
public:
    using ToolsError::ToolsError;
};
} // namespace lv

// Throws lv::ToolsError when a secret cannot be encrypted (no key file).
QString ConnectionToOptionString(const TReaderConnection &Connection);
// Reads as far as the text goes; throws lv::ConvertError on a bad number or
// Boolean, keeping the fields read before it. Secrets that no longer decrypt
// (the key file was lost or replaced) read as empty and their field names go
// to undecrypted, so the caller can ask for them again.
void OptionStringToConnection(const QString &Text, TReaderConnection &Connection,
                              QStringList *undecrypted = nullptr);
QString EscapeText(const QString &Text);
QString UnescapeText(const QString &Text);

namespace lv {
// Secrets at rest: AES-256-GCM under a random per-user key
// (<config>/secrets.key, mode 0600, made on first need). The stored form is
// the marker followed by base64 of nonce, cipher text and tag; purpose binds
// the value to its field. A text without the marker is an older plain value
// and reads as it is; a marked value that does not decrypt (key lost or
// replaced) reads as empty and sets *failed.
inline constexpr QStringView SecretMarker = u"{lv-aes1}";
QString encryptSecret(const QString &plain, QStringView purpose);
QString decryptSecret(const QString &stored, QStringView purpose, bool *failed = nullptr);
QString secretKeyPath();
} // namespace lv

// ---------------------------------------------------------------------------
// Long texts in large-object columns: UTF-8 with a byte-order mark, bzip2
// level 5.

namespace lv {
QByteArray encodeBlobText(const QString &text);
// Plain bytes (not bzip2 data) come back as text; bzip2 data that does not
// decompress throws lv::ToolsError, so a damaged row never passes for a
// valid one.
QString decodeBlobText(const QByteArray &bytes);
} // namespace lv

// ---------------------------------------------------------------------------
// Repository rows

namespace lv {
// The image list index for a repository object or connection code; NoImage
// for a code without a picture.
inline constexpr int NoImage = -1;
int objectTypeImageIndex(int code);
} // namespace lv

// Audit stamps of the current row (edit or insert state): CREATED_BY and
// CREATED, or CHANGED_BY and CHANGED, set to the user's name and now.
// Throws the data set's error when a column is missing; does not post.
void StampCreated(lv::DataSet &DataSet);
void StampChanged(lv::DataSet &DataSet);
// Replaces a large-object field's content by the stored form of Text; the
// data set must be in edit or insert state.
void WriteBlobText(const QString &Text, const lv::Field &Field);
// The text stored in a field; plain older rows come back as they are.
// Throws lv::ToolsError when compressed content is damaged.
QString ReadBlobText(const lv::Field &Field);
// Inserts a copy of the current row as a new, unposted row. Fields that
// cannot take a value (read-only, computed, automatic) are left out.
void DuplicateRecord(lv::DataSet &DataSet);
// The picture of the current repository row, from OBJECT_TYPE when the data
// set has it, else CONNECTION_TYPE; lv::NoImage for an unlisted code.
int RepositoryRowImageIndex(lv::DataSet &DataSet);
int ObjectTypeImageIndex(lv::DataSet &DataSet, const QString &FieldName);
