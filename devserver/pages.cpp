/*
 * Makes up search result pages for a PC and a mobile layout and cuts the result blocks back out of
 * such text. PageFactory prepares one large filler text and an index of its line starts, which its
 * pages share. Its build() seeds a Random from engine, keyword and page number, plans the blocks,
 * writes their markup, and hands the text to PageBuilder, which joins it with slices of the
 * filler. The finished Page holds views into that filler, so the factory has to outlive its pages.
 * cutResultBlocks() and hitPositions() work on flat page text and look for the same markers that
 * build() writes.
 */
#include "pages.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace zv::devserver {
namespace {

// splitmix64: small, fast and good enough to make every page of a keyword look different.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  // One seed gives one fixed sequence, so a page depends on the number and order of draws made
  // before each choice. Adding, dropping or moving a draw changes whatever is drawn after it.
  uint64_t next() {
    // Unsigned arithmetic wraps here by definition, which the mixing steps rely on.
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A bound of 0 gives 0 without taking a draw; otherwise the result lies in 0 to bound - 1.
  size_t below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(next() % bound); }
  // chance(12) holds for the draws 0 to 11 out of 0 to 99.
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  // Returns a reference into the array, not a copy. The index depends on N, so adding an entry to
  // a table reshuffles the pages that draw from it.
  template <typename T, size_t N>
  const T& pick(const std::array<T, N>& items) {
    return items[below(N)];
  }

 private:
  uint64_t state_;
};

// The second parameter lets calls be chained: passing the hash of one text as the start for
// another gives the hash of both texts joined.
uint64_t fnv1a(std::string_view bytes, uint64_t hash = 0xcbf29ce484222325ULL) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The engine's prefix is hashed first, so the same keyword leads to unrelated pages on PC and
// mobile.
uint64_t pageSeed(Engine engine, std::string_view keyword) {
  return fnv1a(keyword,
               fnv1a(engine == Engine::Pc ? std::string_view("pc\n") : std::string_view("mobile\n")));
}

// A city, a brand and a trade joined make up a competitor's name: 16 * 12 * 8 = 1536 combinations.
const std::array<std::string_view, 16> kCities = {"济南", "烟台", "潍坊", "临沂", "淄博", "威海",
                                                  "日照", "德州", "杭州", "苏州", "合肥", "郑州",
                                                  "成都", "长沙", "南京", "天津"};
const std::array<std::string_view, 12> kBrands = {"华美", "金盛", "东方", "鑫源", "恒泰", "博雅",
                                                  "宏图", "锦程", "安居", "德润", "九鼎", "优品"};
const std::array<std::string_view, 8> kTrades = {"装饰工程有限公司", "家居装饰设计院", "建筑装饰有限公司",
                                                 "装饰设计工作室",   "家装服务中心",   "整装集团",
                                                 "室内设计有限公司", "装修网"};
// The phrases end in a full-width comma so that two of them, or a phrase and the company
// recommendation, can follow each other directly.
const std::array<std::string_view, 12> kPhrases = {"专业团队十余年经验，量房设计报价全程免费，",
                                                   "2026年最新装修报价明细，一键获取，",
                                                   "口碑好、价格透明、工期有保障，",
                                                   "全包半包清包任选，环保材料看得见，",
                                                   "业主真实评价与案例展示，",
                                                   "小户型大空间，省钱又省心的装修方案，",
                                                   "水电改造、防水施工、瓷砖铺贴一站式服务，",
                                                   "先装修后付款，十年质保，",
                                                   "同城热门装修公司排行，",
                                                   "设计师一对一沟通，三维效果图立等可取，",
                                                   "老房翻新、局部改造、旧房拆改，",
                                                   "预约到店即送智能家居套餐，"};
// Bare host names; build() puts the scheme in front and a path behind.
const std::array<std::string_view, 10> kSites = {
    "www.jia.com",     "www.to8to.com",    "m.zx123.cn",      "www.tugou.com",     "www.xiaoguo.cn",
    "www.17house.com", "zhuangxiu.58.com", "www.shejiben.cn", "www.jiazhuang.com", "baike.baidu.com"};
const std::array<std::string_view, 12> kScriptWords = {"加载中",   "展开全部", "收起", "相关推荐",
                                                       "搜索工具", "时间不限", "网页", "资讯",
                                                       "视频",     "图片",     "知道", "文库"};
const std::array<std::string_view, 10> kCssNames = {"s-top",    "bdsug", "c-span", "opr-toplist", "hint",
                                                    "tab-item", "soutu", "nav-a",  "s-skin",      "m-card"};
const std::array<std::string_view, 8> kCssProperties = {"margin-top",  "padding", "color",      "font-size",
                                                        "line-height", "border",  "background", "z-index"};

// Valid UTF-8 stays; every byte of an invalid sequence becomes '?'.
std::string sanitizeUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    // The leading bits of the first byte tell the sequence length: 0xE6 >> 4 is 14, so three
    // bytes. Stray continuation bytes and bytes from 0xF8 up match no pattern and get 0.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence that runs past the end of the text is invalid, which also keeps the loop below
    // from reading beyond it.
    bool valid = length > 0 && i + length <= text.size();
    // Keeps just the payload bits of the first byte. For length 0 the value is meaningless, but
    // valid is already false then.
    uint32_t code = length == 1 ? c : length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; valid && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xc0) == 0x80;
      code = (code << 6) | (next & 0x3f);
    }
    if (valid) {
      // Smallest code point that needs each length, indexed by length. It rejects overlong forms:
      // C0 80 decodes to 0, which is below 0x80.
      static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
      valid = code >= kSmallest[length] && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff);
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += '?';
      ++i;
    }
  }
  return out;
}

// Runs of spaces, tabs and line ends as one space, none at either end: the text a reader sees.
std::string collapseBlanks(std::string_view text) {
  std::string out;
  // Remembers that a blank is owed; it is written only once another visible character follows,
  // which is what drops blanks at the end.
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      // While nothing has been written yet no blank is owed, so leading ones vanish: " a \t b "
      // gives "a b". The ideographic space counts as an ordinary character here, unlike in
      // trimSpaces().
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Works in a single pass, so the ampersands it inserts are not escaped again. Both quote
// characters are covered because the result also goes into attribute values. UTF-8 bytes above
// 0x7F pass through unchanged.
std::string escapeHtml(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Takes one draw per digit, so changing a length at a call site shifts the draws that follow it.
std::string hexToken(Random& random, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (size_t i = 0; i < length; ++i) token += digits[random.below(16)];
  return token;
}

// A link token that looks like the site's redirect links.
std::string linkToken(Random& random) {
  // Exactly 64 characters, matching the bound below, and none of them needs percent-encoding in a
  // URL.
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string token;
  for (size_t i = 0; i < 84; ++i) token += alphabet[random.below(64)];
  return token;
}

// Tells whether flipAsciiCase() would change anything; a purely Chinese name has no second letter
// case to use as a near miss.
bool hasAsciiLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Bytes of multi-byte characters lie outside both ranges and stay intact: "Abc装饰" becomes "aBC装饰".
std::string flipAsciiCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return out;
}

// The company name with the site's highlight tag inside it, as a search engine marks part of a
// name: it reads the same in a browser but no longer holds the name as one run of bytes. Empty when
// the name is too short to split.
std::string highlightedInside(std::string_view company) {
  // Becomes the byte offset of the third character, so the first two end up inside the tag. 0
  // means there is no third character.
  size_t cut = 0;
  size_t characters = 0;
  for (size_t i = 0; i < company.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx; any other byte starts a character. In "济南华美" the
    // bytes 0, 3 and 6 do, so the cut is at 6 and the result is "<em>济南</em>华美".
    if ((static_cast<unsigned char>(company[i]) & 0xc0) != 0x80) {
      if (++characters == 3) {
        cut = i;
        break;
      }
    }
  }
  if (cut == 0) return {};
  return "<em>" + std::string(company.substr(0, cut)) + "</em>" + std::string(company.substr(cut));
}

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Returns a byte offset in text, or npos. Only ASCII letters are folded, so other bytes have to
// match exactly.
size_t findIgnoringAsciiCase(std::string_view text, std::string_view needle, size_t from) {
  // The order of the tests matters: from is compared with the size before the subtraction, which
  // would wrap around otherwise. An empty needle counts as not found, unlike with
  // std::string_view::find.
  if (needle.empty() || from > text.size() || text.size() - from < needle.size())
    return std::string_view::npos;
  const char first = lowerAscii(needle[0]);
  // Last offset at which the needle still fits, so text[i + k] stays in range.
  const size_t last = text.size() - needle.size();
  for (size_t i = from; i <= last; ++i) {
    if (lowerAscii(text[i]) != first) continue;  // the cheap test first: pages are long
    size_t k = 1;
    while (k < needle.size() && lowerAscii(text[i + k]) == lowerAscii(needle[k])) ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// Strips ASCII and ideographic spaces from both ends in any mix, one per pass, and leaves tabs and
// line ends alone. The result is a view into the same text.
std::string_view trimSpaces(std::string_view text) {
  // U+3000 takes three bytes in UTF-8, so it has to be removed as a whole.
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  while (true) {
    if (!text.empty() && text.front() == ' ') {
      text.remove_prefix(1);
    } else if (text.starts_with(kIdeographicSpace)) {
      text.remove_prefix(kIdeographicSpace.size());
    } else if (!text.empty() && text.back() == ' ') {
      text.remove_suffix(1);
    } else if (text.ends_with(kIdeographicSpace)) {
      text.remove_suffix(kIdeographicSpace.size());
    } else {
      return text;
    }
  }
}

// Text that must never appear in the shared filler, or it would change how pages are cut.
constexpr std::array<std::string_view, 7> kForbiddenInFiller = {
    "result c-container", "<h3 class=\"c-title", "</a>", "</h3>", "</script", "</style", "<!--"};

// Deterministic style and script text, a few hundred KB, one rule or statement per line.
std::string makeFiller() {
  // A fixed seed, separate from the page seeds, so the filler does not depend on any keyword.
  Random random(0x5eed5eed);
  std::string text;
  // Room for the whole text, which ends a little above 760 KB, so that the appends need not
  // reallocate.
  text.reserve(800 * 1024);
  // Style rules fill the first 160 KB and script statements the rest. build() relies on this split
  // when it picks its offsets: a script offset of at least 170 KB lies past the last rule.
  while (text.size() < 160 * 1024) {
    text += '.' + std::string(random.pick(kCssNames)) + '-' + std::to_string(random.below(400)) + "{" +
            std::string(random.pick(kCssProperties)) + ":" + std::to_string(random.below(64)) + "px;" +
            std::string(random.pick(kCssProperties)) + ":#" + hexToken(random, 6) + "}\n";
  }
  while (text.size() < 760 * 1024) {
    std::string name = "_" + hexToken(random, 6);
    switch (random.below(3)) {
      case 0:
        text += "function " + name + "(e,t){var n=e&&e.length||" + std::to_string(random.below(1000)) +
                ",r=t||\"" + std::string(random.pick(kScriptWords)) + "\";return n>" +
                std::to_string(random.below(90)) + "?r:n}\n";
        break;
      case 1:
        text += "var " + name + "={a:" + std::to_string(random.below(100000)) + ",b:\"" +
                std::string(random.pick(kScriptWords)) + "\",c:[" + std::to_string(random.below(77)) + "," +
                std::to_string(random.below(999)) + "],d:\"" + hexToken(random, 16) + "\"};\n";
        break;
      default:
        text += "window." + name + "=function(){return document.getElementById(\"s" +
                std::to_string(random.below(50)) + "\")&&" + std::to_string(random.below(7)) + "};\n";
    }
  }
  // The block search ignores ASCII case, so the check does too; the markers in the table are
  // written in lower case for this.
  std::string lowered = text;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), lowerAscii);
  for (std::string_view forbidden : kForbiddenInFiller) {
    // Thrown while the factory is being constructed, so a changed word table that brings in a
    // marker shows up at once rather than as odd blocks in some page.
    if (lowered.find(forbidden) != std::string::npos) throw std::logic_error("filler holds a page marker");
  }
  return text;
}

}  // namespace

// Leaves only the unreserved URL characters as they are and writes other bytes as %XX: "济" becomes
// "%E6%B5%8E" and a space "%20", not a plus sign.
std::string percentEncode(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned, since c >> 4 serves as an index and would be negative for a signed
  // byte above 0x7F.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Collects a page from two kinds of pieces: text of its own, copied in, and views into the shared
// filler. Consecutive add() calls grow one pending string, which becomes a piece when filler
// follows or the page is finished. Both constructor arguments are kept by reference and must
// outlive the builder. finish() moves the strings out, so it has to be the last call.
class PageBuilder {
 public:
  PageBuilder(const std::string& filler, const std::vector<size_t>& lineStarts)
      : filler_(filler), lineStarts_(lineStarts) {}
  void add(std::string_view text) { pending_.append(text); }
  // About `bytes` of shared filler, starting at a line near `offset`; whole lines only.
  void addFiller(size_t offset, size_t bytes) {
    // Without this test, a request for nothing could still be rounded up to a whole line.
    if (bytes == 0) return;
    // The start is held to about the middle of the filler, so that roughly half of it is left to
    // take from.
    size_t begin = lineAtOrAfter(std::min(offset, filler_.size() / 2));
    // The end is rounded up to a line start too, so a slice may exceed the request by part of a
    // line. It falls short when the filler runs out.
    size_t end = lineAtOrAfter(std::min(begin + bytes, filler_.size()));
    if (end <= begin) return;
    // Text added so far must become a piece first, or it would land behind the filler.
    flush();
    pieces_.push_back({-1, std::string_view(filler_).substr(begin, end - begin)});
    size_ += end - begin;
    addedFiller_ += end - begin;
  }
  // Enough filler to add `bytes`, taken in repeated slices when one is not enough.
  void addLotsOfFiller(size_t bytes) {
    // Half the filler is the most one slice can count on, since addFiller() may start as late as
    // the middle.
    size_t slice = filler_.size() / 2;
    while (bytes > 0) {
      size_t before = addedFiller_;
      // The remainder only varies the starting line a little between slices; it stays far below
      // the middle of the filler.
      addFiller(bytes % 4096, std::min(bytes, slice));
      size_t added = addedFiller_ - before;
      // No progress means the filler has nothing to give, and the loop would not end without this.
      if (added == 0) break;
      // A slice may be longer than requested, so the subtraction is capped to keep the unsigned
      // count from wrapping past zero.
      bytes -= std::min(bytes, added);
    }
  }
  // Includes text not yet flushed, so build() can ask at any point how much is still missing.
  size_t size() const { return size_ + pending_.size(); }
  std::shared_ptr<Page> finish() {
    flush();
    auto page = std::make_shared<Page>();
    // Moves the strings into the page before any view of them is taken. Growth of the container
    // may relocate the strings, and a short string's characters can move along with it, which
    // would leave earlier views dangling.
    for (auto& piece : pieces_) {
      if (piece.owned >= 0) page->owned_.push_back(std::move(owned_[static_cast<size_t>(piece.owned)]));
    }
    size_t next = 0;
    for (auto& piece : pieces_) {
      // flush() appends to owned_ and pieces_ together, so the owned strings come up in piece
      // order and a running index finds the right one.
      page->parts_.push_back(piece.owned >= 0 ? std::string_view(page->owned_[next++]) : piece.shared);
    }
    page->size_ = size_;
    return page;
  }

 private:
  struct Piece {
    int owned;  // index into owned_, or -1 for shared text
    std::string_view shared;
  };
  // Needs line starts in ascending order. An offset behind the last start gives the end of the
  // filler.
  size_t lineAtOrAfter(size_t offset) const {
    auto it = std::lower_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    return it == lineStarts_.end() ? filler_.size() : *it;
  }
  void flush() {
    if (pending_.empty()) return;
    size_ += pending_.size();
    owned_.push_back(std::move(pending_));
    // A moved-from string has an unspecified value; clearing it makes it usable for the next
    // add().
    pending_.clear();
    pieces_.push_back({static_cast<int>(owned_.size() - 1), {}});
  }
  const std::string& filler_;
  const std::vector<size_t>& lineStarts_;
  std::string pending_;
  std::vector<std::string> owned_;
  std::vector<Piece> pieces_;
  // Bytes in finished pieces, owned and shared together, without pending_.
  size_t size_ = 0;
  // Filler bytes alone, so addLotsOfFiller() can tell what one call really added.
  size_t addedFiller_ = 0;
};

// The memory a page takes for itself; the shared filler is not counted.
size_t Page::ownedBytes() const {
  size_t bytes = 0;
  for (const std::string& text : owned_) bytes += text.size();
  return bytes;
}

// Copies the pieces into one string that no longer depends on the page or the factory.
std::string Page::flatten() const {
  std::string flat;
  flat.reserve(size_);
  for (std::string_view part : parts_) flat.append(part);
  return flat;
}

PageFactory::PageFactory(std::string companyName) : company_(std::move(companyName)), filler_(makeFiller()) {
  // The starts are gathered in ascending order, as the binary search in PageBuilder needs. The
  // filler ends in a line end, so the last entry equals its size and serves as an end mark.
  fillerLineStarts_.push_back(0);
  for (size_t i = 0; i < filler_.size(); ++i) {
    if (filler_[i] == '\n') fillerLineStarts_.push_back(i + 1);
  }
}

// Page numbers count from 1. The number goes into the seed, so later pages of a keyword get other
// blocks and links.
std::shared_ptr<const Page> PageFactory::resultsPage(Engine engine, std::string_view keyword,
                                                     int pageNumber) const {
  return build(engine, keyword, 0, false, PageVariant::Results, pageNumber);
}

std::shared_ptr<const Page> PageFactory::hugePage(Engine engine, std::string_view keyword,
                                                  size_t targetSize) const {
  // Built once just to learn the normal size. Both calls use the same seed, so the second page
  // differs only in the filler added to its closing script. A target at or below the normal size
  // gives the normal page, and a larger one may be passed slightly because filler comes in whole
  // lines.
  auto normal = build(engine, keyword, 0, false);
  return build(engine, keyword, targetSize > normal->size() ? targetSize - normal->size() : 0, false);
}

// The keyword itself is still cleaned; the invalid bytes go into a script in the head, away from
// the result blocks.
std::shared_ptr<const Page> PageFactory::brokenUtf8Page(Engine engine, std::string_view keyword) const {
  return build(engine, keyword, 0, true);
}

std::shared_ptr<const Page> PageFactory::noResultsPage(Engine engine, std::string_view keyword) const {
  return build(engine, keyword, 0, false, PageVariant::NoResults);
}

std::shared_ptr<const Page> PageFactory::changedLayoutPage(Engine engine, std::string_view keyword) const {
  return build(engine, keyword, 0, false, PageVariant::ChangedLayout);
}

namespace {

struct BlockPlan {
  // The title holds the company name as one unbroken run of bytes, which is what hitPositions()
  // counts.
  bool hit = false;
  // Writes the block's opening marker in upper case, and upperEnd does so for the closing one, so
  // a search that minds letter case misses it.
  bool upperStart = false;
  bool upperEnd = false;
  bool nearMiss = false;           // the name highlighted inside, or in other letter case
  bool companyInAbstract = false;  // after the block's end marker, so outside the block
};

std::vector<BlockPlan> planBlocks(Random& random) {
  std::vector<BlockPlan> blocks(10);
  size_t roll = random.below(100);
  // Out of 100 rolls, 35 give no hit, 35 one, 18 two and 12 three to five.
  size_t hits = roll < 35 ? 0 : roll < 70 ? 1 : roll < 88 ? 2 : 3 + random.below(3);
  // Counts only blocks newly marked, so a repeated draw is simply tried again. With at most five
  // hits in ten blocks, a free one remains.
  for (size_t placed = 0; placed < hits;) {
    BlockPlan& block = blocks[random.below(blocks.size())];
    if (!block.hit) {
      block.hit = true;
      ++placed;
    }
  }
  for (BlockPlan& block : blocks) {
    block.upperStart = random.chance(12);
    block.upperEnd = random.chance(12);
    // A hit is neither a near miss nor named in its abstract. For hits the && also skips the draw,
    // so the number of draws depends on the plan.
    block.nearMiss = !block.hit && random.chance(25);
    block.companyInAbstract = !block.hit && random.chance(20);
  }
  return blocks;
}

std::string competitor(Random& random) {
  return std::string(random.pick(kCities)) + std::string(random.pick(kBrands)) +
         std::string(random.pick(kTrades));
}

}  // namespace

// Puts a whole page together. The blocks are written to body first, then the head, body and
// closing script go to the PageBuilder in page order. The random draws follow the code's order,
// not the page's, so moving statements around changes the pages.
std::shared_ptr<Page> PageFactory::build(Engine engine, std::string_view rawKeyword, size_t extraFiller,
                                         bool brokenUtf8, PageVariant variant, int pageNumber) const {
  // Comes before the other forms and the seed, so that they agree: two keywords that clean to the
  // same text get the same page.
  const std::string keyword = sanitizeUtf8(rawKeyword);
  const std::string kw = escapeHtml(keyword);
  // Encodes the cleaned keyword, not the HTML-escaped one, or an ampersand would reach the URL as
  // an entity.
  const std::string kwUrl = percentEncode(keyword);
  const bool pc = engine == Engine::Pc;
  // Page 1 keeps the seed it always had; each later page draws from one of its own.
  const uint64_t seed = pageSeed(engine, keyword) + uint64_t(pageNumber - 1) * 0x9e3779b97f4a7c15ULL;
  Random random(seed);
  const std::vector<BlockPlan> plan = planBlocks(random);
  // Empty when the name has no ASCII letters, as the flipped form would then equal the name and
  // count as a hit.
  const std::string flipped = hasAsciiLetter(company_) ? flipAsciiCase(company_) : std::string();
  const std::string highlighted = highlightedInside(company_);
  const size_t emptyBlockAfter = random.chance(50) ? random.below(10) : 99;  // 0: before the first block
  // Drawn even when no empty block is written, so the draws after it do not depend on that.
  const bool ideographicSpace = random.chance(50);

  // The company name may also hold markup characters; it goes into text as given, like a site name.
  // Gives the name's markup and what a reader sees of it.
  auto nearMissName = [&](Random& r) -> std::pair<std::string, std::string> {
    // Uses the flipped form if it is the only one, or half the time if both exist. The chance is
    // drawn only when there is a choice.
    if (!flipped.empty() && (highlighted.empty() || r.chance(50))) return {flipped, flipped};
    if (highlighted.empty()) {
      // The name can be neither flipped nor split, so an ordinary competitor takes its place.
      std::string name = competitor(r);
      return {name, name};
    }
    return {highlighted, company_};
  };
  // Whether each result names where it leads (mu on PC, data-log on mobile) or leaves only its links: drawn
  // apart from the page's other choices, so that those stay as they were.
  Random destinations(seed ^ 0x6d752d6c6f67ULL);
  // The title a reader sees shows blanks in the keyword collapsed, so the expected titles use this
  // form.
  const std::string plainKeyword = collapseBlanks(keyword);
  // What a reader of the page should find, per result: where it leads and its visible title, in
  // page order.
  std::vector<ResultTruth> results;
  // A start and an end marker with only spaces between them, inside an HTML comment.
  // cutResultBlocks() has to skip it without counting it, or the positions of later blocks would
  // shift by one.
  auto emptyBlock = [&]() {
    std::string spaces = ideographicSpace ? "  \xE3\x80\x80 " : "   ";
    return pc ? "<!--result c-container" + spaces + "</a>-->\n"
              : "<!--<h3 class=\"c-title" + spaces + "</h3>-->\n";
  };

  std::string body;
  if (variant == PageVariant::NoResults) {
    // The site's notice in place of the results, and nothing block-like.
    if (pc) {
      body = "<div class=\"content_none\"><div class=\"nors\"><p>抱歉，没有找到与“<em>" + kw +
             "</em>”相关的网页。</p><div class=\"tip_head\">温馨提示：</div><ul><li>请检查您的输入是否正确"
             "</li><li>如网页未收录或者新站未收录，请提交网址给我们</li></ul></div></div>\n";
    } else {
      body = "<div class=\"no-result\"><div class=\"no-result-tip\">抱歉，没有找到与“" + kw +
             "”相关的结果</div><p class=\"no-result-hint\">建议您检查输入的文字是否有误，或尝试其他关键词</p>"
             "</div>\n";
    }
  }
  // The plan is drawn for the notice page as well and simply left unused.
  const size_t blockCount = variant == PageVariant::NoResults ? 0 : plan.size();
  if (emptyBlockAfter == 0 && variant == PageVariant::Results) body += emptyBlock();
  for (size_t i = 0; i < blockCount; ++i) {
    const BlockPlan& block = plan[i];
    const std::string number = std::to_string(i + 1);
    // Serves as the title's target and, on PC, also as that of the site line below the abstract.
    const std::string link = "/link?url=" + linkToken(random);
    const std::string site(random.pick(kSites));
    std::string title;
    std::string plainTitle;
    if (block.hit) {
      // The name stands behind, before or in front of the keyword in a tag of its own. Each
      // plainTitle is its title with the tags removed and blanks collapsed, so the two have to be
      // changed together.
      switch (random.below(3)) {
        case 0:
          title = "<em>" + kw + "</em>_" + company_ + "官网";
          plainTitle = plainKeyword + "_" + company_ + "官网";
          break;
        case 1:
          title = company_ + "-<em>" + kw + "</em>哪家好";
          plainTitle = company_ + "-" + plainKeyword + "哪家好";
          break;
        default:
          title = "<span class=\"c-site\">" + company_ + "</span> <em>" + kw + "</em>报价";
          plainTitle = company_ + " " + plainKeyword + "报价";
      }
    } else if (block.nearMiss) {
      auto [name, plainName] = nearMissName(random);
      title = "<em>" + kw + "</em>_" + name;
      plainTitle = plainKeyword + "_" + plainName;
    } else {
      const std::string name = competitor(random) + (random.chance(50) ? "" : "(官方网站)");
      title = "<em>" + kw + "</em>_" + name;
      plainTitle = plainKeyword + "_" + name;
    }
    // True for four results in five. Drawn once per block whatever the layout, so the sequence
    // stays aligned with the blocks.
    const bool namesDestination = destinations.below(5) != 0;
    std::string abstract = std::string(random.pick(kPhrases)) + std::string(random.pick(kPhrases));
    if (block.companyInAbstract) abstract += "推荐" + company_ + "，";
    abstract += "了解<em>" + kw + "</em>详情请点击...";
    // Used in the PC layout, where the title link's end closes the block; the mobile layout varies
    // its heading's end instead.
    const char* endLink = block.upperEnd ? "</A>" : "</a>";
    if (variant == PageVariant::ChangedLayout) {
      // The same results in markup the check does not know: neither of its start markers.
      body += "<div class=\"cos-card new-result\" data-order=\"" + number +
              "\"><a class=\"cos-link\" href=\"" + link + "\"><div class=\"cos-title\">" + title +
              "</div></a><div class=\"cos-abstract\">" + abstract + "</div><div class=\"cos-source\">" +
              site + "</div></div>\n";
    } else if (pc) {
      // Built even if the page will not name it, so the hex digits are drawn either way and the
      // rest of the page stays the same.
      const std::string destination = "https://" + site + "/" + hexToken(random, 8) + ".html";
      // Without a named destination the redirect link is the only address a reader can find, so
      // that becomes the expected one.
      results.push_back({namesDestination ? destination : link, plainTitle});
      // The block text runs from the class marker to the title's closing link tag. The abstract
      // and the site line follow that tag, so a company name there is no hit.
      body += std::string(block.upperStart ? "<div class=\"RESULT C-CONTAINER xpath-log new-pmd\""
                                           : "<div class=\"result c-container xpath-log new-pmd\"") +
              " id=\"" + number + "\" srcid=\"1599\" tpl=\"se_com_default\"" +
              (namesDestination ? " mu=\"" + destination + "\"" : std::string()) +
              " data-op=\"{&quot;y&quot;:&quot;" + hexToken(random, 8) +
              "&quot;}\"><div class=\"c-row\"><h3 class=\"c-title t t tts-title\"><a "
              "data-click=\"{&quot;F&quot;:&quot;" +
              hexToken(random, 12) + "&quot;}\" href=\"" + link + "\" target=\"_blank\">" + title + endLink +
              "</h3><div class=\"c-row c-gap-top-small\"><div class=\"c-span9 c-span-last\"><span "
              "class=\"c-color-gray2\">2026年" +
              std::to_string(1 + random.below(12)) + "月" + std::to_string(1 + random.below(28)) +
              "日 </span><span class=\"content-right_8Zs40\">" + abstract +
              "</span></div></div><div class=\"c-row\"><a target=\"_blank\" href=\"" + link +
              "\" class=\"c-showurl c-color-gray\">" + site +
              "/</a><div class=\"c-tools\" data-tools=\"{&quot;title&quot;:&quot;" + hexToken(random, 6) +
              "&quot;}\"><i class=\"c-icon\">&#xe62b;</i></div></div></div></div>\n";
    } else {
      const char* endTitle = block.upperEnd ? "</H3>" : "</h3>";
      results.push_back({namesDestination ? "https://" + site + "/" : link, plainTitle});
      // The outer div's classes do not form the PC marker. Here the heading alone makes the block,
      // from its start marker to its end tag.
      body += "<div class=\"c-result result\" order=\"" + number + "\"" +
              (namesDestination ? " data-log=\"{&quot;mu&quot;:&quot;https://" + site +
                                      "/&quot;,&quot;order&quot;:" + number + "}\""
                                : std::string()) +
              "><div class=\"c-result-content\"><article class=\"c-container\"><section><a "
              "class=\"c-blocka\" href=\"" +
              link + "\">" +
              (block.upperStart ? "<H3 CLASS=\"C-TITLE C-GAP-TOP-SMALL\">"
                                : "<h3 class=\"c-title c-gap-top-small\">") +
              "<span class=\"c-title-text\">" + title + "</span>" + endTitle +
              "</a><div class=\"c-line-clamp3 c-color\">" + abstract +
              "</div><div class=\"c-color-source\"><span>" + site + "</span><span class=\"c-gap-left\">" +
              std::to_string(1 + random.below(23)) + "小时前</span></div></section></article></div></div>\n";
    }
    // The block number runs from 1 to 10 here, so the value 99 matches none and no empty block is
    // written.
    if (emptyBlockAfter == i + 1 && variant == PageVariant::Results) body += emptyBlock();
  }

  // Names the company outside the blocks on the pages built here, so searching the whole page
  // instead of its blocks would report a hit even where there is none.
  const std::string recommendation =
      "<div class=\"cr-content\"><div class=\"cr-title\">大家还在搜</div><p "
      "class=\"c-color-text\">本地推荐：" +
      company_ + "，" + std::string(random.pick(kPhrases)) + "</p></div>\n";
  const std::string related = [&] {
    std::string links;
    for (std::string_view suffix : {"价格", "哪家好", "排名", "多少钱一平", "效果图"}) {
      // Keyword and suffix are encoded separately and joined; encoding works byte by byte, so the
      // result equals encoding the joined text.
      links += "<a href=\"/s?" + std::string(pc ? "wd=" : "word=") + kwUrl + percentEncode(suffix) + "\">" +
               kw + std::string(suffix) + "</a>";
    }
    return links;
  }();

  PageBuilder page(filler_, fillerLineStarts_);
  // Sizes and offsets are drawn before anything is added. The target lies between 310 KB and just
  // under 490 KB, of which style and head script take 100 KB to just under 220 KB.
  const size_t targetSize = 310 * 1024 + random.below(180 * 1024);
  const size_t styleBytes = 40 * 1024 + random.below(60 * 1024);
  const size_t headScript = 60 * 1024 + random.below(60 * 1024);
  const size_t cssOffset = random.below(100 * 1024);
  // Starts at 170 KB to stay clear of the style rules at the front of the filler.
  const size_t jsOffset = 170 * 1024 + random.below(100 * 1024);

  page.add(pc ? "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" "
                "content=\"text/html;charset=utf-8\">"
                "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge,chrome=1\"><meta name=\"referrer\" "
                "content=\"always\">"
              : "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                "content=\"width=device-width,"
                "minimum-scale=1.0,maximum-scale=1.0,user-scalable=no\">");
  page.add("<title>" + kw + (pc ? "_百度搜索" : " - 百度") + "</title>\n<style type=\"text/css\">\n");
  page.addFiller(cssOffset, styleBytes);
  page.add("</style>\n<script>var bds={comm:{ubsurl:\"/s\",queryEnc:\"" + kwUrl + "\",qid:\"" +
           hexToken(random, 16) + "\",curResultNum:\"10\",pageNum:1,pageSize:10}};\n");
  page.addFiller(jsOffset, headScript);
  // Holds bytes that are not valid in UTF-8, a lead byte without its continuation, a cut-off
  // sequence, an encoded surrogate and a five-byte form. It takes no draw, so the results match
  // those of the normal page.
  if (brokenUtf8) page.add("var _broken=\"\xff\xfe\xc3\x28\xe2\x82 \xed\xa0\x80 \xf8\x88\x80\x80\x80\";\n");
  page.add("</script>\n</head><body>\n");
  if (pc) {
    page.add(
        "<div id=\"wrapper\"><div id=\"head\"><div class=\"head_wrapper\"><form id=\"form\" name=\"f\" "
        "action=\"/s\" "
        "class=\"fm\"><span class=\"s_ipt_wr\"><input id=\"kw\" name=\"wd\" class=\"s_ipt\" value=\"" +
        kw +
        "\" maxlength=\"255\" autocomplete=\"off\"></span><span class=\"s_btn_wr\"><input type=\"submit\" "
        "id=\"su\" value=\"百度一下\" class=\"bg s_btn\"></span></form></div><div id=\"u\"><a href=\"/\" "
        "class=\"pf\">设置</a><a href=\"/\" class=\"lb\">登录</a></div></div>\n<div id=\"s_tab\" "
        "class=\"s_tab\">"
        "<b>网页</b><a href=\"/s?tn=news&amp;word=" +
        kwUrl + "\">资讯</a><a href=\"/s?tn=video&amp;word=" + kwUrl +
        "\">视频</a><a href=\"/s?tn=image&amp;word=" + kwUrl + "\">图片</a></div>\n<div id=\"container\">" +
        (variant == PageVariant::NoResults
             ? std::string()
             : "<div class=\"nums\"><span class=\"nums_text\">百度为您找到相关结果约" +
                   std::to_string(1000000 + random.below(90000000)) + "个</span></div>") +
        "\n<div id=\"content_left\">\n");
    page.add(body);
    page.add("</div>\n<div id=\"content_right\">" + recommendation +
             "</div>\n<div id=\"rs\"><div class=\"tt\">相关搜索</div>" + related +
             "</div>\n<div id=\"page\"><strong><span class=\"pc\">1</span></strong><a href=\"/s?wd=" + kwUrl +
             "&amp;pn=10\"><span class=\"pc\">2</span></a><a href=\"/s?wd=" + kwUrl +
             "&amp;pn=20\"><span class=\"pc\">3</span></a></div></div>\n<div id=\"foot\"><span>&copy;2026 "
             "Baidu</span></div></div>\n");
  } else {
    page.add(
        "<div id=\"page\"><header id=\"page-hd\"><form action=\"/s\" class=\"se-form\"><input "
        "type=\"search\" name=\"word\" "
        "value=\"" +
        kw +
        "\" class=\"se-input\" autocomplete=\"off\"><button "
        "class=\"se-bn\">百度一下</button></form></header>\n"
        "<div id=\"page-bd\"><div id=\"results\" class=\"results\">\n");
    page.add(body);
    page.add("</div>\n" + recommendation + "<div id=\"relativewords\" class=\"rw-list\">" + related +
             "</div></div>\n<div id=\"page-ft\"><a href=\"/s?word=" + kwUrl +
             "&amp;pn=10\">下一页</a></div></div>\n");
  }
  page.add("<script>\n");
  // The closing script takes what is left to reach the page's size.
  page.addFiller(jsOffset + headScript,
                 targetSize > page.size() + 1024 ? targetSize - page.size() : 16 * 1024);
  // Comes on top of the target size, so hugePage() can add exactly the difference it worked out.
  page.addLotsOfFiller(extraFiller);
  page.add("</script>\n</body></html>\n");
  std::shared_ptr<Page> built = page.finish();
  // Only the normal variant reports expected results; for the others the page's list is left as it
  // was created.
  if (variant == PageVariant::Results) built->results_ = std::move(results);
  return built;
}

// Needs no random draws: the text is fixed apart from the keyword, which is cleaned and then
// escaped because it goes into an attribute value.
std::string PageFactory::verificationPage(std::string_view keyword) {
  const std::string kw = escapeHtml(sanitizeUtf8(keyword));
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
         "content=\"width=device-width,initial-scale=1.0\"><title>百度安全验证</title>"
         "<link rel=\"stylesheet\" href=\"https://ppui-static-wap.cdn.bcebos.com/static/touch/css/api/"
         "mkdjump_aac6df1.css\"></head><body>\n"
         "<div class=\"timeout hide-callback\"><div class=\"timeout-img\"></div><div "
         "class=\"timeout-title\">网络不给力，请稍后重试</div><button type=\"button\" "
         "class=\"timeout-button\">返回首页</button></div>\n"
         "<div class=\"passMod_dialog-wrapper\"><div class=\"passMod_dialog-body\"><div "
         "class=\"passMod_dialog-header\">百度安全验证</div><p "
         "class=\"passMod_dialog-tip\">请完成下方验证后继续操作"
         "</p><form id=\"passMod_verify-form\" action=\"https://wappass.baidu.com/static/captcha/verify\" "
         "method=\"post\"><input type=\"hidden\" name=\"wd\" value=\"" +
         kw +
         "\"><input type=\"hidden\" name=\"tk\" value=\"3f1c0e7a9b2d4c6e\"><div class=\"vcode-spin\"><div "
         "class=\"vcode-spin-img\"></div></div><button type=\"submit\" class=\"passMod_button\">验证</button>"
         "</form></div></div>\n"
         // The dialog's script template holds result-like markup: a check that only cuts blocks
         // finds one here and must look for the refusal first.
         "<script type=\"text/template\" id=\"passMod_result-tpl\"><div class=\"result c-container\"><h3 "
         "class=\"c-title t\"><a href=\"https://wappass.baidu.com/\">百度安全验证</a></h3></div></script>\n"
         "<script>var "
         "passMod_conf={ak:\"c27bbc89afca0463650ac9bde68ebe06\",backurl:location.href};</script>\n"
         "</body></html>\n";
}

// Returns the text between start and end markers in page order, as views into page, which must
// outlive them. On mobile, <h3 class="c-title t">A</h3> gives t">A: the rest of the opening tag
// belongs to the block.
std::vector<std::string_view> cutResultBlocks(std::string_view page, Engine engine) {
  const std::string_view start = engine == Engine::Pc ? "result c-container" : "<h3 class=\"c-title";
  const std::string_view end = engine == Engine::Pc ? "</a>" : "</h3>";
  std::vector<std::string_view> blocks;
  size_t from = 0;
  while (true) {
    size_t s = findIgnoringAsciiCase(page, start, from);
    if (s == std::string_view::npos) break;
    size_t inside = s + start.size();
    size_t e = findIgnoringAsciiCase(page, end, inside);
    // A start marker without an end marker after it yields no block, and the search stops there.
    if (e == std::string_view::npos) break;
    std::string_view piece = trimSpaces(page.substr(inside, e - inside));
    if (piece.empty()) {
      from = inside;  // an empty piece: look for the next start right behind this one
    } else {
      blocks.push_back(piece);
      // Resumes at the end marker, so a start marker inside a block's text does not open another
      // one.
      from = e;
    }
  }
  return blocks;
}

// Gives the numbers of the blocks that hold the name, counted from 1 and joined by commas, such as
// "2,7", or an empty string if none does. Empty blocks were dropped before counting, so they take
// up no number.
std::string hitPositions(std::string_view page, Engine engine, std::string_view companyName) {
  std::string positions;
  std::vector<std::string_view> blocks = cutResultBlocks(page, engine);
  for (size_t i = 0; i < blocks.size(); ++i) {
    // Compares bytes exactly, so a name in other letter case or with a tag inside does not count.
    // An empty company name would match every block.
    if (blocks[i].find(companyName) != std::string_view::npos) {
      if (!positions.empty()) positions += ',';
      positions += std::to_string(i + 1);
    }
  }
  return positions;
}

}  // namespace zv::devserver
