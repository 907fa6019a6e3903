#include "app/gui/position_chart.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace zv {
namespace {

// The line's colour: the blue of the RankWindow's buttons.
const QColor kLineColour(56, 181, 230);
const QColor kTextColour(0x40, 0x40, 0x44);
const QColor kGridColour(0xe2, 0xe2, 0xe2);
const QColor kAxisColour(0xd6, 0xd6, 0xd6);

// The white sheet sits kSheetInset inside the widget's edge, the title and labels kMargin inside that.
constexpr qreal kSheetInset = 9;
constexpr qreal kMargin = 4;
constexpr qreal kTickLength = 5;
constexpr qreal kLabelGap = 2;      // between a tick's end and its label
constexpr qreal kTitleGap = 8;      // between the title and the top label
constexpr qreal kLabelSpacing = 6;  // the least room between two time labels
constexpr qreal kMarkerRadius = 6;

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

// The middle of the pixel that holds `v`, so that a one-pixel line there is sharp.
qreal pixelCentre(qreal v) {
  return std::floor(v) + 0.5;
}

}  // namespace

PositionChart::PositionChart(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent covers every pixel
}

void PositionChart::setPoints(const QString& title, const std::vector<ChartPoint>& points) {
  points_ = points;
  title_ = title;
  stretches_.clear();
  timeTickCount_ = 0;
  if (!points.empty()) {
    auto [first, last] = std::minmax_element(points.begin(), points.end(),
                                             [](const auto& a, const auto& b) { return a.time < b.time; });
    // A little room either side, so the first and last points are not cut in half; a lone run gets an
    // hour.
    const double firstMs = double(first->time) * 1000, lastMs = double(last->time) * 1000;
    const double span = lastMs - firstMs;
    const double margin = span > 0 ? std::max(span / 20, 1000.0) : 60 * 60 * 1000;
    fromMs_ = firstMs - margin;
    toMs_ = lastMs + margin;
    timeFormat_ = span < 10 * 60 * 1000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM-dd HH:mm");
    timeTickCount_ = std::clamp(int(points.size()), 2, 6);

    int worst = 1;
    for (const ChartPoint& point : points) {
      if (point.position) worst = std::max(worst, *point.position);
    }
    const PositionScale scale = scaleFor(worst);
    bottomPosition_ = scale.bottom;
    positionInterval_ = scale.interval;

    bool inStretch = false;
    for (const ChartPoint& point : points) {
      if (!point.position || *point.position < 1) {
        inStretch = false;
        continue;
      }
      if (!inStretch) stretches_.emplace_back();
      inStretch = true;
      stretches_.back().append(QPointF(qreal(point.time), *point.position));
    }
  }
  layOut();
  update();
}

void PositionChart::layOut() {
  plot_ = {};
  lines_.clear();
  timeTicks_.clear();
  positionTicks_.clear();

  const QFontMetricsF metrics(font());
  frame_ = QRectF(rect()).adjusted(kSheetInset, kSheetInset, -kSheetInset, -kSheetInset);
  const QRectF inner = frame_.adjusted(kMargin, kMargin, -kMargin, -kMargin);
  shownTitle_ = metrics.elidedText(title_, Qt::ElideRight, std::max<qreal>(inner.width(), 0));
  titleRect_ =
      title_.isEmpty() ? QRectF() : QRectF(inner.left(), inner.top(), inner.width(), metrics.height());
  if (timeTickCount_ < 2) return;

  // The labels' sizes decide where the axes go: the position labels and half of the outer time labels,
  // which are centred on the plot's edges, must fit inside the margin.
  std::vector<QString> timeLabels;
  for (int i = 0; i < timeTickCount_; ++i) {
    const double ms = fromMs_ + (toMs_ - fromMs_) * i / (timeTickCount_ - 1);
    timeLabels.push_back(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(ms))).toString(timeFormat_));
  }
  qreal positionLabelWidth = 0;
  for (int position = 1; position <= bottomPosition_; position += positionInterval_) {
    positionLabelWidth = std::max(positionLabelWidth, metrics.horizontalAdvance(QString::number(position)));
  }
  const qreal labelHeight = metrics.height();
  const qreal top = (title_.isEmpty() ? inner.top() : titleRect_.bottom() + kTitleGap) + labelHeight / 2;
  const qreal bottom = inner.bottom() - kTickLength - kLabelGap - labelHeight;
  const qreal left = inner.left() + std::max(positionLabelWidth + kLabelGap + kTickLength,
                                             metrics.horizontalAdvance(timeLabels.front()) / 2);
  const qreal right = inner.right() - metrics.horizontalAdvance(timeLabels.back()) / 2;
  if (right - left < 2 || bottom - top < 2) return;  // no room for the axes
  plot_ =
      QRectF(QPointF(pixelCentre(left), pixelCentre(top)), QPointF(pixelCentre(right), pixelCentre(bottom)));

  qreal lastLabelEnd = -std::numeric_limits<qreal>::infinity();
  for (int i = 0; i < timeTickCount_; ++i) {
    const qreal at = pixelCentre(plot_.left() + plot_.width() * i / (timeTickCount_ - 1));
    const qreal width = metrics.horizontalAdvance(timeLabels[i]);
    const bool fits = at - width / 2 >= lastLabelEnd + kLabelSpacing;
    if (fits) lastLabelEnd = at + width / 2;
    timeTicks_.push_back({at, fits ? timeLabels[i] : QString()});
  }
  qreal lastLabelBottom = -std::numeric_limits<qreal>::infinity();
  for (int position = 1; position <= bottomPosition_; position += positionInterval_) {
    const qreal at =
        pixelCentre(plot_.top() + plot_.height() * (position - 1) / std::max(bottomPosition_ - 1, 1));
    const bool fits = at - labelHeight / 2 >= lastLabelBottom;
    if (fits) lastLabelBottom = at + labelHeight / 2;
    positionTicks_.push_back({at, fits ? QString::number(position) : QString()});
  }

  const double timeSpan = toMs_ - fromMs_;
  const double positionSpan = std::max(bottomPosition_ - 1, 1);
  for (const QPolygonF& stretch : stretches_) {
    QPolygonF& line = lines_.emplace_back();
    for (const QPointF& point : stretch) {
      line.append(QPointF(plot_.left() + plot_.width() * (point.x() * 1000 - fromMs_) / timeSpan,
                          plot_.top() + plot_.height() * (point.y() - 1) / positionSpan));
    }
  }
}

void PositionChart::resizeEvent(QResizeEvent* event) {
  layOut();
  QWidget::resizeEvent(event);
}

void PositionChart::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    layOut();
    update();
  }
  QWidget::changeEvent(event);
}

void PositionChart::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  painter.fillRect(frame_, Qt::white);
  painter.setFont(font());
  painter.setPen(kTextColour);
  if (!shownTitle_.isEmpty()) painter.drawText(titleRect_, Qt::AlignHCenter | Qt::AlignTop, shownTitle_);
  if (plot_.isEmpty()) return;

  // The grid, then the left and bottom axes over it with their ticks outside.
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(kGridColour, 1));
  for (const Tick& tick : timeTicks_) {
    painter.drawLine(QPointF(tick.at, plot_.top()), QPointF(tick.at, plot_.bottom()));
  }
  for (const Tick& tick : positionTicks_) {
    painter.drawLine(QPointF(plot_.left(), tick.at), QPointF(plot_.right(), tick.at));
  }
  painter.setPen(QPen(kAxisColour, 1));
  painter.drawLine(plot_.topLeft(), plot_.bottomLeft());
  painter.drawLine(plot_.bottomLeft(), plot_.bottomRight());
  for (const Tick& tick : timeTicks_) {
    painter.drawLine(QPointF(tick.at, plot_.bottom()), QPointF(tick.at, plot_.bottom() + kTickLength));
  }
  for (const Tick& tick : positionTicks_) {
    painter.drawLine(QPointF(plot_.left() - kTickLength, tick.at), QPointF(plot_.left(), tick.at));
  }

  painter.setPen(kTextColour);
  const qreal labelHeight = QFontMetricsF(font()).height();
  const qreal timeLabelTop = plot_.bottom() + kTickLength + kLabelGap;
  const qreal positionLabelRight = plot_.left() - kTickLength - kLabelGap;
  for (const Tick& tick : timeTicks_) {
    if (tick.label.isEmpty()) continue;
    painter.drawText(QRectF(tick.at - frame_.width() / 2, timeLabelTop, frame_.width(), labelHeight),
                     Qt::AlignHCenter | Qt::AlignTop, tick.label);
  }
  for (const Tick& tick : positionTicks_) {
    if (tick.label.isEmpty()) continue;
    painter.drawText(
        QRectF(frame_.left(), tick.at - labelHeight / 2, positionLabelRight - frame_.left(), labelHeight),
        Qt::AlignRight | Qt::AlignVCenter, tick.label);
  }

  // Each stretch a line of its own, every point marked, so that a lone ranked run shows too.
  painter.setPen(QPen(kLineColour, 1));
  for (const QPolygonF& line : lines_) painter.drawPolyline(line);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kLineColour);
  for (const QPolygonF& line : lines_) {
    for (const QPointF& point : line) painter.drawEllipse(point, kMarkerRadius, kMarkerRadius);
  }
}

}  // namespace zv
