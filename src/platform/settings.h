#pragma once
// Settings, read once at start-up: each has a build default, and an environment variable of the same
// name overrides it when set and not empty. Nothing else is read from the environment, except the
// variables that locate the data folder when the setting names none (XDG_DATA_HOME and HOME on Linux,
// LOCALAPPDATA on Windows).
#include <string>
#include <string_view>

namespace zv {

struct Settings {
  std::string reportServiceOrigin;   // ZELVORAN_REPORT_ORIGIN, e.g. "http://127.0.0.1:18080"
  std::string pcSearchHost;          // ZELVORAN_PC_SEARCH_HOST, host[:port]
  std::string mobileSearchHost;      // ZELVORAN_MOBILE_SEARCH_HOST, host[:port]
  std::string defaultVerbUserAgent;  // ZELVORAN_VERB_USER_AGENT
  std::string caFile;                // ZELVORAN_CA_FILE, extra PEM bundle; empty for none
  std::string proxiesFile;           // ZELVORAN_PROXIES, a file of proxies; empty: checks go direct
  int retries = 2;                   // ZELVORAN_RETRIES, retries of a check that did not end final
  std::string retriesProblem;        // why ZELVORAN_RETRIES was not taken as given (code page 936); or empty
  std::string dataDir;               // ZELVORAN_DATA_DIR, the folder of the journal; see dataFolder()
};

// The most retries a check gets, whatever ZELVORAN_RETRIES says.
inline constexpr int kMostRetries = 10;

struct RetryLimitSetting {
  int retries = 0;
  std::string problem;  // code page 936; empty when the value was taken as given
};
// A whole number 0..kMostRetries is taken as given; a larger one is cut to kMostRetries; anything else
// (not a number, negative) gives `fallback`. Either way with a message saying what was done.
RetryLimitSetting parseRetryLimit(std::string_view value, int fallback);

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
