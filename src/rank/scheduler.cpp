#include "rank/scheduler.h"

#include <algorithm>

#include "platform/settings.h"
#include "rank/check.h"
#include "state/background_threads.h"
#include "state/failed_checks.h"
#include "support/text_codec.h"

namespace zv {

namespace {

SchedulerHooks completedHooks(SchedulerHooks hooks, AppState& state) {
  if (!hooks.check) {
    hooks.check = [&state](EngineKind engine, std::int32_t keywordIndex, const std::string& proxyUrl,
                           ResultPage page) {
      return attemptCheck(state, engine, keywordIndex, proxyUrl, fetchSearchPage, page);
    };
  }
  if (!hooks.nowSeconds) {
    hooks.nowSeconds = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!hooks.refreshClock) hooks.refreshClock = [] { return std::chrono::steady_clock::now(); };
  if (!hooks.steadyNow) hooks.steadyNow = [] { return std::chrono::steady_clock::now(); };
  if (!hooks.startThread) {
    hooks.startThread = [](std::function<void()> work) { return backgroundThreads().start(std::move(work)); };
  }
  if (!hooks.shuttingDown) hooks.shuttingDown = [] { return backgroundThreads().stopping(); };
  if (!hooks.sleep) {
    hooks.sleep = [](SchedulerWakeup& wakeup, std::uint64_t seen, std::chrono::milliseconds timeout) {
      wakeup.waitFor(seen, timeout);
    };
  }
  if (!hooks.retries) hooks.retries = settings().retries;
  if (!hooks.paces) hooks.paces = std::make_shared<SitePaces>();
  if (!hooks.pages) hooks.pages = settings().pages;
  return hooks;
}

// How long a scheduler sleeps when the pace is due but gives the turn to the other engine.
constexpr std::chrono::milliseconds kPaceTurnWait{1};

std::chrono::milliseconds untilTime(std::chrono::steady_clock::time_point at,
                                    std::chrono::steady_clock::time_point now) {
  return std::max(std::chrono::ceil<std::chrono::milliseconds>(at - now), std::chrono::milliseconds(0));
}

}  // namespace

void SchedulerWakeup::notify() {
  {
    std::lock_guard lock(mutex_);
    ++generation_;
  }
  changed_.notify_all();
}

std::uint64_t SchedulerWakeup::generation() const {
  std::lock_guard lock(mutex_);
  return generation_;
}

void SchedulerWakeup::waitFor(std::uint64_t seen, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return generation_ != seen; });
}

CheckScheduler::CheckScheduler(std::shared_ptr<RunView> view, AppState& state, SchedulerHooks hooks)
    : view_(std::move(view)), state_(state), hooks_(completedHooks(std::move(hooks), state)) {}

std::shared_ptr<CheckScheduler> CheckScheduler::create(std::shared_ptr<RunView> view, AppState& state,
                                                       SchedulerHooks hooks) {
  return std::shared_ptr<CheckScheduler>(new CheckScheduler(std::move(view), state, std::move(hooks)));
}

SchedulerWakeup& CheckScheduler::wakeup(EngineKind engine) {
  return wakeups_[engineSlot(engine)];
}

bool CheckScheduler::active(EngineKind engine) const {
  return state_.run(engine).scheduled.load();
}

std::string CheckScheduler::paceText(EngineKind engine) const {
  const std::string rate = siteRateText(hooks_.paces->rate());
  if (rate.empty()) return rate;
  return rate + gbk("，当前并发 ") + std::to_string(state_.run(engine).activeWorkers.load());
}

// Both engines check on the PC host (the mobile page is fetched from it too), so they share its paces.
SitePace& CheckScheduler::sitePace(EngineKind engine, const std::optional<std::size_t>& proxy) {
  return hooks_.paces->of(settings().*engineTraits(engine).checkHost,
                          proxy ? hooks_.proxies->proxies()[*proxy].url() : std::string());
}

bool CheckScheduler::begin(EngineKind engine, std::optional<std::vector<std::int32_t>> chosen, bool counted) {
  EngineRun& run = state_.run(engine);
  bool expected = false;
  if (!run.scheduled.compare_exchange_strong(expected, true)) return false;
  // No check of the engine runs now, so its schedule is the caller's alone until the thread starts.
  EngineSchedule& schedule = schedules_[engineSlot(engine)];
  schedule.chosen = std::move(chosen);
  schedule.nextChosen = 0;
  schedule.counted = counted;
  schedule.retries = std::make_unique<RetryQueue>(RetryBackoff(*hooks_.retries, hooks_.jitter));
  run.running = true;
  auto self = shared_from_this();
  if (!hooks_.startThread([self, engine] { self->scheduleChecks(engine); })) {
    run.running = false;
    run.scheduled = false;
    return false;
  }
  return true;
}

bool CheckScheduler::start(EngineKind engine) {
  return begin(engine, std::nullopt, true);
}

bool CheckScheduler::recheckFailed(EngineKind engine) {
  std::vector<std::int32_t> failed = state_.failedChecks.keywordIndexes(engine);
  if (failed.empty()) return false;
  return begin(engine, std::move(failed), false);
}

bool CheckScheduler::resume(EngineKind engine, std::vector<std::int32_t> keywords, std::int32_t completed) {
  if (active(engine)) return false;
  state_.run(engine).startedCount = completed;
  return begin(engine, std::move(keywords), true);
}

void CheckScheduler::stop(EngineKind engine) {
  state_.run(engine).running = false;
  wakeup(engine).notify();
}

void CheckScheduler::threadCountChanged(EngineKind engine) {
  refreshWanted_[engineSlot(engine)] = true;
  wakeup(engine).notify();
}

RunProgress CheckScheduler::progress(EngineKind engine, std::int64_t startTime) const {
  EngineRun& run = state_.run(engine);
  RunProgress progress;
  progress.elapsedSeconds = hooks_.nowSeconds() - startTime;
  progress.completed = run.startedCount;
  progress.detected = run.detected();
  progress.failed = state_.failedChecks.count(engine);
  progress.allHandedOut = !freshLeft(engine);
  progress.siteRate = hooks_.paces->rate();
  progress.paceText = paceText(engine);
  progress.allProxiesResting = hooks_.proxies && hooks_.proxies->allResting(hooks_.steadyNow());
  return progress;
}

bool CheckScheduler::freshLeft(EngineKind engine) const {
  const EngineSchedule& schedule = schedules_[engineSlot(engine)];
  if (schedule.chosen) return schedule.nextChosen < schedule.chosen->size();
  return std::size_t(state_.run(engine).startedCount.load()) < state_.keywordList.size();
}

// A retry that is due goes first: its keyword has waited longest.
std::optional<CheckScheduler::Job> CheckScheduler::takeJob(EngineKind engine, TimePoint now) {
  EngineSchedule& schedule = schedules_[engineSlot(engine)];
  if (auto retry = schedule.retries->popDue(now)) {
    return Job{retry->keywordIndex, retry->attempt, false, retry->due, std::nullopt, retry->page};
  }
  if (!freshLeft(engine)) return std::nullopt;
  Job job;
  if (schedule.chosen) {
    job.keywordIndex = (*schedule.chosen)[schedule.nextChosen++];
    if (schedule.counted) state_.run(engine).startedCount.fetch_add(1);
  } else {
    job.keywordIndex = state_.run(engine).startedCount.fetch_add(1) + 1;
  }
  return job;
}

// A job that could not be started is handed out again later.
void CheckScheduler::putBack(EngineKind engine, const Job& job) {
  EngineSchedule& schedule = schedules_[engineSlot(engine)];
  if (!job.fresh) {
    schedule.retries->putBack({job.keywordIndex, job.attempt, job.due, job.page});
    return;
  }
  if (schedule.chosen) {
    --schedule.nextChosen;
    if (schedule.counted) state_.run(engine).startedCount.fetch_sub(1);
  } else {
    state_.run(engine).startedCount.fetch_sub(1);
  }
}

bool CheckScheduler::startWorker(EngineKind engine, Job job) {
  EngineRun& run = state_.run(engine);
  run.activeWorkers.fetch_add(1);
  auto self = shared_from_this();
  if (hooks_.startThread([self, engine, job] { self->runAttempt(engine, job); })) return true;
  run.activeWorkers.fetch_sub(1);
  return false;
}

void CheckScheduler::runAttempt(EngineKind engine, const Job& job) {
  EngineRun& run = state_.run(engine);
  EngineSchedule& schedule = schedules_[engineSlot(engine)];
  const std::string proxyUrl = job.proxy ? hooks_.proxies->proxies()[*job.proxy].url() : std::string();
  const auto sentAt = hooks_.steadyNow();
  AttemptReport report{engine, job.keywordIndex, job.attempt,
                       hooks_.check(engine, job.keywordIndex, proxyUrl, job.page)};
  report.page = job.page.number;
  const CheckOutcome outcome = report.result.outcome;
  const auto now = hooks_.steadyNow();
  // A check that got no answer says nothing of what the site admits.
  if (outcome == CheckOutcome::blocked || isFinal(outcome))
    sitePace(engine, job.proxy).onAnswer(outcome == CheckOutcome::blocked, sentAt, now);
  if (job.proxy) hooks_.proxies->report(*job.proxy, outcome, now, report.result.httpStatus != 0);

  const std::size_t index = static_cast<std::size_t>(job.keywordIndex);
  // A page of results without the company, and more pages to look at: the next one is due at once. A page
  // without any result (the site found nothing) has no next.
  report.goesOnToNextPage =
      outcome == CheckOutcome::not_ranked && report.result.blocks > 0 && job.page.number < *hooks_.pages;
  if (report.goesOnToNextPage) {
    state_.failedChecks.remove(engine, job.keywordIndex);
    const ResultPage next{job.page.number + 1, job.page.blocksBefore + report.result.blocks};
    schedule.retries->putBack({job.keywordIndex, job.attempt + 1, now, next});
  } else if (isFinal(outcome)) {
    state_.failedChecks.remove(engine, job.keywordIndex);
    // Rows are kept only while something shows them.
    if (outcome == CheckOutcome::ranked && view_->keepsRows(engine)) {
      run.recordHit(std::string(state_.keywordList.at(index)), report.result.positions, report.result.hits);
    }
  } else {
    state_.failedChecks.record(engine, job.keywordIndex, std::string(state_.keywordList.at(index)),
                               report.result.reason);
    report.willRetry = run.running && schedule.retries->push(job.keywordIndex, job.attempt, now, job.page);
  }
  view_->attemptEnded(report);
  run.activeWorkers.fetch_sub(1);
  wakeup(engine).notify();
}

void CheckScheduler::scheduleChecks(EngineKind engine) {
  EngineRun& run = state_.run(engine);
  EngineSchedule& schedule = schedules_[engineSlot(engine)];
  SchedulerWakeup& wake = wakeup(engine);
  std::atomic<bool>& refreshWanted = refreshWanted_[engineSlot(engine)];

  const std::int64_t startTime = hooks_.nowSeconds();
  refreshWanted = false;
  RunView::Reading reading = view_->refresh(engine, RunView::Phase::begins, progress(engine, startTime));
  auto nextRefresh = hooks_.refreshClock() + kSchedulerRefreshTick;
  // Refreshes the view when its tick has come (or the thread count changed); gives the time to the next.
  const auto refreshWhenDue = [&] {
    const auto now = hooks_.refreshClock();
    if (now >= nextRefresh || refreshWanted.exchange(false)) {
      reading = view_->refresh(engine, RunView::Phase::goesOn, progress(engine, startTime));
      nextRefresh = now + kSchedulerRefreshTick;
    }
    return std::clamp(std::chrono::ceil<std::chrono::milliseconds>(nextRefresh - now),
                      std::chrono::milliseconds(0), kSchedulerRefreshTick);
  };

  for (;;) {
    if (hooks_.shuttingDown()) break;
    // Read before looking, so a check that ends meanwhile still wakes the sleep below.
    const std::uint64_t seen = wake.generation();
    std::chrono::milliseconds sleepFor = refreshWhenDue();
    // Nothing more can start while the view is gone or after Stop.
    if (!reading.open || !run.running) break;
    const auto now = hooks_.steadyNow();
    if (!freshLeft(engine) && schedule.retries->size() == 0 && run.activeWorkers.load() <= 0) break;

    bool startedAny = false;
    bool paceWaits = false;
    // The user's thread count is the ceiling; the site's pace says when the next may start. Stop may come
    // while this pass runs: it is looked at before every start.
    while (run.running && run.activeWorkers.load() < reading.threads) {
      const auto nextDue = schedule.retries->nextDue();
      const bool retryDue = nextDue && *nextDue <= now;
      if (!retryDue && !freshLeft(engine)) {
        if (nextDue) sleepFor = std::min(sleepFor, untilTime(*nextDue, now));
        break;
      }
      // A check goes through the first proxy in turn whose address's pace lets it start now (each address
      // has a pace of its own), or direct without proxies.
      std::optional<std::size_t> proxy;
      auto pacedUntil = std::chrono::steady_clock::time_point::max();
      const auto paceAdmits = [&](SitePace& pace) {
        if (pace.tryStart(engineSlot(engine), now)) return true;
        pacedUntil = std::min(pacedUntil, pace.nextStart(now));
        return false;
      };
      bool admitted = false;
      bool direct = !hooks_.proxies;
      if (hooks_.proxies) {
        const ProxyRotation::Grant grant = hooks_.proxies->acquire(
            now, [&](std::size_t index) { return paceAdmits(sitePace(engine, index)); });
        if (grant.kind == ProxyRotation::Grant::Kind::wait) {
          // Every proxy rests: the checks wait for the first to come back rather than fail.
          sleepFor = std::min(sleepFor, untilTime(grant.availableAt, now));
          break;
        }
        if (grant.kind == ProxyRotation::Grant::Kind::proxy) proxy = grant.index;
        admitted = grant.kind == ProxyRotation::Grant::Kind::proxy;
        direct = grant.kind == ProxyRotation::Grant::Kind::direct;
      }
      if (direct) admitted = paceAdmits(sitePace(engine, std::nullopt));
      if (!admitted) {
        // Not before the first pace's next start; at least a moment, while the turn is the other engine's.
        sleepFor = std::min(sleepFor, std::max(untilTime(pacedUntil, now), kPaceTurnWait));
        paceWaits = true;
        break;
      }
      std::optional<Job> job = takeJob(engine, now);
      if (!job) break;
      job->proxy = proxy;
      if (!startWorker(engine, *job)) {
        putBack(engine, *job);
        break;
      }
      startedAny = true;
    }
    // An engine that does not wait for the pace hands its share to the other at once.
    if (!paceWaits) hooks_.paces->idle(engineSlot(engine));
    if (startedAny) continue;  // look again at once: the figures changed, and a slot may have freed
    hooks_.sleep(wake, seen, sleepFor);
  }

  // The run ends once the checks it started have finished, so an export right after it holds every row.
  for (;;) {
    const std::uint64_t seen = wake.generation();
    if (run.activeWorkers.load() <= 0) break;
    hooks_.sleep(wake, seen, refreshWhenDue());
  }
  hooks_.paces->idle(engineSlot(engine));
  // Keywords still waiting for a retry stay in the failed list; one whose next page was still to come joins
  // them: it is never "not ranked" for a page not seen.
  const std::vector<std::int32_t> failed = state_.failedChecks.keywordIndexes(engine);
  for (const RetryQueue::Entry& entry : schedule.retries->takeAll()) {
    if (std::find(failed.begin(), failed.end(), entry.keywordIndex) != failed.end()) continue;
    state_.failedChecks.record(
        engine, entry.keywordIndex,
        std::string(state_.keywordList.at(static_cast<std::size_t>(entry.keywordIndex))), gbk("未查完"));
  }
  RunProgress last = progress(engine, startTime);
  view_->runEnded(engine, last.allHandedOut);
  bool released = false;
  last.releaseRun = [&run, &released] {
    run.scheduled = false;
    released = true;
  };
  view_->refresh(engine, RunView::Phase::ends, last);
  if (!released) run.scheduled = false;
}

}  // namespace zv
