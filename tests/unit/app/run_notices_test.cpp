/*
 * Follows a window run's end to the notices sent about it. A keeper records attempts in a journal
 * in a temporary folder; when a run ends, delivery goes to the background threads, and a failure
 * comes back as a message box. Sending and waiting are replaced by lambdas, so no network is used.
 * The second test reads the targets from a settings file.
 */
#include "app/run_notices.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "journal/journal.h"
#include "state/background_threads.h"
#include "support/memory_controls.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// A finished run is told on a thread of its own, never on the thread that ends the run, and what could
// not be delivered is one message box; a stopped run tells nobody.
TEST(RunNotices, AFinishedRunIsToldOffTheRunsThreadAndFailuresAreOneMessage) {
  test::TempDir folder;
  auto journal = Journal::open(folder.path().string());
  AppState state;
  state.companyName = gbk("某公司");
  state.keywordList.append("kw1");
  state.keywordList.append("kw2");
  auto keeper = std::make_shared<JournalRunKeeper>(*journal, state);
  MemoryControls controls;

  // The lambda runs on background threads, so its records need the lock; the test reads them only
  // after waitAll().
  std::mutex mutex;
  std::vector<std::string> sentTo;
  std::vector<std::thread::id> senders;
  DeliveryTiming timing;
  // Any pause the delivery asks for ends at once.
  timing.wait = [](std::chrono::milliseconds) {};
  timing.send = [&](HttpRequest request) {
    std::lock_guard guard(mutex);
    sentTo.push_back(request.url);
    senders.push_back(std::this_thread::get_id());
    HttpResponse response;
    response.status = 200;
    // Both answers have status 200. The address with a key gets an error code in the body, so that
    // target's failure has to be found there and not in the status.
    response.body =
        request.url.find("key=") != std::string::npos ? R"({"errcode":93000,"errmsg":"invalid"})" : "{}";
    return response;
  };
  NotifySetup setup;
  // With "always" the notice does not hang on how the results compare with an earlier run.
  setup.when = NotifyOn::always;
  setup.targets = {{NotifyKind::wecom, "https://q.example/cgi-bin/webhook/send?key=KEY55", ""},
                   {NotifyKind::webhook, "https://hooks.example/in", ""}};
  notifyAfterWindowRuns(controls, *journal, *keeper, setup, timing);

  keeper->prepare();
  keeper->beginNew(EngineKind::Pc);
  // Both keywords are attempted in either run, so only the flag given to runEnded tells the
  // stopped run from the finished one.
  keeper->attemptEnded({EngineKind::Pc, 1, 1, {CheckOutcome::ranked, {2}, 200, ""}});
  keeper->attemptEnded({EngineKind::Pc, 2, 1, {CheckOutcome::not_ranked, {}, 200, ""}});
  keeper->runEnded(EngineKind::Pc, false);  // stopped: nobody is told
  // Without this wait an empty list could just mean that a delivery was still under way.
  backgroundThreads().waitAll();
  EXPECT_TRUE(sentTo.empty());

  keeper->beginNew(EngineKind::Pc);
  keeper->attemptEnded({EngineKind::Pc, 1, 1, {CheckOutcome::ranked, {2}, 200, ""}});
  keeper->attemptEnded({EngineKind::Pc, 2, 1, {CheckOutcome::not_ranked, {}, 200, ""}});
  keeper->runEnded(EngineKind::Pc, true);
  backgroundThreads().waitAll();

  // One request for each target: the refused one was not sent again.
  ASSERT_EQ(sentTo.size(), 2u);
  for (const std::thread::id sender : senders) EXPECT_NE(sender, std::this_thread::get_id());
  const std::vector<std::string> messages = controls.messages();
  ASSERT_EQ(messages.size(), 1u);
  const std::string shown = gbkToUtf8(messages[0]);
  EXPECT_NE(shown.find("通知未送达：wecom https://q.example/cgi-bin/webhook/send?key=***"), std::string::npos)
      << shown;
  // The message names the failed target but masks its key as "***".
  EXPECT_EQ(shown.find("KEY55"), std::string::npos);
  EXPECT_EQ(shown.find("hooks.example"), std::string::npos);  // the webhook was told
}

TEST(RunNotices, TheSettingsFileIsReadWithItsMessage) {
  test::TempDir folder;
  const std::string file = folder.file("notify.txt");
  FILE* out = std::fopen(file.c_str(), "wb");
  std::fputs("webhook https://hooks.example/in\nirc https://x.example\n", out);
  std::fclose(out);
  Settings settings;
  settings.target = 5;
  // With no file named there are no targets.
  EXPECT_TRUE(windowNotifySetup(settings).setup.targets.empty());
  settings.notifyFile = file;
  const WindowNotify notify = windowNotifySetup(settings);
  EXPECT_EQ(notify.setup.targets.size(), 1u);
  EXPECT_EQ(notify.setup.target, 5);
  EXPECT_EQ(notify.setup.when, NotifyOn::changes);
  EXPECT_NE(gbkToUtf8(notify.message).find("第2行无法使用"), std::string::npos);
}

}  // namespace
}  // namespace zv
