// A run against a search site that fails and refuses: every keyword on both engines through two proxies
// (one of them drops every connection for the first minute; with "change" neither does), every answer
// delayed, a tenth of them faulted across every kind, and a rate limit per address (each proxy's own) at a
// quarter of what the threads would ask, so that the two proxies together admit half.
// It prints how each check ended, and the figures that say whether the results can be trusted:
//   - keywords the site ranks that ended not ranked (must be 0),
//   - keywords that ended ranked with other positions than the site's (must be 0),
//   - keywords counted twice or never (must be 0),
//   - keywords left failed after their retries,
// and how well the site's pace used the limit, which the site counts per address (each proxy's own):
//   - each proxy's admitted rate's median over the second half of the run, as a share of the limit,
//   - the refused attempts as a share of all attempts,
//   - each engine's keywords a second, and each engine's share of the attempts while both ran,
//   - with "change": the limit halves 60 s after the site starts and comes back after 120 s, and the lag
//     each way is the time until the requests the site gets through each proxy stay within 10% of the new
//     limit (the slower proxy's).
// With "held=F" the pace learns nothing and holds F times the limit through each address: the refusals the
// site's limit then makes are what the requests' uneven arrival alone costs at that share (a floor for the
// pace, which cannot see the arrival).
// Usage: bench_fault_soak [KEYWORDS] [THREADS] [LATENCY_MS] [RATE_LIMIT] [change | held=F]
// RATE_LIMIT (per address) defaults to a quarter of what the threads would ask at that latency. Where the
// machine cannot serve that many pages a second, give a quarter of what it does serve, so that the limit, not
// the machine, binds.
// With "change", give keywords enough for the run to last well over two minutes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/internet.h"
#include "platform/proxy_list.h"
#include "rank/check.h"
#include "rank/proxy_rotation.h"
#include "rank/scheduler.h"
#include "rank/site_pace.h"
#include "state/app_state.h"
#include "state/background_threads.h"
#include "support/devserver_process.h"
#include "support/fixed_run_view.h"
#include "support/http_get.h"
#include "support/text_codec.h"

namespace {

using namespace zv;
using Clock = std::chrono::steady_clock;

struct Tally {
  std::mutex mutex;
  std::map<CheckOutcome, long> attemptsByOutcome;
  long attempts = 0;
  long attemptsOf[kEngineCount] = {};
  Clock::time_point endedAt[kEngineCount] = {};
  // Final outcomes per engine and keyword: how often, and the last one.
  std::vector<int> finalCount[kEngineCount];
  std::vector<CheckAttemptResult> finalResult[kEngineCount];
};

nlohmann::json siteStats(const test::DevserverProcess& server) {
  return nlohmann::json::parse(test::httpGetBody("https://" + server.searchHost() + "/stats"), nullptr,
                               false);
}

}  // namespace

int main(int argc, char** argv) {
  const int keywordCount = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 20;
  const int latencyMs = argc > 3 ? std::atoi(argv[3]) : 50;
  const char* const companyUtf8 = "杭州ABC网络科技有限公司";
  // What the threads of both engines would ask a second at this latency; the site admits half of it
  // through the two proxies together.
  const int wanted = 2 * threads * 1000 / std::max(latencyMs, 1);
  const int rateLimit = argc > 4 ? std::max(std::atoi(argv[4]), 1) : std::max(wanted / 4, 1);
  const bool limitChanges = argc > 5 && std::string(argv[5]) == "change";
  const double heldShare =
      argc > 5 && std::string(argv[5]).rfind("held=", 0) == 0 ? std::atof(argv[5] + 5) : 0.0;
  constexpr int kHalvedFrom = 60;
  constexpr int kBackFrom = 120;
  // While the limit changes no proxy is down: one that was would come back from its rest (a minute) just as
  // the limit halves, and the lags would not be the change's alone.
  const int proxyDownSeconds = limitChanges ? 0 : 60;

  // Every fault kind but the no-results page: that one is a truthful-looking answer, which the check must
  // and does take as "not ranked", so it cannot be told from the truth here.
  const std::string answerFaults =
      "reset=0.01,stall=0.005,error500=0.015,truncate=0.01,badutf8=0.01,huge=0.005,verify=0.015,redirect=0."
      "01,"
      "layout=0.02";
  test::DevserverOptions options;
  options.company = companyUtf8;
  options.latencyMs = latencyMs;
  options.faults = answerFaults;
  if (limitChanges) {
    options.extraArgs = {"--rate-limit", std::to_string(rateLimit) + "/" + std::to_string(kHalvedFrom) + ":" +
                                             std::to_string(rateLimit / 2) + "/" + std::to_string(kBackFrom) +
                                             ":" + std::to_string(rateLimit)};
  } else {
    options.rateLimit = rateLimit;
  }
  options.proxies.push_back(
      {proxyDownSeconds > 0 ? "proxydown-until=" + std::to_string(proxyDownSeconds) : std::string(),
       std::nullopt});
  options.proxies.push_back({"", std::nullopt});
  test::DevserverProcess server(options);
  const auto serverStarted = Clock::now();  // the limit's plan counts from about here
  server.applyToSettings();
  // A stalled answer ends by the stall limit; a short one keeps the soak short.
  InternetLimits limits = internetLimits();
  limits.stallTimeout = std::chrono::seconds(3);
  limits.transferDeadline = std::chrono::seconds(20);
  setInternetLimits(limits);

  AppState state;
  state.companyName = gbk(companyUtf8);
  for (int i = 0; i < keywordCount; ++i) state.keywordList.append(gbk("苏州网站建设 ") + std::to_string(i));

  std::vector<Proxy> proxies;
  for (const std::string& host : server.proxyHosts()) {
    ProxyLineReading line = parseProxyLine("http://" + host);
    if (!line.ok) {
      std::fprintf(stderr, "bad proxy %s\n", host.c_str());
      return 1;
    }
    proxies.push_back(line.proxy);
  }

  Tally tally;
  for (std::size_t slot = 0; slot < kEngineCount; ++slot) {
    tally.finalCount[slot].assign(std::size_t(keywordCount) + 1, 0);
    tally.finalResult[slot].resize(std::size_t(keywordCount) + 1);
  }
  SchedulerHooks hooks;
  hooks.retries = 2;
  hooks.proxies = std::make_shared<ProxyRotation>(proxies);
  if (heldShare > 0) hooks.paces = std::make_shared<SitePaces>(heldShare * rateLimit);
  // Every attempt is tallied as it ends.
  class TallyingView : public test::FixedRunView {
   public:
    TallyingView(int threads, Tally& tally) : FixedRunView(threads), tally_(tally) {}
    Reading refresh(EngineKind engine, Phase phase, const RunProgress& progress) override {
      if (phase == Phase::ends) {
        std::lock_guard lock(tally_.mutex);
        tally_.endedAt[engineSlot(engine)] = Clock::now();
      }
      return FixedRunView::refresh(engine, phase, progress);
    }
    bool attemptEnded(const AttemptReport& report) override {
      std::lock_guard lock(tally_.mutex);
      ++tally_.attempts;
      ++tally_.attemptsOf[engineSlot(report.engine)];
      ++tally_.attemptsByOutcome[report.result.outcome];
      if (!isFinal(report.result.outcome)) return true;
      const std::size_t slot = engineSlot(report.engine);
      ++tally_.finalCount[slot][std::size_t(report.keywordIndex)];
      tally_.finalResult[slot][std::size_t(report.keywordIndex)] = report.result;
      return true;
    }

   private:
    Tally& tally_;
  };
  auto scheduler = CheckScheduler::create(std::make_shared<TallyingView>(threads, tally), state, hooks);

  // The site's admitted and asked requests, and each engine's attempts, sampled once a second.
  std::atomic<bool> sampling{true};
  std::vector<double> admittedPerSecond;  // through all proxies
  // Each proxy's, while keywords are handed out.
  std::vector<std::vector<double>> proxyAdmittedPerSecond(proxies.size());
  struct Sample {
    double sinceServerStart = 0;
    std::vector<double> asked;  // requests a second the site got through each proxy, refused or not
  };
  std::vector<Sample> askedPerSecond;
  long bothRanAttempts[kEngineCount] = {};
  double lowestShareBothRan = 1;  // of 5-second spans while both engines handed out keywords
  // What the site counted through proxy `i` so far: requests, and those admitted.
  const auto proxyCounts = [&](const nlohmann::json& stats, std::size_t i) -> std::pair<long, long> {
    const nlohmann::json& proxy = stats["proxies"][i];
    const long asked = proxy["requests"].get<long>();
    return {asked, asked - proxy["refused_by_rate_limit"].get<long>()};
  };
  std::thread sampler([&] {
    long before = -1;
    std::vector<std::pair<long, long>> proxyBefore(proxies.size());
    long attemptsBefore[kEngineCount] = {};
    long spanAttempts[kEngineCount] = {};
    int samples = 0, spanSeconds = 0;
    auto last = Clock::now();
    while (sampling) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const nlohmann::json stats = siteStats(server);
      if (stats.is_discarded()) continue;
      const long asked = stats["requests"].get<long>();
      const long admitted = asked - stats["refused_by_rate_limit"].get<long>();
      const auto now = Clock::now();
      const double span = std::chrono::duration<double>(now - last).count();
      const double rate = before < 0 ? 0.0 : double(admitted - before) / span;
      // The rate counts while keywords are still being handed out; the retries' tail is no measure of it.
      const bool pcHandsOut = state.pcRun.startedCount.load() < keywordCount;
      const bool mobileHandsOut = state.mobileRun.startedCount.load() < keywordCount;
      Sample sample{std::chrono::duration<double>(now - serverStarted).count(), {}};
      for (std::size_t i = 0; i < proxies.size(); ++i) {
        const auto [proxyAsked, proxyAdmitted] = proxyCounts(stats, i);
        if (before >= 0) {
          sample.asked.push_back(double(proxyAsked - proxyBefore[i].first) / span);
          if (pcHandsOut || mobileHandsOut)
            proxyAdmittedPerSecond[i].push_back(double(proxyAdmitted - proxyBefore[i].second) / span);
        }
        proxyBefore[i] = {proxyAsked, proxyAdmitted};
      }
      if (before >= 0) askedPerSecond.push_back(std::move(sample));
      if (before >= 0 && (pcHandsOut || mobileHandsOut)) admittedPerSecond.push_back(rate);
      long attemptsNow[kEngineCount];
      {
        std::lock_guard lock(tally.mutex);
        std::copy(std::begin(tally.attemptsOf), std::end(tally.attemptsOf), attemptsNow);
      }
      if (before >= 0 && pcHandsOut && mobileHandsOut) {
        for (std::size_t slot = 0; slot < kEngineCount; ++slot) {
          bothRanAttempts[slot] += attemptsNow[slot] - attemptsBefore[slot];
          spanAttempts[slot] += attemptsNow[slot] - attemptsBefore[slot];
        }
        if (++spanSeconds == 5) {
          const long all = spanAttempts[0] + spanAttempts[1];
          if (all > 0)
            lowestShareBothRan = std::min(lowestShareBothRan,
                                          double(std::min(spanAttempts[0], spanAttempts[1])) / double(all));
          spanSeconds = 0;
          spanAttempts[0] = spanAttempts[1] = 0;
        }
      }
      std::copy(std::begin(attemptsNow), std::end(attemptsNow), attemptsBefore);
      before = admitted;
      last = now;
      if (++samples % 5 == 0) {
        int resting = 0;
        for (std::size_t i = 0; i < proxies.size(); ++i) resting += hooks.proxies->resting(i, now) ? 1 : 0;
        std::printf(
            "  %3ds: site %4.0f/s; pc %d done, %d running, %s; mobile %d done, %d running, %s; failed %d; "
            "proxies resting %d\n",
            samples, rate, state.pcRun.startedCount.load(), state.pcRun.activeWorkers.load(),
            gbkToUtf8(scheduler->paceText(EngineKind::Pc)).c_str(), state.mobileRun.startedCount.load(),
            state.mobileRun.activeWorkers.load(), gbkToUtf8(scheduler->paceText(EngineKind::Mobile)).c_str(),
            state.failedChecks.total(), resting);
        std::fflush(stdout);
      }
    }
  });

  std::printf(
      "fault soak: %d keywords x 2 engines, %d threads each, %d ms latency, rate limit %d/s per address, "
      "proxy 1 down for %d s%s\n",
      keywordCount, threads, latencyMs, rateLimit, proxyDownSeconds,
      limitChanges ? "; the limit halves after 60 s and comes back after 120 s" : "");
  if (heldShare > 0)
    std::printf("the pace held at %.1f/s per address (%.0f%% of the limit)\n", heldShare * rateLimit,
                100 * heldShare);
  std::fflush(stdout);
  const auto start = Clock::now();
  scheduler->start(EngineKind::Pc);
  scheduler->start(EngineKind::Mobile);
  backgroundThreads().waitAll();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sampling = false;
  sampler.join();

  // The truth for each keyword, from the site without faults. Every check ends with exactly one final
  // outcome, or in the failed list and without one.
  long rankedButNotRanked = 0, wrongPositions = 0, countedTwiceOrNever = 0, ranked = 0, notRanked = 0;
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    const std::size_t slot = engineSlot(engine);
    std::vector<bool> listedFailed(std::size_t(keywordCount) + 1, false);
    for (std::int32_t index : state.failedChecks.keywordIndexes(engine))
      listedFailed[std::size_t(index)] = true;
    for (int index = 1; index <= keywordCount; ++index) {
      const int finals = tally.finalCount[slot][std::size_t(index)];
      if (finals == 0 ? !listedFailed[std::size_t(index)] : finals > 1 || listedFailed[std::size_t(index)])
        ++countedTwiceOrNever;
      if (finals == 0) continue;
      const std::string keyword(state.keywordList.at(std::size_t(index)));
      const std::string expected = server.expectedPositions(engine, keyword);
      const CheckAttemptResult& result = tally.finalResult[slot][std::size_t(index)];
      if (result.outcome == CheckOutcome::ranked) {
        ++ranked;
        if (positionsText(result.positions) != expected) ++wrongPositions;
      } else {
        ++notRanked;
        if (!expected.empty()) ++rankedButNotRanked;
      }
    }
  }
  const long leftFailed = state.failedChecks.total();

  // The median of the second half of a series of rates.
  const auto settledOf = [](const std::vector<double>& rates) {
    std::vector<double> settled(rates.begin() + long(rates.size() / 2), rates.end());
    std::sort(settled.begin(), settled.end());
    return settled.empty() ? 0.0 : settled[settled.size() / 2];
  };
  const double settledRate = settledOf(admittedPerSecond);

  std::printf("time: %.1f s, attempts: %ld for %d checks\n", seconds, tally.attempts, 2 * keywordCount);
  std::printf("attempts by outcome:");
  for (const auto& [outcome, count] : tally.attemptsByOutcome)
    std::printf(" %s %ld", std::string(outcomeName(outcome)).c_str(), count);
  std::printf("\nfinal: ranked %ld, not_ranked %ld, left failed %ld (%.2f%%, expected below 0.5%%)\n", ranked,
              notRanked, leftFailed, 100.0 * double(leftFailed) / double(2 * keywordCount));
  std::printf("ranked by the site but ended not_ranked: %ld (must be 0)\n", rankedButNotRanked);
  std::printf("ranked with other positions than the site's: %ld (must be 0)\n", wrongPositions);
  std::printf("counted twice or never: %ld (must be 0)\n", countedTwiceOrNever);
  if (!limitChanges) {
    double lowestShare = 1e9;
    for (std::size_t i = 0; i < proxies.size(); ++i) {
      const double proxyRate = settledOf(proxyAdmittedPerSecond[i]);
      lowestShare = std::min(lowestShare, proxyRate / rateLimit);
      std::printf(
          "proxy %zu: admitted once settled (median of the second half): %.0f/s = %.1f%% of its limit %d/s\n",
          i + 1, proxyRate, 100.0 * proxyRate / rateLimit, rateLimit);
    }
    std::printf(
        "admitted requests once settled, all proxies: %.0f/s; the lowest proxy's share %.1f%% (goal >= "
        "95%%)\n",
        settledRate, 100.0 * lowestShare);
  }
  const long refused = tally.attemptsByOutcome[CheckOutcome::blocked];
  std::printf("refused attempts: %ld of %ld = %.2f%% (goal <= 3%%)\n", refused, tally.attempts,
              tally.attempts > 0 ? 100.0 * double(refused) / double(tally.attempts) : 0.0);
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    const std::size_t slot = engineSlot(engine);
    const double engineSeconds = std::chrono::duration<double>(tally.endedAt[slot] - start).count();
    std::printf("%s: %d keywords in %.1f s = %.1f keywords/s\n", engine == EngineKind::Pc ? "pc" : "mobile",
                keywordCount, engineSeconds, engineSeconds > 0 ? keywordCount / engineSeconds : 0.0);
  }
  const long bothRan = bothRanAttempts[0] + bothRanAttempts[1];
  if (bothRan > 0) {
    std::printf(
        "while both ran: pc %.1f%%, mobile %.1f%% of the attempts; the lowest share of any 5 s: %.1f%% "
        "(goal >= 40%%)\n",
        100.0 * double(bothRanAttempts[0]) / double(bothRan),
        100.0 * double(bothRanAttempts[1]) / double(bothRan), 100.0 * lowestShareBothRan);
  }
  if (limitChanges) {
    // The first second from which three samples in a row of every proxy stay within 10% of the limit from
    // `from` on.
    const auto lag = [&](int from, double limit) -> double {
      for (std::size_t i = 0; i + 2 < askedPerSecond.size(); ++i) {
        if (askedPerSecond[i].sinceServerStart < from) continue;
        bool within = true;
        for (std::size_t k = i; k < i + 3; ++k)
          for (double asked : askedPerSecond[k].asked)
            within = within && std::abs(asked - limit) <= 0.1 * limit;
        if (within) return askedPerSecond[i].sinceServerStart - from;
      }
      return -1;
    };
    const double down = lag(kHalvedFrom, rateLimit / 2);
    const double up = lag(kBackFrom, rateLimit);
    std::printf("lag after the limit halved (%d/s): %s; after it came back (%d/s): %s (goal <= 10 s each)\n",
                rateLimit / 2,
                down < 0 ? "never settled" : (std::to_string(std::lround(down)) + " s").c_str(), rateLimit,
                up < 0 ? "never settled" : (std::to_string(std::lround(up)) + " s").c_str());
  }
  const nlohmann::json stats = siteStats(server);
  if (!stats.is_discarded()) {
    // The rest of the refusals are the site's faults (verification pages and redirects to them), which
    // come at any pace.
    const long byLimit = stats["refused_by_rate_limit"].get<long>();
    const long requests = stats["requests"].get<long>();
    std::printf("refused by the rate limit: %ld of %ld requests = %.2f%%\n", byLimit, requests,
                requests > 0 ? 100.0 * double(byLimit) / double(requests) : 0.0);
    std::printf("site: %s\n", stats.dump().c_str());
  }
  return rankedButNotRanked == 0 && wrongPositions == 0 && countedTwiceOrNever == 0 ? 0 : 1;
}
