/*
 * Builds one Settings object from environment variables and compiled-in defaults and keeps it in a
 * function-local static. readSettings() takes text through settingValue() and numbers through
 * wholeNumberSetting(), which runs parseWholeNumberSetting() first on the build default and then
 * on the environment's value. The two folder functions choose among values handed to them and read
 * no environment themselves. useSettings() assigns into the same object that settings() returns,
 * so a reference taken earlier stays valid and shows the new values.
 */
#include "platform/settings.h"

#include <charconv>
#include <cstdlib>
#include <mutex>

#include "platform/build_defaults.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

std::string settingValue(const char* name, const char* buildDefault) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(buildDefault);
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read once at start-up
  return value != nullptr ? std::string(value) : std::string();
}

// The build's default (itself checked, falling back to `builtIn`), then the environment's value over it.
int wholeNumberSetting(const WholeNumberRange& range, const char* buildDefault, int builtIn,
                       std::vector<std::string>& problems) {
  // Only the value is kept, so a message about the build default never reaches `problems`. A
  // retries default of "20" is cut to 10, and that 10 becomes the fallback for the environment's
  // value.
  const int fallback = parseWholeNumberSetting(range, buildDefault, builtIn).value;
  // getenv() needs a terminated string, which a string_view does not promise, hence the copy. With
  // "" as default, an unset and an empty variable both come back empty.
  const std::string value = settingValue(std::string(range.name).c_str(), "");
  if (value.empty()) return fallback;
  WholeNumberSetting setting = parseWholeNumberSetting(range, value, fallback);
  if (!setting.problem.empty()) problems.push_back(std::move(setting.problem));
  return setting.value;
}

Settings& current() {
  // Built on the first call, which C++ makes safe between threads. A first call from useSettings()
  // therefore still reads the environment before its values are replaced.
  static Settings instance = readSettings();
  return instance;
}

}  // namespace

WholeNumberSetting parseWholeNumberSetting(const WholeNumberRange& range, std::string_view value,
                                           int fallback) {
  const std::string digits = trimText(value);
  unsigned long long number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The number must fill the whole text: "12x" stops at the x, and "-1" or "+3" does not parse at
  // all. On overflow from_chars still moves past the last digit, so a huge number counts as whole
  // and is cut below.
  const bool wholeNumber = !digits.empty() && end == digits.data() + digits.size() &&
                           (error == std::errc() || error == std::errc::result_out_of_range);
  // The value comes from the environment, in the system's own encoding; a long one is cut for the message.
  const std::string shown = utf8ToGbk(value.substr(0, 40));
  const std::string named = gbk("设置 ") + std::string(range.name) + gbk(" 的值“") + shown;
  // An overflow leaves `number` at 0, which would look too small for a range starting at 1; the
  // error test keeps it out of this branch. The cast needs `least` to be zero or more.
  if (!wholeNumber || (error == std::errc() && number < static_cast<unsigned long long>(range.least))) {
    return {fallback, named + gbk("”不是 ") + std::to_string(range.least) + gbk(" 到 ") +
                          std::to_string(range.most) + gbk(" 之间的整数，已使用默认值 ") +
                          std::to_string(fallback) + gbk("。")};
  }
  if (error == std::errc::result_out_of_range || number > static_cast<unsigned long long>(range.most)) {
    return {range.most,
            named + gbk("”太大，已按最多 ") + std::to_string(range.most) + utf8ToGbk(range.unit) + gbk("。")};
  }
  // Within the range here, so the cast to int loses nothing: for retries "7" gives 7, while "25"
  // has already returned 10 with a message.
  return {static_cast<int>(number), {}};
}

std::string dataFolder(std::string_view setting, std::string_view xdgDataHome, std::string_view home) {
  if (!setting.empty()) return std::string(setting);
  // A relative XDG_DATA_HOME is invalid and ignored, as the base directory rules say.
  if (xdgDataHome.starts_with('/')) return std::string(xdgDataHome) + "/zelvoran";
  if (!home.empty()) return std::string(home) + "/.local/share/zelvoran";
  return {};
}

std::string windowsDataFolder(std::string_view setting, std::string_view localAppData) {
  if (!setting.empty()) return std::string(setting);
  if (!localAppData.empty()) return std::string(localAppData) + "\\zelvoran";
  return {};
}

Settings readSettings() {
  Settings s;
  s.reportServiceOrigin = settingValue("ZELVORAN_REPORT_ORIGIN", ZELVORAN_DEFAULT_REPORT_ORIGIN);
  s.pcSearchHost = settingValue("ZELVORAN_PC_SEARCH_HOST", ZELVORAN_DEFAULT_PC_SEARCH_HOST);
  s.mobileSearchHost = settingValue("ZELVORAN_MOBILE_SEARCH_HOST", ZELVORAN_DEFAULT_MOBILE_SEARCH_HOST);
  s.defaultVerbUserAgent = settingValue("ZELVORAN_VERB_USER_AGENT", ZELVORAN_DEFAULT_VERB_USER_AGENT);
  s.caFile = settingValue("ZELVORAN_CA_FILE", ZELVORAN_DEFAULT_CA_FILE);
  s.proxiesFile = settingValue("ZELVORAN_PROXIES", ZELVORAN_DEFAULT_PROXIES);
  s.notifyFile = settingValue("ZELVORAN_NOTIFY", ZELVORAN_DEFAULT_NOTIFY);
  // The number members still hold their initialisers from the struct when passed as `builtIn`, so
  // 2 retries apply if the build default is no number.
  s.retries = wholeNumberSetting(kRetriesSetting, ZELVORAN_DEFAULT_RETRIES, s.retries, s.problems);
  s.pages = wholeNumberSetting(kPagesSetting, ZELVORAN_DEFAULT_PAGES, s.pages, s.problems);
  s.target = wholeNumberSetting(kTargetSetting, ZELVORAN_DEFAULT_TARGET, s.target, s.problems);
#ifdef _WIN32
  s.dataDir = windowsDataFolder(settingValue("ZELVORAN_DATA_DIR", ZELVORAN_DEFAULT_DATA_DIR),
                                environmentValue("LOCALAPPDATA"));
#else
  s.dataDir = dataFolder(settingValue("ZELVORAN_DATA_DIR", ZELVORAN_DEFAULT_DATA_DIR),
                         environmentValue("XDG_DATA_HOME"), environmentValue("HOME"));
#endif
  return s;
}

const Settings& settings() {
  return current();
}

void useSettings(const Settings& replacement) {
  current() = replacement;
}

}  // namespace zv
