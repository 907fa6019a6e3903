#pragma once
// The rows kept in the application's state as the windows' lists read them.
#include <array>
#include <cstdint>
#include <string>

#include "app/controls.h"
#include "state/app_state.h"
#include "state/failed_checks.h"

namespace zv {

// An engine's result list: its rows only ever grow.
class ResultRowsSource final : public ListRowSource {
 public:
  explicit ResultRowsSource(const ResultRows& rows) : rows_(rows) {}
  int rowCount() const override;
  std::string cellText(int row, int column) const override;
  // The hits' titles and addresses.
  std::string toolTip(int row) const override;

 private:
  const ResultRows& rows_;
};

// The "检测失败" list: its rows change and leave, and its rowsVersion says so.
class FailedChecksSource final : public ListRowSource {
 public:
  explicit FailedChecksSource(const FailedChecks& checks) : checks_(checks) {}
  int rowCount() const override;
  std::string cellText(int row, int column) const override;
  std::uint64_t rowsVersion() const override;

 private:
  const FailedChecks& checks_;
};

// The RankWindow's lists of the runs' rows. They must outlive the window: its Created handler keeps them.
class RankListSources {
 public:
  explicit RankListSources(const AppState& state);
  const ListRowSource& results(EngineKind engine) const { return results_[engineSlot(engine)]; }
  const ListRowSource& failedChecks() const { return failed_; }

 private:
  std::array<ResultRowsSource, kEngineCount> results_;  // in slot order
  FailedChecksSource failed_;
};

}  // namespace zv
