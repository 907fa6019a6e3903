#pragma once
// The keyword list: generated from the account's words and the regions by the ticked patterns, read
// from a text file, or written to one. Keyword files are code page 936 text with one
// keyword per line and CR LF line ends.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"
#include "state/keyword_list.h"
#include "support/text.h"

namespace zv {

// The words a keyword list is made of and the patterns that join them: main; region+main; main+suffix;
// region+main+suffix.
struct KeywordPatterns {
  TextList regions;
  TextList mainWords;
  TextList suffixes;
  bool main = false;
  bool regionMain = false;
  bool mainSuffix = false;
  bool regionMainSuffix = false;
};
// The account's words, the regions and the patterns ticked on the PatternWindow.
KeywordPatterns keywordPatterns(const AppState& state);

// Size of the list the ticked patterns make: keyword count and bytes in all.
struct KeywordVolume {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};
KeywordVolume plannedKeywordVolume(const KeywordPatterns& patterns);

// Fills `list` (emptied first, its room kept) with the blocks of the ticked patterns in pattern order.
// Polls `stopRequested` every few thousand keywords and returns false, leaving a shorter but well-formed
// list, when it says so. Throws std::bad_alloc or std::length_error when the list cannot be held.
bool buildKeywordList(const KeywordPatterns& patterns, KeywordList& list,
                      const std::function<bool()>& stopRequested);

// Which lines of a keyword file become keywords: every `step`-th line from line `first` (1-based), so
// that several machines can split one list. The whole file by default.
struct KeywordLineSelection {
  std::size_t first = 1;
  std::size_t step = 1;
  bool takes(std::size_t lineNumber) const {
    return lineNumber >= first && step > 0 && (lineNumber - first) % step == 0;
  }
};

// The lines a keyword file's reading left out: the 1-based number of the first of each kind among the
// selected lines, 0 for none.
struct SkippedKeywordLines {
  std::size_t firstLong = 0;      // longer than kMaxKeywordBytes
  std::size_t firstWithZero = 0;  // holding a zero byte
};

// Makes the lines of a keyword file's bytes the list. A line ends at LF, and a CR right before the LF
// belongs to the line end, so that CR LF files and LF-only files read alike; the last line needs no line
// end, and an empty line is an empty keyword. Lines longer than kMaxKeywordBytes and lines holding a zero
// byte (which no search could carry) are left out; the lines after them still load.
SkippedKeywordLines loadKeywordLines(std::string_view text, KeywordList& list,
                                     KeywordLineSelection selection = {});
// "第N行超过1000字节，已跳过" (code page 936): what the user is told of the first long line left out.
std::string longKeywordLineMessage(std::size_t lineNumber);
// What the user is told of the lines left out, in code page 936: "第N行超过1000字节，已跳过" and
// "第N行含有空字符，已跳过", for the first line of each kind.
std::vector<std::string> skippedKeywordLineMessages(const SkippedKeywordLines& skipped);
// "文件像是UTF-8编码，请用 --encoding utf-8" (code page 936) when a file read as code page 936 starts with
// a UTF-8 byte-order mark, whose bytes would garble the first keyword; empty otherwise.
std::string utf8ByteOrderMarkHint(std::string_view bytes);

// Why reading or writing a keyword file gave no whole result.
enum class KeywordFileError : std::uint8_t {
  None,
  Stopped,     // `stopRequested` said so before the work was done
  NotWritten,  // the file could not be opened, written or closed
};

// A keyword file read as a whole.
struct KeywordFileContents {
  KeywordFileError error = KeywordFileError::None;
  KeywordList list;
  // What the user is told, in order: a UTF-8 byte-order mark, then the lines left out. Code page 936.
  std::vector<std::string> messages;
};

// Reads the keyword file `fileName` (code page 936): its lines, as loadKeywordLines makes them, in
// `list`. An unreadable file reads as an empty list. Stops with Stopped, and an empty list, when
// `stopRequested` says so between the steps.
KeywordFileContents readKeywordFile(const std::string& fileName, const std::function<bool()>& stopRequested);

// Writes `list` to `fileName`: one keyword and CR LF per keyword (an empty keyword writes nothing), the
// file holding exactly those lines. NotWritten when it cannot be written; Stopped when `stopRequested`,
// polled every few thousand keywords, says so (the file is left as far as it got).
KeywordFileError writeKeywordFile(const std::string& fileName, const KeywordList& list,
                                  const std::function<bool()>& stopRequested);

}  // namespace zv
