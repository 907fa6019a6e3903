#pragma once
// The system's code pages (through iconv) and its simplified/traditional Chinese mapping (through ICU),
// one character at a time. The build derives the support layer's lookup tables from these once; nothing
// here is fast, and each object belongs to one thread at a time.
#include <memory>
#include <string>
#include <string_view>

#include "support/code_page_table.h"

namespace zv {

class CodePageCharConverter {
 public:
  explicit CodePageCharConverter(CodePage page);
  ~CodePageCharConverter();
  CodePageCharConverter(const CodePageCharConverter&) = delete;
  CodePageCharConverter& operator=(const CodePageCharConverter&) = delete;

  // The code point that exactly these bytes stand for as one character of the page; kNoCharacter when
  // they are not one whole character.
  char32_t decode(std::string_view bytes);
  // The bytes of the code point in the page; empty when the page lacks it.
  std::string encode(char32_t codePoint);

 private:
  struct Descriptors;
  std::unique_ptr<Descriptors> descriptors_;
};

// Maps single characters to the other Chinese script.
class ChineseScriptMapper {
 public:
  explicit ChineseScriptMapper(ChineseScript target);
  ~ChineseScriptMapper();
  ChineseScriptMapper(const ChineseScriptMapper&) = delete;
  ChineseScriptMapper& operator=(const ChineseScriptMapper&) = delete;

  // The character in the target script; the character itself when the mapping keeps it or would give
  // anything but exactly one character.
  char32_t map(char32_t codePoint);

 private:
  struct Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace zv
