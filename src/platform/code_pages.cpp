/*
 * Converts single characters between a code page and Unicode through iconv, and between Chinese
 * scripts through an ICU transliterator. Both iconv directions go through UTF-32LE, where one
 * character is exactly four bytes, and share convertAll, which accepts complete conversions only.
 * Failures to open a converter are not reported by the constructors: they show later as
 * kNoCharacter, an empty string or an unchanged character.
 */
#include "platform/code_pages.h"

#include <iconv.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>

namespace zv {

namespace {

const char* iconvName(CodePage page) {
  return page == CodePage::Gbk ? "CP936" : "CP950";
}

// What iconv_open returns on failure. It is also the initial value, so convertAll and the
// destructor need only one test.
iconv_t kFailedDescriptor = reinterpret_cast<iconv_t>(-1);

// Runs one complete conversion; false unless every input byte was converted.
bool convertAll(iconv_t descriptor, const char* input, std::size_t inputLength, char* output,
                std::size_t& outputLength) {
  if (descriptor == kFailedDescriptor) return false;
  // Returns the descriptor to its initial state, so that a conversion that failed earlier cannot
  // affect this one.
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(input);
  std::size_t inLeft = inputLength;
  char* out = output;
  std::size_t outLeft = outputLength;
  if (iconv(descriptor, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) {
    return false;
  }
  // Flush any shift state so the character is complete.
  if (iconv(descriptor, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
  outputLength -= outLeft;
  return true;
}

}  // namespace

struct CodePageCharConverter::Descriptors {
  iconv_t toUnicode = kFailedDescriptor;
  iconv_t fromUnicode = kFailedDescriptor;
};

CodePageCharConverter::CodePageCharConverter(CodePage page) : descriptors_(std::make_unique<Descriptors>()) {
  descriptors_->toUnicode = iconv_open("UTF-32LE", iconvName(page));
  descriptors_->fromUnicode = iconv_open(iconvName(page), "UTF-32LE");
}

CodePageCharConverter::~CodePageCharConverter() {
  if (descriptors_->toUnicode != kFailedDescriptor) iconv_close(descriptors_->toUnicode);
  if (descriptors_->fromUnicode != kFailedDescriptor) iconv_close(descriptors_->fromUnicode);
}

char32_t CodePageCharConverter::decode(std::string_view bytes) {
  char output[16];
  std::size_t outputLength = sizeof output;
  if (bytes.empty() ||
      !convertAll(descriptors_->toUnicode, bytes.data(), bytes.size(), output, outputLength) ||
      outputLength != 4) {
    return kNoCharacter;
  }
  std::uint32_t codePoint = 0;
  // The lowest byte comes first, so the bytes are gathered from the last: 2D 4E 00 00 gives
  // 0x4E2D.
  for (int i = 3; i >= 0; --i) codePoint = (codePoint << 8) | static_cast<unsigned char>(output[i]);
  return codePoint;
}

std::string CodePageCharConverter::encode(char32_t codePoint) {
  char input[4];
  // Written lowest byte first whatever the machine's byte order, to match the UTF-32LE descriptor.
  for (int i = 0; i < 4; ++i) input[i] = static_cast<char>((codePoint >> (8 * i)) & 0xFF);
  char output[16];
  std::size_t outputLength = sizeof output;
  if (!convertAll(descriptors_->fromUnicode, input, sizeof input, output, outputLength)) return {};
  return std::string(output, outputLength);
}

struct ChineseScriptMapper::Engine {
  std::unique_ptr<icu::Transliterator> transliterator;
};

ChineseScriptMapper::ChineseScriptMapper(ChineseScript target) : engine_(std::make_unique<Engine>()) {
  UErrorCode status = U_ZERO_ERROR;
  const char* id = target == ChineseScript::Traditional ? "Simplified-Traditional" : "Traditional-Simplified";
  engine_->transliterator.reset(
      icu::Transliterator::createInstance(icu::UnicodeString(id, -1, US_INV), UTRANS_FORWARD, status));
  // Without a transliterator, map returns each character unchanged.
  if (U_FAILURE(status)) engine_->transliterator.reset();
}

ChineseScriptMapper::~ChineseScriptMapper() = default;

char32_t ChineseScriptMapper::map(char32_t codePoint) {
  if (!engine_->transliterator || codePoint > 0x10FFFF) return codePoint;
  icu::UnicodeString text(static_cast<UChar32>(codePoint));
  engine_->transliterator->transliterate(text);
  // A result of several characters, or of none, cannot be returned as one code point, so the input
  // is kept. Code points are counted because one beyond U+FFFF takes two UTF-16 units.
  if (text.countChar32() != 1) return codePoint;
  return static_cast<char32_t>(text.char32At(0));
}

}  // namespace zv
