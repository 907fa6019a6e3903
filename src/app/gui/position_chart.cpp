#include "app/gui/position_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>

namespace zv {
namespace {

// The line's colour: the blue of the RankWindow's buttons.
const QColor kLineColour(56, 181, 230);

qreal axisTime(std::int64_t secondsSince1970) {
  return qreal(QDateTime::fromSecsSinceEpoch(secondsSince1970).toMSecsSinceEpoch());
}

// The position axis: 1 at the top, ticks at 1, 1 + interval, ... down to the bottom, which holds `worst`;
// at most five ticks, so that each label has room in a short chart.
struct PositionScale {
  int bottom;
  int interval;
};

PositionScale scaleFor(int worst) {
  worst = std::max(worst, 5);
  const int wanted = (worst - 1 + 3) / 4;  // four steps from 1 reach `worst`
  int interval = 1;
  for (int magnitude = 1; interval < wanted; magnitude *= 10) {
    for (const int step : {1, 2, 3, 5}) {
      interval = step * magnitude;
      if (interval >= wanted) break;
    }
  }
  const int steps = (worst - 1 + interval - 1) / interval;
  return {1 + steps * interval, interval};
}

}  // namespace

PositionChart::PositionChart(QWidget* parent) : QChartView(parent) {
  setRenderHint(QPainter::Antialiasing);
  chart()->legend()->hide();
  chart()->setMargins(QMargins(4, 4, 4, 4));
  chart()->setBackgroundRoundness(0);
}

void PositionChart::setPoints(const QString& title, const std::vector<ChartPoint>& points) {
  points_ = points;
  QChart* chart = this->chart();
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    chart->removeAxis(axis);
    delete axis;
  }
  chart->setTitle(title);
  if (points.empty()) return;

  auto [first, last] = std::minmax_element(points.begin(), points.end(),
                                           [](const auto& a, const auto& b) { return a.time < b.time; });
  // A little room either side, so the first and last points are not cut in half; a lone run gets an hour.
  const qreal span = axisTime(last->time) - axisTime(first->time);
  const qreal margin = span > 0 ? std::max<qreal>(span / 20, 1000) : 60 * 60 * 1000;
  const qreal from = axisTime(first->time) - margin, to = axisTime(last->time) + margin;
  auto* timeAxis = new QDateTimeAxis;
  timeAxis->setFormat(span < 10 * 60 * 1000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM-dd HH:mm"));
  timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(from)),
                     QDateTime::fromMSecsSinceEpoch(qint64(to)));
  timeAxis->setTickCount(std::clamp(int(points.size()), 2, 6));
  chart->addAxis(timeAxis, Qt::AlignBottom);

  int worst = 1;
  for (const ChartPoint& point : points) {
    if (point.position) worst = std::max(worst, *point.position);
  }
  const PositionScale scale = scaleFor(worst);
  auto* positionAxis = new QValueAxis;
  positionAxis->setReverse(true);  // 1 at the top
  positionAxis->setRange(1, scale.bottom);
  positionAxis->setLabelFormat(QStringLiteral("%d"));
  positionAxis->setTickType(QValueAxis::TicksDynamic);
  positionAxis->setTickAnchor(1);
  positionAxis->setTickInterval(scale.interval);
  positionAxis->setMinorTickCount(0);
  chart->addAxis(positionAxis, Qt::AlignLeft);

  // One series per stretch of ranked points; each point is marked, so a lone ranked run shows too.
  QLineSeries* stretch = nullptr;
  for (const ChartPoint& point : points) {
    if (!point.position || *point.position < 1) {
      stretch = nullptr;
      continue;
    }
    if (!stretch) {
      stretch = new QLineSeries;
      stretch->setColor(kLineColour);
      stretch->setPointsVisible(true);
      stretch->setMarkerSize(6);
      chart->addSeries(stretch);
      stretch->attachAxis(timeAxis);
      stretch->attachAxis(positionAxis);
    }
    stretch->append(axisTime(point.time), *point.position);
  }
}

}  // namespace zv
