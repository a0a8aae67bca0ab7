// Version blocks, alone and inside an executable's bytes.
#include "FuzzSupport.h"
#include "VersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = lv::fuzz::bytesOf(data, size);
    try {
        VersionStringOfBlock(bytes, QStringLiteral("FileVersion"));
        // The same bytes are also searched as an executable, and whatever block that yields goes
        // through the block reader again.
        VersionStringOfBlock(VersionBlockOfExecutable(bytes), QStringLiteral("CompanyName"));
    } catch (const std::exception &) {
    }
    return 0;
}
