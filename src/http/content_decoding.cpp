#include "http/content_decoding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <semaphore>
#include <vector>

#include "support/text.h"

namespace zv {

namespace {

// A decode holds the compressed body, the decoder's window and the growing result at once: megabytes each
// for a large page. It is work for the processor, so a few at a time decode as fast as a hundred would,
// and the hundred workers of a run never hold a hundred of these at once.
constexpr std::ptrdiff_t kDecodesAtOnce = 8;

class DecodeSlot {
 public:
  DecodeSlot() { slots().acquire(); }
  ~DecodeSlot() { slots().release(); }
  DecodeSlot(const DecodeSlot&) = delete;
  DecodeSlot& operator=(const DecodeSlot&) = delete;

 private:
  static std::counting_semaphore<kDecodesAtOnce>& slots() {
    static std::counting_semaphore<kDecodesAtOnce> free(kDecodesAtOnce);
    return free;
  }
};

// The result grew by doubling; it is kept while its page is read, so it gives back what it does not use.
Bytes& withoutSpareCapacity(Bytes& out) {
  if (out.capacity() - out.size() > out.size() / 8) out.shrink_to_fit();
  return out;
}

// windowBits as zlib takes them: 16 + MAX_WBITS gzip, MAX_WBITS zlib wrapper, -MAX_WBITS raw deflate.
std::optional<Bytes> inflateWith(std::string_view body, int windowBits, std::size_t maxBytes) {
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;
  Bytes out;
  char chunk[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(chunk, sizeof chunk - stream.avail_out);
    if (out.size() > maxBytes) status = Z_MEM_ERROR;
    // No progress possible: the input is used up before the stream's end.
    if (status == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) status = Z_BUF_ERROR;
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return std::move(withoutSpareCapacity(out));
}

std::optional<Bytes> brotliDecode(std::string_view body, std::size_t maxBytes) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  Bytes out;
  std::uint8_t chunk[16384];
  std::size_t availableIn = body.size();
  const auto* nextIn = reinterpret_cast<const std::uint8_t*>(body.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::size_t availableOut = sizeof chunk;
    std::uint8_t* nextOut = chunk;
    result = BrotliDecoderDecompressStream(state, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - availableOut);
    if (out.size() > maxBytes) break;
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || out.size() > maxBytes) return std::nullopt;
  return std::move(withoutSpareCapacity(out));
}

bool isIdentity(std::string_view coding) {
  return equalsIgnoringCase(coding, "identity");
}

// Nullopt when the coding is unknown or the body does not decode; identity is never passed here.
std::optional<Bytes> decodeOne(std::string_view coding, std::string_view body, std::size_t maxBytes) {
  if (equalsIgnoringCase(coding, "gzip") || equalsIgnoringCase(coding, "x-gzip")) {
    return inflateWith(body, 16 + MAX_WBITS, maxBytes);
  }
  if (equalsIgnoringCase(coding, "deflate")) {
    // Servers send both the zlib-wrapped form the name promises and bare deflate data.
    if (auto wrapped = inflateWith(body, MAX_WBITS, maxBytes)) return wrapped;
    return inflateWith(body, -MAX_WBITS, maxBytes);
  }
  if (equalsIgnoringCase(coding, "br")) return brotliDecode(body, maxBytes);
  return std::nullopt;
}

}  // namespace

bool decodeContent(std::string_view contentEncoding, Bytes& body, std::size_t maxBytes) {
  std::vector<std::string_view> codings;
  std::size_t start = 0;
  while (start <= contentEncoding.size()) {
    std::size_t comma = contentEncoding.find(',', start);
    if (comma == std::string_view::npos) comma = contentEncoding.size();
    const std::string_view coding = trimmedOf(contentEncoding.substr(start, comma - start), " \t");
    if (!coding.empty() && !isIdentity(coding)) codings.push_back(coding);
    start = comma + 1;
  }
  if (codings.empty()) return true;
  // The codings are listed in the order they were applied: undo them from the last. The body is replaced
  // only once every one has decoded.
  const DecodeSlot slot;
  std::optional<Bytes> current;
  for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
    current = decodeOne(*it, current ? std::string_view(*current) : std::string_view(body), maxBytes);
    if (!current) return false;
  }
  body = std::move(*current);
  return true;
}

void decodeResponseBody(HttpResponse& response, std::size_t maxBytes) {
  if (response.error != TransferError::None) return;
  const std::string encoding = response.headerValue("Content-Encoding");
  if (!encoding.empty() && !decodeContent(encoding, response.body, maxBytes)) {
    response.error = TransferError::BadContentEncoding;
  }
}

}  // namespace zv
