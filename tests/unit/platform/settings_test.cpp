#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/text_codec.h"

namespace zv {
namespace {

TEST(WholeNumberSettings, TakeWholeNumbersInTheirRangeAndExplainEverythingElse) {
  struct Case {
    WholeNumberRange range;
    std::string text;
    int value;
    std::string problem;  // UTF-8
  };
  const std::vector<Case> cases = {
      {kRetriesSetting, "0", 0, ""},
      {kRetriesSetting, "2", 2, ""},
      {kRetriesSetting, " 5 ", 5, ""},
      {kRetriesSetting, "010", 10, ""},
      {kRetriesSetting, "11", 10, "设置 ZELVORAN_RETRIES 的值“11”太大，已按最多 10 次重试。"},
      {kRetriesSetting, "99999999999999999999999", 10,
       "设置 ZELVORAN_RETRIES 的值“99999999999999999999999”太大，已按最多 10 次重试。"},
      {kRetriesSetting, "-1", 3, "设置 ZELVORAN_RETRIES 的值“-1”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {kRetriesSetting, "+1", 3, "设置 ZELVORAN_RETRIES 的值“+1”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {kRetriesSetting, "2.5", 3, "设置 ZELVORAN_RETRIES 的值“2.5”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {kRetriesSetting, "three", 3,
       "设置 ZELVORAN_RETRIES 的值“three”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {kRetriesSetting, "三", 3, "设置 ZELVORAN_RETRIES 的值“三”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {kRetriesSetting, " ", 3, "设置 ZELVORAN_RETRIES 的值“ ”不是 0 到 10 之间的整数，已使用默认值 3。"},
      {kPagesSetting, "1", 1, ""},
      {kPagesSetting, "5", 5, ""},
      {kPagesSetting, "0", 3, "设置 ZELVORAN_PAGES 的值“0”不是 1 到 5 之间的整数，已使用默认值 3。"},
      {kPagesSetting, "9", 5, "设置 ZELVORAN_PAGES 的值“9”太大，已按最多 5 页。"},
      {kTargetSetting, "50", 50, ""},
      {kTargetSetting, "0", 3, "设置 ZELVORAN_TARGET 的值“0”不是 1 到 50 之间的整数，已使用默认值 3。"},
      {kTargetSetting, "51", 50, "设置 ZELVORAN_TARGET 的值“51”太大，已按最多 50 名。"},
  };
  for (const Case& c : cases) {
    const WholeNumberSetting setting = parseWholeNumberSetting(c.range, c.text, 3);
    EXPECT_EQ(setting.value, c.value) << c.range.name << " " << c.text;
    EXPECT_EQ(gbkToUtf8(setting.problem), c.problem) << c.range.name << " " << c.text;
  }
}

TEST(NumberSettings, EnvironmentOverridesTheBuildDefaults) {
  zv::test::unsetEnvironment("ZELVORAN_RETRIES");
  zv::test::unsetEnvironment("ZELVORAN_PROXIES");
  zv::test::unsetEnvironment("ZELVORAN_PAGES");
  zv::test::unsetEnvironment("ZELVORAN_TARGET");
  Settings defaults = readSettings();
  EXPECT_EQ(defaults.retries, 2);
  EXPECT_EQ(defaults.pages, 1);
  EXPECT_EQ(defaults.target, 10);
  EXPECT_EQ(defaults.problems, std::vector<std::string>{});
  EXPECT_EQ(defaults.proxiesFile, "");

  zv::test::setEnvironment("ZELVORAN_RETRIES", "4");
  zv::test::setEnvironment("ZELVORAN_PROXIES", "/etc/zelvoran/proxies.txt");
  zv::test::setEnvironment("ZELVORAN_PAGES", "3");
  zv::test::setEnvironment("ZELVORAN_TARGET", "20");
  Settings given = readSettings();
  EXPECT_EQ(given.retries, 4);
  EXPECT_EQ(given.pages, 3);
  EXPECT_EQ(given.target, 20);
  EXPECT_EQ(given.proxiesFile, "/etc/zelvoran/proxies.txt");

  zv::test::setEnvironment("ZELVORAN_RETRIES", "lots");
  zv::test::setEnvironment("ZELVORAN_PAGES", "0");
  Settings bad = readSettings();
  EXPECT_EQ(bad.retries, 2);
  EXPECT_EQ(bad.pages, 1);
  ASSERT_EQ(bad.problems.size(), 2u);
  EXPECT_NE(bad.problems[0].find("ZELVORAN_RETRIES"), std::string::npos);
  EXPECT_NE(bad.problems[1].find("ZELVORAN_PAGES"), std::string::npos);

  zv::test::unsetEnvironment("ZELVORAN_RETRIES");
  zv::test::unsetEnvironment("ZELVORAN_PAGES");
  zv::test::unsetEnvironment("ZELVORAN_TARGET");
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
