#pragma once
// HMAC-SHA256 (RFC 2104 over SHA-256), as chat robots sign their webhook requests. OpenSSL on Linux,
// the system's CNG (bcrypt) on Windows.
#include <string>
#include <string_view>

namespace zv {

// The 32-byte message authentication code of `message` under `key` (any length, empty included).
std::string hmacSha256(std::string_view key, std::string_view message);

}  // namespace zv
