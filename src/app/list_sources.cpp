/*
 * Forwards each list query to the rows in the application's state, which it holds by reference and
 * does not copy, so a query sees the rows as they are then.
 */
#include "app/list_sources.h"

namespace zv {

int ResultRowsSource::rowCount() const {
  return rows_.rowCount();
}

std::string ResultRowsSource::cellText(int row, int column) const {
  return rows_.cellText(row, column);
}

std::string ResultRowsSource::toolTip(int row) const {
  return rows_.toolTip(row);
}

int FailedChecksSource::rowCount() const {
  return checks_.rowCount();
}

std::string FailedChecksSource::cellText(int row, int column) const {
  return checks_.cellText(row, column);
}

std::uint64_t FailedChecksSource::rowsVersion() const {
  return checks_.rowsVersion();
}

// `state` must outlive this object.
RankListSources::RankListSources(const AppState& state)
    : results_{ResultRowsSource(state.pcRun.results), ResultRowsSource(state.mobileRun.results)},
      failed_(state.failedChecks) {}

}  // namespace zv
