#pragma once
// A keeper of runs that remembers what it was asked on the interface thread, and what it was told from
// the workers.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rank/run_keeper.h"

namespace zv::test {

class FakeKeeper : public RunKeeper {
 public:
  std::optional<Unfinished> earlier;  // what unfinished() finds
  std::vector<std::int32_t> left;     // what takeUp() gives
  bool tookUpOffered = true;          // false: another copy took the run up meanwhile
  std::vector<std::string> calls;     // unfinished, takeUp, beginNew, carryOn in their order
  int prepared = 0;

  void prepare() override { ++prepared; }
  std::optional<Unfinished> unfinished(EngineKind) override {
    calls.push_back("unfinished");
    return earlier;
  }
  std::vector<std::int32_t> takeUp(EngineKind) override {
    calls.push_back("takeUp");
    return left;
  }
  bool tookUp(EngineKind) const override { return tookUpOffered; }
  void beginNew(EngineKind) override { calls.push_back("beginNew"); }
  void carryOn(EngineKind) override { calls.push_back("carryOn"); }
  void attemptEnded(const AttemptReport& report) override {
    std::lock_guard lock(mutex_);
    attempts_.push_back(report.keywordIndex);
  }
  void runEnded(EngineKind, bool finished) override {
    std::lock_guard lock(mutex_);
    ends_.push_back(finished);
  }

  // The keywords of the attempts it was told of, in their order.
  std::vector<std::int32_t> attempts() const {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  // Each run end it was told of: whether the run finished.
  std::vector<bool> ends() const {
    std::lock_guard lock(mutex_);
    return ends_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::int32_t> attempts_;
  std::vector<bool> ends_;
};

}  // namespace zv::test
