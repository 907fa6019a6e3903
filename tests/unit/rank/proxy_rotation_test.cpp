#include "rank/proxy_rotation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace zv {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Grant = ProxyRotation::Grant;
using TimePoint = ProxyRotation::TimePoint;

std::vector<Proxy> proxies(int count) {
  std::vector<Proxy> list;
  for (int i = 0; i < count; ++i) list.push_back({"http", "", "", "10.0.0." + std::to_string(i + 1), 8080});
  return list;
}

// Three failures of the proxy's own in a row: enough to rest it.
void refuse(ProxyRotation& rotation, std::size_t index, TimePoint at) {
  for (int i = 0; i < ProxyRotation::kFailuresForRest; ++i) rotation.report(index, CheckOutcome::failed, at);
}

std::vector<std::size_t> turns(ProxyRotation& rotation, TimePoint now, int count) {
  std::vector<std::size_t> indices;
  for (int i = 0; i < count; ++i) {
    const Grant grant = rotation.acquire(now);
    EXPECT_EQ(grant.kind, Grant::Kind::proxy);
    indices.push_back(grant.index);
  }
  return indices;
}

TEST(ProxyRotation, TakesTheProxiesInTurnOrGoesDirectWithoutAny) {
  const TimePoint now{minutes(5)};
  ProxyRotation rotation(proxies(3));
  EXPECT_EQ(turns(rotation, now, 7), (std::vector<std::size_t>{0, 1, 2, 0, 1, 2, 0}));
  EXPECT_EQ(rotation.proxies().size(), 3u);

  ProxyRotation none({});
  EXPECT_EQ(none.acquire(now).kind, Grant::Kind::direct);
}

// A check goes through the next proxy in turn that admits it (its address's pace lets it start), skipping
// those that rest; the turn moves on past the one taken.
TEST(ProxyRotation, GoesThroughTheNextProxyThatAdmitsTheCheck) {
  const TimePoint now{minutes(5)};
  ProxyRotation rotation(proxies(4));
  refuse(rotation, 1, now);
  std::vector<std::size_t> asked;
  const auto admitOnly = [&](std::vector<std::size_t> admitting) {
    return [&asked, admitting](std::size_t index) {
      asked.push_back(index);
      return std::find(admitting.begin(), admitting.end(), index) != admitting.end();
    };
  };
  Grant grant = rotation.acquire(now, admitOnly({2, 3}));
  EXPECT_EQ(grant.kind, Grant::Kind::proxy);
  EXPECT_EQ(grant.index, 2u);
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 2}));  // 1 rests and is not asked
  // The turn is 3's now; none admitting: every proxy awake was asked once, and none was taken.
  asked.clear();
  grant = rotation.acquire(now, admitOnly({}));
  EXPECT_EQ(grant.kind, Grant::Kind::refused);
  EXPECT_EQ(asked, (std::vector<std::size_t>{3, 0, 2}));
  EXPECT_EQ(turns(rotation, now, 2), (std::vector<std::size_t>{3, 0}));
  // Every proxy resting: a wait, and nobody is asked.
  refuse(rotation, 0, now);
  refuse(rotation, 2, now);
  refuse(rotation, 3, now);
  asked.clear();
  grant = rotation.acquire(now, admitOnly({0, 1, 2, 3}));
  EXPECT_EQ(grant.kind, Grant::Kind::wait);
  EXPECT_TRUE(asked.empty());
}

TEST(ProxyRotation, RestsAProxyAfterThreeFailedOrRefusedAnswersInARow) {
  const TimePoint now{minutes(5)};
  ProxyRotation rotation(proxies(3));
  // Two failures, then an answer: the run of failures is over.
  rotation.report(0, CheckOutcome::failed, now);
  rotation.report(0, CheckOutcome::failed, now);
  rotation.report(0, CheckOutcome::unparsed, now);
  rotation.report(0, CheckOutcome::failed, now);
  rotation.report(0, CheckOutcome::failed, now);
  EXPECT_FALSE(rotation.resting(0, now));
  rotation.report(0, CheckOutcome::failed, now);
  EXPECT_TRUE(rotation.resting(0, now));
  // Failures the site answered (an error page through the proxy) are the site's, not the proxy's.
  for (int i = 0; i < 5; ++i) rotation.report(1, CheckOutcome::failed, now, true);
  EXPECT_FALSE(rotation.resting(1, now));

  // A refusal now and then is no reason to rest; failures and refusals in a row are, while another proxy
  // gets through.
  rotation.report(1, CheckOutcome::ranked, now);
  rotation.report(2, CheckOutcome::blocked, now);
  rotation.report(2, CheckOutcome::ranked, now);
  rotation.report(2, CheckOutcome::blocked, now);
  rotation.report(2, CheckOutcome::failed, now);
  EXPECT_FALSE(rotation.resting(2, now));
  rotation.report(2, CheckOutcome::blocked, now);
  EXPECT_TRUE(rotation.resting(2, now));
  EXPECT_EQ(turns(rotation, now, 3), (std::vector<std::size_t>{1, 1, 1}));

  EXPECT_TRUE(rotation.resting(0, now + seconds(59)));
  EXPECT_FALSE(rotation.resting(0, now + seconds(60)));
  EXPECT_EQ(turns(rotation, now + seconds(60), 3), (std::vector<std::size_t>{2, 0, 1}));
}

TEST(ProxyRotation, RefusalsOfEveryProxyAreThePacesBusiness) {
  const TimePoint now{minutes(5)};
  const auto window = ProxyRotation::kPeerWindow;
  ProxyRotation rotation(proxies(2));
  // Refused through every proxy and through nothing else.
  for (int i = 0; i < 10; ++i) {
    rotation.report(0, CheckOutcome::blocked, now);
    rotation.report(1, CheckOutcome::blocked, now);
  }
  EXPECT_FALSE(rotation.resting(0, now));
  EXPECT_FALSE(rotation.resting(1, now));
  // A site that admits only so many a second: each proxy gets through and is refused by turns, so a run of
  // refusals through one is no sign against it.
  rotation.report(1, CheckOutcome::not_ranked, now + seconds(1));
  rotation.report(1, CheckOutcome::blocked, now + seconds(2));
  for (int i = 0; i < 5; ++i) rotation.report(0, CheckOutcome::blocked, now + seconds(3));
  EXPECT_FALSE(rotation.resting(0, now + seconds(3)));
  // Once proxy 1 has got through without a refusal for the whole window, proxy 0's refusals are its own.
  const TimePoint later = now + seconds(3) + window;
  rotation.report(1, CheckOutcome::ranked, later);
  for (int i = 0; i < ProxyRotation::kFailuresForRest; ++i) rotation.report(0, CheckOutcome::blocked, later);
  EXPECT_TRUE(rotation.resting(0, later));
  // ... but not once proxy 1's own last answer is longer ago than the window.
  const TimePoint muchLater = later + window + seconds(1);
  for (int i = 0; i < 5; ++i) rotation.report(1, CheckOutcome::blocked, muchLater);
  EXPECT_FALSE(rotation.resting(1, muchLater));
}

TEST(ProxyRotation, RestsDoubleUntilTheProxyAnswersAgain) {
  ProxyRotation rotation(proxies(1));
  TimePoint now{};
  const std::vector<seconds> rests = {seconds(60),  seconds(120), seconds(240), seconds(480),
                                      seconds(960), minutes(30),  minutes(30)};
  for (const seconds rest : rests) {
    refuse(rotation, 0, now);
    EXPECT_TRUE(rotation.resting(0, now + rest - seconds(1))) << rest.count();
    EXPECT_FALSE(rotation.resting(0, now + rest)) << rest.count();
    now += rest;
  }
  // A proxy that answers again starts over at a minute.
  rotation.report(0, CheckOutcome::ranked, now);
  rotation.report(0, CheckOutcome::failed, now);
  rotation.report(0, CheckOutcome::failed, now);
  rotation.report(0, CheckOutcome::failed, now);
  EXPECT_FALSE(rotation.resting(0, now + seconds(60)));
}

TEST(ProxyRotation, WithEveryProxyRestingTellsWhenTheFirstComesBack) {
  const TimePoint now{minutes(10)};
  ProxyRotation rotation(proxies(2));
  refuse(rotation, 0, now);  // back at +60 s
  EXPECT_FALSE(rotation.allResting(now));
  refuse(rotation, 1, now - seconds(30));  // back at +30 s
  EXPECT_TRUE(rotation.allResting(now));
  const Grant grant = rotation.acquire(now);
  EXPECT_EQ(grant.kind, Grant::Kind::wait);
  EXPECT_EQ(grant.availableAt, now + seconds(30));
  EXPECT_FALSE(rotation.allResting(grant.availableAt));
  EXPECT_FALSE(ProxyRotation({}).allResting(now)) << "no proxies: direct, nothing rests";
  const Grant later = rotation.acquire(grant.availableAt);
  EXPECT_EQ(later.kind, Grant::Kind::proxy);
  EXPECT_EQ(later.index, 1u);
}

TEST(ProxyRotation, AnswersArrivingWhileAProxyRestsChangeNothing) {
  const TimePoint now{minutes(10)};
  ProxyRotation rotation(proxies(2));
  refuse(rotation, 0, now);
  // Checks that were already on their way through it come back blocked or failed ...
  for (int i = 0; i < 10; ++i) rotation.report(0, CheckOutcome::blocked, now + seconds(i));
  EXPECT_FALSE(rotation.resting(0, now + seconds(60)));  // ... and do not stretch the rest
  // ... or answered: the rest still runs its course.
  refuse(rotation, 0, now + seconds(60));
  rotation.report(0, CheckOutcome::ranked, now + seconds(61));
  EXPECT_TRUE(rotation.resting(0, now + seconds(61)));
  EXPECT_TRUE(rotation.resting(0, now + seconds(179)));  // the second rest of the run: 120 s
  rotation.report(7, CheckOutcome::blocked, now);        // not a proxy of the list
}

// Whatever happens, a proxy handed out is never resting, and a wait is only ever asked while all rest,
// until the moment the first of them comes back.
TEST(ProxyRotation, NeverHandsOutARestingProxy) {
  std::mt19937 engine(77);
  const std::vector<CheckOutcome> outcomes = {CheckOutcome::ranked,  CheckOutcome::not_ranked,
                                              CheckOutcome::failed,  CheckOutcome::failed,
                                              CheckOutcome::blocked, CheckOutcome::unparsed};
  for (int round = 0; round < 50; ++round) {
    const std::size_t count = 1 + engine() % 4;
    ProxyRotation rotation(proxies(static_cast<int>(count)));
    TimePoint now{};
    for (int step = 0; step < 2000; ++step) {
      now += std::chrono::milliseconds(engine() % 5000);
      const Grant grant = rotation.acquire(now);
      if (grant.kind == Grant::Kind::proxy) {
        ASSERT_LT(grant.index, count);
        ASSERT_FALSE(rotation.resting(grant.index, now));
        rotation.report(grant.index, outcomes[engine() % outcomes.size()], now);
      } else {
        ASSERT_EQ(grant.kind, Grant::Kind::wait);
        ASSERT_GT(grant.availableAt, now);
        bool oneBack = false;
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_TRUE(rotation.resting(i, now));
          ASSERT_TRUE(rotation.resting(i, grant.availableAt - std::chrono::milliseconds(1)));
          oneBack = oneBack || !rotation.resting(i, grant.availableAt);
        }
        ASSERT_TRUE(oneBack);
      }
    }
  }
}

TEST(ProxyRotation, StaysConsistentUnderConcurrentUse) {
  ProxyRotation rotation(proxies(3));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        const TimePoint now{std::chrono::milliseconds(i * 100)};
        const Grant grant = rotation.acquire(now);
        if (grant.kind != Grant::Kind::proxy) continue;
        const CheckOutcome outcome = (i + t) % 13 == 0  ? CheckOutcome::blocked
                                     : (i + t) % 5 == 0 ? CheckOutcome::failed
                                                        : CheckOutcome::ranked;
        rotation.report(grant.index, outcome, now);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(rotation.resting(0, TimePoint{minutes(600)}));
}

}  // namespace
}  // namespace zv
