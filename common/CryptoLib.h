#pragma once

// libcrypto, loaded the first time a run needs it (a cipher, a key, random
// bytes), so that a program that never enciphers starts without it: of all
// the libraries a program loads, it has the most relocations to make.
// Its functions are called through Crypto() by their own names; OpenSSL's
// headers give their types.

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

// The functions the suite calls.
#define KELDRA_CRYPTO_FUNCTIONS(X)                                                                           \
  X(CRYPTO_memcmp)                                                                                           \
  X(EVP_CIPHER_CTX_free)                                                                                     \
  X(EVP_CIPHER_CTX_new)                                                                                      \
  X(EVP_CIPHER_CTX_set_padding)                                                                              \
  X(EVP_EncryptInit_ex)                                                                                      \
  X(EVP_EncryptUpdate)                                                                                       \
  X(EVP_MAC_CTX_free)                                                                                        \
  X(EVP_MAC_CTX_new)                                                                                         \
  X(EVP_MAC_CTX_set_params)                                                                                  \
  X(EVP_MAC_fetch)                                                                                           \
  X(EVP_MAC_final)                                                                                           \
  X(EVP_MAC_free)                                                                                            \
  X(EVP_MAC_init)                                                                                            \
  X(EVP_MAC_update)                                                                                          \
  X(EVP_aes_128_ecb)                                                                                         \
  X(EVP_aes_192_ecb)                                                                                         \
  X(EVP_aes_256_ecb)                                                                                         \
  X(EVP_sha1)                                                                                                \
  X(OSSL_PARAM_construct_end)                                                                                \
  X(OSSL_PARAM_construct_utf8_string)                                                                        \
  X(PKCS5_PBKDF2_HMAC)                                                                                       \
  X(RAND_bytes)

struct TCryptoLib
{
#define KELDRA_CRYPTO_MEMBER(Name) decltype(&::Name) Name = nullptr;
  KELDRA_CRYPTO_FUNCTIONS(KELDRA_CRYPTO_MEMBER)
#undef KELDRA_CRYPTO_MEMBER
};

// The functions, libcrypto loaded at the first call (libcrypto.so.3, as the
// suite is built against). Raises std::runtime_error, with the loader's
// reason, where it cannot be loaded or lacks one of them.
const TCryptoLib& Crypto();
