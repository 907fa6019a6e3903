// The check cuts the result blocks out of the UTF-8 page and converts only them. Whatever the page holds,
// the blocks, and so the positions, must be those of converting the whole page first and cutting that.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "rank/check.h"
#include "rank/extract.h"
#include "support/text_codec.h"

namespace zv {
namespace {

struct Engine {
  EngineKind kind;
  const char* startMarker;
  const char* endMarker;
};
// The first entry must stay the PC engine: the table of tricky pages checks its stated positions
// against kEngines[0].
const Engine kEngines[] = {{EngineKind::Pc, "result c-container", "</a>"},
                           {EngineKind::Mobile, "<h3 class=\"c-title", "</h3>"}};

// The blocks as the check used to cut them: the whole page converted, then extractAllBetween.
TextList blocksOfConvertedPage(const Engine& engine, std::string_view utf8Page) {
  // This path is the reference. Its input is first cut at the zero byte and then converted as a
  // whole, so the markers are searched for in code page 936 text.
  TextList blocks;
  extractAllBetween(utf8ToGbk(textUpToZero(utf8Page)), engine.startMarker, engine.endMarker, blocks);
  return blocks;
}

// Lists the 1-based numbers of the blocks that hold the company, joined by commas: hits in the
// first and third block give "1,3". An empty company counts as found in each block, as the case
// expecting "1,2" shows.
std::string positionsIn(const TextList& blocks, const std::string& company) {
  std::string positions;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (findText(blocks[i], company, 1, true) == -1) continue;
    positions += (positions.empty() ? "" : ",") + std::to_string(i + 1);
  }
  return positions;
}

TextList blocksOfUtf8Page(const Engine& engine, std::string_view utf8Page) {
  TextList blocks;
  Utf8PageBlocks cutter(utf8Page, engine.startMarker, engine.endMarker);
  // The same string is filled again by each call, so the list has to take a copy before the next
  // one.
  for (std::string block; cutter.next(block);) blocks.push_back(block);
  return blocks;
}

// Compares both ways for both engines; returns the number of differences (each one reported).
int expectSameAsConvertedPage(std::string_view utf8Page, const std::string& company) {
  int differences = 0;
  for (const Engine& engine : kEngines) {
    const TextList reference = blocksOfConvertedPage(engine, utf8Page);
    const TextList blocks = blocksOfUtf8Page(engine, utf8Page);
    // The positions come from the check's own function and not from the blocks cut above, so both
    // the cutter and the matching built for the check are held against the reference.
    const std::string positions = positionsText(matchingBlockPositions(engine.kind, utf8Page, company));
    if (blocks == reference && positions == positionsIn(reference, company)) continue;
    ++differences;
    // The failure is not fatal, so the other engine is still compared. The page is printed with
    // its unprintable bytes escaped, since ill-formed UTF-8 could not be read from a plain
    // message.
    ADD_FAILURE() << "engine " << engine.startMarker << ", page bytes: " << testing::PrintToString(utf8Page)
                  << "\n  blocks " << blocks.size() << " (whole page: " << reference.size() << "), positions "
                  << positions << " (whole page: " << positionsIn(reference, company) << ")";
  }
  return differences;
}

const std::string kEuro = "\xE2\x82\xAC";  // the one character code page 936 holds as a single byte >= 0x80
const std::string kIdeoSpace = "\xE3\x80\x80";  // the full-width space A1 A1
// Pages are built from this UTF-8 form, while the company handed to the matching is its code page
// 936 form, made with gbk() or utf8ToGbk().
const std::string kCompany = "某某科技";

// A character whose code page 936 form has "r" as its second byte.
std::string characterWithTrailR() {
  return gbkToUtf8("\x81r");
}

TEST(Utf8PageBlocks, TrickyPagesCutAsTheConvertedPage) {
  // The cases below rest on these two conversions. If either came out differently, the pages would
  // no longer hold a marker letter as a second byte or a lone byte 80, and the cases would pass or
  // fail for other reasons.
  ASSERT_EQ(characterWithTrailR().size(), 3u) << "81 72 is a character of code page 936";
  ASSERT_EQ(utf8ToGbk(kEuro), "\x80");
  const std::string company = gbk(kCompany);
  const std::string hit = " " + kCompany + " ";
  const std::string trailR = characterWithTrailR();
  // The euro cases turn on byte pairs. Byte 80 is read as the first half of a pair, so it swallows
  // the "r" of a following marker and hides it. Two euros pair with each other and leave the
  // marker whole. Before 中, which is D6 D0, the euro takes D6 and D0 then takes the "r"; the first
  // block is lost and the second becomes number 1.
  const struct {
    const char* name;
    std::string page;
    std::string company;
    std::string pcPositions;  // what the whole-page path finds, stated so the cases mean what they say
  } cases[] = {
      {"zero byte ends the page",
       "result c-container" + hit + "</a>" + std::string(1, '\0') + "result c-container" + hit + "</a>",
       company, "1"},
      {"invalid UTF-8 inside and around blocks",
       "\xE4\xB8result c-container\x80\xBF" + hit + "\xE4\xB8</a>\xC3result c-container\xC0\xAF" + kCompany +
           "\xED\xA0\x80</a>\xF0\x9F\x98result c-container x\xFF</a>",
       company, "1,2"},
      {"upper-case markers",
       "RESULT C-CONTAINER" + hit + "</A><H3 CLASS=\"C-TITLE\">" + hit + "</H3>Result C-Container y</a>",
       company, "1"},
      {"a second byte that is a marker letter",
       trailR + "esult c-container x</a>" + trailR + "result c-container " + trailR + "</a>",
       utf8ToGbk(trailR), "1"},
      {"a company made of such characters", "result c-container x" + trailR + trailR + "y</a>",
       utf8ToGbk(trailR + trailR), "1"},
      {"euro before a start marker hides it", kEuro + "result c-container" + hit + "</a>", company, ""},
      {"two euros do not", kEuro + kEuro + "result c-container" + hit + "</a>", company, "1"},
      {"euro then a two-byte character",
       kEuro + "中result c-container" + hit + "</a>result c-container" + hit + "</a>", company, "1"},
      {"euro hides an end marker", "result c-container" + hit + kEuro + "</a>x</a>", company, "1"},
      {"euro after an ill-formed byte", "\x80" + kEuro + "result c-container" + hit + "</a>", company, ""},
      {"full-width spaces trimmed",
       "result c-container" + kIdeoSpace + " " + kIdeoSpace + "</a>result c-container" + kIdeoSpace +
           kCompany + kIdeoSpace + "</a>",
       company, "1"},
      {"blank block is no block", "result c-container   </a>result c-container" + hit + "</a>", company, "1"},
      {"start marker twice", "result c-containerresult c-container" + hit + "</a>", company, "1"},
      {"no end marker", "result c-container" + hit + "</a>result c-container" + hit, company, "1"},
      {"empty company", "result c-container a</a>result c-container b</a>", "", "1,2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reference is itself pinned to the stated positions, for the PC engine. Comparing the two
    // ways alone would also succeed if both were wrong alike.
    EXPECT_EQ(positionsIn(blocksOfConvertedPage(kEngines[0], c.page), c.company), c.pcPositions);
    expectSameAsConvertedPage(c.page, c.company);
  }
}

// Pages built from pieces that matter to the cut: markers in any letter case, parts of markers, spaces,
// the company, the euro sign, ill-formed UTF-8, characters with a marker letter as second byte, zero bytes.
TEST(Utf8PageBlocks, RandomPagesCutAsTheConvertedPage) {
  // The zero byte must stay the last piece, because the page builder recognises it by its index.
  // The literals "\x81" "a" are split because "a" is a hex digit and would otherwise be read as
  // part of the escape; "r" and "h" are not.
  const std::vector<std::string> pieces = {"result c-container",
                                           "RESULT C-Container",
                                           "</a>",
                                           "</A>",
                                           "<h3 class=\"c-title",
                                           "<H3 Class=\"C-TITLE",
                                           "</h3>",
                                           "</H3>",
                                           "r",
                                           "result",
                                           "<",
                                           "</",
                                           "a>",
                                           ">",
                                           " ",
                                           "  ",
                                           kIdeoSpace,
                                           kEuro,
                                           kEuro + kEuro,
                                           "中",
                                           "文",
                                           kCompany,
                                           "某某",
                                           "科技",
                                           "\x80",
                                           "\xBF",
                                           "\xE4\xB8",
                                           "\xC3",
                                           "\xF0\x9F\x98\x80",
                                           "\xED\xA0\x80",
                                           "\xC0\xAF",
                                           "\xFF",
                                           "\xC3\xA9",
                                           "\xC2\xB7",
                                           characterWithTrailR(),
                                           gbkToUtf8("\x81"
                                                     "a"),
                                           gbkToUtf8("\x88"
                                                     "h"),
                                           "\t",
                                           "\r\n",
                                           "x",
                                           "?",
                                           std::string(1, '\0')};
  // The companies are in code page 936. "r" and "a" are marker letters that also occur as second
  // bytes, so a match must not start in the middle of a character; "\x80" is the euro sign alone.
  const std::vector<std::string> companies = {
      gbk(kCompany), gbk("某某"), "", "r", "a", gbk("中"), utf8ToGbk(characterWithTrailR()), "\x80"};
  // The seed is fixed and the numbers are reduced with %, not with a library distribution whose
  // results may differ between implementations, so a failing page comes back on the next run.
  std::mt19937 random(20240607);
  int differences = 0;
  // Stops early so that a broken cutter does not flood the log. One page can add two differences,
  // one per engine, so the total may end at 6.
  for (int page = 0; page < 100000 && differences < 5; ++page) {
    std::string text;
    // Between 0 and 39 pieces, so the empty page occurs too.
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      // Zero bytes are rare, so that most pages are read to their end.
      std::size_t piece = random() % pieces.size();
      // A drawn zero byte is kept one time in eight and otherwise becomes the PC start marker,
      // piece 0.
      if (piece == pieces.size() - 1 && random() % 8 != 0) piece = 0;
      text += pieces[piece];
    }
    differences += expectSameAsConvertedPage(text, companies[random() % companies.size()]);
  }
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace zv
