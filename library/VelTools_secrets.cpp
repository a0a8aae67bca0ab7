/*
 * Encrypts and decrypts stored passwords with AES-256-GCM through libcrypto, under a 32-byte key
 * kept in secrets.key in the configuration folder. encryptSecret reads the key, or creates it on
 * first use by writing beside the final name and linking, so concurrent processes settle on one
 * key. decryptSecret only reads that file. A stored value is SecretMarker followed by Base64 of
 * nonce, ciphertext and tag. The purpose string is bound in as associated data, so a value
 * decrypts only under the purpose it was written with. Key buffers and decrypted bytes are wiped
 * after use.
 */
#include "VelTools.h"

#include "os/Files.h"
#include "os/Registry.h"
#include "os/libs/Crypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

// libcrypto is opened with the first stored password.
using namespace lv::libs::crypto;

namespace {

// An AES-256 key, a 96-bit GCM nonce and the full 128-bit tag. Together the nonce and tag add 28
// bytes to every stored password.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

// Frees the cipher context on every exit path, including the throws below.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Wipes key material when it goes out of scope.
struct KeyBytes {
    QByteArray bytes;
    // Runs on every exit from a function holding a key, exceptions included.
    ~KeyBytes()
    {
        if (!bytes.isEmpty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// Returns nullopt when the file cannot be opened or does not hold exactly 32 bytes. Reading one
// byte more than the key makes an overlong file fail the size check too.
std::optional<QByteArray> readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray key = file.read(kKeySize + 1);
    if (key.size() != kKeySize)
        return std::nullopt;
    // Keep the key private even if someone loosened the mode.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                              QFileDevice::WriteGroup | QFileDevice::WriteOther))
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return key;
}

// Loops over partial writes and retries on EINTR. A write of zero bytes is reported as EIO, so a
// caller that gets false always finds a meaningful errno.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Side files "<key>.XXXXXX" of writers that were killed before they linked
// theirs into place.
void removeStaleKeyFiles(const QString &path, const QString &own)
{
    const QFileInfo fi(path);
    const QDir dir = fi.absoluteDir();
    const QStringList names =
        dir.entryList({fi.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QString side = dir.filePath(name);
        if (side != own && !lv::os::isLockedByAnotherProcess(side))
            QFile::remove(side);
    }
}

// Writes a new key beside its final name and links it into place, so two
// processes racing to create it agree on one key and no reader ever sees a
// half-written file.
QByteArray createKeyFile(const QString &path)
{
    // A fresh random key; without a working random source no key file is made at all.
    QByteArray key(kKeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
        throw lv::ToolsError("Cannot make a key for stored passwords: no random numbers.");
    QByteArray tmpl = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    // mkstemp replaces XXXXXX with a unique suffix and creates the file exclusively, so no two
    // writers share a side file.
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        throw lv::ToolsError(QStringLiteral("Cannot create the key file \"%1\": %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                 .toStdString());
    // Locked while it is written, so the clean-up below in another process
    // leaves it alone; what a killed process left behind is not locked.
    ::flock(fd, LOCK_EX);
    removeStaleKeyFiles(path, QFile::decodeName(tmpl));
    ::fchmod(fd, 0600);
    // fsync runs before linking, so the key bytes are on disk before the final name can point at
    // them.
    const bool written = writeAll(fd, key) && ::fsync(fd) == 0;
    // errno is captured at once because unlink and close below may overwrite it.
    const int writeErrno = errno;
    if (!written) {
        ::unlink(tmpl.constData());
        ::close(fd);
        throw lv::ToolsError(QStringLiteral("Cannot write the key file \"%1\": %2")
                                 .arg(path, QString::fromLocal8Bit(std::strerror(writeErrno)))
                                 .toStdString());
    }
    // link fails with EEXIST instead of replacing an existing file, so the first process to link
    // wins. The side name is unlinked either way, leaving only the final name.
    const int linked = ::link(tmpl.constData(), QFile::encodeName(path).constData());
    const int linkErrno = errno;
    ::unlink(tmpl.constData());
    ::close(fd);
    if (linked == 0)
        return key;
    // Losing the race is not an error: the winner's key is read and used. If that file cannot be
    // read as a key, the link error is thrown.
    if (linkErrno == EEXIST)
        if (auto existing = readKeyFile(path))
            return *existing;
    throw lv::ToolsError(QStringLiteral("Cannot create the key file \"%1\": %2")
                             .arg(path, QString::fromLocal8Bit(std::strerror(linkErrno)))
                             .toStdString());
}

// Loads libcrypto on demand and reports a missing library as a ToolsError, like the other failures
// in this file.
void requireCrypto()
{
    try {
        library().require();
    } catch (const lv::os::LibraryError &e) {
        throw ToolsError(e.message().toStdString());
    }
}

} // namespace

QString secretKeyPath()
{
    return QDir(lv::os::configDir()).filePath(QStringLiteral("secrets.key"));
}

QString encryptSecret(const QString &plain, QStringView purpose)
{
    // Empty text stays empty and carries no marker, so decryptSecret hands it back unchanged.
    if (plain.isEmpty())
        return plain;
    requireCrypto();
    const QString path = secretKeyPath();
    KeyBytes key;
    // A key file that exists but cannot be read as a key raises an error instead of being
    // replaced. A new key would leave every value written under the old one undecryptable.
    if (auto existing = readKeyFile(path))
        key.bytes = *existing;
    else if (QFile::exists(path))
        throw ToolsError(QStringLiteral("The key file \"%1\" is damaged; stored passwords cannot "
                                        "be protected.")
                             .arg(path)
                             .toStdString());
    else
        key.bytes = createKeyFile(path);

    // Each value gets its own random nonce, since GCM must not reuse a nonce under the same key.
    QByteArray nonce(kNonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceSize) != 1)
        throw ToolsError("Cannot encrypt a stored password: no random numbers.");
    const QByteArray message = plain.toUtf8();
    const QByteArray aad = purpose.toUtf8();
    // GCM output is exactly as long as its input, so the ciphertext buffer matches the message and
    // EncryptFinal writes nothing past len.
    QByteArray cipher(message.size(), '\0');
    QByteArray tag(kTagSize, '\0');

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char *>(key.bytes.constData()),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char *>(aad.constData()),
                          int(aad.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()), &len,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          int(message.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(cipher.data()) + len,
                            &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    if (!ok)
        throw ToolsError("Cannot encrypt a stored password.");
    // For example, a 5-byte password gives 12 + 5 + 16 = 33 bytes, which is 44 Base64 characters
    // after the marker.
    return SecretMarker.toString() + QString::fromLatin1((nonce + cipher + tag).toBase64());
}

QString decryptSecret(const QString &stored, QStringView purpose, bool *failed)
{
    // failed may be null. It is set to true only when a marked value cannot be decrypted, never
    // for values passed through.
    if (failed)
        *failed = false;
    if (!stored.startsWith(SecretMarker))
        return stored; // an older plain value
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(SecretMarker.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // Input that is not valid Base64, or is shorter than nonce plus tag (28 bytes), is returned as
    // plain text rather than reported as a failure.
    if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize)
        return stored; // not ours: a plain value that merely starts like one

    requireCrypto();
    auto fail = [&] {
        if (failed)
            *failed = true;
        return QString();
    };
    // Decryption never creates a key. Without a usable key file the value is reported as failed
    // and empty text is returned.
    const auto key = readKeyFile(secretKeyPath());
    if (!key)
        return fail();
    KeyBytes keyBytes{*key};
    const QByteArray &data = decoded.decoded;
    // The layout is nonce, ciphertext, tag. With 33 bytes, the nonce is bytes 0-11, the ciphertext
    // bytes 12-16, and the tag the last 16 bytes.
    const QByteArray nonce = data.left(kNonceSize);
    const QByteArray tag = data.right(kTagSize);
    const QByteArray cipher = data.mid(kNonceSize, data.size() - kNonceSize - kTagSize);
    const QByteArray aad = purpose.toUtf8();
    QByteArray plain(cipher.size(), '\0');

    CipherCtx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    const bool ok =
        ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char *>(keyBytes.bytes.constData()),
                           reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char *>(aad.constData()),
                          int(aad.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                          reinterpret_cast<const unsigned char *>(cipher.constData()),
                          int(cipher.size())) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize,
                            const_cast<char *>(tag.constData())) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len,
                            &len) == 1;
    // The tag is set before DecryptFinal, which fails on a wrong key, altered data or a different
    // purpose. The partly decrypted buffer is wiped before the failure is reported.
    if (!ok) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return fail();
    }
    const QString result = QString::fromUtf8(plain);
    OPENSSL_cleanse(plain.data(), plain.size());
    return result;
}

} // namespace lv
