// Builds the largest keyword list an account is expected to ask for: every region x 100 main words x
// 100 suffixes (17.28 million keywords), then prints the time it took, the peak memory it added and the
// keywords' own bytes. Pass "all" to tick all four patterns instead of region+main+suffix only.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "setup/keyword_builder.h"
#include "setup/region_table.h"
#include "state/app_state.h"
#include "support/text_codec.h"

namespace {

// Peak resident memory of the process so far, in bytes (VmHWM).
std::uint64_t peakResidentBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

zv::TextList numberedWords(std::string_view stem, int count) {
  zv::TextList words;
  for (int i = 1; i <= count; ++i) words.push_back(zv::gbk(stem) + std::to_string(i));
  return words;
}

double mebibytes(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  const bool allPatterns = argc > 1 && std::string_view(argv[1]) == "all";

  zv::AppState state;
  for (std::string_view region : zv::regionTable()) state.regions.emplace_back(region);
  state.mainWords = numberedWords("装修公司", 100);  // 8 bytes plus 1 or 2 digits (3 for "100")
  state.suffixes = numberedWords("哪家好", 100);
  state.patternRegionMainSuffix = true;
  state.patternMain = state.patternRegionMain = state.patternMainSuffix = allPatterns;

  const std::uint64_t peakBefore = peakResidentBytes();
  const auto started = std::chrono::steady_clock::now();
  zv::buildKeywordList(zv::keywordPatterns(state), state.keywordList, [] { return false; });
  const auto finished = std::chrono::steady_clock::now();
  const std::uint64_t peakAdded = peakResidentBytes() - peakBefore;

  const std::uint64_t count = state.keywordList.size();
  const std::uint64_t bytes = state.keywordList.byteSize();
  const std::uint64_t budget = bytes + bytes / 2 + 8 * count;
  std::printf("patterns:        %s\n", allPatterns ? "all four" : "region+main+suffix");
  std::printf("keywords:        %llu\n", static_cast<unsigned long long>(count));
  std::printf("time:            %.3f s (target < 2 s)\n",
              std::chrono::duration<double>(finished - started).count());
  std::printf("keyword bytes:   %.1f MiB\n", mebibytes(bytes));
  std::printf("peak added:      %.1f MiB (target < %.1f MiB = 1.5 x bytes + 8 per keyword)\n",
              mebibytes(peakAdded), mebibytes(budget));
  std::printf("last keyword:    %s\n", zv::gbkToUtf8(state.keywordList.at(count)).c_str());
  return 0;
}
