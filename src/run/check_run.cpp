/*
 * Drives one engine's check run by putting a relay between the scheduler and the two parties that
 * follow it, the observer and the keeper. Starts, resumes and rechecks go through the same gate:
 * they do nothing while the run is active, and they clear the stop flag before the scheduler is
 * called. The flag is shared with the relay, which reads it when the run ends to decide what the
 * keeper is told. A start also picks between carrying on, taking up an earlier run and beginning a
 * new one.
 */
#include "run/check_run.h"

namespace zv {

// Each call makes its own SitePaces, so runs that should share their paces need copies of one
// returned value, not two calls.
SchedulerHooks schedulerHooks(const CheckSetup& setup) {
  SchedulerHooks hooks;
  hooks.retries = setup.retries;
  hooks.pages = setup.pages;
  hooks.proxies = setup.proxies;
  hooks.paces = std::make_shared<SitePaces>();
  return hooks;
}

// The scheduler's view: hands each event to the observer and the keeper in their order.
class CheckRun::Relay : public RunView {
 public:
  Relay(std::shared_ptr<RunView> observer, std::shared_ptr<RunKeeper> keeper, Stopped stopped)
      : observer_(std::move(observer)), keeper_(std::move(keeper)), stopped_(stopped) {}

  Reading refresh(EngineKind engine, Phase phase, const RunProgress& progress) override {
    return observer_->refresh(engine, phase, progress);
  }
  bool keepsRows(EngineKind engine) override { return observer_->keepsRows(engine); }
  // The observer first: an attempt whose record it could not keep never reaches the journal.
  bool attemptEnded(const AttemptReport& report) override {
    const bool kept = observer_->attemptEnded(report);
    if (kept && keeper_) keeper_->attemptEnded(report);
    return kept;
  }
  void runEnded(EngineKind engine, bool finished) override {
    // A stopped run can still end as finished when its last keyword was already handed out. Under
    // staysOpen the keeper then hears false, so the run can be found again, while the observer
    // still hears true.
    const bool stayOpen = stopped_ == Stopped::staysOpen && stopCalled.load();
    if (keeper_) keeper_->runEnded(engine, finished && !stayOpen);
    observer_->runEnded(engine, finished);
  }

  std::atomic<bool> stopCalled{false};  // since the run's start

 private:
  const std::shared_ptr<RunView> observer_;
  const std::shared_ptr<RunKeeper> keeper_;
  const Stopped stopped_;
};

// The relay is copied into relay_ and only then moved into the scheduler. This relies on relay_
// being declared before scheduler_, since members are initialised in declaration order.
CheckRun::CheckRun(EngineKind engine, AppState& state, std::shared_ptr<Relay> relay,
                   std::shared_ptr<RunKeeper> keeper, SchedulerHooks hooks)
    : engine_(engine),
      state_(state),
      relay_(relay),
      keeper_(std::move(keeper)),
      scheduler_(CheckScheduler::create(std::move(relay), state, std::move(hooks))) {}

std::shared_ptr<CheckRun> CheckRun::create(EngineKind engine, AppState& state,
                                           std::shared_ptr<RunView> observer,
                                           std::shared_ptr<RunKeeper> keeper, SchedulerHooks hooks,
                                           Stopped stopped) {
  auto relay = std::make_shared<Relay>(std::move(observer), keeper, stopped);
  return std::shared_ptr<CheckRun>(
      new CheckRun(engine, state, std::move(relay), std::move(keeper), std::move(hooks)));
}

CheckRun::Started CheckRun::start(const TakeUpEarlier& takeUpEarlier) {
  Started started;
  if (active()) return started;
  // Cleared before the scheduler starts: a flag left from the last Stop would make a staysOpen run
  // that ends normally look stopped.
  relay_->stopCalled = false;
  if (keeper_) {
    // A Start after a Stop goes on with the same run; a first Start may take up an earlier one.
    if (state_.run(engine_).startedCount > 0) {
      keeper_->carryOn(engine_);
    } else if (takeUpEarlier && (started.earlier = keeper_->unfinished(engine_)) &&
               takeUpEarlier(*started.earlier)) {
      // takeUp() has to come before tookUp(), which compares the run now current with the one
      // offered.
      std::vector<std::int32_t> left = keeper_->takeUp(engine_);
      // Another copy may have taken that run up meanwhile: then the whole list is checked anew.
      started.tookUp = keeper_->tookUp(engine_);
      // With 40 of 100 keywords done, the count goes on from 40. If the run could not be taken up,
      // `left` holds all 100 and the count begins at 0.
      started.begun =
          scheduler_->resume(engine_, std::move(left), started.tookUp ? started.earlier->done : 0);
      return started;
    } else {
      // Reached without a callback, without an earlier run, or when the offer was declined; in the
      // last case started.earlier stays filled.
      keeper_->beginNew(engine_);
    }
  }
  started.begun = scheduler_->start(engine_);
  return started;
}

// The keeper is not told here, so attempts go to whichever run it already holds as current.
bool CheckRun::resume(std::vector<std::int32_t> keywords, std::int32_t completed) {
  if (active()) return false;
  relay_->stopCalled = false;
  return scheduler_->resume(engine_, std::move(keywords), completed);
}

bool CheckRun::recheckFailed() {
  if (active() || state_.failedChecks.count(engine_) == 0) return false;
  relay_->stopCalled = false;
  if (keeper_) keeper_->carryOn(engine_);
  return scheduler_->recheckFailed(engine_);
}

void CheckRun::stop() {
  // Set before the scheduler is told, so a run that ends at once already sees the flag.
  relay_->stopCalled = true;
  scheduler_->stop(engine_);
}

void CheckRun::threadCountChanged() {
  scheduler_->threadCountChanged(engine_);
}

bool CheckRun::active() const {
  return scheduler_->active(engine_);
}

std::string CheckRun::paceText() const {
  return scheduler_->paceText(engine_);
}

}  // namespace zv
