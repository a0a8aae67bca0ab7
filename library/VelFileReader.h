// Reads text files line by line over the buffered file reader: encoding from
// a byte-order mark (or as told), configurable line terminators, header and
// footer lines.
#pragma once

#include "VelTypes.h"
#include "cReaders.h"

#include <functional>

// One terminator name ("{CR}+{LF}", "{LF}", "{CR}", "{EOF}", "{LF}+{CR}" or
// the one-character text holding character 0); anything else is CR LF.
TReaderEOLType EolTypeFromText(const QString &Text);

class TvelFileReader : public TBufferedFileReader {
public:
    using TReadLine = std::function<QString()>;
    using TBufferedFileReader::TBufferedFileReader;

    // A comma-separated list of terminator names; the end of the data always
    // ends a line too.
    void SetLineTerminator(const QString &Value);
    // Detects the encoding, skips the byte-order mark, chooses ReadLine and
    // finds the footer. Call once, at the start of the file, after
    // SetLineTerminator and the header and footer counts.
    void StartReading();

    // The byte line reader: the line's bytes as they are, or decoded as UTF-8.
    QByteArray ReadLn();
    QString ReadLnUTF8();
    // The LineNo-th line from the position, without moving (0 or less: the
    // last line). The line count is kept.
    QString GetLine(std::int64_t LineNo);

    // Questions about the line just read.
    bool IsHeaderLine() const { return FCurrentLine <= FHeaderLines; }
    bool IsFooterLine();
    bool IsLastLine();

    int CurrentLine() const { return FCurrentLine; }
    void SetCurrentLine(int Value) { FCurrentLine = Value; }
    int HeaderLines() const { return FHeaderLines; }
    void SetHeaderLines(int Value) { FHeaderLines = Value; }
    int FooterLines() const { return FFooterLines; }
    void SetFooterLines(int Value) { FFooterLines = Value; }
    TReaderEOLTypes LineTerminator() const { return FLineTerminator; }

    TVelFileEncoding FEncoding = ftAuto; // the encoding in effect
    TVelFileEncoding Encoding = ftAuto;  // the encoding asked for; ftAuto detects
    TReadLine ReadLine;                  // chosen by StartReading

private:
    QByteArray readByteLine();
    // Lines of 2- or 4-byte code units.
    QString readUnitLine(int unitBytes, bool bigEndian);
    QString ReadLineAnsi();
    QString ReadLineUtf8();
    QString ReadLineUtf16LE() { return readUnitLine(2, false); }
    QString ReadLineUtf16BE() { return readUnitLine(2, true); }
    QString ReadLineUtf32LE() { return readUnitLine(4, false); }
    QString ReadLineUtf32BE() { return readUnitLine(4, true); }
    std::int64_t LinePositionFromEnd(int N);

    std::int64_t FFooterPosition = 0;
    std::int64_t FLastLinePosition = 0;
    int FFooterLines = 0;
    int FCurrentLine = 0;
    int FHeaderLines = 0;
    TReaderEOLTypes FLineTerminator;
    PCharSet FNewLineChars = EolCharSet({});
};
