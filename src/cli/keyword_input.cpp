#include "cli/keyword_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "setup/keyword_builder.h"
#include "support/text_codec.h"

namespace zv::cli {
namespace {

// The 1-based numbers of the lines of `shard` in which the conversion to code page 936 put a "?" that the
// UTF-8 text did not have. Both texts have the same lines: line ends are ASCII, and a "?" is never the
// trail byte of a code page 936 pair.
std::vector<std::size_t> unconvertedLines(std::string_view utf8, std::string_view converted,
                                          KeywordLineSelection selection) {
  std::vector<std::size_t> lines;
  std::size_t lineNumber = 0;
  std::size_t from = 0;
  std::size_t convertedFrom = 0;
  while (from < utf8.size()) {
    const std::size_t end = std::min(utf8.find('\n', from), utf8.size());
    const std::size_t convertedEnd = std::min(converted.find('\n', convertedFrom), converted.size());
    ++lineNumber;
    if (selection.takes(lineNumber)) {
      const auto marks = [](std::string_view line) { return std::count(line.begin(), line.end(), '?'); };
      if (marks(converted.substr(convertedFrom, convertedEnd - convertedFrom)) >
          marks(utf8.substr(from, end - from))) {
        lines.push_back(lineNumber);
      }
    }
    from = end + 1;
    convertedFrom = convertedEnd + 1;
  }
  return lines;
}

std::string lineList(const std::vector<std::size_t>& lines) {
  constexpr std::size_t kShown = 5;
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < kShown; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(lines[i]);
  }
  if (lines.size() > kShown) text += " and " + std::to_string(lines.size() - kShown) + " more";
  return text;
}

// The conversion of a UTF-8 text to code page 936 ends at a zero byte: each piece between zero bytes is
// converted alone, so that the lines after one still load and the line holding it is left out as such.
std::string utf8ToGbkAcrossZeros(std::string_view utf8) {
  std::string converted;
  for (std::size_t from = 0;;) {
    const std::size_t zero = std::min(utf8.find('\0', from), utf8.size());
    converted += utf8ToGbk(utf8.substr(from, zero - from));
    if (zero == utf8.size()) return converted;
    converted += '\0';
    from = zero + 1;
  }
}

}  // namespace

KeywordReading keywordsFromBytes(std::string_view bytes, FileEncoding encoding, Shard shard,
                                 KeywordList& list) {
  KeywordReading reading;
  const KeywordLineSelection selection{shard.index, shard.count};
  std::string_view text = bytes;
  std::string converted;
  if (encoding == FileEncoding::utf8) {
    if (text.starts_with(kUtf8ByteOrderMark)) text.remove_prefix(kUtf8ByteOrderMark.size());
    converted = utf8ToGbkAcrossZeros(text);
    const std::vector<std::size_t> lost = unconvertedLines(text, converted, selection);
    if (!lost.empty()) {
      reading.error = "line " + lineList(lost) +
                      " of the keyword file: characters that code page 936 lacks, or bytes that are not "
                      "UTF-8 (the search would look for something else)";
      list.clear();
      return reading;
    }
    text = converted;
  } else if (const std::string hint = utf8ByteOrderMarkHint(text); !hint.empty()) {
    reading.notices.push_back(gbkToUtf8(hint));
  }
  const SkippedKeywordLines skipped = loadKeywordLines(text, list, selection);
  for (const std::string& message : skippedKeywordLineMessages(skipped))
    reading.notices.push_back(gbkToUtf8(message));
  return reading;
}

bool readInputFile(const std::string& name, Bytes& bytes, std::string& error) {
  bytes.clear();
  const bool standardInput = name == "-";
  std::FILE* file = standardInput ? stdin : std::fopen(name.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open '" + name + "': " + std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  const int readError = std::ferror(file) ? errno : 0;
  if (!standardInput) std::fclose(file);
  if (readError != 0) {
    error = "cannot read '" + (standardInput ? std::string("standard input") : name) +
            "': " + std::strerror(readError);
    bytes.clear();
    return false;
  }
  return true;
}

}  // namespace zv::cli
