#include "VelTools.h"

#include <bzlib.h>

namespace {

constexpr int kBlockSize = 5; // level 5, as every stored row since the first
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// A stored text never needs more than this: option texts are a few KiB. A
// value that would grow beyond it is damaged or hostile (a few bytes of bzip2
// expand to gigabytes).
constexpr qsizetype kMaxPlainSize = 8 * 1024 * 1024;

// "BZh" and a block size digit: what every value we compress starts with. A
// plain option text never does, so such a value is bzip2 data or damaged.
bool hasBzip2Header(QByteArrayView bytes)
{
    return bytes.size() >= 4 && bytes.startsWith("BZh") && bytes[3] >= '1' && bytes[3] <= '9';
}

// The header and then the magic of a block or of the end of an empty stream.
bool startsBzip2Stream(QByteArrayView bytes)
{
    if (bytes.size() < 10 || !hasBzip2Header(bytes))
        return false;
    const QByteArrayView magic = bytes.sliced(4, 6);
    return magic == QByteArrayView("\x31\x41\x59\x26\x53\x59") ||
           magic == QByteArrayView("\x17\x72\x45\x38\x50\x90");
}

[[noreturn]] void damaged()
{
    throw lv::ToolsError("The stored text is damaged: its compressed data cannot be read.");
}

QByteArray decompress(const QByteArray &input)
{
    QByteArray out;
    qsizetype offset = 0;
    if (!startsBzip2Stream(input))
        damaged();
    // A value may hold several streams one after another, as the bzip2 tool
    // accepts; bytes after the last stream are ignored as it does.
    while (offset < input.size() && startsBzip2Stream(QByteArrayView(input).sliced(offset))) {
        bz_stream strm{};
        if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
            damaged();
        strm.next_in = const_cast<char *>(input.constData() + offset);
        strm.avail_in = static_cast<unsigned>(input.size() - offset);
        char buffer[64 * 1024];
        int rc = BZ_OK;
        while (rc == BZ_OK) {
            strm.next_out = buffer;
            strm.avail_out = sizeof buffer;
            rc = BZ2_bzDecompress(&strm);
            const qsizetype produced = qsizetype(sizeof buffer - strm.avail_out);
            if (out.size() + produced > kMaxPlainSize) {
                BZ2_bzDecompressEnd(&strm);
                throw lv::ToolsError(QStringLiteral("The stored text is too large: it unpacks to "
                                                    "more than %1 MiB, the most that is read.")
                                         .arg(kMaxPlainSize / (1024 * 1024))
                                         .toStdString());
            }
            out.append(buffer, produced);
            if (rc == BZ_OK && strm.avail_in == 0 && strm.avail_out != 0)
                rc = BZ_UNEXPECTED_EOF; // input ended inside the stream
        }
        offset = input.size() - strm.avail_in;
        BZ2_bzDecompressEnd(&strm);
        if (rc != BZ_STREAM_END)
            damaged();
    }
    return out;
}

} // namespace

namespace lv {

QByteArray encodeBlobText(const QString &text)
{
    const QByteArray plain = kBom + text.toUtf8();
    // bzip2's documented worst case: 1% more plus 600 bytes.
    unsigned int size = static_cast<unsigned int>(plain.size() + plain.size() / 100 + 601);
    QByteArray out(size, '\0');
    const int rc =
        BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(plain.constData()),
                                 static_cast<unsigned int>(plain.size()), kBlockSize, 0, 0);
    if (rc != BZ_OK)
        throw ToolsError("Cannot compress the text to store it.");
    out.truncate(size);
    return out;
}

QString decodeBlobText(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    if (!hasBzip2Header(bytes))
        return fromAnsi(bytes); // an older row stored as plain text
    const QByteArray plain = decompress(bytes);
    if (plain.startsWith(kBom))
        return QString::fromUtf8(plain.constData() + 3, plain.size() - 3);
    return fromAnsi(plain);
}

} // namespace lv
