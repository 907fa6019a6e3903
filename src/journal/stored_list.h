#pragma once
// How a keyword list is kept in the journal: in parts of kKeywordsPerPart keywords, each part one row with
// the keywords' lengths (variable-length integers) and their bytes one after another, exactly as the list
// holds them. A hash over all parts finds a list stored before; the bytes decide.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/keyword_list.h"

namespace zv::journal {

inline constexpr std::size_t kKeywordsPerPart = 65536;

struct ListPart {
  std::string lengths;
  std::string texts;
};

struct EncodedList {
  std::int64_t hash = 0;
  std::int64_t keywordCount = 0;
  std::int64_t byteCount = 0;
  std::vector<ListPart> parts;
};

// Variable-length integers: 7 bits a byte, the lowest first. readVarint takes the number off `in`; false
// when `in` ends inside it.
void appendVarint(std::string& out, std::uint64_t value);
bool readVarint(std::string_view& in, std::uint64_t& value);
// A fast mix of 8 bytes at a time; equal hashes are only a hint, the bytes are compared.
std::uint64_t mixBytes(std::uint64_t hash, std::string_view bytes);

EncodedList encodeList(const KeywordList& keywords);
// Appends the part's keywords to `keywords`; false when the part is not well formed.
bool decodePart(std::string_view lengths, std::string_view texts, KeywordList& keywords);

}  // namespace zv::journal
