/*
 * Reads a file line by line. StartReading detects a byte-order mark, moves past it and binds
 * ReadLine to a byte reader or a code-unit reader. Both readers honour the terminator set built by
 * SetLineTerminator. StartReading also scans back from the end of the file for where the last line
 * and the footer begin, and IsLastLine and IsFooterLine compare the current position against those
 * points. FCurrentLine counts the lines returned and drives IsHeaderLine. GetLine peeks ahead,
 * then restores the position and the count.
 */
#include "VelFileReader.h"

#include "VelTools.h"

#include <climits>
#include <deque>
#include <vector>

// Matches are exact and case-sensitive; an empty or unknown name falls back to CR LF.
TReaderEOLType EolTypeFromText(const QString &Text)
{
    if (Text == QLatin1String("{CR}+{LF}"))
        return eolCRLF;
    if (Text == QLatin1String("{LF}"))
        return eolLF;
    if (Text == QLatin1String("{CR}"))
        return eolCR;
    if (Text == QLatin1String("{EOF}"))
        return eolEOF;
    if (Text == QLatin1String("{LF}+{CR}"))
        return eolLFCR;
    if (Text.size() == 1 && Text.at(0).unicode() == 0)
        return eolZERO;
    return eolCRLF;
}

void TvelFileReader::SetLineTerminator(const QString &Value)
{
    StringArray items = SplitToStringArray(Value, QStringLiteral(","));
    // An empty list becomes one empty name, which maps to CR LF, so the set never holds eolEOF
    // alone.
    if (items.isEmpty())
        items.append(QString());
    // eolEOF is always in the set, so the last line of a file needs no terminator.
    TReaderEOLTypes types{eolEOF};
    for (const QString &item : items)
        types.include(EolTypeFromText(item));
    FLineTerminator = types;
    // Rebuilt with every change of the set, because readByteLine searches for these bytes before
    // deciding which terminator matched.
    FNewLineChars = EolCharSet(FLineTerminator);
}

void TvelFileReader::StartReading()
{
    FEncoding = ftAsci;
    std::uint8_t b[6] = {};
    // Up to six bytes are peeked, and a file under two bytes stays ANSI. FF FE 00 00 first matches
    // UTF-16 LE and is then overridden by the UTF-32 LE test, so the 4-byte tests must follow the
    // 2-byte ones.
    const int n = Read(b, 6);
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        FEncoding = ftUTF16LSB;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        FEncoding = ftUTF16MSB;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        FEncoding = ftUTF8;
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0)
        FEncoding = ftUTF32LSB;
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF)
        FEncoding = ftUTF32MSB;

    // The skip follows the detected mark even when Encoding forces another encoding, so a forced
    // encoding still starts after a detected mark.
    switch (FEncoding) {
    case ftUTF8:
        SetPosition(3);
        break;
    case ftUTF16LSB:
    case ftUTF16MSB:
        SetPosition(2);
        break;
    case ftUTF32LSB:
    case ftUTF32MSB:
        SetPosition(4);
        break;
    default:
        SetPosition(0);
        break;
    }
    if (Encoding != ftAuto)
        FEncoding = Encoding;

    switch (FEncoding) {
    case ftUTF8:
        ReadLine = [this] { return ReadLineUtf8(); };
        break;
    case ftUTF16LSB:
        ReadLine = [this] { return ReadLineUtf16LE(); };
        break;
    case ftUTF16MSB:
        ReadLine = [this] { return ReadLineUtf16BE(); };
        break;
    case ftUTF32LSB:
        ReadLine = [this] { return ReadLineUtf32LE(); };
        break;
    case ftUTF32MSB:
        ReadLine = [this] { return ReadLineUtf32BE(); };
        break;
    default:
        ReadLine = [this] { return ReadLineAnsi(); };
        break;
    }

    // LinePositionFromEnd moves the position, so it is saved and restored. With 2 footer lines in
    // lines A to E, FFooterPosition is the start of D and FLastLinePosition the start of C.
    const std::int64_t start = GetPosition();
    FLastLinePosition = LinePositionFromEnd(FFooterLines + 1);
    FFooterPosition = FFooterLines <= 0 ? GetSize() : LinePositionFromEnd(FFooterLines);
    SetPosition(start);
    FCurrentLine = 0;
}

std::int64_t TvelFileReader::LinePositionFromEnd(int N)
{
    const std::int64_t size = GetSize();
    // N of 0 or less gives the size, which is the footer start when there are no footer lines.
    if (N <= 0)
        return size;
    // Windows read from a point before the end up to the end, each one
    // twice as large as the last, until one holds more than N line ends.
    // Line ends do not depend on where a window starts (the first, partial
    // line of a window still ends at a true line end), so any window that
    // holds N + 1 ends gives the same answer; doubling keeps the bytes read
    // within four times what the last lines need, where growing by a fixed
    // step would read the end of the file again for every step.
    std::int64_t window = 65536;
    std::deque<std::int64_t> lastEnds; // the last N + 1 ends of the window
    std::int64_t count = 0;
    for (;;) {
        const std::int64_t from = size > window ? size - window : 0;
        SetPosition(from);
        lastEnds.clear();
        count = 0;
        try {
            while (!Eof()) {
                ReadLine();
                lastEnds.push_back(GetPosition());
                if (static_cast<std::int64_t>(lastEnds.size()) > std::int64_t(N) + 1)
                    lastEnds.pop_front();
                ++count;
            }
        } catch (const EReader &) {
        }
        // Stops once more than N ends are seen or the window reaches the start of the file. A read
        // error ends a pass early but keeps the ends found so far.
        if (count > N || from == 0)
            break;
        // Doubling is capped at the file size. For a size of 200000 the windows are 65536, then
        // 131072, then 200000, because 131072 is more than half of 200000.
        window = window > size / 2 ? size : window * 2;
    }
    // The front is the end of the (N+1)-th line from the end, which is where the last N lines
    // begin; for N 1 it is the start of the last line. A file of N lines or fewer gives 0.
    return count > N ? lastEnds.front() : 0;
}

QByteArray TvelFileReader::readByteLine()
{
    const auto has = [this](TReaderEOLType t) { return FLineTerminator.has(t); };
    QByteArray line;
    for (;;) {
        // A negative offset is taken as no stop byte left, so the rest of the data is the line;
        // that is allowed only when eolEOF is in the set.
        const std::int64_t offset = LocateL(*FNewLineChars, false, -1);
        if (offset < 0) {
            line += ReadToEnd();
            if (!has(eolEOF))
                RaiseReadError();
            break;
        }
        if (offset > 0) {
            // Guards QByteArray's int size before the run is appended.
            if (offset >= INT_MAX - line.size())
                RaiseReadError(QStringLiteral("Line too long"));
            const QByteArray run = ReadStr(static_cast<int>(offset));
            if (run.size() != offset)
                RaiseReadError();
            line += run;
        }
        const std::uint8_t c = ReadByte();
        int t = 0;
        // Single-byte stops are LF or CR when their pair form is not configured too, and a zero
        // byte when eolZERO is set.
        if ((c == 10 && has(eolLF) && !has(eolLFCR)) || (c == 13 && has(eolCR) && !has(eolCRLF)) ||
            (c == 0 && has(eolZERO))) {
            t = 1;
        } else if ((c == 10 && has(eolLFCR)) || (c == 13 && has(eolCRLF))) {
            const bool single = (c == 10 && has(eolLF)) || (c == 13 && has(eolCR));
            if (Eof()) {
                // At the end of the data a pair start ends the line only when it is also a single
                // terminator; otherwise it is kept as text.
                t = single ? 1 : 0;
            } else {
                const std::uint8_t d = ReadByte();
                if ((c == 13 && d == 10 && has(eolCRLF)) || (c == 10 && d == 13 && has(eolLFCR)))
                    t = 2;
                else
                    t = single ? 1 : 0;
                SetPosition(GetPosition() - (t == 2 ? 0 : 1)); // d belongs to what follows
            }
        }
        if (t > 0)
            break;
        // For example, with only {CR}+{LF} set, a lone CR stays in the line.
        line += static_cast<char>(c); // a stop byte that ends nothing is text
    }
    // Counts every line returned, including a last line cut off by the end of the data.
    ++FCurrentLine;
    return line;
}

QString TvelFileReader::readUnitLine(int unitBytes, bool bigEndian)
{
    const auto has = [this](TReaderEOLType t) { return FLineTerminator.has(t); };
    // Builds one code unit from unitBytes bytes, reversing their order for big-endian; UTF-16 BE
    // bytes 00 41 give 0x41. Errors from ReadBuffer propagate to the caller.
    const auto readUnit = [&]() -> std::uint32_t {
        std::uint8_t b[4];
        ReadBuffer(b, unitBytes);
        std::uint32_t u = 0;
        for (int i = 0; i < unitBytes; ++i)
            u |= static_cast<std::uint32_t>(b[bigEndian ? unitBytes - 1 - i : i]) << (8 * i);
        return u;
    };
    std::vector<std::uint32_t> units;
    units.reserve(100);
    for (;;) {
        const std::uint32_t u = readUnit();
        const bool single = (u == 10 && has(eolLF)) || (u == 13 && has(eolCR));
        if (Eof()) {
            // The last unit ends the line when it is a terminator of its own,
            // as the last byte does for the byte readers.
            if (!single)
                units.push_back(u);
            break;
        }
        int t = 0;
        if ((u == 10 && has(eolLF) && !has(eolLFCR)) || (u == 13 && has(eolCR) && !has(eolCRLF))) {
            t = 1;
        } else if ((u == 10 && has(eolLFCR)) || (u == 13 && has(eolCRLF))) {
            const std::uint32_t d = readUnit();
            if ((u == 13 && d == 10 && has(eolCRLF)) || (u == 10 && d == 13 && has(eolLFCR)))
                t = 2;
            else
                t = single ? 1 : 0;
            // A unit that does not complete the pair is stepped back over, so it starts the next
            // line.
            if (t != 2)
                SetPosition(GetPosition() - unitBytes);
        }
        if (t > 0)
            break;
        if (units.size() == units.capacity())
            units.reserve(units.size() + 1000);
        units.push_back(u);
    }
    ++FCurrentLine;
    QString result;
    result.reserve(static_cast<qsizetype>(units.size()));
    // UTF-16 units are appended as they are, so surrogate pairs combine into one character. UTF-32
    // values above 0x10FFFF or in the surrogate range become U+FFFD.
    if (unitBytes == 2) {
        for (std::uint32_t u : units)
            result.append(QChar(static_cast<char16_t>(u)));
    } else {
        for (std::uint32_t u : units) {
            if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
                result.append(QChar(QChar::ReplacementCharacter));
            else
                result.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&u), 1));
        }
    }
    return result;
}

QString TvelFileReader::ReadLineAnsi()
{
    return lv::fromAnsi(readByteLine());
}

QString TvelFileReader::ReadLineUtf8()
{
    return QString::fromUtf8(readByteLine());
}

QByteArray TvelFileReader::ReadLn()
{
    return readByteLine();
}

QString TvelFileReader::ReadLnUTF8()
{
    return QString::fromUtf8(readByteLine());
}

// Reads forward up to LineNo lines, or to the end for 0 or less, and keeps only the last; LineNo 1
// gives the next line. A read error ends the scan with the last line read. Position and
// FCurrentLine are restored, so the caller's reading continues where it was.
QString TvelFileReader::GetLine(std::int64_t LineNo)
{
    const std::int64_t start = GetPosition();
    const int lineCount = FCurrentLine;
    QString last;
    std::int64_t read = 0;
    try {
        while ((LineNo <= 0 || read < LineNo) && !Eof()) {
            last = ReadLine();
            ++read;
        }
    } catch (const EReader &) {
    }
    SetPosition(start);
    FCurrentLine = lineCount;
    return last;
}

bool TvelFileReader::IsFooterLine()
{
    // A line whose end lies past the start of the first footer line is a footer line. With no
    // footer lines this is always false.
    return FFooterLines > 0 && GetPosition() > FFooterPosition;
}

bool TvelFileReader::IsLastLine()
{
    // True once the line just read ends past the start of the last line before the footer.
    return GetPosition() > FLastLinePosition;
}
