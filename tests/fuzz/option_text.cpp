// The stored connection option text ("OP=..."), as it comes from a repository.
#include "FuzzSupport.h"
#include "VelTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        TReaderConnection c;
        QStringList undecrypted;
        OptionStringToConnection(QString::fromUtf8(lv::fuzz::bytesOf(data, size)), c, &undecrypted);
        // What was read writes back without failing.
        ConnectionToOptionString(c);
    } catch (const std::exception &) {
    }
    return 0;
}
