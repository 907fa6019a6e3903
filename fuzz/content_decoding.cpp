// Undoing a Content-Encoding: any body compressed by gzip, deflate (zlib-wrapped or bare) or brotli, once
// or in a chain, decodes to itself; "identity" keeps the body; arbitrary bytes under any encoding name
// either decode within the size limit or are refused, never anything else.
#include "http/content_decoding.h"

#include "support/compression.h"
#include "support/property.h"

namespace {

// The body decoded by its Content-Encoding value, or nothing when the decoding refuses it.
std::optional<std::string> decodedCopy(std::string_view encoding, std::string body) {
  if (!zv::decodeContent(encoding, body)) return std::nullopt;
  return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int mode = input.ConsumeIntegralInRange(0, 2);
  if (mode == 0) {
    // Round trip through a chain of one or two encodings, named in the order applied.
    const int links = input.ConsumeIntegralInRange(1, 2);
    std::vector<zv::fuzz::Compression> chain;
    std::vector<int> levels;
    for (int i = 0; i < links; ++i) {
      chain.push_back(static_cast<zv::fuzz::Compression>(input.ConsumeIntegralInRange(0, 3)));
      levels.push_back(input.ConsumeIntegralInRange(0, 11));
    }
    const std::string plain = input.ConsumeRemainingBytesAsString();
    std::string body = plain;
    std::string names;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      body = zv::fuzz::compressed(chain[i], body, levels[i]);
      names += (i == 0 ? "" : i % 2 ? ", " : ",") + std::string(zv::fuzz::encodingName(chain[i]));
    }
    const auto decoded = decodedCopy(names, body);
    FUZZ_REQUIRE(decoded.has_value() && *decoded == plain, {"encoding", names}, {"plain", plain},
                 {"decoded", decoded.value_or("(refused)")});
    return 0;
  }
  if (mode == 1) {
    const std::string body = input.ConsumeRemainingBytesAsString();
    const auto decoded = decodedCopy(input.ConsumeBool() ? "identity" : "", body);
    FUZZ_REQUIRE(decoded.has_value() && *decoded == body, {"body", body});
    return 0;
  }
  static constexpr const char* kNames[] = {"gzip",     "x-gzip", "deflate",  "br",
                                           "identity", "GZIP",   "compress", ""};
  std::string names = kNames[input.ConsumeIntegralInRange<std::size_t>(0, std::size(kNames) - 1)];
  if (input.ConsumeBool())
    names += std::string(", ") + kNames[input.ConsumeIntegralInRange<std::size_t>(0, 7)];
  const std::string body = input.ConsumeRemainingBytesAsString();
  const auto decoded = decodedCopy(names, body);
  FUZZ_REQUIRE(!decoded || decoded->size() <= zv::kMaxDecodedBodyBytes, {"encoding", names}, {"body", body});
  return 0;
}
