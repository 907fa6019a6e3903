/*
 * Plays a site with a request limit against the real SitePace logic on a simulated clock, so
 * minutes of traffic need no waiting and a seed repeats its random figures. Every simulated
 * millisecond first lets due requests reach the site, then delivers due answers to the paces, then
 * starts new requests in the slots that are free. Two queues ordered by time carry each request
 * from its start to the site and back. The run fills one record per second, and the functions
 * after it reduce ranges of those records to single figures, so run must come first.
 */
#include "support/site_simulation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <queue>

#include "rank/site_pace.h"

namespace zv::test {
namespace {

// xorshift64*: the same figures for the same seed on every platform.
class Random {
 public:
  // The added 1 turns seed 0 into state 1; a state of 0 would stay 0 through all the shifts and
  // xors.
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12, state_ ^= state_ << 25, state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // Keeps the top 53 bits and divides by 2^53, giving 0 up to but not including 1. A chance of 0
  // therefore never comes true in a "<" test and a chance of 1 always does.
  double uniform() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // Gives 0 to n - 1. For n of 0 or less no number is drawn, so the sequence does not advance.
  int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

}  // namespace

void SiteSimulation::run(int totalSeconds) {
  using std::chrono::milliseconds;
  SitePaces paces;
  // These pointers are used for the whole run, so what paces.of returns has to stay valid while
  // further addresses are added.
  std::vector<SitePace*> pace;
  for (int address = 0; address < addresses; ++address)
    pace.push_back(&paces.of("site", address == 0 ? "" : std::to_string(address)));
  const SitePace::TimePoint origin{};
  Random random(seed);
  // Each address's sliding second at the site, in ms.
  std::vector<std::deque<std::int64_t>> admittedAt(static_cast<std::size_t>(addresses));
  struct Request {
    std::int64_t arrivesAt;  // at the site
    // Handed on to the Answer, so that onAnswer learns when the request started as well as when
    // its answer came.
    std::int64_t sentAt;
    std::size_t engine;
    std::size_t address;
    bool lost;
    std::int64_t extraMs;  // after the site's answer
    bool operator>(const Request& o) const { return arrivesAt > o.arrivesAt; }
  };
  struct Answer {
    std::int64_t at;
    std::int64_t sentAt;
    bool refused;
    bool heard;  // false: the check ended without an answer the pace hears of
    std::size_t engine;
    std::size_t address;
    bool operator>(const Answer& o) const { return at > o.at; }
  };
  // std::greater puts the earliest time on top; by default the queue would give the latest first.
  std::priority_queue<Request, std::vector<Request>, std::greater<>> toSite;
  std::priority_queue<Answer, std::vector<Answer>, std::greater<>> answers;
  std::array<int, 2> active{};
  // A copy, so keywords keeps its figures and another run starts from the full counts.
  std::array<int, 2> left = keywords;
  std::size_t nextAddress = 0;
  seconds.assign(static_cast<std::size_t>(totalSeconds), {});
  for (Second& second : seconds) second.reached.assign(static_cast<std::size_t>(addresses), 0);
  const std::int64_t end = std::int64_t(totalSeconds) * 1000;
  for (std::int64_t ms = 0; ms < end; ++ms) {
    const SitePace::TimePoint now = origin + milliseconds(ms);
    Second& second = seconds[static_cast<std::size_t>(ms / 1000)];
    // Requests reach the site in the order they arrive; the sliding second of their address decides.
    while (!toSite.empty() && toSite.top().arrivesAt <= ms) {
      const Request request = toSite.top();
      toSite.pop();
      std::deque<std::int64_t>& window = admittedAt[request.address];
      while (!window.empty() && request.arrivesAt - window.front() >= 1000) window.pop_front();
      ++second.reached[request.address];
      // With a limit of 3, a request that finds two admissions in the window passes and one that
      // finds three is refused. Refused requests do not enter the window, so they do not prolong
      // the wait.
      bool refused = window.size() >= static_cast<std::size_t>(limit(static_cast<int>(ms / 1000)));
      if (refused) {
        ++second.refusedByLimit;
      } else {
        window.push_back(request.arrivesAt);
        ++second.admittedByLimit;
        // A refusal of the site's own comes after admission, so it still uses up a place in the
        // window and counts in admittedByLimit.
        refused = random.uniform() < ownRefusals;
      }
      if (refused) ++second.refusedInAll;
      // The verification page is small; a result page takes its transfer and the work on it.
      std::int64_t back = latencyMs / 2 + (refused ? random.below(5) : random.below(spreadMs + 1));
      if (!refused && random.uniform() < slowAnswers) back += 1000 + random.below(1000);
      // A lost request holds its slot for at least extraMs, but never less than the answer would
      // have taken.
      if (request.lost) back = std::max<std::int64_t>(back, request.extraMs);
      answers.push({request.arrivesAt + back, request.sentAt, refused, !request.lost, request.engine,
                    request.address});
    }
    while (!answers.empty() && answers.top().at <= ms) {
      const Answer answer = answers.top();
      answers.pop();
      if (answer.heard)
        pace[answer.address]->onAnswer(answer.refused, origin + milliseconds(answer.sentAt), now);
      // Unheard answers free their slot too; otherwise lost requests would use up the threads one
      // by one.
      --active[answer.engine];
    }
    for (std::size_t engine = 0; engine < 2; ++engine) {
      if (left[engine] == 0) {
        paces.idle(engine);
        continue;
      }
      // Each start goes through the next address whose pace allows it, in turn.
      std::size_t refusedInARow = 0;
      // Ends when the slots are full, the keywords are used up, or every address has refused in a
      // row. With 3 addresses, three refusals running mean that all were asked at this
      // millisecond. With no addresses the loop is not entered, which also keeps the modulo from
      // dividing by zero.
      while (active[engine] < threads && left[engine] > 0 && refusedInARow < pace.size()) {
        const std::size_t address = nextAddress++ % pace.size();
        if (!pace[address]->tryStart(engine, now)) {
          ++refusedInARow;
          continue;
        }
        refusedInARow = 0;
        --left[engine];
        ++active[engine];
        ++second.started[engine];
        // A new connection costs a few more milliseconds than one kept open.
        const std::int64_t arrives = ms + latencyMs / 2 + random.below(8);
        const bool lost = random.uniform() < lostAnswers;
        toSite.push({arrives, ms, engine, address, lost, lost ? random.below(3000) : 0});
      }
    }
    // The last millisecond of a second, after all its work, so the rates are those the second
    // ended with.
    if (ms % 1000 == 999) {
      second.paceRate = paces.rate();
      for (const SitePace* address : pace) second.addressRates.push_back(address->rate());
    }
  }
}

// Covers from up to but not including to. An even count gives the upper middle value: 10, 20, 30
// and 40 yield 30.
double SiteSimulation::medianAdmitted(int from, int to) const {
  std::vector<int> values;
  for (int s = from; s < to; ++s) values.push_back(seconds[static_cast<std::size_t>(s)].admittedByLimit);
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

// The site's own refusals count as admitted here: 5 refusals by the limit beside 95 admissions
// give 0.05.
double SiteSimulation::limitRefusedShare(int from, int to) const {
  double refused = 0, all = 0;
  for (int s = from; s < to; ++s) {
    const Second& second = seconds[static_cast<std::size_t>(s)];
    refused += second.refusedByLimit;
    all += second.refusedByLimit + second.admittedByLimit;
  }
  return all == 0 ? 0 : refused / all;
}

double SiteSimulation::shareOf(std::size_t engine, int from, int to) const {
  double mine = 0, all = 0;
  for (int s = from; s < to; ++s) {
    const Second& second = seconds[static_cast<std::size_t>(s)];
    mine += second.started[engine];
    all += second.started[0] + second.started[1];
  }
  return all == 0 ? 0 : mine / all;
}

// Takes the smaller engine's share in separate five-second blocks and drops an incomplete last
// one: 0 to 12 looks at seconds 0-4 and 5-9. A block without starts gives 0, and a range under
// five seconds gives 1.
double SiteSimulation::lowestFiveSecondShare(int from, int to) const {
  double lowest = 1;
  for (int s = from; s + 5 <= to; s += 5)
    lowest = std::min({lowest, shareOf(0, s, s + 5), shareOf(1, s, s + 5)});
  return lowest;
}

// Counts the seconds from change to the first of three in a row in which every address sent within
// 10% of the limit, refused requests included. For a limit of 20 that is 18 to 22; 0 means the
// change second already fits, -1 that no such three were found.
int SiteSimulation::lagAfter(int change, int limit) const {
  const auto near = [&](int s) {
    const auto& reached = seconds[static_cast<std::size_t>(s)].reached;
    return std::all_of(reached.begin(), reached.end(),
                       [&](int count) { return std::abs(count - limit) <= 0.1 * limit; });
  };
  for (int s = change; s + 2 < static_cast<int>(seconds.size()); ++s) {
    if (near(s) && near(s + 1) && near(s + 2)) return s - change;
  }
  return -1;
}

}  // namespace zv::test
