/*
 * Compresses a body in one call, with zlib for the gzip and deflate kinds and with brotli
 * otherwise. Each path reserves the worst-case output size first, then cuts the string to the
 * bytes written. A compressor failure aborts the process, so a caller never gets a partial body.
 */
#include "support/compression.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

namespace zv::fuzz {

namespace {

// windowBits as zlib takes them: 16 + MAX_WBITS gzip, MAX_WBITS zlib wrapper, -MAX_WBITS raw deflate.
std::string deflated(std::string_view plain, int windowBits, int level) {
  z_stream stream{};
  // The clamp is needed because callers may draw levels up to 11 for any kind: 11 becomes 9 here.
  if (deflateInit2(&stream, std::clamp(level, 0, 9), Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    std::abort();
  }
  std::string out(deflateBound(&stream, plain.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // A single Z_FINISH call must take all the input and write the trailer; any other result means
  // the stream is incomplete.
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace

std::string compressed(Compression kind, std::string_view plain, int level) {
  switch (kind) {
    case Compression::Gzip:
      return deflated(plain, 16 + MAX_WBITS, level);
    case Compression::ZlibDeflate:
      return deflated(plain, MAX_WBITS, level);
    case Compression::RawDeflate:
      return deflated(plain, -MAX_WBITS, level);
    case Compression::Brotli:
      break;
  }
  // `size` goes in as the buffer's capacity and comes back as the compressed length.
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string out(size == 0 ? 16 : size, '\0');
  size = out.size();
  if (!BrotliEncoderCompress(std::clamp(level, 0, 11), BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::abort();
  }
  out.resize(size);
  return out;
}

std::string_view encodingName(Compression kind) {
  switch (kind) {
    case Compression::Gzip:
      return "gzip";
    case Compression::ZlibDeflate:
    // Both forms share one name, so a decoder has to tell them apart from the bytes.
    case Compression::RawDeflate:
      return "deflate";
    case Compression::Brotli:
      break;
  }
  return "br";
}

}  // namespace zv::fuzz
