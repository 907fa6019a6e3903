/*
 * Makes keyword lists from word patterns or from the lines of a text file, and writes them back to
 * a file. For patterns, plannedKeywordVolume computes the exact size first, and buildKeywordList
 * reserves that room before joining the words. For files, readKeywordFile loads the bytes, has
 * loadKeywordLines split them, and turns what was skipped into messages. The long operations poll
 * a stop callback and report a stop apart from a failure.
 */
#include "setup/keyword_builder.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "platform/files.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// How many keywords the generator appends between two looks at the stop request.
constexpr std::uint64_t kStopCheckInterval = 4096;

std::uint64_t totalBytes(const TextList& texts) {
  std::uint64_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size();
  return bytes;
}

}  // namespace

SkippedKeywordLines loadKeywordLines(std::string_view text, KeywordList& list,
                                     KeywordLineSelection selection) {
  list.clear();
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  // A step of 0 is raised to 1 only for the divisions below; KeywordLineSelection::takes refuses
  // it, so no line would load.
  const std::size_t step = std::max<std::size_t>(selection.step, 1);
  // With step 1 the text's own size is enough for all keywords. With a larger step the bytes are
  // an estimate, since the selected lines may be longer than the average.
  list.reserve(lines / step + 1, step == 1 ? text.size() : text.size() / step + kMaxKeywordBytes);
  SkippedKeywordLines skipped;
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
    // "a\r\n\nb" gives "a", "" and "b". A final LF opens no further empty line, because the loop
    // ends once `start` reaches the text's end. A CR at the very end without an LF stays in the
    // keyword.
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) {
      end = text.size();
    } else if (end > start && text[end - 1] == '\r') {
      --end;
    }
    ++lineNumber;
    if (selection.takes(lineNumber)) {
      const std::string_view line = text.substr(start, end - start);
      // Length is tested first, so a long line that also holds a zero byte is reported as long
      // only.
      if (line.size() > kMaxKeywordBytes) {
        if (skipped.firstLong == 0) skipped.firstLong = lineNumber;
      } else if (line.find('\0') != std::string_view::npos) {
        if (skipped.firstWithZero == 0) skipped.firstWithZero = lineNumber;
      } else {
        list.append(line);
      }
    }
    start = next;
  }
  return skipped;
}

std::string longKeywordLineMessage(std::size_t lineNumber) {
  return gbk("第") + integerText(static_cast<std::int64_t>(lineNumber)) + gbk("行超过") +
         integerText(static_cast<std::int64_t>(kMaxKeywordBytes)) + gbk("字节，已跳过");
}

std::vector<std::string> skippedKeywordLineMessages(const SkippedKeywordLines& skipped) {
  std::vector<std::string> messages;
  if (skipped.firstLong != 0) messages.push_back(longKeywordLineMessage(skipped.firstLong));
  if (skipped.firstWithZero != 0) {
    messages.push_back(gbk("第") + integerText(static_cast<std::int64_t>(skipped.firstWithZero)) +
                       gbk("行含有空字符，已跳过"));
  }
  return messages;
}

std::string utf8ByteOrderMarkHint(std::string_view bytes) {
  return bytes.starts_with(kUtf8ByteOrderMark) ? gbk("文件像是UTF-8编码，请用 --encoding utf-8")
                                               : std::string();
}

KeywordPatterns keywordPatterns(const AppState& state) {
  // The values are matched to KeywordPatterns by position. Reordering its fields without this list
  // would swap ticked patterns without a compile error, as the lists and the flags each share a
  // type.
  return {state.regions,
          state.mainWords,
          state.suffixes,
          state.patternMain,
          state.patternRegionMain,
          state.patternMainSuffix,
          state.patternRegionMainSuffix};
}

// Must mirror the blocks of buildKeywordList, which reserves by this result. No separator between
// joined words is counted.
KeywordVolume plannedKeywordVolume(const KeywordPatterns& patterns) {
  const std::uint64_t regions = patterns.regions.size();
  const std::uint64_t mains = patterns.mainWords.size();
  const std::uint64_t suffixes = patterns.suffixes.size();
  const std::uint64_t regionBytes = totalBytes(patterns.regions);
  const std::uint64_t mainBytes = totalBytes(patterns.mainWords);
  const std::uint64_t suffixBytes = totalBytes(patterns.suffixes);

  KeywordVolume volume;
  if (patterns.main) {
    volume.count += mains;
    volume.bytes += mainBytes;
  }
  if (patterns.regionMain) {
    volume.count += regions * mains;
    // Each region is written once per main word and each main word once per region. 2 regions of 4
    // bytes in all and 3 main words of 9 bytes in all make 6 keywords and 4*3 + 9*2 = 30 bytes.
    volume.bytes += regionBytes * mains + mainBytes * regions;
  }
  if (patterns.mainSuffix) {
    volume.count += mains * suffixes;
    volume.bytes += mainBytes * suffixes + suffixBytes * mains;
  }
  if (patterns.regionMainSuffix) {
    volume.count += regions * mains * suffixes;
    // The region+main bytes repeat for each suffix, and each suffix for each pair. Adding 2
    // suffixes of 5 bytes in all to that example makes 12 keywords and 30*2 + 5*2*3 = 90 bytes.
    volume.bytes += (regionBytes * mains + mainBytes * regions) * suffixes + suffixBytes * regions * mains;
  }
  return volume;
}

bool buildKeywordList(const KeywordPatterns& patterns, KeywordList& list,
                      const std::function<bool()>& stopRequested) {
  list.clear();
  const KeywordVolume volume = plannedKeywordVolume(patterns);
  list.reserve(volume.count, volume.bytes);

  std::uint64_t sinceCheck = 0;
  // The count carries over from block to block and restarts at 0 after each poll. The joined
  // blocks report a whole inner loop at once, so with 1500 main words the first poll in the
  // region+main block comes after at most three regions.
  auto shouldStop = [&](std::uint64_t added) {
    sinceCheck += added;
    if (sinceCheck < kStopCheckInterval) return false;
    sinceCheck = 0;
    return stopRequested();
  };

  if (patterns.main) {
    for (const std::string& main : patterns.mainWords) {
      list.append(main);
      if (shouldStop(1)) return false;
    }
  }
  if (patterns.regionMain) {
    for (const std::string& region : patterns.regions) {
      for (const std::string& main : patterns.mainWords) list.appendJoined(region, main);
      if (shouldStop(patterns.mainWords.size())) return false;
    }
  }
  if (patterns.mainSuffix) {
    for (const std::string& main : patterns.mainWords) {
      for (const std::string& suffix : patterns.suffixes) list.appendJoined(main, suffix);
      if (shouldStop(patterns.suffixes.size())) return false;
    }
  }
  if (patterns.regionMainSuffix) {
    for (const std::string& region : patterns.regions) {
      for (const std::string& main : patterns.mainWords) {
        for (const std::string& suffix : patterns.suffixes) list.appendJoined(region, main, suffix);
        if (shouldStop(patterns.suffixes.size())) return false;
      }
    }
  }
  return true;
}

KeywordFileContents readKeywordFile(const std::string& fileName, const std::function<bool()>& stopRequested) {
  KeywordFileContents contents;
  // Set ahead so that each early return below already reports Stopped; None replaces it once the
  // list is loaded.
  contents.error = KeywordFileError::Stopped;
  if (stopRequested()) return contents;
  const Bytes file = readWholeFile(fileName);
  if (stopRequested()) return contents;
  const SkippedKeywordLines skipped = loadKeywordLines(file, contents.list);
  if (stopRequested()) {
    // The lines are already in the list here, and a stopped read must hand back an empty one.
    contents.list.clear();
    return contents;
  }
  contents.error = KeywordFileError::None;
  if (std::string hint = utf8ByteOrderMarkHint(file); !hint.empty())
    contents.messages.push_back(std::move(hint));
  for (std::string& message : skippedKeywordLineMessages(skipped))
    contents.messages.push_back(std::move(message));
  return contents;
}

KeywordFileError writeKeywordFile(const std::string& fileName, const KeywordList& list,
                                  const std::function<bool()>& stopRequested) {
  if (stopRequested()) return KeywordFileError::Stopped;
  TextFileWriter writer;
  bool written = writer.open(fileName);
  // Entries are numbered from 1. The first failed open or write ends the loop.
  for (std::size_t i = 1; written && i <= list.size(); ++i) {
    written = writer.writeLine(list.at(i));
    if (i % kStopCheckInterval == 0 && stopRequested()) return KeywordFileError::Stopped;
  }
  // close() stands first so that it runs even after a failed write; the other order would skip it.
  written = writer.close() && written;
  // A stop outranks a write failure, and is reported even when the last line has been written.
  if (stopRequested()) return KeywordFileError::Stopped;
  return written ? KeywordFileError::None : KeywordFileError::NotWritten;
}

}  // namespace zv
