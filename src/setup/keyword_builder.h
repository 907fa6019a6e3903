#pragma once
// The KeywordWindow's keyword list: generated from the account's words and the regions by the ticked
// patterns, imported from a text file, or exported to one. Keyword files are code page 936 text with one
// keyword per line and CR LF line ends.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls.h"
#include "state/app_state.h"

namespace zv {

// PatternWindow confirm: stores the four choices, starts the generator on a thread of its own and
// destroys the PatternWindow.
void confirmPatterns(Controls& controls, AppState& state);

// Replaces the keyword list by the blocks of the ticked patterns (main; region+main; main+suffix;
// region+main+suffix), showing the wait cursor and keeping the four buttons disabled meanwhile.
// Runs on the generator thread; returns early, touching no control, once shutdown begins.
void generateKeywords(Controls& controls, AppState& state);

// Size of the list the ticked patterns make: keyword count and bytes in all.
struct KeywordVolume {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};
KeywordVolume plannedKeywordVolume(const AppState& state);

// Fills `list` (emptied first) with the keywords of the ticked patterns. Polls `stopRequested` every
// few thousand keywords and returns false, leaving a shorter but well-formed list, when it says so.
// Throws std::bad_alloc or std::length_error when the list cannot be held.
bool buildKeywordList(const AppState& state, KeywordList& list, const std::function<bool()>& stopRequested);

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

// KeywordWindow "导入TXT": the chosen file's CR LF lines become the keyword list, read on a background
// thread with the window busy as while generating. A cancelled dialog keeps the current list.
void importKeywords(Controls& controls, AppState& state);
// The import's reading step: the file's lines replace the keyword list, then the count is shown, the
// window made ready again, and each message of the reading shown. Nothing is shown once shutdown begins.
void loadKeywordFile(Controls& controls, AppState& state, const std::string& fileName);

// KeywordWindow "导出": writes the keyword list to the chosen file on a background thread, with the
// window busy as while generating. A cancelled dialog writes nothing and shows nothing.
void exportKeywords(Controls& controls, const AppState& state);
// The export's writing step: one keyword and CR LF per keyword (an empty keyword writes nothing), the
// file holding exactly those lines; "导出失败" when it cannot be written. Stops, showing nothing, once
// shutdown begins.
void saveKeywordFile(Controls& controls, const AppState& state, const std::string& fileName);

}  // namespace zv
