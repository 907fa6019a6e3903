#pragma once
// A keyword's positions over time: a line for ours and one for each competitor beside it, position 1 at
// the top, whole-number ticks, and a legend naming the lines when there are several. A point without a
// position (the keyword did not rank there) breaks its line, so the gap shows. Drawn with QPainter so
// the windows need no charting module: the geometry is worked out when the points, the size or the font
// change, and a paint only draws what is cached.
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <vector>

#include "app/controls.h"

namespace zv {

class PositionChart : public QWidget {
  Q_OBJECT
 public:
  // A tick of an axis: where it sits in the widget's pixels (x on the time axis, y on the position axis)
  // and its label; an empty label where it would overlap the one before.
  struct Tick {
    qreal at = 0;
    QString label;
  };

  // A line of the chart: its name in the legend and its points, oldest first.
  struct Series {
    QString name;
    std::vector<ChartPoint> points;
  };
  // An entry of the legend: the line's colour beside its name, in the widget's pixels.
  struct LegendEntry {
    QString name;
    QColor colour;
    QRectF swatch;
    QRectF text;
  };

  explicit PositionChart(QWidget* parent = nullptr);

  // Draws a line for each series under `title`, the first in the program's blue; no series (or none with
  // points) leaves the chart empty.
  void setSeries(const QString& title, const std::vector<Series>& series);
  // One line without a name.
  void setPoints(const QString& title, const std::vector<ChartPoint>& points);
  // The first line's points as last set.
  const std::vector<ChartPoint>& points() const;
  const QString& title() const { return title_; }
  int seriesCount() const { return int(series_.size()); }
  QColor colour(int series) const;

  // The first line's ranked points, one polyline per stretch of consecutive ranked runs, so that a run
  // without a position lies between two of them. x: seconds since 1970, y: the position.
  const std::vector<QPolygonF>& stretches() const { return stretches(0); }
  const std::vector<QPolygonF>& stretches(int series) const;
  // The same stretches in the widget's pixels, as painted.
  const std::vector<QPolygonF>& lines() const { return lines(0); }
  const std::vector<QPolygonF>& lines(int series) const;
  // Empty with fewer than two lines.
  const std::vector<LegendEntry>& legend() const { return legend_; }
  // The rectangle inside the axes; empty without points or without room for them.
  const QRectF& plotArea() const { return plot_; }
  const std::vector<Tick>& timeTicks() const { return timeTicks_; }
  const std::vector<Tick>& positionTicks() const { return positionTicks_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void layOut();

  struct Line {
    QString name;
    std::vector<ChartPoint> points;
    std::vector<QPolygonF> stretches;
    std::vector<QPolygonF> lines;  // laid out
  };
  std::vector<Line> series_;
  QString title_;

  // The scales, fixed by the points: the time axis runs over [fromMs_, toMs_] (milliseconds since 1970)
  // with timeTickCount_ evenly spaced ticks; the position axis over [1, bottomPosition_] in steps of
  // positionInterval_.
  double fromMs_ = 0, toMs_ = 0;
  QString timeFormat_;
  int timeTickCount_ = 0;
  int bottomPosition_ = 0, positionInterval_ = 1;

  // The geometry, fixed by the scales, the size and the font.
  QRectF frame_, titleRect_, plot_;
  QString shownTitle_;  // the title, elided to the frame's width
  std::vector<Tick> timeTicks_, positionTicks_;
  std::vector<LegendEntry> legend_;
};

}  // namespace zv
