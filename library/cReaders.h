// Byte-stream readers: an abstract reader with a 64-bit position, typed read,
// peek, match and search helpers built on it, a reader over a file
// descriptor, a forwarding proxy and a buffered reader that serves small
// reads and line-end searches from memory.
//
// The end-of-data test is called Eof here: EOF is a macro of the C library.
#pragma once

#include <QByteArray>
#include <QString>

#include <bitset>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

// A set of the 256 byte values.
using CharSet = std::bitset<256>;
using PCharSet = const CharSet *;

// Stored ordinals.
enum TReaderEOLType : std::uint8_t {
    eolEOF = 0,      // the end of the data ends a line
    eolEOFAtEOF = 1, // byte 26 stops a line search too
    eolCR = 2,
    eolLF = 3,
    eolCRLF = 4,
    eolLFCR = 5,
    eolZERO = 6,
};

// A set of end-of-line types, one byte wide: bit n stands for ordinal n.
struct TReaderEOLTypes {
    std::uint8_t bits = 0;

    constexpr TReaderEOLTypes() = default;
    constexpr TReaderEOLTypes(std::initializer_list<TReaderEOLType> types)
    {
        for (TReaderEOLType t : types)
            bits |= static_cast<std::uint8_t>(1u << t);
    }
    constexpr bool has(TReaderEOLType t) const { return (bits >> t) & 1u; }
    constexpr void include(TReaderEOLType t) { bits |= static_cast<std::uint8_t>(1u << t); }
    constexpr bool operator==(const TReaderEOLTypes &) const = default;
};

enum TFileReaderAccessHint : std::uint8_t { frahNone, frahRandomAccess, frahSequentialAccess };

class EReader : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EFileReader : public EReader {
public:
    using EReader::EReader;
};

// The stop set of a line search for a set of end-of-line types (a shared
// constant; never freed).
PCharSet EolCharSet(TReaderEOLTypes Types);

class AReader {
public:
    AReader() = default;
    AReader(const AReader &) = delete;
    AReader &operator=(const AReader &) = delete;
    virtual ~AReader() = default;

    virtual std::int64_t GetPosition() = 0;
    virtual void SetPosition(std::int64_t Value) = 0;
    // Negative when the size is unknown.
    virtual std::int64_t GetSize() = 0;
    // Reads up to Size bytes; returns the count read.
    virtual int Read(void *Buffer, int Size) = 0;
    virtual bool Eof() = 0;

    std::int64_t Position() { return GetPosition(); }
    void setPosition(std::int64_t Value) { SetPosition(Value); }
    std::int64_t Size() { return GetSize(); }
};

class AReaderEx : public AReader {
public:
    [[noreturn]] static void RaiseReadError(const QString &Msg = {});
    [[noreturn]] static void RaiseSeekError();

    void ReadBuffer(void *Buffer, int Size);
    void ReadBuffer64(void *Buffer, std::int64_t Size);

    virtual QByteArray ReadStr(int Size);
    virtual QString ReadWideStr(int Length);
    // The bytes to the end, in the 8-bit code page.
    virtual QString GetToEOF();
    virtual QString GetAsString();
    virtual int Peek(void *Buffer, int Size);
    virtual QString PeekStr(int Size);
    virtual std::uint8_t PeekByte();
    virtual int Match(const void *Buffer, int Size, bool CaseSensitive);
    virtual bool MatchStr(const QByteArray &S, bool CaseSensitive);
    virtual void Skip(std::int64_t Count);
    // Offset of the first match from the position (restored), or -1. A
    // non-negative MaxOffset is the last offset tried.
    virtual std::int64_t LocateBuffer(const void *Buffer, int Size, std::int64_t MaxOffset,
                                      bool CaseSensitive);
    virtual std::int64_t LocateStr(const QByteArray &S, std::int64_t MaxOffset, bool CaseSensitive);

    // The bytes to the end as they are.
    QByteArray ReadToEnd();

    void PeekBuffer(void *Buffer, int Size);
    std::uint16_t PeekWord();
    std::uint32_t PeekLongWord();
    std::int32_t PeekLongInt();
    std::int64_t PeekInt64();
    bool MatchBuffer(const void *Buffer, int Size, bool CaseSensitive);
    bool MatchChar(std::uint8_t Ch, bool MatchNonMatch = false, bool SkipOnMatch = false);
    bool MatchChar(const CharSet &C, std::uint8_t &Ch, bool MatchNonMatch = false,
                   bool SkipOnMatch = false);
    void SkipByte() { Skip(1); }
    int SkipAll(std::uint8_t Ch, bool MatchNonMatch = false, int MaxCount = -1);
    int SkipAll(const CharSet &C, bool MatchNonMatch = false, int MaxCount = -1);

protected:
    // Size, or the bytes left when the size is known and they are fewer.
    int cappedToRest(int Size);
};

// A reader over an open file descriptor.
class TFileReader : public AReaderEx {
public:
    // Opens an existing file for reading; other openers may read and write
    // it meanwhile. Throws EFileReader "File open error".
    TFileReader(const QString &FileName, TFileReaderAccessHint AccessHint);
    TFileReader(int FileHandle, bool HandleOwner);
    ~TFileReader() override;

    std::int64_t GetPosition() override;
    void SetPosition(std::int64_t Value) override;
    std::int64_t GetSize() override;
    int Read(void *Buffer, int Size) override;
    bool Eof() override;

    int Handle() const { return FHandle; }
    bool HandleOwner() const { return FHandleOwner; }

private:
    int FHandle = -1;
    bool FHandleOwner = false;
};

// Forwards the primitives to another reader.
class AReaderProxy : public AReaderEx {
public:
    AReaderProxy(AReaderEx *Reader, bool ReaderOwner);
    ~AReaderProxy() override;

    std::int64_t GetPosition() override;
    void SetPosition(std::int64_t Value) override;
    std::int64_t GetSize() override;
    int Read(void *Buffer, int Size) override;
    bool Eof() override;

    AReaderEx *Reader() const { return FReader; }
    bool ReaderOwner() const { return FReaderOwner; }
    void SetReaderOwner(bool Value) { FReaderOwner = Value; }

protected:
    AReaderEx *FReader = nullptr;
    bool FReaderOwner = false;
};

// Serves reads from a buffer of the inner reader's bytes. The buffer holds
// the inner bytes from FPos - FBufPos on; the inner reader stands at
// FPos - FBufPos + FBufUsed.
class TBufferedReader : public AReaderProxy {
public:
    TBufferedReader(AReaderEx *Reader, int BufferSize, bool ReaderOwner);

    std::int64_t GetPosition() override;
    void SetPosition(std::int64_t Value) override;
    std::int64_t GetSize() override;
    int Read(void *Buffer, int Size) override;
    bool Eof() override;
    std::uint8_t PeekByte() override;
    void Skip(std::int64_t Count) override;

    int BufferSize() const { return FBufferSize; }

    std::uint8_t ReadByte();
    std::uint16_t ReadWord();
    std::uint32_t ReadLongWord();
    std::int32_t ReadLongInt();
    std::int64_t ReadInt64();
    float ReadSingle();
    double ReadDouble();
    // The 10-byte extended real, converted to the nearest double.
    double ReadExtended();
    QByteArray ReadPackedString();
    QString ReadPackedWideString();
    bool EOF2() { return Eof(); }
    // Brings the inner reader back to the logical position after someone
    // moved it directly, and empties the buffer.
    void InvalidateBuffer();
    // Offset from the position of the first byte whose membership in C
    // differs from LocateNonMatch, or -1 at the end of the data (or beyond a
    // non-negative MaxOffset). The position does not change.
    std::int64_t LocateL(const CharSet &C, bool LocateNonMatch, std::int64_t MaxOffset);

protected:
    // One byte without consuming it (ReadByte and PeekByte share it).
    bool ensureByte();

    int FBufferSize = 0;
    std::vector<std::uint8_t> FBuffer;
    int FBufUsed = 0;
    int FBufPos = 0;
    std::int64_t FPos = 0;
};

class TBufferedFileReader : public TBufferedReader {
public:
    // Drops one trailing and one leading double quote, expands
    // "<CommonDocumentsDir>" and opens the file for sequential reading.
    TBufferedFileReader(const QString &FileName, int BufferSize);
    TBufferedFileReader(int FileHandle, int BufferSize, bool HandleOwner);
};
