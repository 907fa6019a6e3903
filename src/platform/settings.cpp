#include "platform/settings.h"

#include <cstdlib>
#include <mutex>

#include "platform/build_defaults.h"

namespace zv {
namespace {

std::string settingValue(const char* name, const char* buildDefault) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(buildDefault);
}

Settings& current() {
  static Settings instance = readSettings();
  return instance;
}

}  // namespace

Settings readSettings() {
  Settings s;
  s.reportServiceOrigin = settingValue("ZELVORAN_REPORT_ORIGIN", ZELVORAN_DEFAULT_REPORT_ORIGIN);
  s.pcSearchHost = settingValue("ZELVORAN_PC_SEARCH_HOST", ZELVORAN_DEFAULT_PC_SEARCH_HOST);
  s.mobileSearchHost = settingValue("ZELVORAN_MOBILE_SEARCH_HOST", ZELVORAN_DEFAULT_MOBILE_SEARCH_HOST);
  s.defaultVerbUserAgent = settingValue("ZELVORAN_VERB_USER_AGENT", ZELVORAN_DEFAULT_VERB_USER_AGENT);
  s.caFile = settingValue("ZELVORAN_CA_FILE", ZELVORAN_DEFAULT_CA_FILE);
  return s;
}

const Settings& settings() {
  return current();
}

void useSettings(const Settings& replacement) {
  current() = replacement;
}

}  // namespace zv
