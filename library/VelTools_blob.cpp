#include "VelTools.h"

#include <bzlib.h>

namespace {

constexpr int kBlockSize = 5; // level 5, as every stored row since the first
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

// "BZh" and a block size digit, then the magic of a block or of the end of
// an empty stream: a plain text essentially never starts like this.
bool looksLikeBzip2(const QByteArray &bytes)
{
    if (bytes.size() < 10 || !bytes.startsWith("BZh") || bytes[3] < '1' || bytes[3] > '9')
        return false;
    const QByteArray magic = bytes.mid(4, 6);
    return magic == QByteArrayLiteral("\x31\x41\x59\x26\x53\x59") ||
           magic == QByteArrayLiteral("\x17\x72\x45\x38\x50\x90");
}

[[noreturn]] void damaged()
{
    throw lv::ToolsError("The stored text is damaged: its compressed data cannot be read.");
}

QByteArray decompress(const QByteArray &input)
{
    QByteArray out;
    qsizetype offset = 0;
    // A value may hold several streams one after another, as the bzip2 tool
    // accepts; bytes after the last stream are ignored as it does.
    while (offset < input.size() && looksLikeBzip2(input.mid(offset, 10))) {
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
            out.append(buffer, qsizetype(sizeof buffer - strm.avail_out));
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
    if (!looksLikeBzip2(bytes))
        return fromAnsi(bytes); // an older row stored as plain text
    const QByteArray plain = decompress(bytes);
    if (plain.startsWith(kBom))
        return QString::fromUtf8(plain.constData() + 3, plain.size() - 3);
    return fromAnsi(plain);
}

} // namespace lv
