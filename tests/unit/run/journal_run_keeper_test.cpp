#include "run/journal_run_keeper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "journal/journal.h"
#include "state/background_threads.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

void fill(AppState& state, int keywords) {
  state.companyName = "company";
  for (int i = 1; i <= keywords; ++i) state.keywordList.append("kw" + std::to_string(i));
}

// The list stored in the background while the window waits for its first Start is the list the runs are
// kept under: a Start that comes before the store has ended waits for it, and nothing is stored twice.
TEST(JournalRunKeeper, TheListPreparedInTheBackgroundIsTheOneTheRunsUse) {
  test::TempDir folder;
  auto journal = Journal::open(folder.path().string());
  ASSERT_TRUE(journal->usable());
  AppState state;
  fill(state, 200000);
  auto keeper = std::make_shared<JournalRunKeeper>(*journal, state);
  keeper->prepare();
  EXPECT_FALSE(keeper->unfinished(EngineKind::Pc).has_value());  // may come while the store still runs
  keeper->beginNew(EngineKind::Pc);
  keeper->beginNew(EngineKind::Mobile);
  keeper->runEnded(EngineKind::Pc, false);
  backgroundThreads().waitAll();
  journal->flush();

  const auto runs = journal->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NE(runs[0].list, 0);
  EXPECT_EQ(runs[0].list, runs[1].list);
  EXPECT_EQ(runs[0].keywordCount, 200000);

  // The program started again with the same list finds the stopped run.
  AppState again;
  fill(again, 200000);
  auto later = std::make_shared<JournalRunKeeper>(*journal, again);
  later->prepare();
  backgroundThreads().waitAll();
  const auto unfinished = later->unfinished(EngineKind::Pc);
  ASSERT_TRUE(unfinished.has_value());
  EXPECT_EQ(unfinished->total, 200000);
}

}  // namespace
}  // namespace zv
