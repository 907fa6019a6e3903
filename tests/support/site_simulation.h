#pragma once
// A search site and two engines' checks, in simulated time, a millisecond a step, for the pace's tests and
// its benchmark. The checks go out through `addresses` addresses (proxies), each with its own pace, in turn.
// The site admits `limit(second)` requests in any sliding second from each address and refuses the rest with
// its verification page; it refuses a share of what it admits on its own, and a share
// of the checks gets no answer the pace hears of (a lost connection, a stalled transfer). Answers take the
// latency, a spread for the page's transfer and the program's work, and now and then much longer.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace zv::test {

struct SiteSimulation {
  std::function<int(int second)> limit = [](int) { return 100; };
  double ownRefusals = 0.025;  // of the admitted requests: verification pages at any pace
  double lostAnswers = 0.03;   // of all checks: no answer the pace hears of, after up to 3 s
  double slowAnswers = 0.01;   // of the answered: a second or two late
  int threads = 40;            // each engine's
  int latencyMs = 50;          // there and back
  int spreadMs = 60;           // the page's transfer and the work on it, at most
  std::array<int, 2> keywords{1 << 30, 1 << 30};  // each engine's checks to start
  std::uint64_t seed = 1;
  int addresses = 1;

  struct Second {
    int admittedByLimit = 0;  // requests that arrived this second and that the limit let through
    int refusedByLimit = 0;
    int refusedInAll = 0;  // answers of the site's page, by the limit or on its own
    std::array<int, 2> started{};
    std::vector<int> reached;          // of each address: requests that reached the site this second
    double paceRate = 0;               // of all the addresses together, at the second's end
    std::vector<double> addressRates;  // each address's, at the second's end
  };
  std::vector<Second> seconds;

  void run(int totalSeconds);

  // Figures over the seconds [from, to).
  double medianAdmitted(int from, int to) const;
  double limitRefusedShare(int from, int to) const;  // of the requests that reached the site
  double shareOf(std::size_t engine, int from, int to) const;
  // The lowest share either engine had of the starts in any 5 s of [from, to).
  double lowestFiveSecondShare(int from, int to) const;
  // The seconds from `change` until the requests that reach the site from every address stay within a
  // tenth of `limit` for three seconds in a row; -1 when they never do.
  int lagAfter(int change, int limit) const;
};

}  // namespace zv::test
