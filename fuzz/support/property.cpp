/*
 * Reports a broken property on stderr and aborts, and draws bounded texts from the fuzzer's input.
 */
#include "support/property.h"

#include <cstdio>
#include <cstdlib>

namespace zv::fuzz {

std::string escapedBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a literal \x41 in the input cannot be mistaken for an
    // escaped byte.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      out += c;
    } else {
      // The unsigned byte keeps both table indexes within 0..15: 0xE3 gives 14 and 3, hence \xE3.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

void propertyFailed(const char* property, const char* file, int line,
                    std::initializer_list<std::pair<const char*, std::string_view>> values) {
  std::fprintf(stderr, "\n==== property broken at %s:%d\n     %s\n", file, line, property);
  for (const auto& [name, value] : values) {
    // Escaping leaves no zero byte to cut %s short; the size counts the raw bytes.
    std::fprintf(stderr, "     %s = \"%s\" (%zu bytes)\n", name, escapedBytes(value).c_str(), value.size());
  }
  std::fflush(stderr);
  std::abort();
}

std::string takeText(FuzzedDataProvider& input, std::size_t maxLength) {
  return input.ConsumeRandomLengthString(maxLength);
}

std::vector<std::string> takeTexts(FuzzedDataProvider& input, std::size_t maxCount, std::size_t maxLength) {
  std::vector<std::string> texts;
  const std::size_t count = input.ConsumeIntegralInRange<std::size_t>(0, maxCount);
  // The drawn count is an upper limit: the list ends early once the input runs out.
  for (std::size_t i = 0; i < count && input.remaining_bytes() > 0; ++i) {
    texts.push_back(takeText(input, maxLength));
  }
  return texts;
}

}  // namespace zv::fuzz
