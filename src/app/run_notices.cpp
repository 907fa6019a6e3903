/*
 * Builds the notification setup from the settings and hooks delivery to the ends of runs. The
 * listener itself only starts a background task, which delivers the digest and passes problems
 * back to the interface thread.
 */
#include "app/run_notices.h"

#include "state/background_threads.h"

namespace zv {

WindowNotify windowNotifySetup(const Settings& settings) {
  WindowNotify notify;
  notify.setup.target = settings.target;
  if (settings.notifyFile.empty()) return notify;
  NotifyTargetsReading reading = readNotifyTargets(settings.notifyFile);
  notify.setup.targets = std::move(reading.targets);
  notify.message = std::move(reading.message);
  return notify;
}

void notifyAfterWindowRuns(Controls& controls, Journal& journal, JournalRunKeeper& keeper, NotifySetup setup,
                           DeliveryTiming timing) {
  // Without targets no listener is registered.
  if (setup.targets.empty()) return;
  // A caller's own stop test is kept; otherwise delivery follows the program's shutdown.
  if (!timing.stopping) timing.stopping = [] { return backgroundThreads().stopping(); };
  keeper.listenToRunEnds([&controls, &journal, setup = std::move(setup), timing = std::move(timing)](
                             EngineKind, RunId run, bool finished) {
    if (!finished || run == 0) return;
    backgroundThreads().start([&controls, &journal, setup, timing, run] {
      const std::vector<std::string> problems = notifyAfterRun(journal, run, setup, timing);
      if (problems.empty()) return;
      std::string text;
      // A line break precedes each problem but the first: "a" and "b" become "a\nb".
      for (const std::string& problem : problems) text += (text.empty() ? "" : "\n") + problem;
      controls.runOnInterfaceThread([&controls, text] { controls.messageBox(text); }, false);
    });
  });
}

}  // namespace zv
