// The conversions at the network boundary, for any bytes: both code page conversions agree with plain
// per-character references on top of iconv, a text the page can hold survives the trip through UTF-8,
// and the encodings of the shared TextCodec undo each other.
#include "support/property.h"
#include "support/reference_text.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace {

bool keptByUrlEncoding(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '*' || byte == ',' || byte == '-' || byte == '.' || byte == '/' || byte == '@' ||
         byte == '_';
}

std::string referenceUrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keptByUrlEncoding(byte)) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zv::fuzz::ReferenceGbk::get();  // iconv's view of the page, read once before the clock starts
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string_view text = zv::textUpToZero(bytes);
  const zv::TextCodec& codec = zv::textCodec();

  const std::string utf8 = zv::gbkToUtf8(bytes);
  const std::string expectedUtf8 = zv::fuzz::referenceGbkToUtf8(bytes);
  FUZZ_REQUIRE(utf8 == expectedUtf8, {"input", bytes}, {"utf8", utf8}, {"expected", expectedUtf8});

  const std::string gbk = zv::utf8ToGbk(bytes);
  const std::string expectedGbk = zv::fuzz::referenceUtf8ToGbk(bytes);
  FUZZ_REQUIRE(gbk == expectedGbk, {"input", bytes}, {"gbk", gbk}, {"expected", expectedGbk});

  // What utf8ToGbk gives is a text the page holds: through UTF-8 and back it stays the same.
  const std::string again = zv::utf8ToGbk(zv::gbkToUtf8(gbk));
  FUZZ_REQUIRE(again == gbk, {"gbk", gbk}, {"again", again});
  const std::string viaHex = codec.unicodeHexToGbk(codec.gbkToUnicodeHex(gbk));
  FUZZ_REQUIRE(viaHex == gbk, {"gbk", gbk}, {"viaHex", viaHex});
  // Valid UTF-8 without zero bytes survives UTF-16.
  const std::string viaUtf16 = codec.utf16ToUtf8(codec.utf8ToUtf16(utf8));
  FUZZ_REQUIRE(viaUtf16 == utf8, {"utf8", utf8}, {"viaUtf16", viaUtf16});

  // Keywords never hold a zero byte, so the encoding is checked on the text before the first one.
  const std::string encoded = codec.urlEncode(text);
  const std::string expectedEncoded = referenceUrlEncode(text);
  FUZZ_REQUIRE(encoded == expectedEncoded, {"input", bytes}, {"encoded", encoded});
  FUZZ_REQUIRE(codec.urlDecode(encoded) == text, {"input", bytes}, {"encoded", encoded});

  const std::string base64 = codec.base64Encode(bytes);
  FUZZ_REQUIRE(base64.size() == (bytes.size() + 2) / 3 * 4, {"input", bytes}, {"base64", base64});
  FUZZ_REQUIRE(codec.base64Decode(base64) == bytes, {"input", bytes}, {"base64", base64});
  FUZZ_REQUIRE(codec.hexToBytes(codec.bytesToHex(bytes)) == bytes, {"input", bytes});
  FUZZ_REQUIRE(codec.hexUnescapeBytes(codec.hexEscapeBytes(bytes, true)) == bytes, {"input", bytes});
  FUZZ_REQUIRE(codec.hexUnescapeBytes(codec.hexEscapeBytes(bytes, false)) == bytes, {"input", bytes});
  if (bytes.size() % 2 == 0) {
    FUZZ_REQUIRE(codec.swapBytePairs(codec.swapBytePairs(bytes)) == bytes, {"input", bytes});
  }

  // The Chinese script mapping keeps every text's byte length.
  FUZZ_REQUIRE(codec.toTraditional(gbk).size() == gbk.size(), {"gbk", gbk});
  FUZZ_REQUIRE(codec.toSimplified(gbk).size() == gbk.size(), {"gbk", gbk});
  return 0;
}
