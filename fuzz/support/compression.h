#pragma once
// Compressing bodies the way a server would, so targets can check that decoding gives them back.
#include <string>
#include <string_view>

namespace zv::fuzz {

enum class Compression { Gzip, ZlibDeflate, RawDeflate, Brotli };

// `plain` compressed; `level` picks zlib's level 0..9 or brotli's quality 0..11 (clamped).
std::string compressed(Compression kind, std::string_view plain, int level);
// The Content-Encoding name a server sends for it ("gzip", "deflate" or "br").
std::string_view encodingName(Compression kind);

}  // namespace zv::fuzz
