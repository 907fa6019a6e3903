#pragma once
// The command line of zelvoran-check: its options, their defaults, the help and version texts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_digest.h"
#include "state/engine_kind.h"

namespace zv::cli {

enum class EngineChoice { pc, mobile, both };
enum class OutputFormat { jsonl, csv, tsv };
enum class FileEncoding { gbk, utf8 };

// --shard K/N: the keywords on lines K, K+N, K+2N, ... of the file (1 <= K <= N).
struct Shard {
  std::size_t index = 1;
  std::size_t count = 1;
};

struct Options {
  EngineChoice engines = EngineChoice::both;
  std::optional<std::string> company;  // as given (UTF-8)
  std::optional<std::string> user;     // as given (UTF-8)
  int threads = 10;                    // workers per engine
  std::optional<int> retries;          // empty: the ZELVORAN_RETRIES setting
  std::optional<int> pages;            // empty: the ZELVORAN_PAGES setting
  std::optional<int> target;           // empty: the ZELVORAN_TARGET setting
  std::string proxiesFile;             // empty: the ZELVORAN_PROXIES setting
  std::string notifyFile;              // empty: the ZELVORAN_NOTIFY setting
  NotifyOn notifyOn = NotifyOn::changes;
  OutputFormat format = OutputFormat::jsonl;
  std::string outFile;  // empty: standard output
  bool upload = false;
  bool resume = false;
  bool journal = true;
  bool quiet = false;
  FileEncoding encoding = FileEncoding::gbk;
  Shard shard;
  std::string keywordFile;               // "-": standard input
  std::vector<std::string> competitors;  // --competitor, as given (UTF-8)

  // The engines to check, PC first.
  std::vector<EngineKind> engineList() const;
};

// The most workers an engine may have.
inline constexpr int kMostThreads = 1000;

struct CommandLine {
  enum class Action { run, help, version, usageError };
  Action action = Action::usageError;
  Options options;
  std::string error;  // usageError: what is wrong, one line without the program's name
};

// Reads the arguments after the program's name. Options and the file may come in any order; "--" ends
// the options; a value follows its option as the next argument, or after "=" (long) or directly (short).
// Also refuses combinations that cannot work (tsv with both engines, --upload without --user, --resume
// with --no-journal).
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// A whole number in [lowest, highest], nothing else around it.
std::optional<long long> wholeNumber(std::string_view text, long long lowest, long long highest);

const std::string& helpText();
std::string versionText();

}  // namespace zv::cli
