/*
 * Records runs in the journal and finds the keywords an interrupted run left open. The list is
 * stored once and its id reused; each engine has a current run, to which attempts and the end are
 * written, and an offered run, which unfinished() sets and takeUp() consumes. An id of 0 means
 * there is nothing to record to, and the recording calls then skip the journal. So unfinished()
 * has to precede takeUp(), and one of takeUp() or beginNew() has to precede the attempts.
 */
#include "run/journal_run_keeper.h"

#include "state/background_threads.h"

namespace zv {

// The lock is held while the list is stored, so a Start that arrives during prepare() waits for
// that result instead of storing a second time. A result of 0 is remembered too and not tried
// again.
ListId JournalRunKeeper::list() {
  std::lock_guard lock(listMutex_);
  if (!listStored_) {
    list_ = journal_.storeList(state_.keywordList);
    listStored_ = true;
  }
  return list_;
}

void JournalRunKeeper::prepare() {
  // The captured pointer keeps the keeper alive until the thread is done; it requires the keeper
  // to be owned by a shared_ptr.
  backgroundThreads().start([self = shared_from_this()] { self->list(); });
}

RunId JournalRunKeeper::currentRun(EngineKind engine) const {
  return current_[engineSlot(engine)].load();
}

bool JournalRunKeeper::tookUp(EngineKind engine) const {
  const RunId offered = offered_[engineSlot(engine)];
  // Without the test for 0, an engine with no offer and no current run would count as taken up.
  return offered != 0 && currentRun(engine) == offered;
}

std::optional<RunKeeper::Unfinished> JournalRunKeeper::unfinished(EngineKind engine) {
  // Cleared first, so an early return leaves no older offer for takeUp() to use.
  offered_[engineSlot(engine)] = 0;
  const ListId keywords = list();
  if (keywords == 0) return std::nullopt;
  const auto earlier = journal_.findUnfinished(engine, state_.companyName, keywords);
  if (!earlier || earlier->finalCount >= earlier->keywordCount) return std::nullopt;
  offered_[engineSlot(engine)] = earlier->run;
  return Unfinished{earlier->finalCount, earlier->keywordCount, earlier->startedAt};
}

std::vector<std::int32_t> JournalRunKeeper::takeUp(EngineKind engine) {
  const RunId run = offered_[engineSlot(engine)];
  std::vector<std::int32_t> left;
  if (run == 0 || !journal_.reopenRun(run)) {
    // Nothing to take up after all: the whole list, as a new run.
    beginNew(engine);
    left.resize(state_.keywordList.size());
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = static_cast<std::int32_t>(i + 1);
    return left;
  }
  current_[engineSlot(engine)] = run;
  // One slot more than there are keywords, because indexes are 1-based and slot 0 stays unused.
  // With 4 keywords and final outcomes for 2 and 4, `left` becomes 1, 3.
  std::vector<bool> final(state_.keywordList.size() + 1, false);
  EngineRun& engineRun = state_.run(engine);
  for (const FinalOutcome& outcome : journal_.finalOutcomes(run)) {
    const auto index = static_cast<std::size_t>(outcome.keywordIndex);
    // A negative index turns into a huge one in the cast and is skipped here as well.
    if (index < 1 || index >= final.size()) continue;
    final[index] = true;
    if (outcome.outcome == CheckOutcome::ranked)
      engineRun.recordHit(std::string(state_.keywordList.at(index)), outcome.positions);
  }
  for (std::size_t index = 1; index < final.size(); ++index) {
    if (!final[index]) left.push_back(static_cast<std::int32_t>(index));
  }
  return left;
}

void JournalRunKeeper::beginNew(EngineKind engine) {
  const ListId keywords = list();
  current_[engineSlot(engine)] =
      keywords == 0 ? 0
                    : journal_.beginRun(engine, state_.companyName, keywords,
                                        static_cast<std::int32_t>(state_.keywordList.size()));
}

void JournalRunKeeper::carryOn(EngineKind engine) {
  const RunId run = currentRun(engine);
  // A finished run stays finished; the attempts of its failed keywords are still recorded with it.
  if (run != 0) journal_.reopenRun(run);
}

void JournalRunKeeper::attemptEnded(const AttemptReport& report) {
  const RunId run = currentRun(report.engine);
  if (run != 0) journal_.record(run, report);
}

// Both callbacks run even when nothing is recorded; the listener then gets run 0.
void JournalRunKeeper::runEnded(EngineKind engine, bool finished) {
  const RunId run = currentRun(engine);
  if (run != 0) journal_.endRun(run, finished ? RunState::finished : RunState::stopped);
  if (afterRunEnded_) afterRunEnded_();
  if (runEndListener_) runEndListener_(engine, run, finished);
}

}  // namespace zv
