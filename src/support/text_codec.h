#pragma once
// Conversions at the network boundary: code page 936 <-> UTF-8, percent-encoding, and the other
// encodings of the shared TextCodec. Stateless and safe on any number of threads.
#include <string>
#include <string_view>

namespace zv {

// Both conversions take the text up to its first zero byte.
// Code page 936 to UTF-8. Byte sequences that are not code page 936 become "?": a lead byte with a trail
// byte that the code page leaves unmapped as one "?", any other stray byte as one "?" each.
std::string gbkToUtf8(std::string_view text);
// UTF-8 to code page 936. Invalid UTF-8 becomes U+FFFD (one per maximal ill-formed subpart) and then "?";
// characters 936 lacks (anything above U+FFFF among them) become "?".
std::string utf8ToGbk(std::string_view text);
// Appends the UTF-8 form of a code point (a valid scalar value: not a surrogate, at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);
// What a UTF-8 text or file may start with: it tells editors and spreadsheets the encoding.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// False when utf8ToGbk would put a "?" in place of something in `text` (up to its first zero byte): a
// character that code page 936 lacks, or bytes that are not UTF-8.
bool fitsCodePage936(std::string_view utf8Text);

// Operations taking a text (code page 936 or 950) read it up to its first zero byte; operations taking
// bytes read all of them. Hex digits are read in either case, and a character that is not a hex digit
// (or, in base64Decode, not of the alphabet) counts as 0; urlDecode keeps a "%" without two hex digits.
class TextCodec {
 public:
  std::string hexEscapeBytes(std::string_view bytes, bool percentMarker) const;
  std::string hexUnescapeBytes(std::string_view bytes) const;
  // Keeps A-Z a-z 0-9 * , - . / @ _ and writes every other byte as %XX.
  std::string urlEncode(std::string_view text) const;
  std::string percentEncodeAll(std::string_view text) const;
  std::string urlDecode(std::string_view text) const;
  std::string base64Encode(std::string_view bytes) const;
  std::string base64Decode(std::string_view bytes) const;
  std::string gbkToUtf16(std::string_view text) const;
  std::string utf16ToGbk(std::string_view bytes) const;
  std::string utf8ToUtf16(std::string_view bytes) const;
  std::string utf16ToUtf8(std::string_view bytes) const;
  std::string gbkToUtf8Bytes(std::string_view text) const;
  std::string utf8BytesToGbk(std::string_view bytes) const;
  std::string gbkToUnicodeHex(std::string_view text) const;
  std::string unicodeHexToGbk(std::string_view text) const;
  std::string swapBytePairs(std::string_view bytes) const;
  std::string bytesToHex(std::string_view bytes) const;
  std::string hexToBytes(std::string_view bytes) const;
  std::string toTraditional(std::string_view text) const;
  std::string toSimplified(std::string_view text) const;
  std::string big5ToGbk(std::string_view text) const;
  std::string big5ToGbkSimplified(std::string_view text) const;
  std::string gbkToBig5(std::string_view text) const;
  std::string gbkToBig5Traditional(std::string_view text) const;
};

// The one shared instance; created at start-up, used read-only by every thread.
const TextCodec& textCodec();

// Convenience for a UTF-8 source literal that must become program text.
inline std::string gbk(std::string_view utf8Literal) {
  return utf8ToGbk(utf8Literal);
}

}  // namespace zv
