#include "rank/site_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <queue>
#include <vector>

#include "support/text_codec.h"

namespace zv {
namespace {

using std::chrono::milliseconds;
using TimePoint = SitePace::TimePoint;

// A site that admits `limit(second)` requests in any sliding second and refuses the rest, and refuses a
// share of what it admits on its own; two engines with `threads` workers each check through one pace. Time
// is simulated, a millisecond a step.
struct SiteSimulation {
  std::function<int(int second)> limit;
  double ownRefusals = 0.025;
  int threads = 40;
  milliseconds latency{50};
  std::array<int, 2> keywords{1 << 30, 1 << 30};  // each engine's checks to start

  struct Second {
    int admittedByLimit = 0;  // requests the limit let through
    int refusedByLimit = 0;
    std::array<int, 2> started{};
    double paceRate = 0;
  };
  std::vector<Second> seconds;

  void run(int totalSeconds) {
    SitePace pace(2);
    const TimePoint origin{};
    std::deque<std::int64_t> admittedAt;  // the site's window, in ms
    struct InFlight {
      std::int64_t answerAt;
      bool refused;
      std::size_t engine;
      bool operator>(const InFlight& o) const { return answerAt > o.answerAt; }
    };
    std::priority_queue<InFlight, std::vector<InFlight>, std::greater<>> inFlight;
    std::array<int, 2> active{};
    std::uint64_t random = 0x2545F4914F6CDD1DULL;
    seconds.assign(static_cast<std::size_t>(totalSeconds), {});
    for (std::int64_t ms = 0; ms < std::int64_t(totalSeconds) * 1000; ++ms) {
      const TimePoint now = origin + milliseconds(ms);
      Second& second = seconds[static_cast<std::size_t>(ms / 1000)];
      while (!inFlight.empty() && inFlight.top().answerAt <= ms) {
        pace.onAnswer(inFlight.top().refused, now);
        --active[inFlight.top().engine];
        inFlight.pop();
      }
      for (std::size_t engine = 0; engine < 2; ++engine) {
        if (keywords[engine] == 0) {
          pace.idle(engine);
          continue;
        }
        while (active[engine] < threads && keywords[engine] > 0 && pace.tryStart(engine, now)) {
          --keywords[engine];
          ++active[engine];
          ++second.started[engine];
          // The site's sliding window decides as the request arrives, half the latency later; close enough
          // to decide it now against the window as it stands.
          while (!admittedAt.empty() && ms - admittedAt.front() >= 1000) admittedAt.pop_front();
          bool refused = admittedAt.size() >= static_cast<std::size_t>(limit(static_cast<int>(ms / 1000)));
          if (refused) {
            ++second.refusedByLimit;
          } else {
            admittedAt.push_back(ms);
            ++second.admittedByLimit;
            random ^= random << 13, random ^= random >> 7, random ^= random << 17;
            refused = static_cast<double>(random % 10000) < ownRefusals * 10000;
          }
          const std::int64_t jitter = static_cast<std::int64_t>(random % 11) - 5;
          inFlight.push({ms + latency.count() + jitter, refused, engine});
        }
      }
      if (ms % 1000 == 999) second.paceRate = pace.rate();
    }
  }

  double medianAdmitted(int from, int to) const {
    std::vector<int> values;
    for (int s = from; s < to; ++s) values.push_back(seconds[static_cast<std::size_t>(s)].admittedByLimit);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  }
  double refusedShare(int from, int to) const {
    double refused = 0, all = 0;
    for (int s = from; s < to; ++s) {
      refused += seconds[static_cast<std::size_t>(s)].refusedByLimit;
      all += seconds[static_cast<std::size_t>(s)].refusedByLimit +
             seconds[static_cast<std::size_t>(s)].admittedByLimit;
    }
    return all == 0 ? 0 : refused / all;
  }
  double shareOf(std::size_t engine, int from, int to) const {
    double mine = 0, all = 0;
    for (int s = from; s < to; ++s) {
      mine += seconds[static_cast<std::size_t>(s)].started[engine];
      all +=
          seconds[static_cast<std::size_t>(s)].started[0] + seconds[static_cast<std::size_t>(s)].started[1];
    }
    return all == 0 ? 0 : mine / all;
  }
};

TEST(SitePace, SettlesJustUnderTheSitesRateWithFewRefusals) {
  for (int limit : {40, 400}) {
    SCOPED_TRACE(limit);
    SiteSimulation site;
    site.limit = [limit](int) { return limit; };
    site.run(120);
    EXPECT_GE(site.medianAdmitted(60, 120), 0.95 * limit);
    EXPECT_LE(site.refusedShare(60, 120), 0.03);
    EXPECT_GE(site.shareOf(0, 60, 120), 0.4);
    EXPECT_GE(site.shareOf(1, 60, 120), 0.4);
  }
}

// The seconds from `change` until the pace's rate is within a tenth of `limit` and stays within a seventh of
// it for five seconds more; -1 when it never is.
int lagAfter(const SiteSimulation& site, int change, int limit) {
  const auto near = [&](int s, double tolerance) {
    return std::abs(site.seconds[static_cast<std::size_t>(s)].paceRate / limit - 1) <= tolerance;
  };
  for (int s = change; s + 5 < static_cast<int>(site.seconds.size()); ++s) {
    bool stays = near(s, 0.1);
    for (int later = s + 1; stays && later <= s + 5; ++later) stays = near(later, 1.0 / 7);
    if (stays) return s - change;
  }
  return -1;
}

TEST(SitePace, FollowsALimitThatHalvesAndComesBack) {
  SiteSimulation site;
  site.limit = [](int second) { return second >= 60 && second < 120 ? 100 : 200; };
  site.run(180);
  const int down = lagAfter(site, 60, 100);
  const int up = lagAfter(site, 120, 200);
  EXPECT_GE(down, 0);
  EXPECT_LE(down, 10);
  EXPECT_GE(up, 0);
  EXPECT_LE(up, 10);
  EXPECT_LE(site.refusedShare(70, 120), 0.03);
  EXPECT_GE(site.medianAdmitted(140, 180), 0.95 * 200);
}

// An engine that runs out of keywords leaves the whole rate to the other at once.
TEST(SitePace, AnEngineThatFinishesHandsItsShareOver) {
  SiteSimulation site;
  site.limit = [](int) { return 100; };
  site.keywords[1] = 2000;  // done after some 40 s at half the rate
  site.run(90);
  int finishedIn = -1;
  for (int s = 0; s < 90 && finishedIn < 0; ++s) {
    if (site.seconds[static_cast<std::size_t>(s)].started[1] == 0 && s > 5) finishedIn = s;
  }
  ASSERT_GT(finishedIn, 20);
  EXPECT_GE(site.shareOf(1, 10, finishedIn - 2), 0.4);
  for (int s = finishedIn + 1; s < finishedIn + 10; ++s) {
    EXPECT_GE(site.seconds[static_cast<std::size_t>(s)].started[0], 90) << "second " << s;
  }
}

// A site that refuses a share of requests at any pace (its own faults) is no reason to slow down.
TEST(SitePace, RefusalsNowAndThenDoNotSlowItDown) {
  SiteSimulation site;
  site.limit = [](int) { return 1000000; };
  site.threads = 10;  // 400 a second at most, far under the limit
  site.ownRefusals = 0.03;
  site.run(60);
  // The threads allow 2 x 10 / 50 ms = 400 a second.
  for (int s = 20; s < 60; ++s) {
    const auto& second = site.seconds[static_cast<std::size_t>(s)];
    EXPECT_GE(second.started[0] + second.started[1], 0.95 * 400) << "second " << s;
  }
}

TEST(SitePace, TellsTheRateItKeeps) {
  SitePace pace(1);
  EXPECT_EQ(pace.rateText(), "");
  const SitePace::TimePoint start{};
  for (int i = 0; i < 20; ++i) pace.onAnswer(i % 2 == 0, start + milliseconds(10 * i));
  EXPECT_GT(pace.rate(), 0);
  EXPECT_EQ(pace.rateText().substr(0, 6), gbk("约每秒"));
}

}  // namespace
}  // namespace zv
