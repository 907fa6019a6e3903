#include "setup/keyword_builder.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "state/background_threads.h"
#include "state/window_controls.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr std::string_view kKeywordFileFilter = ".txt|*.txt";

// How many keywords the generator appends between two looks at the stop request.
constexpr std::uint64_t kStopCheckInterval = 4096;

std::uint64_t totalBytes(const TextList& texts) {
  std::uint64_t bytes = 0;
  for (const std::string& text : texts) bytes += text.size();
  return bytes;
}

// Wait cursor and the four buttons disabled, in this order; undone in the same order.
void showBusy(Controls& controls, bool busy) {
  if (busy) controls.setMousePointer(WindowId::Keyword, MousePointer::Wait);
  for (const std::string* button : keywordWindowControls().buttons()) {
    controls.setDisabled(WindowId::Keyword, *button, busy);
  }
  if (!busy) controls.setMousePointer(WindowId::Keyword, MousePointer::Arrow);
}

// Runs `work`, which makes the window ready again when done, on a thread of its own so that the
// interface thread keeps painting (here when no thread can be made). The window goes busy first, so
// that no click can reach the list before the thread's first step.
void runWhileBusy(Controls& controls, const std::function<void()>& work) {
  showBusy(controls, true);
  if (!backgroundThreads().start(work) && !backgroundThreads().stopping()) work();
}

void showKeywordCount(Controls& controls, const AppState& state) {
  controls.setText(WindowId::Keyword, keywordWindowControls().countBox,
                   integerText(static_cast<std::int64_t>(state.keywordList.size())));
}

}  // namespace

SkippedKeywordLines loadKeywordLines(std::string_view text, KeywordList& list,
                                     KeywordLineSelection selection) {
  list.clear();
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::size_t step = std::max<std::size_t>(selection.step, 1);
  list.reserve(lines / step + 1, step == 1 ? text.size() : text.size() / step + kMaxKeywordBytes);
  SkippedKeywordLines skipped;
  std::size_t lineNumber = 0;
  for (std::size_t start = 0; start < text.size();) {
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

KeywordVolume plannedKeywordVolume(const AppState& state) {
  const std::uint64_t regions = state.regions.size();
  const std::uint64_t mains = state.mainWords.size();
  const std::uint64_t suffixes = state.suffixes.size();
  const std::uint64_t regionBytes = totalBytes(state.regions);
  const std::uint64_t mainBytes = totalBytes(state.mainWords);
  const std::uint64_t suffixBytes = totalBytes(state.suffixes);

  KeywordVolume volume;
  if (state.patternMain) {
    volume.count += mains;
    volume.bytes += mainBytes;
  }
  if (state.patternRegionMain) {
    volume.count += regions * mains;
    volume.bytes += regionBytes * mains + mainBytes * regions;
  }
  if (state.patternMainSuffix) {
    volume.count += mains * suffixes;
    volume.bytes += mainBytes * suffixes + suffixBytes * mains;
  }
  if (state.patternRegionMainSuffix) {
    volume.count += regions * mains * suffixes;
    volume.bytes += (regionBytes * mains + mainBytes * regions) * suffixes + suffixBytes * regions * mains;
  }
  return volume;
}

bool buildKeywordList(const AppState& state, KeywordList& list, const std::function<bool()>& stopRequested) {
  list.clear();
  const KeywordVolume volume = plannedKeywordVolume(state);
  list.reserve(volume.count, volume.bytes);

  std::uint64_t sinceCheck = 0;
  auto shouldStop = [&](std::uint64_t added) {
    sinceCheck += added;
    if (sinceCheck < kStopCheckInterval) return false;
    sinceCheck = 0;
    return stopRequested();
  };

  if (state.patternMain) {
    for (const std::string& main : state.mainWords) {
      list.append(main);
      if (shouldStop(1)) return false;
    }
  }
  if (state.patternRegionMain) {
    for (const std::string& region : state.regions) {
      for (const std::string& main : state.mainWords) list.appendJoined(region, main);
      if (shouldStop(state.mainWords.size())) return false;
    }
  }
  if (state.patternMainSuffix) {
    for (const std::string& main : state.mainWords) {
      for (const std::string& suffix : state.suffixes) list.appendJoined(main, suffix);
      if (shouldStop(state.suffixes.size())) return false;
    }
  }
  if (state.patternRegionMainSuffix) {
    for (const std::string& region : state.regions) {
      for (const std::string& main : state.mainWords) {
        for (const std::string& suffix : state.suffixes) list.appendJoined(region, main, suffix);
        if (shouldStop(state.suffixes.size())) return false;
      }
    }
  }
  return true;
}

void generateKeywords(Controls& controls, AppState& state) {
  auto stopping = [] { return backgroundThreads().stopping(); };
  if (stopping()) return;
  showBusy(controls, true);

  bool outOfMemory = false;
  try {
    // On shutdown the list is left as far as it got; nobody shows it any more.
    if (!buildKeywordList(state, state.keywordList, stopping)) return;
  } catch (const std::exception&) {  // the list would not fit in memory
    state.keywordList.clear();
    outOfMemory = true;
  }

  showKeywordCount(controls, state);
  showBusy(controls, false);
  if (outOfMemory) controls.messageBox(gbk("关键词太多，内存不足"));
}

void confirmPatterns(Controls& controls, AppState& state) {
  const PatternWindowControls& window = patternWindowControls();
  state.patternMain = controls.ticked(WindowId::Pattern, window.mainBox);
  state.patternRegionMain = controls.ticked(WindowId::Pattern, window.regionMainBox);
  state.patternMainSuffix = controls.ticked(WindowId::Pattern, window.mainSuffixBox);
  state.patternRegionMainSuffix = controls.ticked(WindowId::Pattern, window.regionMainSuffixBox);

  runWhileBusy(controls, [&controls, &state] { generateKeywords(controls, state); });
  controls.destroyWindow(WindowId::Pattern);
}

void loadKeywordFile(Controls& controls, AppState& state, const std::string& fileName) {
  auto stopping = [] { return backgroundThreads().stopping(); };
  if (stopping()) return;
  const Bytes file = readWholeFile(fileName);
  if (stopping()) return;
  const SkippedKeywordLines skipped = loadKeywordLines(file, state.keywordList);
  if (stopping()) return;
  showKeywordCount(controls, state);
  showBusy(controls, false);
  if (const std::string hint = utf8ByteOrderMarkHint(file); !hint.empty()) controls.messageBox(hint);
  for (const std::string& message : skippedKeywordLineMessages(skipped)) controls.messageBox(message);
}

void importKeywords(Controls& controls, AppState& state) {
  const std::string& dialog = keywordWindowControls().fileDialog;
  FileDialogRequest request;
  request.type = FileDialogKind::Open;
  request.filter = kKeywordFileFilter;
  if (!controls.showFileDialog(WindowId::Keyword, dialog, request)) return;

  const std::string fileName = controls.dialogFileName(WindowId::Keyword, dialog);
  runWhileBusy(controls, [&controls, &state, fileName] { loadKeywordFile(controls, state, fileName); });
}

void saveKeywordFile(Controls& controls, const AppState& state, const std::string& fileName) {
  auto stopping = [] { return backgroundThreads().stopping(); };
  if (stopping()) return;
  TextFileWriter writer;
  bool written = writer.open(fileName);
  for (std::size_t i = 1; written && i <= state.keywordList.size(); ++i) {
    written = writer.writeLine(state.keywordList.at(i));
    if (i % kStopCheckInterval == 0 && stopping()) return;
  }
  written = writer.close() && written;
  if (stopping()) return;
  showBusy(controls, false);
  if (!written) controls.messageBox(gbk("导出失败"));
}

void exportKeywords(Controls& controls, const AppState& state) {
  const std::string& dialog = keywordWindowControls().fileDialog;
  FileDialogRequest request;
  request.type = FileDialogKind::Save;
  request.filter = kKeywordFileFilter;
  request.defaultExtension = ".txt";
  request.setFileName = true;
  request.fileName = "keywords";
  if (!controls.showFileDialog(WindowId::Keyword, dialog, request)) return;

  const std::string fileName = controls.dialogFileName(WindowId::Keyword, dialog);
  runWhileBusy(controls, [&controls, &state, fileName] { saveKeywordFile(controls, state, fileName); });
}

}  // namespace zv
