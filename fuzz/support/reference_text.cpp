/*
 * Converts between code page 936 and UTF-8 by table lookup, one character at a time. The tables
 * are filled through iconv when ReferenceGbk::get first runs, and every conversion here then reads
 * that one shared object. Decoding goes from bytes to code points to utf8Of; encoding goes from
 * referenceUtf8Decode to ReferenceGbk::encode. kNotACharacter marks a failure in both the tables
 * and the decoded text, so it has to be filtered out before utf8Of is called.
 */
#include "support/reference_text.h"

#include <iconv.h>

#include <cstring>
#include <vector>

namespace zv::fuzz {

namespace {

// One conversion through iconv of the whole input; nullopt when iconv refuses any of it.
std::optional<std::string> iconvWhole(iconv_t descriptor, std::string_view in) {
  // Callers reuse one descriptor for many inputs, and a refused input may leave it in the middle
  // of a sequence; this call puts it back in its initial state.
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  std::string input(in);
  // Room for the single characters the callers pass. A result that does not fit makes iconv fail
  // and so reads as nullopt.
  char out[16];
  char* inPtr = input.data();
  std::size_t inLeft = input.size();
  char* outPtr = out;
  std::size_t outLeft = sizeof out;
  if (iconv(descriptor, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
    return std::nullopt;
  }
  // Flushes whatever the converter still holds back, so that `outPtr` marks the full length of the
  // result.
  if (iconv(descriptor, nullptr, nullptr, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) {
    return std::nullopt;
  }
  return std::string(out, static_cast<std::size_t>(outPtr - out));
}

// A whole UTF-32LE result holding exactly one code point, else kNotACharacter.
char32_t onlyCodePoint(const std::optional<std::string>& utf32) {
  // UTF-32 takes four bytes per code point, so two bytes that decode to two separate characters
  // give eight and are turned down as a pair.
  if (!utf32 || utf32->size() != 4) return kNotACharacter;
  char32_t codePoint;
  std::memcpy(&codePoint, utf32->data(), 4);
  return codePoint;
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

const ReferenceGbk& ReferenceGbk::get() {
  // The object is never deleted, so the reference stays valid even while the process exits.
  static const ReferenceGbk* const page = new ReferenceGbk();
  return *page;
}

ReferenceGbk::ReferenceGbk() : encodedBmp_(0x10000, 0) {
  iconv_t decoder = iconv_open("UTF-32LE", "CP936");
  iconv_t encoder = iconv_open("CP936", "UTF-32LE");
  for (int byte = 0; byte < 256; ++byte) {
    singles_[byte] = byte == 0 ? 0 : onlyCodePoint(iconvWhole(decoder, std::string(1, char(byte))));
  }
  for (int lead = 0; lead < 256; ++lead) {
    for (int trail = 0; trail < 256; ++trail) {
      char32_t codePoint = kNotACharacter;
      // Needs the finished singles_ table: a byte that is a character by itself is not tried as
      // the first half of a pair.
      if (lead >= 0x80 && singles_[lead] == kNotACharacter) {
        const char bytes[2] = {char(lead), char(trail)};
        codePoint = onlyCodePoint(iconvWhole(decoder, std::string_view(bytes, 2)));
      }
      pairs_[lead * 256 + trail] = codePoint;
      // The two flags are set independently, so a lead byte and a trail byte can still form an
      // unmapped pair, for which pair() gives nullopt.
      if (codePoint != kNotACharacter) lead_[lead] = trail_[trail] = true;
    }
  }
  // Zero means "none" in encodedBmp_, so code point 0 is left out and encode(0) gives an empty
  // string. Surrogates are skipped because they are not characters.
  for (char32_t codePoint = 1; codePoint < 0x10000; ++codePoint) {
    if (codePoint >= 0xD800 && codePoint < 0xE000) continue;
    char in[4];
    std::memcpy(in, &codePoint, 4);
    const auto bytes = iconvWhole(encoder, std::string_view(in, 4));
    if (!bytes) continue;
    if (bytes->size() == 1) encodedBmp_[codePoint] = static_cast<unsigned char>((*bytes)[0]);
    if (bytes->size() == 2) {
      // U+4E2D is written D6 D0 and stored as 0xD6D0; encode() splits it again with the shift and
      // the mask.
      encodedBmp_[codePoint] =
          static_cast<unsigned char>((*bytes)[0]) * 256u + static_cast<unsigned char>((*bytes)[1]);
    }
  }
  iconv_close(decoder);
  iconv_close(encoder);
}

std::optional<char32_t> ReferenceGbk::single(unsigned char byte) const {
  if (singles_[byte] == kNotACharacter) return std::nullopt;
  return singles_[byte];
}

std::optional<char32_t> ReferenceGbk::pair(unsigned char lead, unsigned char trail) const {
  const char32_t codePoint = pairs_[lead * 256 + trail];
  if (codePoint == kNotACharacter) return std::nullopt;
  return codePoint;
}

std::string ReferenceGbk::encode(char32_t codePoint) const {
  if (codePoint >= encodedBmp_.size() || encodedBmp_[codePoint] == 0) return {};
  const char32_t form = encodedBmp_[codePoint];
  if (form < 0x100) return std::string(1, char(form));
  return {char(form >> 8), char(form & 0xFF)};
}

// Picks the length by range, then spreads the bits six at a time from the low end. U+4E2D takes
// three bytes: 0xE0 | 4, 0x80 | 0x38, 0x80 | 0x2D, which is E4 B8 AD.
std::string utf8Of(char32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += char(codePoint);
  } else if (codePoint < 0x800) {
    out += char(0xC0 | (codePoint >> 6));
    out += char(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += char(0xE0 | (codePoint >> 12));
    out += char(0x80 | ((codePoint >> 6) & 0x3F));
    out += char(0x80 | (codePoint & 0x3F));
  } else {
    out += char(0xF0 | (codePoint >> 18));
    out += char(0x80 | ((codePoint >> 12) & 0x3F));
    out += char(0x80 | ((codePoint >> 6) & 0x3F));
    out += char(0x80 | (codePoint & 0x3F));
  }
  return out;
}

std::string referenceGbkToUtf8(std::string_view text) {
  const ReferenceGbk& page = ReferenceGbk::get();
  text = text.substr(0, text.find('\0'));
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto first = static_cast<unsigned char>(text[i]);
    if (const auto single = page.single(first)) {
      out += utf8Of(*single);
      i += 1;
    } else if (page.isLead(first) && i + 1 < text.size() &&
               page.isTrail(static_cast<unsigned char>(text[i + 1]))) {
      const auto pair = page.pair(first, static_cast<unsigned char>(text[i + 1]));
      out += pair ? utf8Of(*pair) : "?";
      i += 2;
    } else {
      // Only the first byte is consumed, so the next one is read afresh: 81 20 becomes "?"
      // followed by a space.
      out += '?';
      i += 1;
    }
  }
  return out;
}

std::u32string referenceUtf8Decode(std::string_view bytes) {
  // Unicode's table of well-formed byte sequences: per first byte the sequence length and the range of
  // the second byte (every later byte is 80..BF).
  struct Form {
    unsigned char firstLow, firstHigh;
    int length;
    unsigned char secondLow, secondHigh;
  };
  // The narrowed second-byte ranges keep out overlong forms (E0, F0), surrogates (ED) and values
  // above U+10FFFF (F4). First bytes without a row, such as C0 or F5, are ill-formed alone.
  static constexpr Form kForms[] = {
      {0x00, 0x7F, 1, 0, 0},       {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
      {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
      {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
  };
  std::u32string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const Form* form = nullptr;
    for (const Form& candidate : kForms) {
      if (first >= candidate.firstLow && first <= candidate.firstHigh) form = &candidate;
    }
    if (form == nullptr) {
      out += kNotACharacter;
      ++i;
      continue;
    }
    if (form->length == 1) {
      out += char32_t(first);
      ++i;
      continue;
    }
    // The longest prefix that could still begin a well-formed sequence is one ill-formed subpart.
    int taken = 1;
    while (taken < form->length && i + taken < bytes.size()) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      const unsigned char low = taken == 1 ? form->secondLow : 0x80;
      const unsigned char high = taken == 1 ? form->secondHigh : 0xBF;
      if (next < low || next > high) break;
      ++taken;
    }
    // The byte that broke the sequence is not consumed. E4 B8 41 gives one kNotACharacter for the
    // first two bytes, then "A"; E0 80 gives two, since 80 fails the second-byte range and then
    // begins no form itself.
    if (taken < form->length) {
      out += kNotACharacter;
    } else {
      static constexpr unsigned char kFirstMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
      // The mask is indexed by sequence length. For E4 B8 AD it leaves 4, and the loop makes
      // 0x138, then 0x4E2D.
      char32_t codePoint = first & kFirstMask[form->length];
      for (int k = 1; k < form->length; ++k) codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
      out += codePoint;
    }
    i += static_cast<std::size_t>(taken);
  }
  return out;
}

std::string referenceUtf8ToGbk(std::string_view text) {
  const ReferenceGbk& page = ReferenceGbk::get();
  std::string out;
  for (const char32_t codePoint : referenceUtf8Decode(text.substr(0, text.find('\0')))) {
    // An empty string stands for both ill-formed input and a character the page lacks, so one test
    // below turns either into "?".
    const std::string bytes = codePoint == kNotACharacter ? std::string() : page.encode(codePoint);
    out += bytes.empty() ? "?" : bytes;
  }
  return out;
}

bool readsAsGbkWithReplacements(std::string_view gbkText, std::string_view utf8) {
  const ReferenceGbk& page = ReferenceGbk::get();
  // reachable[j]: the UTF-8 text's first j bytes are what the text's first i bytes read as.
  std::vector<char> reachable(utf8.size() + 1, 0);
  reachable[0] = 1;
  // Each way of reading the bytes from i on: how many bytes it takes and what they read as (empty: a
  // replacement, "?" or U+FFFD).
  struct Reading {
    std::size_t length;
    std::string text;
  };
  // after[i][j] is set when the first i bytes of `gbkText` can read as the first j bytes of
  // `utf8`. Each reading takes at least one byte, so row i is complete when the outer loop reaches
  // it. Unlike the conversions, this does not stop at a zero byte.
  std::vector<std::vector<char>> after(gbkText.size() + 1, std::vector<char>(utf8.size() + 1, 0));
  after[0] = reachable;
  for (std::size_t i = 0; i < gbkText.size(); ++i) {
    const auto first = static_cast<unsigned char>(gbkText[i]);
    std::vector<Reading> readings;
    if (const auto single = page.single(first)) {
      readings.push_back({1, utf8Of(*single)});
    } else if (page.isLead(first) && i + 1 < gbkText.size() &&
               page.isTrail(static_cast<unsigned char>(gbkText[i + 1]))) {
      if (const auto pair = page.pair(first, static_cast<unsigned char>(gbkText[i + 1]))) {
        readings.push_back({2, utf8Of(*pair)});
      } else {
        // Both readings are kept because the choice affects what follows: if the second byte is
        // "A", the pair may match "?" as one unit or "?A" as two.
        readings.push_back({2, {}});
        readings.push_back({1, {}});
      }
    } else {
      readings.push_back({1, {}});
    }
    for (std::size_t j = 0; j <= utf8.size(); ++j) {
      if (!after[i][j]) continue;
      for (const Reading& reading : readings) {
        const std::string_view rest = utf8.substr(j);
        if (!reading.text.empty()) {
          // The prefix test also keeps the column index within `utf8`; a two-byte reading exists
          // only when a second byte does, which bounds the row.
          if (rest.starts_with(reading.text)) after[i + reading.length][j + reading.text.size()] = 1;
          continue;
        }
        if (rest.starts_with("?")) after[i + reading.length][j + 1] = 1;
        if (rest.starts_with(kReplacementUtf8)) after[i + reading.length][j + kReplacementUtf8.size()] = 1;
      }
    }
  }
  return after[gbkText.size()][utf8.size()] != 0;
}

}  // namespace zv::fuzz
