#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/text_codec.h"

namespace zv {
namespace {

TEST(RetriesSetting, TakesWholeNumbersAndExplainsEverythingElse) {
  struct Case {
    std::string value;
    int retries;
    std::string problem;  // UTF-8
  };
  const std::vector<Case> cases = {
      {"0", 0, ""},
      {"2", 2, ""},
      {" 5 ", 5, ""},
      {"010", 10, ""},
      {"11", 10, "设置 ZELVORAN_RETRIES 的值“11”太大，已按最多 10 次重试。"},
      {"99999999999999999999999", 10,
       "设置 ZELVORAN_RETRIES 的值“99999999999999999999999”太大，已按最多 10 次重试。"},
      {"-1", 3, "设置 ZELVORAN_RETRIES 的值“-1”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {"+1", 3, "设置 ZELVORAN_RETRIES 的值“+1”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {"2.5", 3, "设置 ZELVORAN_RETRIES 的值“2.5”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {"three", 3, "设置 ZELVORAN_RETRIES 的值“three”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {"三", 3, "设置 ZELVORAN_RETRIES 的值“三”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {" ", 3, "设置 ZELVORAN_RETRIES 的值“ ”不是 0 到 10 之间的整数，已使用默认值 3。"},
  };
  for (const Case& c : cases) {
    const RetryLimitSetting setting = parseRetryLimit(c.value, 3);
    EXPECT_EQ(setting.retries, c.retries) << c.value;
    EXPECT_EQ(gbkToUtf8(setting.problem), c.problem) << c.value;
  }
}

TEST(RetriesSetting, EnvironmentOverridesTheBuildDefaults) {
  zv::test::unsetEnvironment("ZELVORAN_RETRIES");
  zv::test::unsetEnvironment("ZELVORAN_PROXIES");
  Settings defaults = readSettings();
  EXPECT_EQ(defaults.retries, 2);
  EXPECT_EQ(defaults.retriesProblem, "");
  EXPECT_EQ(defaults.proxiesFile, "");

  zv::test::setEnvironment("ZELVORAN_RETRIES", "4");
  zv::test::setEnvironment("ZELVORAN_PROXIES", "/etc/zelvoran/proxies.txt");
  Settings given = readSettings();
  EXPECT_EQ(given.retries, 4);
  EXPECT_EQ(given.proxiesFile, "/etc/zelvoran/proxies.txt");

  zv::test::setEnvironment("ZELVORAN_RETRIES", "lots");
  Settings bad = readSettings();
  EXPECT_EQ(bad.retries, 2);
  EXPECT_NE(bad.retriesProblem, "");

  zv::test::unsetEnvironment("ZELVORAN_RETRIES");
  zv::test::unsetEnvironment("ZELVORAN_PROXIES");
}

TEST(DataFolderSetting, TheSettingThenXdgDataHomeThenHome) {
  struct Case {
    std::string setting, xdgDataHome, home, folder;
  };
  const std::vector<Case> cases = {
      {"/srv/zv", "/data", "/home/a", "/srv/zv"},
      {"", "/data", "/home/a", "/data/zelvoran"},
      {"", "relative/data", "/home/a", "/home/a/.local/share/zelvoran"},  // a relative one is ignored
      {"", "", "/home/a", "/home/a/.local/share/zelvoran"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dataFolder(c.setting, c.xdgDataHome, c.home), c.folder) << c.setting << "|" << c.xdgDataHome;
  }

  zv::test::setEnvironment("ZELVORAN_DATA_DIR", "/var/tmp/zelvoran-data");
  EXPECT_EQ(readSettings().dataDir, "/var/tmp/zelvoran-data");
  zv::test::unsetEnvironment("ZELVORAN_DATA_DIR");
#ifdef _WIN32
  zv::test::setEnvironment("LOCALAPPDATA", "C:\\Users\\a\\AppData\\Local");
  EXPECT_EQ(readSettings().dataDir, "C:\\Users\\a\\AppData\\Local\\zelvoran");
#else
  zv::test::setEnvironment("XDG_DATA_HOME", "/var/tmp/xdg");
  EXPECT_EQ(readSettings().dataDir, "/var/tmp/xdg/zelvoran");
  zv::test::unsetEnvironment("XDG_DATA_HOME");
#endif
}

TEST(DataFolderSetting, OnWindowsTheSettingThenLocalAppData) {
  struct Case {
    std::string setting, localAppData, folder;
  };
  const std::vector<Case> cases = {
      {"D:\\zv", "C:\\Users\\a\\AppData\\Local", "D:\\zv"},
      {"", "C:\\Users\\a\\AppData\\Local", "C:\\Users\\a\\AppData\\Local\\zelvoran"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(windowsDataFolder(c.setting, c.localAppData), c.folder) << c.setting << "|" << c.localAppData;
  }
}

}  // namespace
}  // namespace zv
