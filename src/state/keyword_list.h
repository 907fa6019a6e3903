#pragma once
// The keyword list: what the builder makes, the checks walk and the journal stores.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

// The longest keyword, in bytes, that is imported or checked: a longer one would make a search address of
// megabytes and cost many times that while it is fetched.
inline constexpr std::size_t kMaxKeywordBytes = 1000;

// Ordered, 1-based list of keyword texts held compactly: one byte buffer and one end offset per keyword,
// so that tens of millions of keywords cost their bytes plus 8 bytes each.
class KeywordList {
 public:
  // Makes room for `count` more keywords holding `bytes` more bytes, so appends never reallocate.
  void reserve(std::size_t count, std::size_t bytes);
  void append(std::string_view keyword);
  // Appends the concatenation of the parts without building a temporary.
  void appendJoined(std::string_view a, std::string_view b, std::string_view c = {});
  void clear();
  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::size_t byteSize() const { return bytes_.size(); }
  // 1-based; an index outside 1..size() gives the empty text.
  std::string_view at(std::size_t index) const;

 private:
  std::string bytes_;
  std::vector<std::uint64_t> ends_;
};

}  // namespace zv
