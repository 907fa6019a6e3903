#include "rank/site_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <vector>

#include "support/site_simulation.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using std::chrono::milliseconds;
using TimePoint = SitePace::TimePoint;

using test::SiteSimulation;

TEST(SitePace, SettlesJustUnderTheSitesRateWithFewRefusals) {
  for (int limit : {40, 400}) {
    SCOPED_TRACE(limit);
    SiteSimulation site;
    site.limit = [limit](int) { return limit; };
    site.run(120);
    EXPECT_GE(site.medianAdmitted(60, 120), 0.95 * limit);
    EXPECT_LE(site.limitRefusedShare(60, 120), 0.03);
    EXPECT_GE(site.shareOf(0, 60, 120), 0.4);
    EXPECT_GE(site.shareOf(1, 60, 120), 0.4);
  }
}

TEST(SitePace, FollowsALimitThatHalvesAndComesBack) {
  SiteSimulation site;
  site.limit = [](int second) { return second >= 60 && second < 120 ? 100 : 200; };
  site.run(180);
  const int down = site.lagAfter(60, 100);
  const int up = site.lagAfter(120, 200);
  EXPECT_GE(down, 0);
  EXPECT_LE(down, 10);
  EXPECT_GE(up, 0);
  EXPECT_LE(up, 10);
  EXPECT_LE(site.limitRefusedShare(70, 120), 0.03);
  EXPECT_GE(site.medianAdmitted(140, 180), 0.95 * 200);
}

// Each try above a limit costs refusals: while the site keeps to its limit, the pace stays longer at the
// rate it learned before it tries again.
TEST(SitePace, TriesHigherLessOftenWhileTheSiteKeepsItsLimit) {
  SiteSimulation site;
  site.limit = [](int) { return 100; };
  site.run(180);
  int longestHeld = 0;
  for (int s = 60, held = 0; s < 180; ++s) {
    const bool same = site.seconds[std::size_t(s)].paceRate == site.seconds[std::size_t(s - 1)].paceRate;
    held = same ? held + 1 : 0;
    longestHeld = std::max(longestHeld, held);
  }
  EXPECT_GE(longestHeld, 6);
}

// The site sets the limits of all addresses alike: once one address's pace finds it admitting more, the
// others climb too instead of each waiting out its own time at the old rate. Nor does that news cost refusals
// while the site keeps its limit.
TEST(SitePace, TheAddressesOfASiteClimbTogetherWhenItAdmitsMore) {
  constexpr int kSeeds = 4;
  double refusedWhileHeld = 0;
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    SiteSimulation site;
    site.seed = seed;
    site.addresses = 4;
    site.threads = 80;
    site.limit = [](int second) { return second < 60 ? 30 : 60; };
    site.run(90);
    std::vector<int> climbedAt;
    for (std::size_t address = 0; address < 4; ++address) {
      const double before = site.seconds[59].addressRates[address];
      int at = 90;
      for (int s = 60; s < 90 && at == 90; ++s)
        if (site.seconds[std::size_t(s)].addressRates[address] > 1.1 * before) at = s;
      climbedAt.push_back(at);
    }
    const auto [first, last] = std::minmax_element(climbedAt.begin(), climbedAt.end());
    EXPECT_LE(*last - *first, 3);
    refusedWhileHeld += site.limitRefusedShare(20, 60) / kSeeds;
  }
  EXPECT_LE(refusedWhileHeld, 0.035);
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

// A site that refuses a share of requests at any pace (its own faults) is no reason to slow down: the pace
// never sets a rate, and the checks start as fast as on a site that refuses none.
TEST(SitePace, RefusalsNowAndThenDoNotSlowItDown) {
  const auto run = [](double ownRefusals) {
    SiteSimulation site;
    site.limit = [](int) { return 1000000; };
    site.threads = 10;  // far under the limit
    site.ownRefusals = ownRefusals;
    site.run(60);
    return site;
  };
  const auto startedIn = [](const SiteSimulation& site) {
    double started = 0;
    for (int s = 20; s < 60; ++s)
      started += site.seconds[std::size_t(s)].started[0] + site.seconds[std::size_t(s)].started[1];
    return started;
  };
  const SiteSimulation refusing = run(0.03);
  for (const auto& second : refusing.seconds) EXPECT_EQ(second.paceRate, 0);
  EXPECT_GE(startedIn(refusing), 0.97 * startedIn(run(0)));
}

// Checks that end without an answer the pace hears of (a lost connection, an error page) were counted by the
// site all the same: the pace learns the site's rate from its starts, not from the answers it heard.
TEST(SitePace, ChecksWithoutAnAnswerDoNotLowerTheRateItLearns) {
  for (double lost : {0.0, 0.1}) {
    SCOPED_TRACE(lost);
    SiteSimulation site;
    site.limit = [](int) { return 100; };
    site.lostAnswers = lost;
    site.run(120);
    EXPECT_GE(site.medianAdmitted(60, 120), 95);
    EXPECT_LE(site.limitRefusedShare(60, 120), 0.03);
  }
}

// The site admits 60 requests in any sliding second and refuses the rest; the threads start 40 a second,
// and then 100. What the site's window held when it refused is its rate: the pace goes just under that, not
// under what was sent or answered over a second that began under the limit.
TEST(SitePace, LearnsWhatTheSitesWindowHeldWhenItRefused) {
  constexpr std::size_t kLimit = 60;
  SitePace pace(1);
  const TimePoint start{};
  std::deque<TimePoint> admitted;
  struct Pending {
    TimePoint sentAt;
    bool refused;
  };
  std::deque<Pending> pending;
  TimePoint nextTry = start;
  for (int ms = 0; ms < 4000; ++ms) {
    const TimePoint now = start + milliseconds(ms);
    while (!pending.empty() && pending.front().sentAt + milliseconds(20) <= now) {
      pace.onAnswer(pending.front().refused, pending.front().sentAt, now);
      pending.pop_front();
    }
    if (now < nextTry || !pace.tryStart(0, now)) continue;
    nextTry = now + milliseconds(ms < 2000 ? 25 : 10);
    while (!admitted.empty() && now - admitted.front() >= std::chrono::seconds(1)) admitted.pop_front();
    const bool refused = admitted.size() >= kLimit;
    if (!refused) admitted.push_back(now);
    pending.push_back({now, refused});
  }
  EXPECT_NEAR(pace.rate(), SitePace::kHeadroom * kLimit, 1.5);
}

// A held pace starts checks at its rate whatever the site answers.
TEST(SitePace, AHeldPaceKeepsItsRate) {
  SitePace pace(1, 20);
  const SitePace::TimePoint start{};
  for (int i = 0; i < 50; ++i) pace.onAnswer(true, start, start + milliseconds(i));
  EXPECT_DOUBLE_EQ(pace.rate(), 20);
  int started = 0;
  for (int ms = 0; ms < 1000; ++ms) started += pace.tryStart(0, start + milliseconds(ms)) ? 1 : 0;
  EXPECT_NEAR(started, 20, 1);
}

TEST(SitePace, TellsTheRateItKeeps) {
  SitePace pace(1);
  EXPECT_EQ(pace.rateText(), "");
  const SitePace::TimePoint start{};
  for (int i = 0; i < 20; ++i)
    pace.onAnswer(i % 2 == 0, start + milliseconds(10 * i), start + milliseconds(10 * i + 50));
  EXPECT_GT(pace.rate(), 0);
  EXPECT_EQ(pace.rateText().substr(0, 6), gbk("约每秒"));
}

}  // namespace
}  // namespace zv
