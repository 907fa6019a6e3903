/*
 * Turns a keyword list into hashed parts and back, using varints for the lengths and plain
 * concatenation for the texts. encodeList cuts the list into parts and chains one hash through
 * them in order; decodePart uses the lengths to cut one part's texts apart again.
 */
#include "journal/stored_list.h"

#include <algorithm>
#include <cstring>

namespace zv::journal {

// The high bit marks that more bytes follow: 300 becomes 0xAC (low seven bits 0x2C plus the mark),
// then 0x02.
void appendVarint(std::string& out, std::uint64_t value) {
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

bool readVarint(std::string_view& in, std::uint64_t& value) {
  value = 0;
  // Stops after ten bytes, at shift 63, so the shift stays below the width of the value.
  for (int shift = 0; shift < 64 && !in.empty(); shift += 7) {
    const auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    value |= std::uint64_t(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return true;
  }
  return false;
}

std::uint64_t mixBytes(std::uint64_t hash, std::string_view bytes) {
  constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  std::uint64_t tail = bytes.size() - i;  // the length of the tail tells "ab" from "ab\0"
  for (; i < bytes.size(); ++i) tail = (tail << 8) | static_cast<unsigned char>(bytes[i]);
  hash = (hash ^ tail) * kMultiplier;
  return hash ^ (hash >> 31);
}

EncodedList encodeList(const KeywordList& keywords) {
  EncodedList list;
  list.keywordCount = static_cast<std::int64_t>(keywords.size());
  list.byteCount = static_cast<std::int64_t>(keywords.byteSize());
  std::uint64_t hash = 0x5A454C564F52414Eull ^ keywords.size();
  // Keyword indexes start at 1: 65537 keywords give parts 1 to 65536 and 65537 to 65537.
  for (std::size_t first = 1; first <= keywords.size(); first += kKeywordsPerPart) {
    ListPart part;
    const std::size_t last = std::min(keywords.size(), first + kKeywordsPerPart - 1);
    for (std::size_t i = first; i <= last; ++i) {
      const std::string_view keyword = keywords.at(i);
      appendVarint(part.lengths, keyword.size());
      part.texts.append(keyword);
    }
    hash = mixBytes(mixBytes(hash, part.lengths), part.texts);
    list.parts.push_back(std::move(part));
  }
  list.hash = static_cast<std::int64_t>(hash);
  return list;
}

// On false, keywords appended before the bad entry stay in the list.
bool decodePart(std::string_view lengths, std::string_view texts, KeywordList& keywords) {
  while (!lengths.empty()) {
    std::uint64_t length = 0;
    if (!readVarint(lengths, length) || length > texts.size()) return false;
    keywords.append(texts.substr(0, length));
    texts.remove_prefix(length);
  }
  // Bytes left over mean that lengths and texts do not belong together.
  return texts.empty();
}

}  // namespace zv::journal
