#pragma once
// Settings, read once at start-up: each has a build default, and an environment variable of the same
// name overrides it when set and not empty. Nothing else is read from the environment.
#include <string>

namespace zv {

struct Settings {
  std::string reportServiceOrigin;   // ZELVORAN_REPORT_ORIGIN, e.g. "http://127.0.0.1:18080"
  std::string pcSearchHost;          // ZELVORAN_PC_SEARCH_HOST, host[:port]
  std::string mobileSearchHost;      // ZELVORAN_MOBILE_SEARCH_HOST, host[:port]
  std::string defaultVerbUserAgent;  // ZELVORAN_VERB_USER_AGENT
  std::string caFile;                // ZELVORAN_CA_FILE, extra PEM bundle; empty for none
};

// Build defaults overridden by the environment.
Settings readSettings();
// The settings in force; the first call reads them.
const Settings& settings();
// Replaces the settings in force (start-up, tests). Not to be called while requests run.
void useSettings(const Settings& replacement);

}  // namespace zv
