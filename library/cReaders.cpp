/*
 * Provides byte-level reading over files. AReaderEx builds fixed-size reads, peeks, matches, skips
 * and searches from five primitives (GetPosition, SetPosition, GetSize, Read, Eof), throwing
 * EReader when data falls short. TFileReader supplies those primitives on a POSIX descriptor, and
 * AReaderProxy forwards them to another reader it may own. TBufferedReader puts a buffer in front,
 * keeping its own logical position FPos while the wrapped reader stands at the end of the buffered
 * bytes. TBufferedFileReader opens a file into a buffered reader that owns it, and multi-byte
 * numbers are read little-endian.
 */
#include "cReaders.h"

#include "VelTools.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

CharSet makeSet(std::initializer_list<int> bytes)
{
    CharSet s;
    for (int b : bytes)
        s.set(static_cast<std::size_t>(b));
    return s;
}

// Only A to Z are folded, so case-insensitive matching ignores case for ASCII letters only.
std::uint8_t asciiLower(std::uint8_t b)
{
    return (b >= 'A' && b <= 'Z') ? static_cast<std::uint8_t>(b + 32) : b;
}

bool sameBytes(const std::uint8_t *a, const std::uint8_t *b, int n, bool caseSensitive)
{
    if (caseSensitive)
        return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
    for (int i = 0; i < n; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// Assembles sizeof(T) bytes, lowest first, in the unsigned type so that shifts never touch a sign
// bit.
template <typename T> T fromLittleEndian(const std::uint8_t *p)
{
    std::make_unsigned_t<T> v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v |= static_cast<std::make_unsigned_t<T>>(p[i]) << (8 * i);
    return static_cast<T>(v);
}

} // namespace

// eolCRLF counts as CR and eolLFCR as LF, because each set holds single terminator bytes. Byte 26
// joins whichever set is picked when eolEOFAtEOF is given, and eolZERO is used only when no other
// flag is set. The result points to a static set that lives for the whole program.
PCharSet EolCharSet(TReaderEOLTypes Types)
{
    static const CharSet crLf = makeSet({10, 13});
    static const CharSet crLfSub = makeSet({10, 13, 26});
    static const CharSet cr = makeSet({13});
    static const CharSet crSub = makeSet({13, 26});
    static const CharSet lf = makeSet({10});
    static const CharSet lfSub = makeSet({10, 26});
    static const CharSet sub = makeSet({26});
    static const CharSet zero = makeSet({0});
    static const CharSet none;

    const bool hasCr = Types.has(eolCR) || Types.has(eolCRLF);
    const bool hasLf = Types.has(eolLF) || Types.has(eolLFCR);
    const bool atEof = Types.has(eolEOFAtEOF);
    if (hasCr && hasLf)
        return atEof ? &crLfSub : &crLf;
    if (hasCr)
        return atEof ? &crSub : &cr;
    if (hasLf)
        return atEof ? &lfSub : &lf;
    if (atEof)
        return &sub;
    return Types.has(eolZERO) ? &zero : &none;
}

// ---------------------------------------------------------------------------
// AReaderEx

void AReaderEx::RaiseReadError(const QString &Msg)
{
    // An empty message is replaced by a generic one.
    throw EReader(Msg.isEmpty() ? std::string("Read error") : Msg.toStdString());
}

void AReaderEx::RaiseSeekError()
{
    throw EReader("Seek error");
}

// Non-positive sizes read nothing. Any shorter read throws, so callers get exactly Size bytes or
// an exception.
void AReaderEx::ReadBuffer(void *Buffer, int Size)
{
    if (Size <= 0)
        return;
    if (Read(Buffer, Size) != Size)
        RaiseReadError();
}

void AReaderEx::ReadBuffer64(void *Buffer, std::int64_t Size)
{
    if (Size <= 0)
        return;
    // Sizes that do not fit an int are rejected before narrowing.
    if (Size > INT_MAX)
        RaiseReadError();
    ReadBuffer(Buffer, static_cast<int>(Size));
}

// Asking for 1,000,000 bytes at position 200 of a 1,000-byte source gives 800. An unknown
// (negative) size leaves Size as asked.
int AReaderEx::cappedToRest(int Size)
{
    // A length read from a file may claim far more than the file holds: never
    // allocate beyond what is left (small sizes skip the size query).
    if (Size <= 65536)
        return Size;
    const std::int64_t size = GetSize();
    if (size < 0)
        return Size;
    const std::int64_t left = std::max<std::int64_t>(size - GetPosition(), 0);
    return static_cast<int>(std::min<std::int64_t>(Size, left));
}

QByteArray AReaderEx::ReadStr(int Size)
{
    // The result holds only the bytes actually read and may be shorter than asked.
    Size = cappedToRest(Size);
    if (Size <= 0)
        return {};
    QByteArray result(Size, Qt::Uninitialized);
    const int n = Read(result.data(), Size);
    result.truncate(std::max(n, 0));
    return result;
}

QString AReaderEx::ReadWideStr(int Length)
{
    // Length counts UTF-16 units, and its doubling is checked against overflow before capping.
    if (Length <= 0)
        return {};
    if (Length > INT_MAX / 2)
        RaiseReadError();
    Length = cappedToRest(Length * 2) / 2;
    if (Length <= 0)
        return {};
    QByteArray bytes(Length * 2, Qt::Uninitialized);
    // An odd byte count at the end leaves its last byte out of the string.
    const int n = std::max(Read(bytes.data(), Length * 2), 0);
    QString result(n / 2, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    for (int i = 0; i < n / 2; ++i)
        result[i] = QChar(fromLittleEndian<std::uint16_t>(p + 2 * i));
    return result;
}

QByteArray AReaderEx::ReadToEnd()
{
    // With a known size, exactly the remaining bytes are read and a short read throws. With an
    // unknown size, 4096-byte chunks are appended until Eof, and a read that returns nothing
    // before Eof throws instead of looping forever.
    const std::int64_t size = GetSize();
    if (size >= 0) {
        const std::int64_t left = size - GetPosition();
        if (left <= 0)
            return {};
        // A QByteArray cannot hold 2 GiB or more.
        if (left >= INT_MAX)
            RaiseReadError();
        QByteArray result(static_cast<int>(left), Qt::Uninitialized);
        ReadBuffer(result.data(), static_cast<int>(left));
        return result;
    }
    QByteArray result;
    char chunk[4096];
    while (!Eof()) {
        const int n = Read(chunk, sizeof chunk);
        if (n <= 0)
            RaiseReadError();
        result.append(chunk, n);
    }
    return result;
}

QString AReaderEx::GetToEOF()
{
    return lv::fromAnsi(ReadToEnd());
}

QString AReaderEx::GetAsString()
{
    // Rewinds first, so the whole source is returned whatever the current position.
    SetPosition(0);
    return GetToEOF();
}

int AReaderEx::Peek(void *Buffer, int Size)
{
    // Reads, then seeks back to the starting position when anything was read.
    const std::int64_t start = GetPosition();
    const int n = Read(Buffer, Size);
    if (n > 0)
        SetPosition(start);
    return n;
}

void AReaderEx::PeekBuffer(void *Buffer, int Size)
{
    if (Size <= 0)
        return;
    if (Peek(Buffer, Size) != Size)
        RaiseReadError();
}

QString AReaderEx::PeekStr(int Size)
{
    if (Size <= 0)
        return {};
    // Each byte becomes one Latin-1 character; fewer than Size bytes at the end give a shorter
    // string.
    QByteArray bytes(Size, Qt::Uninitialized);
    const int n = Peek(bytes.data(), Size);
    return QString::fromLatin1(bytes.constData(), std::max(n, 0));
}

std::uint8_t AReaderEx::PeekByte()
{
    std::uint8_t b = 0;
    PeekBuffer(&b, 1);
    return b;
}

std::uint16_t AReaderEx::PeekWord()
{
    std::uint8_t b[2];
    PeekBuffer(b, 2);
    return fromLittleEndian<std::uint16_t>(b);
}

std::uint32_t AReaderEx::PeekLongWord()
{
    std::uint8_t b[4];
    PeekBuffer(b, 4);
    return fromLittleEndian<std::uint32_t>(b);
}

std::int32_t AReaderEx::PeekLongInt()
{
    return static_cast<std::int32_t>(PeekLongWord());
}

std::int64_t AReaderEx::PeekInt64()
{
    std::uint8_t b[8];
    PeekBuffer(b, 8);
    return fromLittleEndian<std::int64_t>(b);
}

int AReaderEx::Match(const void *Buffer, int Size, bool CaseSensitive)
{
    // Returns -1 for a non-positive Size or a mismatch, 0 at the end, and otherwise the number of
    // bytes compared. That number is below Size when the data ends early but the prefix agrees.
    // Patterns of up to 4096 bytes are peeked into a stack buffer, larger ones into a heap buffer.
    if (Size <= 0)
        return -1;
    std::array<std::uint8_t, 4096> local;
    std::vector<std::uint8_t> heap;
    std::uint8_t *scratch = local.data();
    if (Size > static_cast<int>(local.size())) {
        heap.resize(static_cast<std::size_t>(Size));
        scratch = heap.data();
    }
    const int n = Peek(scratch, Size);
    if (n <= 0)
        return 0;
    return sameBytes(scratch, static_cast<const std::uint8_t *>(Buffer), n, CaseSensitive) ? n : -1;
}

bool AReaderEx::MatchBuffer(const void *Buffer, int Size, bool CaseSensitive)
{
    const int n = Match(Buffer, Size, CaseSensitive);
    if (n < 0)
        return false;
    // A matching but cut-off prefix counts as a read error, not a mismatch.
    if (n < Size)
        RaiseReadError();
    return true;
}

bool AReaderEx::MatchStr(const QByteArray &S, bool CaseSensitive)
{
    return MatchBuffer(S.constData(), static_cast<int>(S.size()), CaseSensitive);
}

bool AReaderEx::MatchChar(std::uint8_t Ch, bool MatchNonMatch, bool SkipOnMatch)
{
    if (Eof())
        return false;
    // MatchNonMatch inverts the test, so with it set any byte other than Ch matches. At the end of
    // data the result is false either way.
    const bool result = (PeekByte() == Ch) != MatchNonMatch;
    if (result && SkipOnMatch)
        Skip(1);
    return result;
}

bool AReaderEx::MatchChar(const CharSet &C, std::uint8_t &Ch, bool MatchNonMatch, bool SkipOnMatch)
{
    if (Eof())
        return false;
    // The byte seen is handed back in Ch whether or not it matched.
    Ch = PeekByte();
    const bool result = C.test(Ch) != MatchNonMatch;
    if (result && SkipOnMatch)
        Skip(1);
    return result;
}

void AReaderEx::Skip(std::int64_t Count)
{
    if (Count < 0)
        throw EReader("Skip error");
    if (Count > 0)
        SetPosition(GetPosition() + Count);
}

int AReaderEx::SkipAll(std::uint8_t Ch, bool MatchNonMatch, int MaxCount)
{
    int count = 0;
    // Consumes matching bytes one at a time until a miss, the end or MaxCount (negative for no
    // limit), and returns how many were skipped.
    while ((MaxCount < 0 || count < MaxCount) && MatchChar(Ch, MatchNonMatch, true))
        ++count;
    return count;
}

int AReaderEx::SkipAll(const CharSet &C, bool MatchNonMatch, int MaxCount)
{
    int count = 0;
    std::uint8_t seen = 0;
    while ((MaxCount < 0 || count < MaxCount) && MatchChar(C, seen, MatchNonMatch, true))
        ++count;
    return count;
}

std::int64_t AReaderEx::LocateBuffer(const void *Buffer, int Size, std::int64_t MaxOffset,
                                     bool CaseSensitive)
{
    // Tries each offset from the current position in turn by seeking and reading Size bytes, and
    // returns the first offset whose bytes match, or -1. MaxOffset is the last offset tried,
    // negative for no limit; the cost grows with offset times Size.
    if (Size <= 0)
        return -1;
    const std::int64_t start = GetPosition();
    std::vector<std::uint8_t> scratch(static_cast<std::size_t>(Size));
    const auto *wanted = static_cast<const std::uint8_t *>(Buffer);
    std::int64_t result = -1;
    try {
        for (std::int64_t offset = 0; MaxOffset < 0 || offset <= MaxOffset; ++offset) {
            SetPosition(start + offset);
            const int n = Read(scratch.data(), Size);
            // A short read at the end means no later offset can match, while a short read
            // elsewhere is an error.
            if (n < Size) {
                if (!Eof())
                    RaiseReadError();
                break;
            }
            if (sameBytes(scratch.data(), wanted, Size, CaseSensitive)) {
                result = offset;
                break;
            }
        }
    } catch (...) {
        // The position is restored on every path, including when a read throws.
        SetPosition(start);
        throw;
    }
    SetPosition(start);
    return result;
}

std::int64_t AReaderEx::LocateStr(const QByteArray &S, std::int64_t MaxOffset, bool CaseSensitive)
{
    return LocateBuffer(S.constData(), static_cast<int>(S.size()), MaxOffset, CaseSensitive);
}

// ---------------------------------------------------------------------------
// TFileReader

TFileReader::TFileReader(const QString &FileName, TFileReaderAccessHint AccessHint)
{
    const QByteArray path = QFile::encodeName(FileName);
    // An empty name is never opened and fails like a missing file.
    const int fd = path.isEmpty() ? -1 : ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // A folder opens on Linux but cannot be read: it is no file to read.
    if (fd < 0 || ::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        throw EFileReader("File open error");
    }
    FHandle = fd;
    FHandleOwner = true;
    // The access hint is only advice to the kernel, and any other hint gives no advice.
    if (AccessHint == frahRandomAccess)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    else if (AccessHint == frahSequentialAccess)
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

// The handle is taken as it is, without checks; HandleOwner decides whether the destructor closes
// it.
TFileReader::TFileReader(int FileHandle, bool HandleOwner)
    : FHandle(FileHandle), FHandleOwner(HandleOwner)
{}

TFileReader::~TFileReader()
{
    if (FHandleOwner && FHandle >= 0)
        ::close(FHandle);
}

std::int64_t TFileReader::GetPosition()
{
    const off_t pos = ::lseek(FHandle, 0, SEEK_CUR);
    if (pos < 0)
        throw EFileReader("File error");
    return pos;
}

void TFileReader::SetPosition(std::int64_t Value)
{
    if (::lseek(FHandle, static_cast<off_t>(Value), SEEK_SET) < 0)
        throw EFileReader("File seek error");
}

std::int64_t TFileReader::GetSize()
{
    // Finds the size by seeking to the end and back, so the position is unchanged afterwards.
    const off_t pos = ::lseek(FHandle, 0, SEEK_CUR);
    if (pos < 0)
        throw EFileReader("File error");
    const off_t end = ::lseek(FHandle, 0, SEEK_END);
    if (end < 0 || ::lseek(FHandle, pos, SEEK_SET) < 0)
        throw EFileReader("File error");
    return end;
}

int TFileReader::Read(void *Buffer, int Size)
{
    if (Size <= 0)
        return 0;
    auto *p = static_cast<char *>(Buffer);
    // Loops until Size bytes arrive or the end is reached, retrying reads interrupted by a signal,
    // so a result below Size means end of file.
    int total = 0;
    // A pipe or a signal may hand over less than asked before the end.
    while (total < Size) {
        const ssize_t n = ::read(FHandle, p + total, static_cast<std::size_t>(Size - total));
        if (n < 0 && errno == EINTR)
            continue;
        // A failing read is no end of data: the caller would take a cut
        // file for a complete one.
        if (n < 0)
            throw EFileReader("File error");
        if (n == 0)
            break;
        total += static_cast<int>(n);
    }
    return total;
}

bool TFileReader::Eof()
{
    // Costs four lseek calls each time: one for the position and three for the size.
    return GetPosition() >= GetSize();
}

// ---------------------------------------------------------------------------
// AReaderProxy

AReaderProxy::AReaderProxy(AReaderEx *Reader, bool ReaderOwner)
    : FReader(Reader), FReaderOwner(ReaderOwner)
{}

AReaderProxy::~AReaderProxy()
{
    // The wrapped reader is deleted only when ownership was passed in.
    if (FReaderOwner)
        delete FReader;
}

std::int64_t AReaderProxy::GetPosition()
{
    return FReader->GetPosition();
}

void AReaderProxy::SetPosition(std::int64_t Value)
{
    FReader->SetPosition(Value);
}

std::int64_t AReaderProxy::GetSize()
{
    return FReader->GetSize();
}

int AReaderProxy::Read(void *Buffer, int Size)
{
    return FReader->Read(Buffer, Size);
}

bool AReaderProxy::Eof()
{
    return FReader->Eof();
}

// ---------------------------------------------------------------------------
// TBufferedReader

TBufferedReader::TBufferedReader(AReaderEx *Reader, int BufferSize, bool ReaderOwner)
    : AReaderProxy(Reader, ReaderOwner), FBufferSize(std::max(BufferSize, 1)),
      FBuffer(static_cast<std::size_t>(FBufferSize))
{
    // The logical position starts where the wrapped reader stands. FBufferSize is at least 1, so
    // every refill can make progress.
    FPos = FReader->GetPosition();
}

std::int64_t TBufferedReader::GetPosition()
{
    // This is FPos, not the wrapped reader's position, which is ahead by the unread buffered
    // bytes.
    return FPos;
}

void TBufferedReader::SetPosition(std::int64_t Value)
{
    if (Value == FPos)
        return;
    // d is Value's place in the buffer, whose first byte sits at FPos - FBufPos. With FPos 100,
    // FBufPos 10 and FBufUsed 50 the buffer covers 90 to 139, so SetPosition(120) only sets
    // FBufPos to 30. A d equal to FBufUsed is the position just after the buffer and needs no seek
    // either.
    const std::int64_t d = Value - FPos + FBufPos;
    if (d >= 0 && d <= FBufUsed) {
        FBufPos = static_cast<int>(d);
        FPos = Value;
        return;
    }
    // Outside the buffer, the wrapped reader is moved and the buffer is dropped.
    FReader->SetPosition(Value);
    FPos = Value;
    FBufPos = FBufUsed = 0;
}

std::int64_t TBufferedReader::GetSize()
{
    return FReader->GetSize();
}

int TBufferedReader::Read(void *Buffer, int Size)
{
    // Copies buffered bytes, then refills the whole buffer from the wrapped reader and copies
    // again. A refill shorter than the buffer marks the end, so after copying from it the loop
    // returns what it has instead of asking once more.
    if (Size < 1)
        return 0;
    auto *out = static_cast<std::uint8_t *>(Buffer);
    int done = 0;
    bool shortRefill = false;
    for (;;) {
        const int n = std::min(Size - done, FBufUsed - FBufPos);
        if (n > 0) {
            std::memcpy(out + done, FBuffer.data() + FBufPos, static_cast<std::size_t>(n));
            FBufPos += n;
            FPos += n;
            done += n;
        }
        if (done == Size)
            return Size;
        FBufPos = FBufUsed = 0;
        if (shortRefill)
            return done;
        FBufUsed = std::max(FReader->Read(FBuffer.data(), FBufferSize), 0);
        shortRefill = FBufUsed < FBufferSize;
    }
}

bool TBufferedReader::Eof()
{
    // Unread buffered bytes mean the end is not reached, without asking the wrapped reader.
    if (FBufPos < FBufUsed)
        return false;
    return FReader->Eof();
}

bool TBufferedReader::ensureByte()
{
    // Makes at least one unread byte available and returns false at the end. When unread bytes run
    // out, the buffer restarts only if it is full; otherwise the read lands at FBufPos, which
    // equals FBufUsed, after the consumed bytes.
    if (FBufPos < FBufUsed)
        return true;
    if (FBufUsed >= FBufferSize)
        FBufPos = FBufUsed = 0;
    // Appending keeps the bytes before FBufPos, so a step back stays in memory.
    const int n = FReader->Read(FBuffer.data() + FBufPos, FBufferSize - FBufUsed);
    FBufUsed += std::max(n, 0);
    return FBufPos < FBufUsed;
}

std::uint8_t TBufferedReader::ReadByte()
{
    if (!ensureByte())
        RaiseReadError();
    ++FPos;
    return FBuffer[static_cast<std::size_t>(FBufPos++)];
}

std::uint8_t TBufferedReader::PeekByte()
{
    // Unlike the base PeekByte, this reads from the buffer with no seek back.
    if (!ensureByte())
        RaiseReadError();
    return FBuffer[static_cast<std::size_t>(FBufPos)];
}

void TBufferedReader::Skip(std::int64_t Count)
{
    if (Count < 0)
        RaiseSeekError();
    if (Count == 0)
        return;
    // A skip past the buffered bytes seeks the wrapped reader and empties the buffer, while a
    // shorter one only advances within it.
    if (FBufUsed - FBufPos < Count) {
        FReader->SetPosition(FPos + Count);
        FPos += Count;
        FBufPos = FBufUsed = 0;
        return;
    }
    FBufPos += static_cast<int>(Count);
    FPos += Count;
}

std::uint16_t TBufferedReader::ReadWord()
{
    std::uint8_t b[2];
    ReadBuffer(b, 2);
    return fromLittleEndian<std::uint16_t>(b);
}

std::uint32_t TBufferedReader::ReadLongWord()
{
    std::uint8_t b[4];
    ReadBuffer(b, 4);
    return fromLittleEndian<std::uint32_t>(b);
}

std::int32_t TBufferedReader::ReadLongInt()
{
    return static_cast<std::int32_t>(ReadLongWord());
}

std::int64_t TBufferedReader::ReadInt64()
{
    std::uint8_t b[8];
    ReadBuffer(b, 8);
    return fromLittleEndian<std::int64_t>(b);
}

float TBufferedReader::ReadSingle()
{
    const std::uint32_t bits = ReadLongWord();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double TBufferedReader::ReadDouble()
{
    const auto bits = static_cast<std::uint64_t>(ReadInt64());
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

double TBufferedReader::ReadExtended()
{
    // Converts a 10-byte 80-bit extended value: a 64-bit mantissa with an explicit integer bit,
    // then the sign and a 15-bit exponent. For example, 1.0 is mantissa 0x8000000000000000 with
    // exponent 16383, which gives ldexp(2^63, -63). Exponent 0x7FFF is infinity when the mantissa
    // below its top bit is zero and NaN otherwise. Values beyond double range come out of ldexp as
    // infinity or zero.
    std::uint8_t b[10];
    ReadBuffer(b, 10);
    const std::uint64_t mantissa = fromLittleEndian<std::uint64_t>(b);
    const int signExp = fromLittleEndian<std::uint16_t>(b + 8);
    const bool negative = signExp & 0x8000;
    const int exponent = signExp & 0x7FFF;
    double v;
    if (exponent == 0x7FFF)
        v = (mantissa << 1) == 0 ? HUGE_VAL : std::nan("");
    else if (exponent == 0 && mantissa == 0)
        v = 0.0;
    else // the mantissa holds its integer bit: value = m / 2^63 * 2^(e - 16383)
        v = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
    return negative ? -v : v;
}

QByteArray TBufferedReader::ReadPackedString()
{
    // A 32-bit byte length precedes the bytes. A negative length throws, and a huge one is capped
    // by ReadStr to what remains.
    const std::int32_t length = ReadLongInt();
    if (length < 0)
        RaiseReadError(QStringLiteral("Invalid string"));
    return ReadStr(length);
}

QString TBufferedReader::ReadPackedWideString()
{
    // Here the length counts UTF-16 units, not bytes.
    const std::int32_t length = ReadLongInt();
    if (length < 0)
        RaiseReadError(QStringLiteral("Invalid string"));
    return ReadWideStr(length);
}

void TBufferedReader::InvalidateBuffer()
{
    // Seeks the wrapped reader back to the logical position and drops the buffer, so the next read
    // fetches its bytes anew.
    FReader->SetPosition(FPos);
    FBufPos = FBufUsed = 0;
}

std::int64_t TBufferedReader::LocateL(const CharSet &C, bool LocateNonMatch, std::int64_t MaxOffset)
{
    // Finds the first byte at or after the position that is in C (or, with LocateNonMatch, not in
    // C). It returns that byte's offset, or -1 when MaxOffset (negative for no limit) or the end
    // is passed first. start is restored on every return, and once a whole buffer has been dropped
    // it lies before the buffer, so restoring it seeks the wrapped reader.
    const std::int64_t start = FPos;
    std::int64_t dropped = 0; // bytes examined and no longer in the buffer
    int i = FBufPos;          // next byte to examine
    bool ended = false;
    for (;;) {
        for (; i < FBufUsed; ++i) {
            const std::int64_t offset = dropped + (i - FBufPos);
            if (MaxOffset >= 0 && offset > MaxOffset) {
                SetPosition(start);
                return -1;
            }
            if (C.test(FBuffer[static_cast<std::size_t>(i)]) != LocateNonMatch) {
                SetPosition(start);
                return offset;
            }
        }
        if (ended)
            break;
        // With a 4096-byte buffer and FBufPos 4000, the 96 unread bytes move to the front and up
        // to 4000 more are appended, with offsets continuing from 96.
        if (FBufPos > 0) {
            // Keep the bytes from the start of the search at the front, so
            // that a line shorter than the buffer is read without a seek.
            const int kept = FBufUsed - FBufPos;
            std::memmove(FBuffer.data(), FBuffer.data() + FBufPos, static_cast<std::size_t>(kept));
            i -= FBufPos;
            FBufPos = 0;
            FBufUsed = kept;
        } else if (FBufUsed >= FBufferSize) {
            // The whole buffer is examined: move on by a whole buffer.
            dropped += FBufUsed;
            FPos += FBufUsed;
            FBufUsed = 0;
            i = 0;
        }
        const int asked = FBufferSize - FBufUsed;
        const int n = std::max(FReader->Read(FBuffer.data() + FBufUsed, asked), 0);
        FBufUsed += n;
        // A short read marks the end, and the loop scans the new bytes once more before giving up.
        ended = n < asked;
    }
    SetPosition(start);
    return -1;
}

// ---------------------------------------------------------------------------
// TBufferedFileReader

namespace {
AReaderEx *openForBuffer(const QString &FileName)
{
    // The name goes through UnquoteAndExpandPath and the file is opened for sequential access; the
    // buffered reader owns the result.
    return new TFileReader(UnquoteAndExpandPath(FileName), frahSequentialAccess);
}
} // namespace

TBufferedFileReader::TBufferedFileReader(const QString &FileName, int BufferSize)
    : TBufferedReader(openForBuffer(FileName), BufferSize, true)
{}

// The TFileReader is always owned by the buffered reader; HandleOwner only decides whether the
// descriptor is closed with it.
TBufferedFileReader::TBufferedFileReader(int FileHandle, int BufferSize, bool HandleOwner)
    : TBufferedReader(new TFileReader(FileHandle, HandleOwner), BufferSize, true)
{}
