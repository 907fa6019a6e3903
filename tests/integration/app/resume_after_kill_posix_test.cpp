// A run killed in its middle (SIGKILL: no chance to stop cleanly) is taken up again from the journal: the
// final rows equal the site's truth for every keyword, and no keyword whose outcome the journal had
// committed is fetched again. The killed program is this test executable run again as a child, with only
// the child test enabled.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "http/web_request.h"
#include "journal/journal.h"
#include "rank/check.h"
#include "rank/scheduler.h"
#include "run/check_run.h"
#include "run/journal_run_keeper.h"
#include "state/background_threads.h"
#include "support/devserver_process.h"
#include "support/fixed_run_view.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

extern char** environ;

namespace zv {
namespace {

constexpr int kKeywords = 240;
constexpr int kThreads = 4;
const char* const kCompanyUtf8 = "杭州ABC网络科技有限公司";
const char* const kChildSwitch = "ZELVORAN_TEST_RESUME_CHILD";

void fillState(AppState& state) {
  state.companyName = gbk(kCompanyUtf8);
  for (int i = 0; i < kKeywords; ++i) state.keywordList.append(gbk("宁波装修公司 ") + std::to_string(i));
}

// The child: starts a fresh PC run with the journal and checks until it is killed.
TEST(ResumeAfterKill, ChildRun) {
  if (!std::getenv(kChildSwitch)) GTEST_SKIP() << "only run as the killed child";
  AppState state;
  fillState(state);
  auto journal = Journal::open(settings().dataDir);
  ASSERT_TRUE(journal->usable());
  auto keeper = std::make_shared<JournalRunKeeper>(*journal, state);
  auto run = CheckRun::create(EngineKind::Pc, state, std::make_shared<test::FixedRunView>(kThreads), keeper,
                              schedulerHooks(checkSetup(settings())));
  ASSERT_TRUE(run->start().begun);
  backgroundThreads().waitAll();
  FAIL() << "the run ended before the kill";
}

TEST(ResumeAfterKill, TheRunGoesOnWhereTheJournalStoodAndFetchesNothingTwice) {
  if (std::getenv(kChildSwitch)) GTEST_SKIP();
  test::DevserverOptions options;
  options.company = kCompanyUtf8;
  options.latencyMs = 40;
  test::DevserverProcess server(options);
  test::TempDir data;

  // The child gets the settings through its environment, as the program would.
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  const Settings serverSettings = server.settings();
  environment.push_back(std::string(kChildSwitch) + "=1");
  environment.push_back("ZELVORAN_PC_SEARCH_HOST=" + serverSettings.pcSearchHost);
  environment.push_back("ZELVORAN_MOBILE_SEARCH_HOST=" + serverSettings.mobileSearchHost);
  environment.push_back("ZELVORAN_REPORT_ORIGIN=" + serverSettings.reportServiceOrigin);
  environment.push_back("ZELVORAN_CA_FILE=" + serverSettings.caFile);
  environment.push_back("ZELVORAN_DATA_DIR=" + data.path().string());
  std::vector<char*> envp;
  for (auto& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ResumeAfterKill.ChildRun";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t child = -1;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);

  // Kill it once the journal holds a good part of the run, but not all of it.
  auto journal = Journal::open(data.path().string());
  ASSERT_TRUE(journal->usable());
  std::int32_t committedAtKill = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < deadline) {
    const auto runs = journal->runs();
    if (!runs.empty() && runs.front().finalCount >= kKeywords / 3) {
      committedAtKill = runs.front().finalCount;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own";
  ASSERT_GT(committedAtKill, 0) << "the journal never filled";

  // Taken up again here, as the program started afresh would.
  server.applyToSettings();
  AppState state;
  fillState(state);
  auto keeper = std::make_shared<JournalRunKeeper>(*journal, state);
  const auto earlier = keeper->unfinished(EngineKind::Pc);
  ASSERT_TRUE(earlier);
  EXPECT_EQ(earlier->total, kKeywords);
  EXPECT_GE(earlier->done, committedAtKill);
  EXPECT_LT(earlier->done, kKeywords);

  std::set<std::int32_t> committed;
  const RunId run = journal->runs().front().run;
  for (const auto& outcome : journal->finalOutcomes(run)) committed.insert(outcome.keywordIndex);
  ASSERT_EQ(std::int32_t(committed.size()), earlier->done);

  const std::vector<std::int32_t> left = keeper->takeUp(EngineKind::Pc);
  EXPECT_EQ(std::int32_t(left.size()), kKeywords - earlier->done);
  std::mutex fetchedMutex;
  std::multiset<std::int32_t> fetched;
  SchedulerHooks hooks = schedulerHooks(checkSetup(settings()));
  hooks.check = [&](EngineKind engine, std::int32_t index, const std::string& proxyUrl, ResultPage page) {
    {
      std::lock_guard lock(fetchedMutex);
      fetched.insert(index);
    }
    return attemptCheck(state, engine, index, proxyUrl, fetchSearchPage, page);
  };
  auto pcRun =
      CheckRun::create(EngineKind::Pc, state, std::make_shared<test::FixedRunView>(kThreads), keeper, hooks);
  ASSERT_TRUE(pcRun->resume(left, earlier->done));
  backgroundThreads().waitAll();

  for (std::int32_t index : committed) EXPECT_EQ(fetched.count(index), 0u) << "fetched again: " << index;
  EXPECT_EQ(state.pcRun.startedCount, kKeywords);
  EXPECT_EQ(state.failedChecks.total(), 0);

  // The rows: the hits from before the kill and after, exactly the site's truth.
  std::map<std::string, std::string> rows;
  for (int row = 0; row < state.pcRun.results.rowCount(); ++row) {
    EXPECT_TRUE(
        rows.emplace(state.pcRun.results.cellText(row, 0), state.pcRun.results.cellText(row, 1)).second);
  }
  int hits = 0;
  for (std::size_t i = 1; i <= state.keywordList.size(); ++i) {
    const std::string keyword(state.keywordList.at(i));
    const std::string expected = server.expectedPositions(EngineKind::Pc, keyword);
    const auto row = rows.find(keyword);
    if (expected.empty()) {
      EXPECT_TRUE(row == rows.end()) << gbkToUtf8(keyword);
      continue;
    }
    ++hits;
    ASSERT_TRUE(row != rows.end()) << "no row for " << gbkToUtf8(keyword);
    EXPECT_EQ(row->second, expected) << gbkToUtf8(keyword);
  }
  EXPECT_GT(hits, 0);
  EXPECT_EQ(hits, int(rows.size()));
  const auto summary = journal->runSummary(run);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->state, RunState::finished);
  EXPECT_EQ(summary->finalCount, kKeywords);
}

}  // namespace
}  // namespace zv
