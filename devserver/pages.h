#pragma once
// The search site's results pages: built deterministically from the engine and the keyword, held as
// a list of parts that mostly point into one shared block of script and style text, so that a cached
// page costs little memory. Also the cutting of a page into result blocks, done here on its own so
// that /expected does not depend on the client's code.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zv::devserver {

enum class Engine { Pc, Mobile };

// What a reader of a result block sees: where it leads and its title, for /expected.
struct ResultTruth {
  std::string url;    // absolute, or a path on the search site itself ("/link?url=...")
  std::string title;  // plain text, blanks collapsed (assumes a company name without markup characters)
};

class Page {
 public:
  size_t size() const { return size_; }
  // Bytes held by this page alone, not shared with other pages.
  size_t ownedBytes() const;
  const std::vector<std::string_view>& parts() const { return parts_; }
  std::string flatten() const;
  // The page's result blocks in order, as cutResultBlocks finds them; none for a page without results.
  const std::vector<ResultTruth>& results() const { return results_; }

 private:
  friend class PageBuilder;
  friend class PageFactory;
  std::vector<ResultTruth> results_;
  std::vector<std::string> owned_;
  std::vector<std::string_view> parts_;
  size_t size_ = 0;
};

class PageFactory {
 public:
  // companyName (UTF-8) is the name that the result blocks mention, or leave out.
  explicit PageFactory(std::string companyName);
  // The results page for a keyword (UTF-8; invalid bytes are shown as '?'); a later page (from 2) has
  // results of its own, drawn as the first page's are.
  std::shared_ptr<const Page> resultsPage(Engine engine, std::string_view keyword, int pageNumber = 1) const;
  // The same page grown to targetSize bytes with more script text; the result blocks are unchanged.
  std::shared_ptr<const Page> hugePage(Engine engine, std::string_view keyword, size_t targetSize) const;
  // The same page with bytes that are not UTF-8 in its script text, outside the result blocks.
  std::shared_ptr<const Page> brokenUtf8Page(Engine engine, std::string_view keyword) const;
  // The page of a keyword the site knows nothing about: its notice "抱歉，没有找到…", no result blocks.
  std::shared_ptr<const Page> noResultsPage(Engine engine, std::string_view keyword) const;
  // A full, normal-looking page whose results are in markup the check does not know: no blocks to cut,
  // and no notice either.
  std::shared_ptr<const Page> changedLayoutPage(Engine engine, std::string_view keyword) const;
  // What the site shows instead of results when it suspects a robot (百度安全验证, a passMod_ dialog,
  // a form posting to its verify address). A template in it holds block-like fragments of both
  // engines, so a check that only cuts blocks would take it for a results page.
  static std::string verificationPage(std::string_view keyword);
  const std::string& companyName() const { return company_; }

 private:
  enum class PageVariant { Results, NoResults, ChangedLayout };
  std::shared_ptr<Page> build(Engine engine, std::string_view keyword, size_t extraFiller, bool brokenUtf8,
                              PageVariant variant = PageVariant::Results, int pageNumber = 1) const;
  std::string company_;
  std::string filler_;  // shared script and style text, ASCII and UTF-8, cut only at line ends
  std::vector<size_t> fillerLineStarts_;
};

// Every byte but the unreserved ASCII ones as %XX, for a query value.
std::string percentEncode(std::string_view text);

// The result blocks of a page as the rank check cuts them: text between a start marker and the next
// end marker (markers found ignoring ASCII letter case), trimmed of spaces and ideographic spaces,
// empty pieces skipped.
std::vector<std::string_view> cutResultBlocks(std::string_view page, Engine engine);
// The 1-based numbers of the blocks that contain companyName byte for byte, e.g. "1,3"; empty for none.
std::string hitPositions(std::string_view page, Engine engine, std::string_view companyName);

}  // namespace zv::devserver
