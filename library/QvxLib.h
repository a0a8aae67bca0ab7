// QVX table files: a UTF-8 XML table header closed by a zero byte, records
// each preceded by byte 30, and byte 28 at the end. Written to a file or in
// chunks to a receiver; read back into rows of TTrValue.
#pragma once

#include "VelTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QBuffer;
namespace lv::os {
class ReplacingFile;
}
class TvelFileReader;

enum TqvFieldType : std::uint8_t {
    qvQVX_SIGNED_INTEGER,
    qvQVX_UNSIGNED_INTEGER,
    qvQVX_IEEE_REAL,
    qvQVX_PACKED_BCD,
    qvQVX_BLOB,
    qvQVX_TEXT,
    qvQVX_QV_DUAL,
};
enum TqvFieldExtent : std::uint8_t {
    qvQVX_FIX,
    qvQVX_COUNTED,
    qvQVX_ZERO_TERMINATED,
    qvQVX_QV_SPECIAL,
};
enum TqvFieldNullRepresentation : std::uint8_t {
    qvQVX_NULL_NEVER,
    qvQVX_NULL_ZERO_LENGTH,
    qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA,
    qvQVX_NULL_FLAG_SUPPRESS_DATA,
};
enum TqvFieldAttrType : std::uint8_t {
    qvFAT_UNKNOWN,
    qvFAT_ASCII,
    qvFAT_INTEGER,
    qvFAT_REAL,
    qvFAT_FIX,
    qvFAT_MONEY,
    qvFAT_DATE,
    qvFAT_TIME,
    qvFAT_TIMESTAMP,
    qvFAT_INTERVAL,
};

// A packed decimal: precision (digits), sign (bit 7) and scale (bits 0-5),
// then two digits per byte, the first in the high nibble.
struct TBcd {
    std::uint8_t Precision = 0;
    std::uint8_t SignSpecialPlaces = 0;
    std::array<std::uint8_t, 32> Fraction{};
};

// The slot of TQwField that holds the value last assigned.
enum class TQwValueSlot : std::uint8_t {
    None,
    Signed1,
    Signed2,
    Signed4,
    Signed8,
    Unsigned1,
    Unsigned2,
    Unsigned4,
    Unsigned8,
    Real4,
    Real8,
    Bcd,
    Blob,
    TextUtf8,
};

struct TQwField {
    QString FieldName;
    TqvFieldType FieldType = qvQVX_TEXT;
    TqvFieldExtent Extent = qvQVX_COUNTED;
    TqvFieldNullRepresentation NullRepresentation = qvQVX_NULL_NEVER;
    bool LittleEndian = false;
    int CodePage = 65001;
    int ByteWidth = 2;
    int FixPointDecimals = 0;
    TqvFieldAttrType FType = qvFAT_UNKNOWN;
    QString FTypeName;
    int nDec = 0;
    int UseThou = 0;
    QString Fmt;
    QString Dec;
    QString Thou;
    bool BigEndian = false;
    std::int8_t QVX_SIGNED_INTEGER1 = 0;
    std::int16_t QVX_SIGNED_INTEGER2 = 0;
    std::int32_t QVX_SIGNED_INTEGER4 = 0;
    std::int64_t QVX_SIGNED_INTEGER8 = 0;
    std::uint8_t QVX_UNSIGNED_INTEGER1 = 0;
    std::uint16_t QVX_UNSIGNED_INTEGER2 = 0;
    std::uint32_t QVX_UNSIGNED_INTEGER4 = 0;
    std::uint64_t QVX_UNSIGNED_INTEGER8 = 0;
    float QVX_IEEE_REAL4 = 0;
    double QVX_IEEE_REAL8 = 0;
    TBcd QVX_PACKED_BCD;
    QByteArray QVX_BLOB;
    QByteArray QVX_TEXTUTF8;
    QString QVX_TEXTUTF16;
    // Which slot holds the value; ValuePointer() gives its address (kept
    // as a slot rather than an address so that copies stay right).
    TQwValueSlot ValueSlot = TQwValueSlot::None;
    std::uint8_t Length1 = 0;
    std::uint16_t Length2 = 0;
    std::uint32_t Length4 = 0;
    std::uint64_t Length8 = 0;
    bool DualType = false;
    std::uint8_t FNumericMarker = 6;
    std::uint8_t FTextMarker = 4;
    std::uint8_t FZeroTerminator = 0;
    QVariant FieldValue;
    TVelFieldType ValFieldType = dftUnknown;

    const void *ValuePointer() const;
};

// "YYYY-MM-DD HH:NN:SS" as the header writes it. Throws lv::ToolsError
// "'TEXT' is not a valid date and/or time (format: ...)" when unreadable.
QDateTime ParseHeaderDateTime(const QString &Text);

class TQVXFile {
public:
    TQVXFile();
    ~TQVXFile();
    TQVXFile(const TQVXFile &) = delete;
    TQVXFile &operator=(const TQVXFile &) = delete;

    bool DualType() const { return FDualType; }
    void SetDualType(bool Value);
    int NumberOfFields() const { return FNumberOfFields; }
    // Every field, old or new, starts afresh.
    void SetNumberOfFields(int Value);
    int CurrentRecordNo() const { return FCurrentRecordNo; }

    // The header text of the current settings; assigning parses one (as far
    // as it is readable).
    QString XmlHeader() const;
    void SetXmlHeader(const QString &Value);

    bool AssignFieldValue(int FieldNo, const QVariant &Value);
    void AssignFieldValue2(int FieldNo, const QString &Value);

    // Writing. Errors of the file or a missing receiver throw lv::ToolsError;
    // an unfinished file never replaces an older one.
    void WriteHeader();
    void WriteRecord();
    void FinishWriting();

    // Reading. A missing file leaves everything as it is; read errors throw
    // EReader, naming the file: a file that ends early (inside its header,
    // inside a record, or without its end byte), a header that cannot be
    // read as a QVX table header, or one beyond MaxHeaderFields fields.
    void ReadHeader();
    bool ReadRecord(TTrValues &Data);
    // Progress in hundredths of a percent.
    int SourceFilePosition();
    void CloseStreams();

    TSaveToStreamEvent onWriteToStream;
    QString MajorVersion = QStringLiteral("1");
    QString MinorVersion = QStringLiteral("0");
    QDateTime CreateUtcTime; // local time, as the header has always held it
    QString TableName;
    bool UsesSeparatorByte = true;
    int BlockSize = 0;
    QString FileName;
    std::vector<TQwField> Fields;
    bool WriteStream = false;
    QString FileXmlHeader;

    // Bounds of a header that is read: its bytes and its fields.
    static constexpr std::int64_t MaxHeaderBytes = 64LL << 20;
    static constexpr int MaxHeaderFields = 32768;
    // Why the last header parse (SetXmlHeader) stopped early; empty when it
    // read the whole header.
    const QString &HeaderError() const { return FHeaderError; }

private:
    [[noreturn]] void raiseEndsEarly() const;
    bool readRecord(TTrValues &Data);
    QByteArray readZeroTerminated();
    void skipExactly(std::int64_t count);
    void ParseFieldHeader(int Index, const QString &Text);
    void writeBytes(const QByteArray &bytes);
    void writeFieldValue(const TQwField &field, QByteArray &out) const;
    void handOver();
    QString ReadFieldValue(TQwField &field);
    QString readText(TQwField &field);
    QString readDual(TQwField &field);

    std::unique_ptr<QBuffer> FWriteHeaderStream;
    std::unique_ptr<lv::os::ReplacingFile> FWriteFileSt;
    QByteArray FWriteFileStream; // records waiting for the file
    const std::uint8_t FStartOfRecord = 30;
    const std::uint8_t FEndOfFile = 28;
    const std::uint8_t FEndOfHeader = 0;
    std::unique_ptr<TvelFileReader> FReadImportFile;
    int FRecordsOut = 0;
    bool FDualType = false;
    int FNumberOfFields = 0;
    int FCurrentRecordNo = 0;
    bool FValueIsNull = false; // the value ReadFieldValue read last was a null
    QString FHeaderError;
    bool FSawEndOfFile = false; // the end byte of a file with separators
};
