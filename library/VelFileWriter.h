// Text files for exports and logs: strings encoded once per call in the
// file's encoding, delimiter, quote and line end kept encoded, everything
// sent through a 64 KiB buffer.
#pragma once

#include "VelTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace lv::os {
class ReplacingFile;
} // namespace lv::os

class TVelFileWriter {
public:
    // Throws lv::ToolsError "File Is In Use:<name>" when another writer
    // holds the file, and lv::ToolsError when it cannot be created. A new
    // file (Append false, or no file yet) starts with the encoding's
    // byte-order mark; a replaced file keeps its old contents until Close.
    // An appended file that cannot take every byte (full disk, size limit)
    // is cut back to its length before the writer, and the error names the
    // system's reason.
    TVelFileWriter(const QString &Filename, bool Append, TVelFileEncoding Encoding);
    // Closes as Close does; a failure is logged, and a replaced file then
    // keeps its old contents.
    ~TVelFileWriter();
    TVelFileWriter(const TVelFileWriter &) = delete;
    TVelFileWriter &operator=(const TVelFileWriter &) = delete;

    // Writes out every buffered byte and closes the file; throws
    // lv::ToolsError when that fails. Safe to call twice.
    void Close();

    TVelFileEncoding Encoding() const { return FEncoding; }
    QString NewLine() const { return FNewLine; }
    void SetNewLine(const QString &Value);
    QString Quote() const { return FQuote; }
    void SetQuote(const QString &Value);
    QString Delimiter() const { return FDelimiter; }
    void SetDelimiter(const QString &Value);
    // The encoded forms, as they are written.
    const QByteArray &EncodedNewLine() const { return FBNewLine; }
    const QByteArray &EncodedQuote() const { return FBQuote; }
    const QByteArray &EncodedDelimiter() const { return FBDelimiter; }

    void Write(const QString &Value);
    void WriteBytes(const QByteArray &Bytes);
    void WriteLine();
    void WriteLine(const QString &Value);
    // Quote, value, quote, then the delimiter or the line end. A quote
    // inside the value is doubled, so the field reads back whole.
    void WriteQD(const QString &Value);
    void WriteQLine(const QString &Value);
    // A 4-byte little-endian length in UTF-16 code units, then the units
    // little-endian, whatever the file's encoding.
    void WriteString(const QString &Value);
    // Fields joined by the delimiter, as one line; the arguments are UTF-8.
    void WriteToLog(const QByteArray &Status, const QByteArray &SDateTime, const QByteArray &RowNo,
                    const QByteArray &LogMessage);
    void WriteToLog(const QByteArray &Status, const QByteArray &SDateTime,
                    const QByteArray &LogMessage);

private:
    QByteArray encode(QStringView text) const;
    QString quoted(const QString &value) const;
    void put(const QByteArray &bytes);
    void flushBuffer();
    bool isOpen() const;
    // Writes every byte to the file or gives false.
    bool writeOut(const QByteArray &bytes);
    bool appendOut(const QByteArray &bytes);
    // Cuts an appended file back to its length before this writer.
    void undoAppend();
    void closeAppendFile();
    QString writeError() const;
    [[noreturn]] void fail(const QString &what);

    TVelFileEncoding FEncoding;
    QString FNewLine;
    QString FQuote;
    QString FDelimiter;
    QByteArray FBNewLine;
    QByteArray FBQuote;
    QByteArray FBDelimiter;
    QString FFileName;
    int FAppendFd = -1;      // appending to an existing file, locked meanwhile
    qint64 FAppendStart = 0; // its length before the first appended byte
    QString FAppendError;    // why the last append failed
    std::unique_ptr<lv::os::ReplacingFile> FNewFile; // a new or replaced file, locked meanwhile
    QByteArray FBuffer;
    bool FFailed = false;
};
