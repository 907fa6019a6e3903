// Cutting a text into marker-delimited pieces, for any text, markers and options: the pieces are those of
// a plain reference written straight from the rules (Find stepping over two-byte characters, ASCII case
// folding, trimming of spaces and full-width spaces).
#include "rank/extract.h"

#include "support/property.h"
#include "support/reference_extract.h"

namespace {

std::string joined(const zv::TextList& pieces) {
  std::string out;
  for (const std::string& piece : pieces) out += "[" + piece + "]";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  zv::fuzz::ExtractOptions options;
  options.caseSensitive = input.ConsumeBool();
  options.keepStartMarker = input.ConsumeBool();
  options.keepEndMarker = input.ConsumeBool();
  options.maxLength = input.ConsumeBool() ? input.ConsumeIntegralInRange(-2, 40) : 0;
  options.startPosition = input.ConsumeBool() ? input.ConsumeIntegralInRange(-2, 300) : 0;
  if (input.ConsumeBool()) {
    options.prefix = zv::fuzz::takeText(input, 4);
    options.suffix = zv::fuzz::takeText(input, 4);
  }
  const std::string startMarker = zv::fuzz::takeText(input, 8);
  const std::string endMarker = zv::fuzz::takeText(input, 8);
  const std::string text = input.ConsumeRemainingBytesAsString();

  zv::TextList results{"left over"};
  const int count = zv::extractAllBetween(
      text, startMarker, endMarker, results, options.caseSensitive, options.maxLength, options.prefix,
      options.suffix, options.keepStartMarker, options.keepEndMarker, options.startPosition);
  const zv::TextList expected = zv::fuzz::referenceExtract(text, startMarker, endMarker, options);
  FUZZ_REQUIRE(count == static_cast<int>(results.size()), {"text", text});
  FUZZ_REQUIRE(results == expected, {"text", text}, {"startMarker", startMarker}, {"endMarker", endMarker},
               {"results", joined(results)}, {"expected", joined(expected)});
  return 0;
}
