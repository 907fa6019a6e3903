/*
 * Computes the code through CNG in a fixed order: open the algorithm, create a hash with the key,
 * feed the message, finish, then release both handles. A step that fails leaves the result empty.
 */
#include <windows.h>
// After windows.h.
#include <bcrypt.h>

#include "platform/hmac_sha256.h"

namespace zv {

std::string hmacSha256(std::string_view key, std::string_view message) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                  BCRYPT_ALG_HANDLE_HMAC_FLAG) != 0) {
    return {};
  }
  std::string code;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // A key of no bytes still needs a valid pointer.
  UCHAR noKey = 0;
  // CNG declares its input pointers non-const, hence the cast.
  PUCHAR keyBytes = key.empty() ? &noKey : reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
  if (BCryptCreateHash(algorithm, &hash, nullptr, 0, keyBytes, static_cast<ULONG>(key.size()), 0) == 0) {
    UCHAR noMessage = 0;
    PUCHAR messageBytes =
        message.empty() ? &noMessage : reinterpret_cast<PUCHAR>(const_cast<char*>(message.data()));
    unsigned char result[32];
    if (BCryptHashData(hash, messageBytes, static_cast<ULONG>(message.size()), 0) == 0 &&
        BCryptFinishHash(hash, result, sizeof result, 0) == 0) {
      code.assign(reinterpret_cast<const char*>(result), sizeof result);
    }
    // The hash is destroyed whether or not hashing succeeded, and before the provider it came from
    // is closed.
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return code;
}

}  // namespace zv
