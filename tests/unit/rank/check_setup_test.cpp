#include "rank/check_setup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

struct SetupCase {
  const char* name;
  std::string settingsFile;  // the setting's proxy file, relative to the test folder; "" for none
  std::string givenFile;     // the command's own proxy file, which overrides the setting
  std::string retriesProblem;
  std::size_t proxies;  // 0: the checks go direct
  std::vector<std::string> noticesStartWith;
};

TEST(CheckSetup, TakesWhatCanBeUsedAndTellsOfTheRest) {
  test::TempDir dir;
  std::ofstream(dir.file("two.txt"), std::ios::binary)
      << "http://10.0.0.1:8080\nsocks5://u:pw@10.0.0.2:1080\n";
  std::ofstream(dir.file("one.txt"), std::ios::binary) << "# office\nhttp://10.0.0.3:3128\n";
  std::ofstream(dir.file("bad.txt"), std::ios::binary) << "http://10.0.0.1:8080\nnot a proxy\n";
  std::ofstream(dir.file("empty.txt"), std::ios::binary) << "# nothing yet\n\n";
  const std::string badRetries = gbk("ZELVORAN_RETRIES 应为 0 到 10 之间的整数，已使用默认值 2。");

  const std::vector<SetupCase> cases = {
      {"nothing set: direct, no notice", "", "", "", 0, {}},
      {"the setting's file", "two.txt", "", "", 2, {}},
      {"the command's file wins over the setting's", "two.txt", "one.txt", "", 1, {}},
      {"a bad line: direct, named", "bad.txt", "", "", 0, {"代理列表第2行无法识别"}},
      {"a file with no proxy: direct, told", "empty.txt", "", "", 0, {"代理列表文件"}},
      {"a missing file: direct, told", "missing.txt", "", "", 0, {"找不到代理列表文件"}},
      {"a bad retry count and a bad file: both told",
       "bad.txt",
       "",
       badRetries,
       0,
       {"ZELVORAN_RETRIES", "代理列表第2行无法识别"}},
      {"a bad retry count with good proxies", "", "one.txt", badRetries, 1, {"ZELVORAN_RETRIES"}},
  };
  for (const SetupCase& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    settings.retries = 4;
    if (!c.retriesProblem.empty()) settings.problems.push_back(c.retriesProblem);
    if (!c.settingsFile.empty()) settings.proxiesFile = dir.file(c.settingsFile);
    const CheckSetup setup = checkSetup(settings, c.givenFile.empty() ? "" : dir.file(c.givenFile));

    EXPECT_EQ(setup.retries, 4);
    if (c.proxies == 0) {
      EXPECT_EQ(setup.proxies, nullptr);
    } else {
      ASSERT_NE(setup.proxies, nullptr);
      EXPECT_EQ(setup.proxies->proxies().size(), c.proxies);
    }
    ASSERT_EQ(setup.notices.size(), c.noticesStartWith.size());
    for (std::size_t i = 0; i < c.noticesStartWith.size(); ++i) {
      const std::string notice = gbkToUtf8(setup.notices[i]);
      EXPECT_FALSE(notice.empty());
      EXPECT_EQ(notice.rfind(c.noticesStartWith[i], 0), 0u) << notice;
    }
  }
}

}  // namespace
}  // namespace zv
