/*
 * Computes the code with OpenSSL's one-call HMAC, after keepTlsLibraryForTheProcess has run. A
 * failure gives an empty string, while a valid code has 32 bytes, so callers can tell them apart
 * by length.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/hmac_sha256.h"
#include "platform/tls_library.h"

namespace zv {

std::string hmacSha256(std::string_view key, std::string_view message) {
  keepTlsLibraryForTheProcess();
  unsigned char code[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // A key of no bytes still needs a valid pointer.
  static const unsigned char kNoKey = 0;
  const void* keyBytes = key.empty() ? static_cast<const void*>(&kNoKey) : key.data();
  const unsigned char* done =
      HMAC(EVP_sha256(), keyBytes, static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(message.data()), message.size(), code, &length);
  if (done == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(code), length);
}

}  // namespace zv
