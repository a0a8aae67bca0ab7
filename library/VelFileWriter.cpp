/*
 * Encodes text in the chosen encoding and gathers it in a 64 KiB buffer before handing it to one
 * of two sinks. One is an append descriptor held under flock; the other is a replacing file
 * written beside the target and committed on Close. A write failure marks the writer failed. A
 * failed append is truncated back to its starting length, a failed replacement is discarded
 * uncommitted, and every later put throws. Newline, quote and delimiter are kept both as text and
 * as pre-encoded bytes.
 */
#include "VelFileWriter.h"

#include "VelTools.h"
#include "os/Files.h"

#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes gathered before each write. A single piece of at least this size bypasses the buffer.
constexpr qsizetype WriteBufferSize = 65536;

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

QByteArray byteOrderMark(TVelFileEncoding e)
{
    switch (e) {
    case ftUTF8:
        return QByteArray("\xEF\xBB\xBF", 3);
    case ftUTF16LSB:
        return QByteArray("\xFF\xFE", 2);
    case ftUTF16MSB:
        return QByteArray("\xFE\xFF", 2);
    case ftUTF32LSB:
        return QByteArray("\xFF\xFE\0\0", 4);
    case ftUTF32MSB:
        return QByteArray("\0\0\xFE\xFF", 4);
    default:
        return {}; // the 8-bit code page has no mark
    }
}

} // namespace

TVelFileWriter::TVelFileWriter(const QString &Filename, bool Append, TVelFileEncoding Encoding)
    : FEncoding(Encoding), FFileName(Filename)
{
    // Asked before either sink opens; the locks taken below refuse a second writer as well.
    if (FileInUse(Filename))
        throw lv::ToolsError(("File Is In Use:" + Filename).toStdString());

    if (Append && QFileInfo(Filename).isFile()) {
        // Unbuffered: every write reaches the system at once, so a short one
        // is seen where it happens.
        const int fd = ::open(QFile::encodeName(Filename).constData(),
                              O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            throw lv::ToolsError(
                ("Cannot open \"" + Filename + "\": " + errnoText(errno)).toStdString());
        // Held exclusively for the writer's life; a writer replacing the
        // file holds the same lock.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            throw lv::ToolsError(("File Is In Use:" + Filename).toStdString());
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int code = errno;
            ::close(fd);
            throw lv::ToolsError(
                ("Cannot open \"" + Filename + "\": " + errnoText(code)).toStdString());
        }
        FAppendFd = fd;
        // undoAppend truncates back to this length, so only this writer's bytes are removed.
        FAppendStart = st.st_size;
    } else {
        // Written beside the old file and renamed over it at the end, so a
        // failed export leaves the old file as it was. The old file and the
        // side file are both locked, so a second writer is refused, whether
        // the file exists yet or not.
        auto file = std::make_unique<lv::os::ReplacingFile>(Filename);
        if (!file->open()) {
            if (file->inUse())
                throw lv::ToolsError(("File Is In Use:" + Filename).toStdString());
            throw lv::ToolsError(file->errorString().toStdString());
        }
        FNewFile = std::move(file);
        // The mark leads the buffer, so it is the first data committed. Appended files get none.
        FBuffer = byteOrderMark(FEncoding);
    }
    FBuffer.reserve(WriteBufferSize);
    // Set once the encoding is known, so the default CR LF is encoded with it, for example as 4
    // bytes in UTF-16.
    SetNewLine(QStringLiteral("\r\n"));
}

TVelFileWriter::~TVelFileWriter()
{
    try {
        // A destructor must not throw, so a failed close is only logged. A caller that needs the
        // error calls Close itself.
        Close();
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
}

bool TVelFileWriter::isOpen() const
{
    return FAppendFd >= 0 || FNewFile;
}

bool TVelFileWriter::appendOut(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // Loops over partial writes. EINTR retries, and a zero-byte write counts as EIO so the
        // loop cannot spin.
        const ssize_t n = ::write(FAppendFd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            FAppendError = errnoText(n == 0 ? EIO : errno);
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// A failed append is undone at once, so the file never keeps a cut piece. The replacing file needs
// no undo because it is not yet committed.
bool TVelFileWriter::writeOut(const QByteArray &bytes)
{
    if (FNewFile)
        return FNewFile->write(bytes);
    if (appendOut(bytes))
        return true;
    undoAppend();
    return false;
}

void TVelFileWriter::undoAppend()
{
    // A cut line would pass for data: the file goes back to what it was.
    if (FAppendFd >= 0 && ::ftruncate(FAppendFd, FAppendStart) != 0)
        qWarning("Cannot restore \"%s\" to its length before the append: %s",
                 qUtf8Printable(FFileName), qUtf8Printable(errnoText(errno)));
}

void TVelFileWriter::closeAppendFile()
{
    if (FAppendFd >= 0) {
        ::close(FAppendFd); // the lock goes with it
        FAppendFd = -1;
    }
}

QString TVelFileWriter::writeError() const
{
    if (FNewFile)
        return FNewFile->errorString();
    return "Cannot write \"" + FFileName + "\": " + FAppendError;
}

void TVelFileWriter::Close()
{
    if (!isOpen())
        return;
    // After a failure nothing more is written. The replacing file is dropped uncommitted and the
    // append descriptor closed; the append's truncation already happened when the write failed.
    if (FFailed) {
        FNewFile.reset(); // a replaced file keeps its old contents
        closeAppendFile();
        FBuffer.clear();
        return;
    }
    bool ok = true;
    QString reason;
    if (FNewFile) {
        // Moved out first, so the writer counts as closed even when the commit fails and the throw
        // below leaves.
        auto newFile = std::move(FNewFile);
        ok = (FBuffer.isEmpty() || newFile->write(FBuffer)) && newFile->commit();
        reason = newFile->errorString();
    } else {
        ok = FBuffer.isEmpty() || appendOut(FBuffer);
        // The appended bytes are synced before success is reported. EINVAL, returned for files
        // that cannot be synced, is not treated as an error.
        if (ok && ::fsync(FAppendFd) != 0 && errno != EINVAL) {
            FAppendError = errnoText(errno);
            ok = false;
        }
        if (!ok) {
            reason = writeError();
            // The error text is taken first, then the append is rolled back to FAppendStart before
            // the descriptor and its lock are released.
            undoAppend();
        }
        closeAppendFile();
    }
    FBuffer.clear();
    if (!ok)
        throw lv::ToolsError(reason.toStdString());
}

// Marks the writer failed before throwing, so Close will not commit partial output and put refuses
// further writes.
void TVelFileWriter::fail(const QString &what)
{
    FFailed = true;
    throw lv::ToolsError(what.toStdString());
}

QByteArray TVelFileWriter::encode(QStringView text) const
{
    // Empty text gives no bytes; the 8-bit code page goes through lv::toAnsi.
    if (text.isEmpty())
        return {};
    switch (FEncoding) {
    case ftUTF8:
        return QStringEncoder(QStringConverter::Utf8)(text);
    case ftUTF16LSB:
        return QStringEncoder(QStringConverter::Utf16LE)(text);
    case ftUTF16MSB:
        return QStringEncoder(QStringConverter::Utf16BE)(text);
    case ftUTF32LSB:
        return QStringEncoder(QStringConverter::Utf32LE)(text);
    case ftUTF32MSB:
        return QStringEncoder(QStringConverter::Utf32BE)(text);
    default:
        return lv::toAnsi(text);
    }
}

void TVelFileWriter::SetNewLine(const QString &Value)
{
    FNewLine = Value;
    FBNewLine = encode(Value);
}

void TVelFileWriter::SetQuote(const QString &Value)
{
    FQuote = Value;
    FBQuote = encode(Value);
}

void TVelFileWriter::SetDelimiter(const QString &Value)
{
    FDelimiter = Value;
    FBDelimiter = encode(Value);
}

void TVelFileWriter::flushBuffer()
{
    if (FBuffer.isEmpty())
        return;
    if (!writeOut(FBuffer))
        fail(writeError());
    FBuffer.clear();
}

void TVelFileWriter::put(const QByteArray &bytes)
{
    if (!isOpen())
        throw lv::ToolsError(("Writing to a closed file: " + FFileName).toStdString());
    if (FFailed)
        fail("Writing after a failed write: " + FFileName);
    // Flushes first when the new bytes would overflow the buffer, keeping output in order. With
    // 60000 bytes buffered and 10000 new, the 60000 are written and the 10000 are buffered.
    if (FBuffer.size() + bytes.size() > WriteBufferSize)
        flushBuffer();
    if (bytes.size() >= WriteBufferSize) {
        if (!writeOut(bytes))
            fail(writeError());
        return;
    }
    FBuffer += bytes;
}

// Doubles each quote inside the value: with the quote ", the value a"b becomes a""b. With no quote
// set, or none present, the value comes back unchanged.
QString TVelFileWriter::quoted(const QString &value) const
{
    if (FQuote.isEmpty() || !value.contains(FQuote))
        return value;
    QString doubled = value;
    return doubled.replace(FQuote, FQuote + FQuote);
}

void TVelFileWriter::Write(const QString &Value)
{
    put(encode(Value));
}

void TVelFileWriter::WriteBytes(const QByteArray &Bytes)
{
    if (!Bytes.isEmpty())
        put(Bytes);
}

void TVelFileWriter::WriteLine()
{
    put(FBNewLine);
}

void TVelFileWriter::WriteLine(const QString &Value)
{
    put(encode(Value) + FBNewLine);
}

void TVelFileWriter::WriteQD(const QString &Value)
{
    // Writes quote, escaped value, quote, then the delimiter; WriteQLine is the form for a line's
    // last field.
    put(FBQuote + encode(quoted(Value)) + FBQuote + FBDelimiter);
}

void TVelFileWriter::WriteQLine(const QString &Value)
{
    put(FBQuote + encode(quoted(Value)) + FBQuote + FBNewLine);
}

void TVelFileWriter::WriteString(const QString &Value)
{
    // Writes a 4-byte little-endian count of UTF-16 units, then each unit low byte first, raw and
    // regardless of FEncoding. "Ab" gives 02 00 00 00 41 00 62 00.
    const auto length = static_cast<quint32>(Value.size());
    QByteArray bytes;
    bytes.reserve(4 + Value.size() * 2);
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((length >> (8 * i)) & 0xFF));
    for (QChar c : Value) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    put(bytes);
}

void TVelFileWriter::WriteToLog(const QByteArray &Status, const QByteArray &SDateTime,
                                const QByteArray &RowNo, const QByteArray &LogMessage)
{
    // Fields are joined by the delimiter as plain text, without quoting, so a delimiter inside a
    // message stays as it is.
    WriteLine(QString::fromUtf8(Status) + FDelimiter + QString::fromUtf8(SDateTime) + FDelimiter +
              QString::fromUtf8(RowNo) + FDelimiter + QString::fromUtf8(LogMessage));
}

void TVelFileWriter::WriteToLog(const QByteArray &Status, const QByteArray &SDateTime,
                                const QByteArray &LogMessage)
{
    WriteLine(QString::fromUtf8(Status) + FDelimiter + QString::fromUtf8(SDateTime) + FDelimiter +
              QString::fromUtf8(LogMessage));
}
