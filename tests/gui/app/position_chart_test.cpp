// The position chart on its own: where its points, gaps and ticks land, checked against the geometry it
// keeps and against what it paints.
#include "app/gui/position_chart.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QRegularExpression>
#include <optional>
#include <vector>

namespace zv {
namespace {

constexpr std::int64_t kDay = 24 * 60 * 60;
// 2026-03-02 12:00 UTC: midday, so that an hour either side stays on one date in the usual time zones.
constexpr std::int64_t kStart = 1772452800;

std::vector<ChartPoint> daily(const std::vector<std::optional<int>>& positions) {
  std::vector<ChartPoint> points;
  for (std::size_t i = 0; i < positions.size(); ++i)
    points.push_back({kStart + std::int64_t(i) * kDay, positions[i]});
  return points;
}

// Whether a pixel holds some of the line's blue; the grid, the axes, the text and the sheet hold none.
bool bluish(const QColor& pixel) {
  return pixel.blue() - pixel.red() > 60;
}

class PositionChartTest : public ::testing::Test {
 protected:
  PositionChartTest() {
    // The size and font the RankWindow gives it.
    QFont font = chart_.font();
    font.setPixelSize(12);
    chart_.setFont(font);
    chart_.resize(592, 183);
    chart_.show();  // so that a resize reaches it at once
  }

  QImage paint() {
    if (chart_.size().isEmpty()) return {};
    QImage image(chart_.size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    chart_.render(&image);
    return image;
  }

  // Whether any pixel within a pixel of `at` is bluish.
  static bool blueNear(const QImage& image, QPointF at) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const QPoint p(int(at.x()) + dx, int(at.y()) + dy);
        if (image.rect().contains(p) && bluish(image.pixelColor(p))) return true;
      }
    }
    return false;
  }

  static int bluePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += bluish(image.pixelColor(x, y));
    }
    return count;
  }

  PositionChart chart_;
};

TEST_F(PositionChartTest, PositionOneIsAtTheTopAndPositionsGrowDownward) {
  chart_.setPoints(QStringLiteral("k"), daily({1, 10, 5, 13}));
  const QRectF plot = chart_.plotArea();
  ASSERT_FALSE(plot.isEmpty());
  ASSERT_EQ(chart_.lines().size(), 1u);
  const QPolygonF& line = chart_.lines()[0];
  ASSERT_EQ(line.size(), 4);
  EXPECT_NEAR(line[0].y(), plot.top(), 0.5);  // position 1 on the top edge
  EXPECT_LT(line[0].y(), line[2].y());        // 1 above 5
  EXPECT_LT(line[2].y(), line[1].y());        // 5 above 10
  EXPECT_LT(line[1].y(), line[3].y());        // 10 above 13
  EXPECT_NEAR(line[3].y(), plot.bottom(), 0.5);
  // Equal steps in time are equal steps across.
  EXPECT_NEAR(line[1].x() - line[0].x(), line[3].x() - line[2].x(), 0.01);
  EXPECT_GT(line[1].x(), line[0].x());

  // Whole-number ticks from 1 at the top down to the worst position at the bottom.
  std::vector<QString> labels;
  for (const auto& tick : chart_.positionTicks()) labels.push_back(tick.label);
  EXPECT_EQ(labels, (std::vector<QString>{"1", "4", "7", "10", "13"}));
  EXPECT_NEAR(chart_.positionTicks().front().at, plot.top(), 0.5);
  EXPECT_NEAR(chart_.positionTicks().back().at, plot.bottom(), 0.5);

  // The painted line is where the geometry says, and nothing blue is near the bottom under the first point.
  const QImage image = paint();
  for (const QPointF& point : line) EXPECT_TRUE(blueNear(image, point)) << point.x() << "," << point.y();
  EXPECT_FALSE(blueNear(image, QPointF(line[0].x(), plot.bottom() - 2)));
}

struct GapCase {
  const char* name;
  std::vector<std::optional<int>> positions;
  std::vector<int> stretchSizes;  // the ranked points of each stretch between gaps
};

void PrintTo(const GapCase& c, std::ostream* os) {
  *os << c.name;
}

class PositionChartGapTest : public PositionChartTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(PositionChartGapTest, ARunWithoutARankBreaksTheLine) {
  const GapCase& c = GetParam();
  chart_.setPoints(QStringLiteral("k"), daily(c.positions));
  ASSERT_FALSE(chart_.plotArea().isEmpty());  // the axes stand even with nothing ranked
  std::vector<int> sizes;
  for (const QPolygonF& stretch : chart_.stretches()) sizes.push_back(int(stretch.size()));
  EXPECT_EQ(sizes, c.stretchSizes);
  ASSERT_EQ(chart_.lines().size(), chart_.stretches().size());

  const QImage image = paint();
  for (const QPolygonF& line : chart_.lines()) {
    ASSERT_FALSE(line.isEmpty());
    for (const QPointF& point : line) EXPECT_TRUE(blueNear(image, point));
    // Within a stretch the points are joined...
    for (int i = 1; i < line.size(); ++i) EXPECT_TRUE(blueNear(image, (line[i - 1] + line[i]) / 2));
  }
  // ...and between two stretches they are not.
  for (std::size_t i = 1; i < chart_.lines().size(); ++i) {
    const QPointF midway = (chart_.lines()[i - 1].back() + chart_.lines()[i].front()) / 2;
    EXPECT_FALSE(blueNear(image, midway)) << "stretches " << i - 1 << " and " << i;
  }
  if (c.stretchSizes.empty()) {
    EXPECT_EQ(bluePixels(image), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionChartGapTest,
    ::testing::Values(GapCase{"GapBetweenTwoStretches", {3, std::nullopt, 5, 4}, {1, 2}},
                      GapCase{"UnrankedAtBothEnds", {std::nullopt, 2, 2, std::nullopt}, {2}},
                      GapCase{"TwoGapsInARow", {1, std::nullopt, std::nullopt, 1}, {1, 1}},
                      GapCase{"PositionZeroIsNoRank", {6, 0, 6, 6}, {1, 2}},
                      GapCase{"LoneRankedRun", {7}, {1}},
                      GapCase{"NothingRanked", {std::nullopt, std::nullopt}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct DateCase {
  const char* name;
  std::vector<std::int64_t> times;  // seconds after kStart
  const char* labelPattern;
  bool withSeconds;  // the labels show the time of day to the second, without the date
  std::size_t ticks;
};

void PrintTo(const DateCase& c, std::ostream* os) {
  *os << c.name;
}

class PositionChartDateTest : public PositionChartTest, public ::testing::WithParamInterface<DateCase> {};

// The runs' times read back from the time axis's labels: the labels run in order, bracket the runs, and
// each point sits where its time falls between the ticks.
TEST_P(PositionChartDateTest, TheTimeAxisIsLabelledWithTheRunsDatesInOrder) {
  const DateCase& c = GetParam();
  std::vector<ChartPoint> points;
  for (const std::int64_t time : c.times) points.push_back({kStart + time, 2});
  chart_.setPoints(QStringLiteral("k"), points);
  const auto& ticks = chart_.timeTicks();
  ASSERT_EQ(ticks.size(), c.ticks);

  const QDate runDate = QDateTime::fromSecsSinceEpoch(kStart).date();
  std::vector<double> tickTimes;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    ASSERT_FALSE(ticks[i].label.isEmpty()) << "tick " << i << " lost its label";
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^%1$").arg(QLatin1String(c.labelPattern)))
                    .match(ticks[i].label)
                    .hasMatch())
        << ticks[i].label.toStdString();
    QDateTime when;
    if (c.withSeconds) {
      when = QDateTime(runDate, QTime::fromString(ticks[i].label, QStringLiteral("HH:mm:ss")));
    } else {
      const QDateTime read = QDateTime::fromString(ticks[i].label, QStringLiteral("MM-dd HH:mm"));
      when = QDateTime(QDate(runDate.year(), read.date().month(), read.date().day()), read.time());
    }
    ASSERT_TRUE(when.isValid()) << ticks[i].label.toStdString();
    tickTimes.push_back(double(when.toSecsSinceEpoch()));
    if (i > 0) {
      EXPECT_GT(tickTimes[i], tickTimes[i - 1]);
      EXPECT_GT(ticks[i].at, ticks[i - 1].at);
    }
  }
  EXPECT_LE(tickTimes.front(), double(kStart + c.times.front()));
  EXPECT_GE(tickTimes.back(), double(kStart + c.times.back()));

  ASSERT_EQ(chart_.lines().size(), 1u);
  const QPolygonF& line = chart_.lines()[0];
  ASSERT_EQ(std::size_t(line.size()), c.times.size());
  const double perSecond = (ticks.back().at - ticks.front().at) / (tickTimes.back() - tickTimes.front());
  // The labels drop the seconds or the year; a minute's rounding over weeks is well under a pixel.
  for (std::size_t i = 0; i < c.times.size(); ++i) {
    const double expected = ticks.front().at + (double(kStart + c.times[i]) - tickTimes.front()) * perSecond;
    EXPECT_NEAR(line[int(i)].x(), expected, 1.5) << "run " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionChartDateTest,
    ::testing::Values(DateCase{"WeeklyRuns",
                               {0, 7 * kDay, 14 * kDay, 21 * kDay, 28 * kDay, 35 * kDay, 42 * kDay},
                               "\\d\\d-\\d\\d \\d\\d:\\d\\d",
                               false,
                               6},
                      DateCase{
                          "UnevenRuns", {0, 1 * kDay, 9 * kDay}, "\\d\\d-\\d\\d \\d\\d:\\d\\d", false, 3},
                      DateCase{"RunsMinutesApart", {0, 60, 200}, "\\d\\d:\\d\\d:\\d\\d", true, 3},
                      DateCase{"LoneRun", {0}, "\\d\\d:\\d\\d:\\d\\d", true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// No points, or no room, leaves the sheet and the title and nothing else; painting it is safe.
TEST_F(PositionChartTest, AnEmptyOrCrampedChartDrawsNoAxesAndNoLine) {
  const auto expectBare = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_TRUE(chart_.plotArea().isEmpty());
    EXPECT_TRUE(chart_.lines().empty());
    EXPECT_TRUE(chart_.timeTicks().empty());
    EXPECT_TRUE(chart_.positionTicks().empty());
    const QImage image = paint();
    EXPECT_EQ(bluePixels(image), 0);
    ASSERT_FALSE(image.isNull());
    EXPECT_NE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::black));  // painted over
  };
  expectBare("never given points");

  chart_.setPoints(QStringLiteral("k"), daily({3, std::nullopt, 5}));
  ASSERT_FALSE(chart_.lines().empty());
  chart_.setPoints(QString(), {});
  EXPECT_TRUE(chart_.points().empty());
  EXPECT_TRUE(chart_.stretches().empty());
  expectBare("cleared");

  chart_.setPoints(QStringLiteral("k"), daily({3, 4}));
  chart_.resize(40, 30);
  EXPECT_EQ(chart_.stretches().size(), 1u);
  expectBare("too small for the axes");

  chart_.resize(0, 0);  // the sheet's insets exceed the size
  EXPECT_TRUE(chart_.plotArea().isEmpty());
  EXPECT_TRUE(chart_.lines().empty());
}

// Ours and a competitor's line on one scale, told apart by colour and named in a legend above the plot;
// a competitor's gap is its own.
TEST_F(PositionChartTest, ACompetitorsLineSharesTheScaleAndTheLegendNamesEachLine) {
  chart_.setSeries(QStringLiteral("k"),
                   {{QStringLiteral("我方"), daily({6, 3, std::nullopt})},
                    {QStringLiteral("www.rival.example"), daily({1, std::nullopt, 13})}});
  ASSERT_EQ(chart_.seriesCount(), 2);
  const QRectF plot = chart_.plotArea();
  ASSERT_FALSE(plot.isEmpty());
  // The worst position of either line is the bottom of the axis.
  EXPECT_EQ(chart_.positionTicks().back().label, QStringLiteral("13"));
  ASSERT_EQ(chart_.lines(0).size(), 1u);
  ASSERT_EQ(chart_.lines(1).size(), 2u);
  EXPECT_NEAR(chart_.lines(1)[0][0].y(), plot.top(), 0.5);                  // the rival's 1
  EXPECT_NEAR(chart_.lines(1)[1][0].y(), plot.bottom(), 0.5);               // its 13
  EXPECT_NEAR(chart_.lines(0)[0][0].x(), chart_.lines(1)[0][0].x(), 0.01);  // the same run, the same place
  EXPECT_NE(chart_.colour(0), chart_.colour(1));

  const auto& legend = chart_.legend();
  ASSERT_EQ(legend.size(), 2u);
  EXPECT_EQ(legend[0].name, QStringLiteral("我方"));
  EXPECT_EQ(legend[1].name, QStringLiteral("www.rival.example"));
  const QFontMetricsF metrics(chart_.font());
  for (const auto& entry : legend) {
    EXPECT_GE(entry.text.width(), metrics.horizontalAdvance(entry.name)) << entry.name.toStdString();
    EXPECT_LE(entry.text.bottom(), plot.top()) << "the legend stands above the plot";
  }
  EXPECT_LE(legend[0].text.right(), legend[1].swatch.left());

  // Each line painted in its own colour where its points are.
  const QImage image = paint();
  const auto colourNear = [&](QPointF at, const QColor& colour) {
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) {
        const QColor pixel = image.pixelColor(int(at.x()) + dx, int(at.y()) + dy);
        if (std::abs(pixel.red() - colour.red()) < 20 && std::abs(pixel.green() - colour.green()) < 20 &&
            std::abs(pixel.blue() - colour.blue()) < 20)
          return true;
      }
    }
    return false;
  };
  for (int series = 0; series < 2; ++series) {
    for (const QPolygonF& line : chart_.lines(series)) {
      for (const QPointF& point : line) EXPECT_TRUE(colourNear(point, chart_.colour(series))) << series;
    }
    EXPECT_TRUE(colourNear(legend[std::size_t(series)].swatch.center(), chart_.colour(series)));
  }

  // One line has no legend; no series clears the chart.
  chart_.setSeries(QStringLiteral("k"), {{QStringLiteral("我方"), daily({2})}});
  EXPECT_TRUE(chart_.legend().empty());
  chart_.setSeries(QString(), {});
  EXPECT_EQ(chart_.seriesCount(), 0);
  EXPECT_TRUE(chart_.plotArea().isEmpty());
}

// Growing the widget moves the points with it: the geometry follows the size, not only the data.
TEST_F(PositionChartTest, AResizeLaysThePointsOutAgain) {
  chart_.setPoints(QStringLiteral("k"), daily({1, 9}));
  const QRectF before = chart_.plotArea();
  const QPointF lastBefore = chart_.lines()[0].back();
  chart_.resize(900, 400);
  EXPECT_GT(chart_.plotArea().width(), before.width());
  EXPECT_GT(chart_.plotArea().height(), before.height());
  EXPECT_GT(chart_.lines()[0].back().x(), lastBefore.x());
  EXPECT_GT(chart_.lines()[0].back().y(), lastBefore.y());
  const QImage image = paint();
  for (const QPointF& point : chart_.lines()[0]) EXPECT_TRUE(blueNear(image, point));
}

}  // namespace
}  // namespace zv
