/*
 * Packs all keywords end to end in one buffer and finds each by the end offsets of itself and the
 * one before. Both appends add the bytes first and then record the buffer's new size as the end.
 * The views at() returns point into that buffer, so they must not be used after an append that
 * reallocates or a clear().
 */
#include "state/keyword_list.h"

namespace zv {

void KeywordList::reserve(std::size_t count, std::size_t bytes) {
  ends_.reserve(ends_.size() + count);
  bytes_.reserve(bytes_.size() + bytes);
}

void KeywordList::append(std::string_view keyword) {
  bytes_.append(keyword);
  ends_.push_back(bytes_.size());
}

void KeywordList::appendJoined(std::string_view a, std::string_view b, std::string_view c) {
  bytes_.append(a);
  bytes_.append(b);
  bytes_.append(c);
  ends_.push_back(bytes_.size());
}

void KeywordList::clear() {
  // Swapping with an empty string gives the memory back, where std::string's own clear() would
  // usually keep it.
  std::string().swap(bytes_);
  std::vector<std::uint64_t>().swap(ends_);
}

std::string_view KeywordList::at(std::size_t index) const {
  if (index < 1 || index > ends_.size()) return {};
  // After "ab" and "cde" the ends are 2 and 5, so keyword 2 begins at ends_[0] = 2 and is 3 bytes
  // long.
  const std::size_t begin = index == 1 ? 0 : ends_[index - 2];
  return std::string_view(bytes_).substr(begin, ends_[index - 1] - begin);
}

}  // namespace zv
