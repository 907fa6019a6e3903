// The site's pace in simulated time, over several seeds: a site whose limit binds (and one whose limit halves
// after 60 s and comes back after 120 s), two engines sharing the pace, the site refusing 2.5% of what it
// admits on its own, 3% of the checks ending without an answer and 1% answered a second or two late.
// For each limit it prints, per seed and as the range over the seeds:
//   - the admitted requests' median over the second half, as a share of the limit (goal >= 95%),
//   - the requests the limit refused, as a share of the requests (the rest of the refusals are the site's
//     own; goal for both together <= 3%),
//   - the lowest share of either engine in any 5 s (goal >= 40%),
//   - with the changing limit, the lag each way until the requests from every address stay within 10% of
//     the new limit for three seconds (goal <= 10 s), with the checks going out through one address, and
//     through two and four proxies in turn (each with its own pace and the same limit).
// Usage: bench_site_pace [SEEDS] [SECONDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/site_simulation.h"

namespace {

struct Range {
  double low = 1e18, high = -1e18;
  void add(double value) {
    low = std::min(low, value);
    high = std::max(high, value);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 8;
  const int duration = argc > 2 ? std::max(std::atoi(argv[2]), 60) : 180;
  std::printf("site pace, simulated: %d seeds x %d s, own refusals 2.5%%, 40 threads an engine\n", seeds,
              duration);
  for (int limit : {60, 100, 400}) {
    Range settled, refused, lowestShare;
    for (int seed = 1; seed <= seeds; ++seed) {
      zv::test::SiteSimulation site;
      site.seed = static_cast<std::uint64_t>(seed);
      site.limit = [limit](int) { return limit; };
      site.run(duration);
      const double share = site.medianAdmitted(duration / 2, duration) / limit;
      const double limitRefused = site.limitRefusedShare(duration / 2, duration);
      const double lowest = site.lowestFiveSecondShare(10, duration);
      settled.add(share);
      refused.add(limitRefused);
      lowestShare.add(lowest);
      std::printf(
          "  limit %3d/s seed %d: settled %5.1f%%, refused by the limit %4.2f%%, lowest 5-s share %4.1f%%\n",
          limit, seed, 100 * share, 100 * limitRefused, 100 * lowest);
    }
    std::printf(
        "limit %d/s: settled %.1f-%.1f%% of the limit (goal >= 95%%); refused by the limit %.2f-%.2f%% of "
        "the "
        "requests, plus the site's own 2.5%% (goal <= 3%% in all); lowest 5-s share %.1f-%.1f%% (goal >= "
        "40%%)\n",
        limit, 100 * settled.low, 100 * settled.high, 100 * refused.low, 100 * refused.high,
        100 * lowestShare.low, 100 * lowestShare.high);
    std::fflush(stdout);
  }
  const struct { int limit, addresses; } changing[] = {{60, 1}, {200, 1}, {60, 2}, {60, 4}};
  for (const auto [limit, addresses] : changing) {
    Range down, up, refused;
    for (int seed = 1; seed <= seeds; ++seed) {
      zv::test::SiteSimulation site;
      site.seed = static_cast<std::uint64_t>(seed);
      site.addresses = addresses;
      site.limit = [limit](int second) { return second >= 60 && second < 120 ? limit / 2 : limit; };
      site.run(std::max(duration, 180));
      const int downLag = site.lagAfter(60, limit / 2);
      const int upLag = site.lagAfter(120, limit);
      down.add(downLag < 0 ? 999 : downLag);
      up.add(upLag < 0 ? 999 : upLag);
      refused.add(site.limitRefusedShare(70, 120));
      std::printf(
          "  limit %d/s halved at 60 s, back at 120 s, %d address(es), seed %d: lag down %d s, up %d s\n",
          limit, addresses, seed, downLag, upLag);
    }
    std::printf(
        "limit %d/s halved and back, %d address(es): lag down %.0f-%.0f s, up %.0f-%.0f s (goal <= 10 s; "
        "999: never settled); refused by the limit while halved %.2f-%.2f%%\n",
        limit, addresses, down.low, down.high, up.low, up.high, 100 * refused.low, 100 * refused.high);
    std::fflush(stdout);
  }
  return 0;
}
