#pragma once
// Settings, read once at start-up: each has a build default, and an environment variable of the same
// name overrides it when set and not empty. Nothing else is read from the environment, except the
// variables that locate the data folder when the setting names none (XDG_DATA_HOME and HOME on Linux,
// LOCALAPPDATA on Windows).
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct Settings {
  std::string reportServiceOrigin;   // ZELVORAN_REPORT_ORIGIN, e.g. "http://127.0.0.1:18080"
  std::string pcSearchHost;          // ZELVORAN_PC_SEARCH_HOST, host[:port]
  std::string mobileSearchHost;      // ZELVORAN_MOBILE_SEARCH_HOST, host[:port]
  std::string defaultVerbUserAgent;  // ZELVORAN_VERB_USER_AGENT
  std::string caFile;                // ZELVORAN_CA_FILE, extra PEM bundle; empty for none
  std::string proxiesFile;           // ZELVORAN_PROXIES, a file of proxies; empty: checks go direct
  std::string notifyFile;            // ZELVORAN_NOTIFY, a file of chat robots told after a run; empty: none
  int retries = 2;                   // ZELVORAN_RETRIES, retries of a check that did not end final
  int pages = 1;                     // ZELVORAN_PAGES, result pages looked at for a keyword with no hit yet
  int target = 10;                   // ZELVORAN_TARGET, the lowest position still on target
  // Why a number setting was not taken as given, one message each (code page 936).
  std::vector<std::string> problems;
  std::string dataDir;  // ZELVORAN_DATA_DIR, the folder of the journal; see dataFolder()
};

// The most retries a check gets, whatever ZELVORAN_RETRIES says.
inline constexpr int kMostRetries = 10;
// The most result pages looked at for one keyword, and the lowest position a target can name (the last
// on the last page).
inline constexpr int kMostPages = 5;
inline constexpr int kLowestTarget = kMostPages * 10;

// A whole-number setting: its name, the range it takes, what a value over the range is cut to said with
// its unit ("次重试"), and the value used when it is not a number in the range.
struct WholeNumberRange {
  std::string_view name;  // "ZELVORAN_RETRIES"
  int least = 0;
  int most = 0;
  std::string_view unit;  // UTF-8, after the number in the message: " 次重试"
};

struct WholeNumberSetting {
  int value = 0;
  std::string problem;  // code page 936; empty when the value was taken as given
};
// A whole number in the range is taken as given; a larger one is cut to the range's most; anything else
// (not a number, below the range) gives `fallback`. Either way with a message saying what was done.
WholeNumberSetting parseWholeNumberSetting(const WholeNumberRange& range, std::string_view value,
                                           int fallback);

inline constexpr WholeNumberRange kRetriesSetting{"ZELVORAN_RETRIES", 0, kMostRetries, " 次重试"};
inline constexpr WholeNumberRange kPagesSetting{"ZELVORAN_PAGES", 1, kMostPages, " 页"};
inline constexpr WholeNumberRange kTargetSetting{"ZELVORAN_TARGET", 1, kLowestTarget, " 名"};

// The folder of the journal, as the system names files: `setting` when not empty, else
// `xdgDataHome`/zelvoran when that is an absolute path, else `home`/.local/share/zelvoran; empty when
// none of them gives one.
std::string dataFolder(std::string_view setting, std::string_view xdgDataHome, std::string_view home);

// The same on Windows: `setting` when not empty, else `localAppData`\zelvoran; empty when neither gives one.
std::string windowsDataFolder(std::string_view setting, std::string_view localAppData);

// Build defaults overridden by the environment.
Settings readSettings();
// The settings in force; the first call reads them.
const Settings& settings();
// Replaces the settings in force (start-up, tests). Not to be called while requests run.
void useSettings(const Settings& replacement);

}  // namespace zv
