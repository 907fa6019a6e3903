#include "support/text_codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/code_page_table.h"
#include "support/text.h"

namespace zv {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

const unsigned char* bytesOf(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Bytes of an ASCII run at the front of [in, end) that fit in whole 8-byte words, the word holding the
// first non-ASCII byte included up to that byte. Copies them to `out`, which has room for 8 bytes more
// than the input it has taken so far.
std::size_t copyAsciiRun(const unsigned char* in, const unsigned char* end, char* out) {
  std::size_t copied = 0;
  while (end - (in + copied) >= 8) {
    std::uint64_t word;
    std::memcpy(&word, in + copied, 8);
    std::memcpy(out + copied, &word, 8);
    const std::uint64_t high = word & kHighBits;
    if (high != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return copied + static_cast<std::size_t>(std::countr_zero(high)) / 8;
      } else {
        return copied + static_cast<std::size_t>(std::countl_zero(high)) / 8;
      }
    }
    copied += 8;
  }
  return copied;
}

struct DecodedUtf8 {
  char32_t codePoint;  // kNoCharacter for an ill-formed sequence
  std::size_t length;
};

// The UTF-8 character at the front of [in, end), which is not empty. An ill-formed sequence is taken
// as its maximal subpart (the longest prefix that could still begin a well-formed sequence, at least
// one byte), so that every such subpart becomes one replacement character. Overlong forms, surrogates
// and values above U+10FFFF are ill-formed.
DecodedUtf8 decodeUtf8(const unsigned char* in, const unsigned char* end) {
  const unsigned first = in[0];
  if (first < 0x80) return {first, 1};
  std::size_t continuationCount;
  char32_t codePoint;
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    continuationCount = 1;
    codePoint = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    continuationCount = 2;
    codePoint = first & 0x0F;
    if (first == 0xE0) low = 0xA0;   // overlong below U+0800
    if (first == 0xED) high = 0x9F;  // surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    continuationCount = 3;
    codePoint = first & 0x07;
    if (first == 0xF0) low = 0x90;   // overlong below U+10000
    if (first == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {kNoCharacter, 1};
  }
  for (std::size_t i = 1; i <= continuationCount; ++i) {
    if (in + i >= end || in[i] < low || in[i] > high) return {kNoCharacter, i};
    codePoint = (codePoint << 6) | (in[i] & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {codePoint, continuationCount + 1};
}

// Writes the UTF-8 form of a code point (at most 4 bytes) and returns the byte count.
std::size_t encodeUtf8(char32_t codePoint, char* out) {
  if (codePoint < 0x80) {
    out[0] = static_cast<char>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
    out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (codePoint >> 18));
  out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
  return 4;
}

// Appends a code page's form (see CodePageTable::encode) of a character; false when the page lacks it.
bool appendPageCharacter(std::string& out, const CodePageTable& page, char32_t codePoint) {
  const std::uint16_t form = page.encode(codePoint);
  if (form == 0) return false;
  if (form >= 0x100) out.push_back(static_cast<char>(form >> 8));
  out.push_back(static_cast<char>(form & 0xFF));
  return true;
}

void appendUtf16Unit(std::string& out, std::uint16_t unit) {
  out.push_back(static_cast<char>(unit & 0xFF));
  out.push_back(static_cast<char>(unit >> 8));
}

void appendUtf16(std::string& out, char32_t codePoint) {
  if (codePoint < 0x10000) {
    appendUtf16Unit(out, static_cast<std::uint16_t>(codePoint));
    return;
  }
  codePoint -= 0x10000;
  appendUtf16Unit(out, static_cast<std::uint16_t>(0xD800 | (codePoint >> 10)));
  appendUtf16Unit(out, static_cast<std::uint16_t>(0xDC00 | (codePoint & 0x3FF)));
}

// Reads UTF-16LE code points: pairs of surrogates combine, a lone surrogate reads as kNoCharacter.
class Utf16Reader {
 public:
  explicit Utf16Reader(std::string_view bytes) : bytes_(bytesOf(bytes)), unitCount_(bytes.size() / 2) {}
  bool atEnd() const { return next_ >= unitCount_; }
  char32_t read() {
    const std::uint16_t unit = unitAt(next_++);
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit <= 0xDBFF && !atEnd()) {
      const std::uint16_t low = unitAt(next_);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        ++next_;
        return 0x10000 + ((static_cast<char32_t>(unit - 0xD800) << 10) | (low - 0xDC00));
      }
    }
    return kNoCharacter;
  }

 private:
  std::uint16_t unitAt(std::size_t index) const {
    return static_cast<std::uint16_t>(bytes_[2 * index] | (bytes_[2 * index + 1] << 8));
  }
  const unsigned char* bytes_;
  std::size_t unitCount_;
  std::size_t next_ = 0;
};

// Calls `use` with each code point of a code page's text; bytes that are not a character read as "?".
template <typename Use>
void forEachPageCharacter(const CodePageTable& page, std::string_view text, Use use) {
  const unsigned char* in = bytesOf(text);
  const unsigned char* const end = in + text.size();
  while (in < end) {
    const CodePageTable::Character character = page.decodeFront(in, end);
    in += character.length;
    use(character.codePoint == kNoCharacter ? U'?' : character.codePoint);
  }
}

// Converts a text between code pages through Unicode; a character the target lacks ends the result.
std::string convertPages(const CodePageTable& from, const CodePageTable& to, std::string_view text) {
  std::string out;
  bool ended = false;
  forEachPageCharacter(from, textUpToZero(text), [&](char32_t codePoint) {
    if (!ended && !appendPageCharacter(out, to, codePoint)) ended = true;
  });
  return out;
}

int hexDigitValue(unsigned char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  return -1;
}

// Two hex digits as a byte; a character that is not a hex digit counts as 0.
char hexByte(unsigned char highDigit, unsigned char lowDigit) {
  const int high = hexDigitValue(highDigit);
  const int low = hexDigitValue(lowDigit);
  return static_cast<char>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
}

void appendHexByte(std::string& out, unsigned char byte) {
  out.push_back(kHexDigits[byte >> 4]);
  out.push_back(kHexDigits[byte & 0x0F]);
}

bool isUrlSafe(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '*' || byte == ',' || byte == '-' || byte == '.' || byte == '/' || byte == '@' ||
         byte == '_';
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char character) {
  if (character >= 'A' && character <= 'Z') return character - 'A';
  if (character >= 'a' && character <= 'z') return character - 'a' + 26;
  if (character >= '0' && character <= '9') return character - '0' + 52;
  if (character == '+') return 62;
  if (character == '/') return 63;
  return 0;  // "=" and anything outside the alphabet
}

std::string mapChineseScript(std::string_view text, ChineseScript target) {
  text = textUpToZero(text);
  const CodePageTable& gbk = CodePageTable::of(CodePage::Gbk);
  const std::uint16_t* const table = CodePageTable::scriptPairs(target);
  std::string out(text);
  const unsigned char* const begin = bytesOf(text);
  const unsigned char* const end = begin + text.size();
  for (const unsigned char* in = begin; in < end;) {
    const CodePageTable::Character character = gbk.decodeFront(in, end);
    if (character.length == 2 && character.codePoint != kNoCharacter) {
      const std::uint16_t mapped = table[CodePageTable::pairIndex(in[0], in[1])];
      if (mapped != 0) {
        out[in - begin] = static_cast<char>(mapped >> 8);
        out[in - begin + 1] = static_cast<char>(mapped & 0xFF);
      }
    }
    in += character.length;
  }
  return out;
}

}  // namespace

void appendUtf8(std::string& out, char32_t codePoint) {
  char buffer[4];
  out.append(buffer, encodeUtf8(codePoint, buffer));
}

std::string gbkToUtf8(std::string_view text) {
  text = textUpToZero(text);
  if (text.empty()) return {};
  const CodePageTable& gbk = CodePageTable::of(CodePage::Gbk);
  const unsigned char* in = bytesOf(text);
  const unsigned char* const end = in + text.size();
  // Room for 1.5 output bytes per input byte (a pair becomes at most 3 bytes) and a margin of 16, which
  // also lets an ASCII run be copied in whole words. Only a single byte that becomes several (0x80, the
  // euro sign) can break that; it makes room first.
  std::string out(text.size() + text.size() / 2 + 16, '\0');
  std::size_t written = 0;
  while (in < end) {
    const std::size_t run = copyAsciiRun(in, end, out.data() + written);
    in += run;
    written += run;
    if (in == end) break;
    if (*in < 0x80) {
      out[written++] = static_cast<char>(*in++);
      continue;
    }
    const CodePageTable::Character character = gbk.decodeFront(in, end);
    in += character.length;
    if (character.codePoint == kNoCharacter) {
      out[written++] = '?';
      continue;
    }
    if (character.length == 1) {
      const std::size_t needed = written + 4 + static_cast<std::size_t>(end - in) * 3 / 2 + 16;
      if (out.size() < needed) out.resize(needed * 2);
    }
    written += encodeUtf8(character.codePoint, out.data() + written);
  }
  out.resize(written);
  return out;
}

bool fitsCodePage936(std::string_view utf8Text) {
  utf8Text = textUpToZero(utf8Text);
  const std::string converted = utf8ToGbk(utf8Text);
  return std::count(converted.begin(), converted.end(), '?') ==
         std::count(utf8Text.begin(), utf8Text.end(), '?');
}

std::string utf8ToGbk(std::string_view text) {
  text = textUpToZero(text);
  if (text.empty()) return {};
  const std::uint16_t* const forms = CodePageTable::of(CodePage::Gbk).bmpForms();
  const unsigned char* in = bytesOf(text);
  const unsigned char* const end = in + text.size();
  // Every UTF-8 sequence, and every ill-formed subpart, gives at most as many bytes as it has.
  std::string out(text.size(), '\0');
  char* const outBegin = out.data();
  char* written = outBegin;
  while (in < end) {
    const std::size_t run = copyAsciiRun(in, end, written);
    in += run;
    written += run;
    // Then everything up to the next whole-word ASCII run, a character at a time.
    while (in < end && (*in >= 0x80 || end - in < 8)) {
      if (*in < 0x80) {
        *written++ = static_cast<char>(*in++);
        continue;
      }
      // Most non-ASCII text is CJK in three-byte sequences: read those without the general decoder.
      char32_t codePoint;
      if (end - in >= 3 && (in[0] & 0xF0) == 0xE0 && (in[1] & 0xC0) == 0x80 && (in[2] & 0xC0) == 0x80 &&
          (codePoint = ((in[0] & 0x0Fu) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu)) >= 0x800 &&
          (codePoint < 0xD800 || codePoint > 0xDFFF)) {
        in += 3;
      } else {
        const DecodedUtf8 decoded = decodeUtf8(in, end);
        in += decoded.length;
        codePoint = decoded.codePoint;
      }
      // Ill-formed input is U+FFFD, which code page 936 lacks: both become "?", as does anything
      // above U+FFFF, where code page 936 has nothing.
      const std::uint16_t form = codePoint < 0x10000 ? forms[codePoint] : 0;
      if (form == 0) {
        *written++ = '?';
      } else if (form < 0x100) {
        *written++ = static_cast<char>(form);
      } else {
        written[0] = static_cast<char>(form >> 8);
        written[1] = static_cast<char>(form & 0xFF);
        written += 2;
      }
    }
  }
  out.resize(static_cast<std::size_t>(written - outBegin));
  return out;
}

std::string TextCodec::hexEscapeBytes(std::string_view bytes, bool percentMarker) const {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char byte : bytes) {
    out.push_back(percentMarker ? '%' : '=');
    appendHexByte(out, byte);
  }
  return out;
}

std::string TextCodec::hexUnescapeBytes(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() / 3);
  for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    out.push_back(
        hexByte(static_cast<unsigned char>(bytes[i + 1]), static_cast<unsigned char>(bytes[i + 2])));
  }
  return out;
}

std::string TextCodec::urlEncode(std::string_view text) const {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char byte : text) {
    if (isUrlSafe(byte)) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back('%');
      appendHexByte(out, byte);
    }
  }
  return out;
}

std::string TextCodec::percentEncodeAll(std::string_view text) const {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char byte : text) {
    out.push_back('%');
    if (byte >= 0x10) out.push_back(kHexDigits[byte >> 4]);
    out.push_back(kHexDigits[byte & 0x0F]);
  }
  return out;
}

std::string TextCodec::urlDecode(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it stays as it is.
    if (text[i] == '%' && i + 2 < text.size() &&
        hexDigitValue(static_cast<unsigned char>(text[i + 1])) >= 0 &&
        hexDigitValue(static_cast<unsigned char>(text[i + 2])) >= 0) {
      out.push_back(
          hexByte(static_cast<unsigned char>(text[i + 1]), static_cast<unsigned char>(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string TextCodec::base64Encode(std::string_view bytes) const {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kBase64Alphabet[(group >> shift) & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
    out.push_back(rest == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::string TextCodec::base64Decode(std::string_view bytes) const {
  // Whole groups of four only; characters outside the alphabet count as "A".
  std::string out;
  const std::size_t groupCount = bytes.size() / 4;
  out.reserve(groupCount * 3);
  for (std::size_t group = 0; group < groupCount; ++group) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      value = (value << 6) |
              static_cast<std::uint32_t>(base64Value(static_cast<unsigned char>(bytes[group * 4 + k])));
    }
    out.push_back(static_cast<char>((value >> 16) & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
  }
  if (groupCount > 0) {
    const std::string_view lastGroup = bytes.substr((groupCount - 1) * 4, 4);
    if (lastGroup[3] == '=') out.pop_back();
    if (lastGroup[3] == '=' && lastGroup[2] == '=') out.pop_back();
  }
  return out;
}

std::string TextCodec::gbkToUtf16(std::string_view text) const {
  text = textUpToZero(text);
  if (text.empty()) return {};
  std::string out;
  out.reserve(text.size() * 2 + 2);
  forEachPageCharacter(CodePageTable::of(CodePage::Gbk), text,
                       [&](char32_t codePoint) { appendUtf16(out, codePoint); });
  appendUtf16Unit(out, 0);
  return out;
}

std::string TextCodec::utf16ToGbk(std::string_view bytes) const {
  const CodePageTable& gbk = CodePageTable::of(CodePage::Gbk);
  std::string out;
  Utf16Reader reader(bytes);
  while (!reader.atEnd()) {
    const char32_t codePoint = reader.read();
    if (codePoint == 0 || codePoint == kNoCharacter || !appendPageCharacter(out, gbk, codePoint)) break;
  }
  return out;
}

std::string TextCodec::utf8ToUtf16(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() * 2);
  const unsigned char* in = bytesOf(bytes);
  const unsigned char* const end = in + bytes.size();
  while (in < end) {
    const DecodedUtf8 decoded = decodeUtf8(in, end);
    in += decoded.length;
    appendUtf16(out, decoded.codePoint == kNoCharacter ? kReplacementCharacter : decoded.codePoint);
  }
  return out;
}

std::string TextCodec::utf16ToUtf8(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() * 3 / 2);
  Utf16Reader reader(bytes);
  while (!reader.atEnd()) {
    const char32_t codePoint = reader.read();
    appendUtf8(out, codePoint == kNoCharacter ? kReplacementCharacter : codePoint);
    if (codePoint == 0) break;
  }
  return out;
}

std::string TextCodec::gbkToUtf8Bytes(std::string_view text) const {
  return utf16ToUtf8(gbkToUtf16(text));
}

std::string TextCodec::utf8BytesToGbk(std::string_view bytes) const {
  return utf16ToGbk(utf8ToUtf16(bytes));
}

std::string TextCodec::gbkToUnicodeHex(std::string_view text) const {
  const std::string utf16 = gbkToUtf16(text);
  std::string out;
  if (utf16.size() < 2) return out;
  out.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i + 2 < utf16.size(); i += 2) {  // the terminating zero unit is left out
    appendHexByte(out, static_cast<unsigned char>(utf16[i + 1]));
    appendHexByte(out, static_cast<unsigned char>(utf16[i]));
  }
  return out;
}

std::string TextCodec::unicodeHexToGbk(std::string_view text) const {
  std::string utf16 = swapBytePairs(hexToBytes(text));
  utf16.append(2, '\0');
  return utf16ToGbk(utf16);
}

std::string TextCodec::swapBytePairs(std::string_view bytes) const {
  std::string out(bytes);
  for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;  // an odd last byte stays where it is
}

std::string TextCodec::bytesToHex(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) appendHexByte(out, byte);
  return out;
}

std::string TextCodec::hexToBytes(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
    out.push_back(hexByte(static_cast<unsigned char>(bytes[i]), static_cast<unsigned char>(bytes[i + 1])));
  }
  return out;
}

std::string TextCodec::toTraditional(std::string_view text) const {
  return mapChineseScript(text, ChineseScript::Traditional);
}

std::string TextCodec::toSimplified(std::string_view text) const {
  return mapChineseScript(text, ChineseScript::Simplified);
}

std::string TextCodec::big5ToGbk(std::string_view text) const {
  return convertPages(CodePageTable::of(CodePage::Big5), CodePageTable::of(CodePage::Gbk), text);
}

std::string TextCodec::big5ToGbkSimplified(std::string_view text) const {
  return toSimplified(big5ToGbk(text));
}

std::string TextCodec::gbkToBig5(std::string_view text) const {
  return convertPages(CodePageTable::of(CodePage::Gbk), CodePageTable::of(CodePage::Big5), text);
}

std::string TextCodec::gbkToBig5Traditional(std::string_view text) const {
  return gbkToBig5(toTraditional(text));
}

const TextCodec& textCodec() {
  static const TextCodec instance;
  return instance;
}

}  // namespace zv
