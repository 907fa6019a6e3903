#pragma once
// The runs of both engines kept in the journal: the keyword list once, a run per Start, every attempt as
// it ends, and the run's end; and an earlier unfinished run of the same engine, company and list taken up
// again. Shared by the windows and the command line.
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "journal/journal.h"
#include "rank/run_keeper.h"
#include "state/app_state.h"

namespace zv {

class JournalRunKeeper : public RunKeeper, public std::enable_shared_from_this<JournalRunKeeper> {
 public:
  // Both outlive the keeper; the keyword list and the company no longer change once a run begins.
  // `afterRunEnded`, when given, is called once a run's end is handed to the journal (the history page
  // reads it again).
  JournalRunKeeper(Journal& journal, AppState& state, std::function<void()> afterRunEnded = {})
      : journal_(journal), state_(state), afterRunEnded_(std::move(afterRunEnded)) {}

  // Stores the keyword list on a background thread. A list of millions of keywords takes a second or more
  // to store, and the first Start would otherwise wait for it on the interface thread.
  void prepare() override;
  std::optional<Unfinished> unfinished(EngineKind engine) override;
  std::vector<std::int32_t> takeUp(EngineKind engine) override;
  void beginNew(EngineKind engine) override;
  void carryOn(EngineKind engine) override;
  void attemptEnded(const AttemptReport& report) override;
  void runEnded(EngineKind engine, bool finished) override;

  bool tookUp(EngineKind engine) const override;

  // The engine's run in the journal; 0 when none (or the journal is off).
  RunId currentRun(EngineKind engine) const;

  // Called on the run's thread once a run's end is handed to the journal, with its run in the journal
  // (0 when none) and whether it finished. Set before any run starts.
  using RunEndListener = std::function<void(EngineKind engine, RunId run, bool finished)>;
  void listenToRunEnds(RunEndListener listener) { runEndListener_ = std::move(listener); }

 private:
  ListId list();

  Journal& journal_;
  AppState& state_;
  const std::function<void()> afterRunEnded_;
  RunEndListener runEndListener_;
  std::mutex listMutex_;
  ListId list_ = 0;
  bool listStored_ = false;
  std::array<std::atomic<RunId>, kEngineCount> current_{};
  std::array<RunId, kEngineCount>
      offered_{};  // the unfinished run last offered, per engine (interface thread)
};

}  // namespace zv
