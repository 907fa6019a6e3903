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

// The lines' colours: ours the blue of the RankWindow's buttons, then the competitors' in turn.
const QColor kLineColours[] = {QColor(56, 181, 230), QColor(232, 118, 30),  QColor(46, 160, 67),
                               QColor(214, 39, 40),  QColor(148, 103, 189), QColor(140, 86, 75),
                               QColor(227, 119, 194)};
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
constexpr qreal kSwatchWidth = 18;    // a legend entry's piece of line
constexpr qreal kLegendSpacing = 14;  // between two legend entries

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

const std::vector<ChartPoint>& PositionChart::points() const {
  static const std::vector<ChartPoint> none;
  return series_.empty() ? none : series_.front().points;
}

const std::vector<QPolygonF>& PositionChart::stretches(int series) const {
  static const std::vector<QPolygonF> none;
  return series >= 0 && series < seriesCount() ? series_[std::size_t(series)].stretches : none;
}

const std::vector<QPolygonF>& PositionChart::lines(int series) const {
  static const std::vector<QPolygonF> none;
  return series >= 0 && series < seriesCount() ? series_[std::size_t(series)].lines : none;
}

QColor PositionChart::colour(int series) const {
  const std::size_t count = sizeof kLineColours / sizeof kLineColours[0];
  return kLineColours[std::size_t(std::max(series, 0)) % count];
}

void PositionChart::setPoints(const QString& title, const std::vector<ChartPoint>& points) {
  std::vector<Series> series;
  if (!points.empty()) series.push_back({QString(), points});
  setSeries(title, series);
}

void PositionChart::setSeries(const QString& title, const std::vector<Series>& series) {
  title_ = title;
  series_.clear();
  timeTickCount_ = 0;
  std::vector<ChartPoint> all;
  for (const Series& one : series) {
    Line& line = series_.emplace_back();
    line.name = one.name;
    line.points = one.points;
    all.insert(all.end(), one.points.begin(), one.points.end());
  }
  if (!all.empty()) {
    auto [first, last] = std::minmax_element(all.begin(), all.end(),
                                             [](const auto& a, const auto& b) { return a.time < b.time; });
    // A little room either side, so the first and last points are not cut in half; a lone run gets an
    // hour.
    const double firstMs = double(first->time) * 1000, lastMs = double(last->time) * 1000;
    const double span = lastMs - firstMs;
    const double margin = span > 0 ? std::max(span / 20, 1000.0) : 60 * 60 * 1000;
    fromMs_ = firstMs - margin;
    toMs_ = lastMs + margin;
    timeFormat_ = span < 10 * 60 * 1000 ? QStringLiteral("HH:mm:ss") : QStringLiteral("MM-dd HH:mm");
    std::size_t runs = 0;
    for (const Line& line : series_) runs = std::max(runs, line.points.size());
    timeTickCount_ = std::clamp(int(runs), 2, 6);

    int worst = 1;
    for (const ChartPoint& point : all) {
      if (point.position) worst = std::max(worst, *point.position);
    }
    const PositionScale scale = scaleFor(worst);
    bottomPosition_ = scale.bottom;
    positionInterval_ = scale.interval;

    for (Line& line : series_) {
      bool inStretch = false;
      for (const ChartPoint& point : line.points) {
        if (!point.position || *point.position < 1) {
          inStretch = false;
          continue;
        }
        if (!inStretch) line.stretches.emplace_back();
        inStretch = true;
        line.stretches.back().append(QPointF(qreal(point.time), *point.position));
      }
    }
  }
  layOut();
  update();
}

void PositionChart::layOut() {
  plot_ = {};
  for (Line& line : series_) line.lines.clear();
  timeTicks_.clear();
  positionTicks_.clear();
  legend_.clear();

  const QFontMetricsF metrics(font());
  frame_ = QRectF(rect()).adjusted(kSheetInset, kSheetInset, -kSheetInset, -kSheetInset);
  const QRectF inner = frame_.adjusted(kMargin, kMargin, -kMargin, -kMargin);
  shownTitle_ = metrics.elidedText(title_, Qt::ElideRight, std::max<qreal>(inner.width(), 0));
  titleRect_ =
      title_.isEmpty() ? QRectF() : QRectF(inner.left(), inner.top(), inner.width(), metrics.height());

  // The legend under the title, its entries in rows from the left, each as wide as its name.
  qreal below = title_.isEmpty() ? inner.top() : titleRect_.bottom() + kTitleGap;
  if (series_.size() > 1) {
    const qreal rowHeight = metrics.height();
    qreal x = inner.left(), y = below;
    for (std::size_t i = 0; i < series_.size(); ++i) {
      const qreal nameWidth = std::min(metrics.horizontalAdvance(series_[i].name) + 1,
                                       std::max<qreal>(inner.width() - kSwatchWidth - kLabelGap, 0));
      const qreal width = kSwatchWidth + kLabelGap + nameWidth;
      if (x > inner.left() && x + width > inner.right()) {
        x = inner.left();
        y += rowHeight;
      }
      LegendEntry entry;
      entry.name = metrics.elidedText(series_[i].name, Qt::ElideRight, nameWidth);
      entry.colour = colour(int(i));
      entry.swatch = QRectF(x, y, kSwatchWidth, rowHeight);
      entry.text = QRectF(x + kSwatchWidth + kLabelGap, y, nameWidth, rowHeight);
      legend_.push_back(entry);
      x += width + kLegendSpacing;
    }
    below = y + rowHeight + kTitleGap;
  }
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
  const qreal top = below + labelHeight / 2;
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
  for (Line& series : series_) {
    for (const QPolygonF& stretch : series.stretches) {
      QPolygonF& line = series.lines.emplace_back();
      for (const QPointF& point : stretch) {
        line.append(QPointF(plot_.left() + plot_.width() * (point.x() * 1000 - fromMs_) / timeSpan,
                            plot_.top() + plot_.height() * (point.y() - 1) / positionSpan));
      }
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
  for (const LegendEntry& entry : legend_) {
    painter.setPen(QPen(entry.colour, 2));
    const qreal middle = entry.swatch.center().y();
    painter.drawLine(QPointF(entry.swatch.left(), middle), QPointF(entry.swatch.right(), middle));
    painter.setPen(kTextColour);
    painter.drawText(entry.text, Qt::AlignLeft | Qt::AlignVCenter, entry.name);
  }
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

  // Each stretch a line of its own, every point marked, so that a lone ranked run shows too; ours last,
  // on top. A competitor's markers are smaller, so that ours shows where they meet.
  for (int i = seriesCount() - 1; i >= 0; --i) {
    const QColor colour = this->colour(i);
    const qreal radius = i == 0 ? kMarkerRadius : kMarkerRadius - 2;
    painter.setPen(QPen(colour, i == 0 ? 1 : 1.5));
    painter.setBrush(Qt::NoBrush);
    for (const QPolygonF& line : lines(i)) painter.drawPolyline(line);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (const QPolygonF& line : lines(i)) {
      for (const QPointF& point : line) painter.drawEllipse(point, radius, radius);
    }
  }
}

}  // namespace zv
