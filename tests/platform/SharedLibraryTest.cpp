/*
 * Checks lv::os::SharedLibrary together with LV_LAZY_FUNCTION. For a library file that is absent,
 * calling a lazily declared function and calling require() throw errors with the same message,
 * which names the file and the feature. For libz, nothing is opened until the first call,
 * compress2 and uncompress round-trip data, and symbol() names an unknown function in its error.
 * errorOf turns a throwing call into its message so the tests can compare texts.
 */
#include <gtest/gtest.h>

#include "os/SharedLibrary.h"

#include <zlib.h>

#include <functional>

namespace {

namespace absent {
// A function-local static, so every caller shares one instance and its load state; the first test
// checks that state after the failed calls.
inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("liblumivane-absent.so.7"),
                                     QStringLiteral("the absent feature"));
    return lib;
}
LV_LAZY_FUNCTION(zlibVersion);
} // namespace absent

namespace zlib {
inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libz.so.1"), QStringLiteral("compression"));
    return lib;
}
LV_LAZY_FUNCTION(compressBound);
LV_LAZY_FUNCTION(compress2);
LV_LAZY_FUNCTION(uncompress);
} // namespace zlib

// Returns the LibraryError message, or an empty string if the call does not throw; other exception
// types reach the test.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const lv::os::LibraryError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

TEST(SharedLibrary, AMissingLibraryFailsEachCallWithItsNameAndFeature)
{
    const QString first = errorOf([] { absent::zlibVersion(); });
    EXPECT_TRUE(first.contains(QStringLiteral("\"liblumivane-absent.so.7\" cannot be loaded")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("needed for the absent feature")))
        << first.toStdString();
    EXPECT_EQ(errorOf([] { absent::library().require(); }), first);
    EXPECT_FALSE(absent::library().isLoaded());
}

TEST(SharedLibrary, FunctionsLoadOnFirstCallAndWorkLikeTheLibrarysOwn)
{
    // Constructing an instance alone must not open the file.
    lv::os::SharedLibrary unused(QStringLiteral("libz.so.1"), QStringLiteral("compression"));
    EXPECT_FALSE(unused.isLoaded()) << "nothing is opened before it is used";

    const QByteArray text = QByteArray("row,row,row,").repeated(200);
    const uLong bound = zlib::compressBound(uLong(text.size()));
    EXPECT_TRUE(zlib::library().isLoaded());
    QByteArray packed(qsizetype(bound), '\0');
    uLongf packedSize = bound;
    ASSERT_EQ(zlib::compress2(reinterpret_cast<Bytef *>(packed.data()), &packedSize,
                              reinterpret_cast<const Bytef *>(text.constData()), uLong(text.size()),
                              9),
              Z_OK);
    // 2400 bytes of one 12-byte pattern, packed at level 9, must come out below 240 bytes.
    EXPECT_LT(packedSize, uLongf(text.size()) / 10);
    QByteArray unpacked(text.size(), '\0');
    uLongf unpackedSize = uLongf(unpacked.size());
    ASSERT_EQ(zlib::uncompress(reinterpret_cast<Bytef *>(unpacked.data()), &unpackedSize,
                               reinterpret_cast<const Bytef *>(packed.constData()), packedSize),
              Z_OK);
    EXPECT_EQ(unpacked, text);
}

TEST(SharedLibrary, AMissingFunctionIsNamed)
{
    const QString error = errorOf([] { zlib::library().symbol("lumivane_no_such_function"); });
    EXPECT_TRUE(
        error.contains(QStringLiteral("\"libz.so.1\" has no function lumivane_no_such_function")))
        << error.toStdString();
}
