// Shutdown stops the process's background threads for good, so this runs in an executable of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/setup_handlers.h"
#include "setup/keyword_builder.h"
#include "state/background_threads.h"
#include "support/memory_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

TEST(GeneratorShutdown, StopsEarlyAndTouchesNothingAfterwards) {
  MemoryControls controls;
  controls.loadWindow(WindowId::Keyword, false);
  auto state = std::make_unique<AppState>();
  state->regions = TextList(1728, gbk("朝阳区"));
  state->mainWords = TextList(100, gbk("装修公司"));
  state->suffixes = TextList(50, gbk("哪家好"));
  state->patternRegionMainSuffix = true;
  const KeywordVolume planned = plannedKeywordVolume(keywordPatterns(*state));

  ASSERT_TRUE(backgroundThreads().start([&] { generateKeywords(controls, *state); }));
  while (controls.mousePointer(WindowId::Keyword) != MousePointer::Wait) std::this_thread::yield();
  backgroundThreads().beginStopping();
  backgroundThreads().waitAll();

  const KeywordList& list = state->keywordList;
  EXPECT_LT(list.size(), planned.count) << "the generator ran to the end";
  if (!list.empty()) {
    EXPECT_EQ(list.at(list.size()), gbk("朝阳区装修公司哪家好"));
  }
  EXPECT_EQ(controls.text(WindowId::Keyword, gbk("编辑框_查询词数量")), "")
      << "no count after shutdown began";
  EXPECT_FALSE(backgroundThreads().start([] {})) << "nothing starts once stopping";
  state.reset();  // the exit step releases the state: no thread may still use it
}

}  // namespace
}  // namespace zv
