/*
 * Copies the generated arrays of one code page into a CodePageTable and works out from them which
 * bytes can lead or trail a pair. Instances come only from of(), whose function-local statics
 * build each page once, and after construction they are handed out as const.
 */
#include "support/code_page_table.h"

#include "support/code_page_data.h"

namespace zv {

const CodePageTable& CodePageTable::of(CodePage page) {
  if (page == CodePage::Gbk) {
    static const CodePageTable gbk(CodePage::Gbk);
    return gbk;
  }
  static const CodePageTable big5(CodePage::Big5);
  return big5;
}

const std::uint16_t* CodePageTable::scriptPairs(ChineseScript target) {
  return target == ChineseScript::Traditional ? code_page_data::kGbkToTraditional
                                              : code_page_data::kGbkToSimplified;
}

CodePageTable::CodePageTable(CodePage page)
    : pairs_(kPairCount, kNoCharacter),
      fromBmp_(
          page == CodePage::Gbk ? code_page_data::kGbk.fromBmp : code_page_data::kBig5.fromBmp,
          (page == CodePage::Gbk ? code_page_data::kGbk.fromBmp : code_page_data::kBig5.fromBmp) + 0x10000) {
  const code_page_data::Page& data = page == CodePage::Gbk ? code_page_data::kGbk : code_page_data::kBig5;
  // The 16-bit marker 0xFFFF widens to kNoCharacter, so decoding compares against a single value.
  const auto codePoint = [](std::uint16_t stored) {
    return stored == code_page_data::kNone ? kNoCharacter : static_cast<char32_t>(stored);
  };
  for (std::size_t byte = 0; byte < 256; ++byte) singleBytes_[byte] = codePoint(data.singleBytes[byte]);
  // Lead and trail bytes are whatever bytes the page's mapped pairs use.
  for (std::size_t index = 0; index < kPairCount; ++index) {
    pairs_[index] = codePoint(data.pairs[index]);
    if (pairs_[index] == kNoCharacter) continue;
    // Undoes pairIndex: index 0x0141 marks 0x81 as a lead and 0x41 as a trail.
    leadBytes_[0x80 + (index >> 8)] = true;
    trailBytes_[index & 0xFF] = true;
  }
}

}  // namespace zv
