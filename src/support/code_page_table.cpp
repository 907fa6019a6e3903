#include "support/code_page_table.h"

#include <string>

namespace zv {

const CodePageTable& CodePageTable::of(CodePage page) {
  if (page == CodePage::Gbk) {
    static const CodePageTable gbk(CodePage::Gbk);
    return gbk;
  }
  static const CodePageTable big5(CodePage::Big5);
  return big5;
}

CodePageTable::CodePageTable(CodePage page) : pairs_(kPairCount, kNoCharacter), fromBmp_(0x10000, 0) {
  CodePageCharConverter converter(page);
  for (int byte = 0; byte < 256; ++byte) {
    singleBytes_[byte] = converter.decode(std::string(1, static_cast<char>(byte)));
  }
  // Lead and trail bytes are whatever bytes the page's mapped pairs use.
  for (int lead = 0x80; lead < 0x100; ++lead) {
    if (singleBytes_[lead] != kNoCharacter) continue;
    for (int trail = 0; trail < 0x100; ++trail) {
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      const char32_t codePoint = converter.decode(std::string_view(bytes, 2));
      if (codePoint == kNoCharacter) continue;
      pairs_[pairIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail))] = codePoint;
      leadBytes_[lead] = true;
      trailBytes_[trail] = true;
    }
  }
  for (char32_t codePoint = 1; codePoint < 0x10000; ++codePoint) {
    if (codePoint >= 0xD800 && codePoint < 0xE000) continue;  // surrogates are not characters
    const std::string bytes = converter.encode(codePoint);
    if (bytes.size() == 1) {
      fromBmp_[codePoint] = static_cast<unsigned char>(bytes[0]);
    } else if (bytes.size() == 2) {
      fromBmp_[codePoint] = static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[0]) << 8) |
                                                       static_cast<unsigned char>(bytes[1]));
    }
  }
}

}  // namespace zv
