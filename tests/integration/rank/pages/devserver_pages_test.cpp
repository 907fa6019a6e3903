// In an executable of its own, since a process keeps the CA of the first site it meets. The check's blocks
// on the local search site's pages, fetched as the check fetches them, are those of the
// whole page converted first, as the check used to cut them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/settings.h"
#include "rank/check.h"
#include "rank/extract.h"
#include "support/devserver_process.h"
#include "support/text_codec.h"

namespace zv {
namespace {

TEST(DevserverPages, PositionsAreThoseOfTheWholeConvertedPage) {
  const char* const companyUtf8 = "杭州ABC网络科技有限公司";
  test::DevserverOptions options;
  options.company = companyUtf8;
  test::DevserverProcess server(options);
  server.applyToSettings();
  const std::string company = gbk(companyUtf8);
  const struct {
    EngineKind engine;
    const char* start;
    const char* end;
  } engines[] = {{EngineKind::Pc, "result c-container", "</a>"},
                 {EngineKind::Mobile, "<h3 class=\"c-title", "</h3>"}};
  const char* const regions[] = {"北京", "上海", "杭州", "Shenzhen ", "", "青岛"};
  int pagesWithHits = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string keyword = gbk(regions[i % 6]) + gbk("网站优化") + " " + std::to_string(i);
    for (const auto& engine : engines) {
      SCOPED_TRACE(gbkToUtf8(keyword));
      const HttpResponse response = fetchSearchPage(searchPageRequest(engine.engine, keyword));
      ASSERT_EQ(response.error, TransferError::None) << gbkToUtf8(transferErrorText(response.error));
      TextList blocks;
      extractAllBetween(utf8ToGbk(textUpToZero(response.body)), engine.start, engine.end, blocks);
      std::string expected;
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if (findText(blocks[b], company) > -1)
          expected += (expected.empty() ? "" : ",") + std::to_string(b + 1);
      }
      EXPECT_FALSE(blocks.empty());
      EXPECT_EQ(positionsText(matchingBlockPositions(engine.engine, response.body, company)), expected);
      if (!expected.empty()) ++pagesWithHits;
    }
  }
  EXPECT_GT(pagesWithHits, 0);
  useSettings(readSettings());
}

}  // namespace
}  // namespace zv
