#pragma once
// A run that nobody watches: always there, a fixed thread count, every row kept.
#include "rank/scheduler.h"

namespace zv::test {

class FixedRunView : public RunView {
 public:
  explicit FixedRunView(int threads) : threads_(threads) {}
  Reading refresh(EngineKind, Phase phase, const RunProgress& progress) override {
    if (phase == Phase::ends && progress.releaseRun) progress.releaseRun();
    return {true, threads_};
  }
  bool keepsRows(EngineKind) override { return true; }

 private:
  const int threads_;
};

}  // namespace zv::test
