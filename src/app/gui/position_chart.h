#pragma once
// A keyword's positions over time: one line, position 1 at the top, whole-number ticks. A point without
// a position (the keyword did not rank there) breaks the line, so the gap shows.
#include <QChartView>
#include <QString>
#include <vector>

#include "platform/controls.h"

namespace zv {

class PositionChart : public QChartView {
  Q_OBJECT
 public:
  explicit PositionChart(QWidget* parent = nullptr);

  // Draws `points` (oldest first) under `title`; no points leaves the chart empty.
  void setPoints(const QString& title, const std::vector<ChartPoint>& points);
  // The points as last set.
  const std::vector<ChartPoint>& points() const { return points_; }

 private:
  std::vector<ChartPoint> points_;
};

}  // namespace zv
