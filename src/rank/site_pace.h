#pragma once
// How fast checks may go to one search site through one address (direct, or one proxy). The site admits so
// many requests in any sliding second from an address and answers the rest with its verification page. The
// pace learns that rate from what the window held when the site refused (its own starts, at the share the
// answers tell was admitted), starts checks just under it, and after a while tries a little higher in case
// the site admits more now, further with each step it admits; a step is judged by the answers to its own
// requests before the next one. While the site keeps to the rate it had, the pace tries less often. The
// engines that check on the same site share its pace, each getting an even share while
// both have checks to start. Thread-safe; the clock is the caller's, so nothing here sleeps.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// What the paces of one site through its other addresses have found. Each address has a limit of its own,
// but the site sets them alike: when one pace finds the site admitting more than it had, the others that
// were refused under that rate try higher at once instead of waiting out their time at the old one.
// Thread-safe.
class SiteFindings {
 public:
  // A pace found the site admitting `rate` a second; returns the finding's number.
  std::uint64_t admitted(double rate);
  // The rate of the latest finding after the one numbered `seen`, which moves on to it; none when there is
  // no newer one.
  std::optional<double> newerThan(std::uint64_t& seen) const;

 private:
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  double rate_ = 0;
};

class SitePace {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // The pace stays this far under the rate the site was seen to admit (less its own refusals, a few in a
  // hundred).
  static constexpr double kHeadroom = 0.99;
  // Time at a learned rate before the pace tries higher.
  static constexpr std::chrono::milliseconds kCruise{4000};
  // While the site admits the same rate (within this share) each time the pace slows down, the time at it
  // doubles up to this.
  static constexpr std::chrono::milliseconds kLongestCruise{8000};
  static constexpr double kSameLimit = 0.04;
  // Each try asks for this long (the site's window, so that its effect shows), and the first asks this much
  // more; one the site admits is followed by one this many times as far up.
  static constexpr std::chrono::milliseconds kProbeStep{1000};
  static constexpr double kFirstProbeGain = 0.06;
  static constexpr double kLargestProbeGain = 0.5;
  static constexpr double kProbeGainGrowth = 2.0;
  // A step the site admits this much above the rate it last refused at, with refusals within this many
  // deviations of its own, is news for the site's other addresses.
  static constexpr double kAdmitsMore = 0.1;
  static constexpr double kCleanStepDeviations = 1;
  // A step is judged once this share of its requests is answered, or this long after its time is up.
  static constexpr double kStepAnswered = 0.9;
  static constexpr std::chrono::milliseconds kStepAnswerWait{1000};
  // The answers weighed, and how many of them refused (and what share) says the checks go too fast. A
  // refusal now and then is the site's own doing and no reason to slow down.
  static constexpr std::chrono::milliseconds kWindow{1000};
  // The pace never goes slower than this, in starts a second.
  static constexpr double kSlowestRate = 0.5;
  // Starts, and the answers to them, are kept this long, for what the site's window held before each
  // refusal (the turns count the last kWindow of the starts).
  static constexpr std::chrono::milliseconds kGrantsKept{5000};
  // At least so many refusals, and so many deviations above the site's own refusals, say the checks go
  // too fast: a window is looked at with every refusal, so chance alone must not pass.
  static constexpr int kRefusalsForSlowDown = 3;
  static constexpr double kSlowDownDeviations = 3;
  static constexpr double kCruiseSlowDownDeviations = 4;
  // Admitted answers in the window that tell the site's rate.
  static constexpr int kAdmittedToMeasure = 5;
  // The site's own share of refusals is its share over the last cruise windows; before any is known, this
  // share is taken for it.
  static constexpr std::size_t kCruiseWindowsKept = 21;
  static constexpr double kUnknownOwnRefusals = 0.05;
  // A user that was turned away this recently still waits for its turn.
  static constexpr std::chrono::milliseconds kWaitingFor{250};

  // With `heldRate` the pace starts checks at that rate for good and learns nothing (a benchmark's floor:
  // what the site refuses at a pace it is not allowed to change).
  // `findings` is shared with the paces of the same site through other addresses.
  explicit SitePace(std::size_t users = 2, double heldRate = 0,
                    std::shared_ptr<SiteFindings> findings = nullptr);

  // User `user` (an engine) has a check to start at `now`: true when it may start it now, and it then counts
  // as started. While another user waits and has started fewer in the last window, the turn is its.
  bool tryStart(std::size_t user, TimePoint now);
  // When the next start may be granted; `now` or earlier when at once.
  TimePoint nextStart(TimePoint now);
  // The answer to a check started at `sentAt` came at `now`: the site's refusal (its verification page), or
  // any other.
  void onAnswer(bool refused, TimePoint sentAt, TimePoint now);
  // The user has nothing to start for now: the others take its share at once.
  void idle(std::size_t user);

  // Starts a second the pace allows now; 0 while the site has refused too little to know its limit.
  double rate() const;
  // For the tooltip and the progress line, in code page 936: "约每秒12次"; empty while no limit is known.
  std::string rateText() const;

 private:
  enum class Phase { Unlimited, Cruise, Probe, Held };
  void advance(TimePoint now);
  // The site was seen to admit `admitted` a second: the pace goes just under it, and weighs no answer to a
  // request sent before the site's window is clear of the faster ones.
  void slowDown(double admitted, TimePoint now);
  void cruiseFrom(TimePoint now);
  // Whether `refused` refusals, where the site's own would make `expected`, say the checks go too fast.
  static bool tooManyRefused(double refused, double expected, double deviations);
  double currentRateLocked() const;
  bool anotherWaitsWithFewer(std::size_t user, TimePoint now) const;
  void noteCruiseWindow(bool refused, TimePoint now);
  double ownRefusals() const;
  // What the site admitted in the window before the requests sent at `refusedAt` that it refused, of which
  // `ownExpected` are its own refusals: its rate, a second.
  double admittedAtRefusals(const std::vector<TimePoint>& refusedAt, double ownExpected) const;
  // When the refused requests among those answered were sent, of the ones sent in [from, to).
  std::vector<TimePoint> refusedSentBetween(TimePoint from, TimePoint to) const;
  // Whether the window's answers answer starts spread over a quarter of a window at least.
  bool startsSpread() const;

  // A cruise that another address's pace has news for ends at once.
  void takeFindings(TimePoint now);

  mutable std::mutex mutex_;
  const std::shared_ptr<SiteFindings> findings_;
  std::uint64_t findingsSeen_ = 0;
  Phase phase_ = Phase::Unlimited;
  double rate_ = 0;  // the learned rate, kept under the site's
  double probeGain_ = kFirstProbeGain;
  Duration cruise_ = kCruise;
  double limitSeen_ = 0;         // what the site admitted at the last slow-down
  bool underSeenLimit_ = false;  // the rate is the one set under it, no step above it kept since
  int cruiseAnswered_ = 0, cruiseRefused_ = 0;  // since the cruise's first window
  TimePoint phaseStart_{};
  std::optional<TimePoint> lastSlowDown_;
  TimePoint nextGrant_{};
  // The step's requests (those of its first kProbeStep; it goes on at its rate until judged), and the
  // answers to them.
  std::size_t grantsInStep_ = 0;
  int stepAnswered_ = 0, stepRefused_ = 0;
  struct Answer {
    TimePoint at;
    TimePoint sentAt;
    bool refused;
  };
  std::deque<Answer> answers_;  // of the last kWindow
  struct CruiseWindow {
    TimePoint start{};
    int answers = 0;
    int refused = 0;
  };
  CruiseWindow cruiseWindow_;
  std::deque<CruiseWindow> cruiseWindows_;
  struct Grant {
    TimePoint at;
    std::size_t user;
  };
  std::deque<Grant> grants_;  // of the last kGrantsKept, in order
  struct Sent {
    TimePoint at;
    bool refused;
  };
  std::deque<Sent> answered_;  // the requests answered that were sent in the last kGrantsKept, in order
  // The first of the grants of the last kWindow.
  std::deque<Grant>::const_iterator lastWindowOfGrants(TimePoint now) const;
  std::vector<TimePoint> waitingSince_;
  std::vector<bool> waiting_;
};

// "约每秒12次" in code page 936 for `rate` starts a second; empty for none.
std::string siteRateText(double rate);

// The paces of the sites the checks go to, one per search host and address (direct, or one proxy: each
// has an address of its own), shared by the engines that check there. Thread-safe.
class SitePaces {
 public:
  // With `heldRate`, every pace holds that rate (see SitePace).
  explicit SitePaces(double heldRate = 0) : heldRate_(heldRate) {}
  // The pace of `host` through `proxyUrl` ("" for direct), made at its first use.
  SitePace& of(const std::string& host, const std::string& proxyUrl);
  // User `user` has nothing to start: every pace hands its share to the others at once.
  void idle(std::size_t user);
  // Starts a second the paces allow together; 0 while none knows its site's limit.
  double rate() const;

 private:
  const double heldRate_;
  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::unique_ptr<SitePace>> paces_;
  std::map<std::string, std::shared_ptr<SiteFindings>> findings_;  // by host
};

}  // namespace zv
