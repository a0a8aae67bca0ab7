// OpenSSL's libcrypto, loaded when a stored password is first encrypted or
// read.
#pragma once

#include "os/SharedLibrary.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace lv::libs::crypto {

// The static is built on the first call, so declaring the functions below loads nothing, and every
// one of them resolves through this one object.
inline lv::os::SharedLibrary &library()
{
    static lv::os::SharedLibrary lib(QStringLiteral("libcrypto.so.3"),
                                     QStringLiteral("stored passwords"));
    return lib;
}

// Each line declares an object of the header's function type whose address is looked up in
// libcrypto.so.3 on its first call and kept; a library that cannot be loaded throws LibraryError
// naming stored passwords.
LV_LAZY_FUNCTION(RAND_bytes);
LV_LAZY_FUNCTION(OPENSSL_cleanse);
LV_LAZY_FUNCTION(EVP_CIPHER_CTX_new);
LV_LAZY_FUNCTION(EVP_CIPHER_CTX_free);
LV_LAZY_FUNCTION(EVP_CIPHER_CTX_ctrl);
LV_LAZY_FUNCTION(EVP_aes_256_gcm);
LV_LAZY_FUNCTION(EVP_EncryptInit_ex);
LV_LAZY_FUNCTION(EVP_EncryptUpdate);
LV_LAZY_FUNCTION(EVP_EncryptFinal_ex);
LV_LAZY_FUNCTION(EVP_DecryptInit_ex);
LV_LAZY_FUNCTION(EVP_DecryptUpdate);
LV_LAZY_FUNCTION(EVP_DecryptFinal_ex);

} // namespace lv::libs::crypto
