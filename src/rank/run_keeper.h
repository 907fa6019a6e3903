#pragma once
// What keeps the runs beyond the window, when something does (the journal): the Start click asks it for an
// earlier run that did not finish, and the scheduler tells it of every attempt and of the run's end.
#include <cstdint>
#include <optional>
#include <vector>

#include "rank/scheduler.h"
#include "state/engine_kind.h"

namespace zv {

class RunKeeper {
 public:
  // How far an earlier run got.
  struct Unfinished {
    std::int32_t done = 0;       // keywords with a final outcome
    std::int32_t total = 0;      // keywords of its list
    std::int64_t startedAt = 0;  // seconds since 1970 (UTC); 0 when not known
  };
  virtual ~RunKeeper() = default;

  // The keyword list is fixed from now on (the window that builds it is gone): what the first Start needs
  // may be got ready meanwhile, off the interface thread.
  virtual void prepare() {}

  // An earlier run of the engine, for the same company and the same keyword list, that did not finish.
  virtual std::optional<Unfinished> unfinished(EngineKind engine) = 0;
  // Takes that run up again: its hits come back into the engine's rows. Gives the keywords still to
  // check, in list order.
  virtual std::vector<std::int32_t> takeUp(EngineKind engine) = 0;
  // After takeUp: the run offered was taken up, rather than a new one begun on the whole list (another
  // copy took it meanwhile).
  virtual bool tookUp(EngineKind) const { return true; }
  // A run of the engine begins on its whole list.
  virtual void beginNew(EngineKind engine) = 0;
  // The engine's run goes on after a Stop (or a check of its failed keywords begins).
  virtual void carryOn(EngineKind engine) = 0;
  // Any worker thread.
  virtual void attemptEnded(const AttemptReport& report) = 0;
  // `finished`: every keyword was handed out; otherwise it stopped.
  virtual void runEnded(EngineKind engine, bool finished) = 0;
};

}  // namespace zv
