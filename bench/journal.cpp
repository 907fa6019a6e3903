// The journal under load: 1,000,000 final outcomes (and 1% failed attempts before them) handed over by 20
// worker threads, first twice without hits:
//   paced     each worker rests about 0.1 ms between hand-overs, some 100,000 outcomes a second in all:
//             far more than real checks give, yet the two cores here are not taken up by the workers,
//             so a worker's time to hand over is the journal's and not the time it waited for a core;
//   flat out  the workers hand over as fast as they can, far faster than the writer writes: the
//             outcomes per second until all are committed, and the backlog the workers never wait for.
// then twice flat out with one hit in every outcome (a 60-byte URL and a 30-character title): once with
// the hits leading to 2,000 pages of the company's site, once with every URL and title different.
// Each prints the outcomes per second until all are committed, the writer thread's CPU per outcome, how
// long a worker took to hand one over (the largest, and how many took over 1 ms), how often a worker
// blocked (waited for a lock) or lost its core while handing over, and the bytes the outcomes add to the
// database file.
//
// Usage: bench_journal [folder]   (default: a fresh folder under the temporary folder, removed after)
#include "journal/journal.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kThreads = 20;
constexpr int kOutcomes = 1000000;
constexpr int kFailedEvery = 100;  // one keyword in 100 fails once before its final outcome

std::uintmax_t fileBytes(const std::string& fileName) {
  std::error_code error;
  const std::uintmax_t main = std::filesystem::file_size(fileName, error);
  const std::uintmax_t log = std::filesystem::file_size(fileName + "-wal", error);
  return (main == static_cast<std::uintmax_t>(-1) ? 0 : main) + (error ? 0 : log);
}

struct WorkerFigures {
  long blocked = 0;    // voluntary context switches: the thread waited for something
  long preempted = 0;  // involuntary ones: the system gave its core to another thread
  std::int64_t longestNanoseconds = 0;
  std::int64_t longestKeptCoreNanoseconds = 0;  // of the hand-overs during which the worker kept its core
  std::int64_t overOneMillisecond = 0;
  std::int64_t overHundredMicroseconds = 0;
  std::int64_t handOvers = 0;
};

struct PhaseFigures {
  double committedSeconds = 0, handOverSeconds = 0, writerCpu = 0, bytesPerOutcome = 0;
  zv::JournalStats stats;
  WorkerFigures workers;
  std::optional<zv::RunSummary> summary;
  double fileMegabytes = 0, listMegabytes = 0;
};

// A hit's URL (60 bytes) and title (30 characters) for the keyword, one of `distinct` pages.
zv::Hit hitOf(int keyword, int distinct) {
  const int page = keyword % distinct;
  char url[80];
  std::snprintf(url, sizeof url, "https://www.zhuangxiu-gongsi-example.com/anli/d-%07d.html", page);
  std::string title;
  for (int i = 0; i < 22; ++i) title += "\xe8\xa3\x85";  // 装
  char number[16];
  std::snprintf(number, sizeof number, "%08d", page);
  return {7, 1, 7, url, title + number};
}

// `hitPages`: 0 for the mix of outcomes without hits; else every outcome ranks with a hit to one of
// that many pages.
PhaseFigures runPhase(const std::string& folder, const zv::KeywordList& keywords, bool paced,
                      int hitPages = 0) {
  using namespace zv;
  PhaseFigures figures;
  std::filesystem::remove_all(folder);
  ListId list = 0;
  {
    auto journal = Journal::open(folder);
    if (!journal->usable()) {
      std::fprintf(stderr, "journal off: %s\n", journal->message().c_str());
      std::exit(1);
    }
    list = journal->storeList(keywords);
  }
  auto journal = Journal::open(folder);
  const std::string fileName = journal->fileName();
  const std::uintmax_t bytesBefore = fileBytes(fileName);
  const RunId run = journal->beginRun(EngineKind::Pc, "company", list, kOutcomes);

  std::vector<WorkerFigures> perWorker(kThreads);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      WorkerFigures& mine = perWorker[std::size_t(t)];
      const auto handOver = [&](AttemptReport outcome) {
        rusage before{};
        if (paced) getrusage(RUSAGE_THREAD, &before);
        const auto start = Clock::now();
        journal->record(run, std::move(outcome));
        const std::int64_t took = (Clock::now() - start).count();
        mine.longestNanoseconds = std::max(mine.longestNanoseconds, took);
        if (paced) {
          rusage after{};
          getrusage(RUSAGE_THREAD, &after);
          mine.blocked += after.ru_nvcsw - before.ru_nvcsw;
          mine.preempted += after.ru_nivcsw - before.ru_nivcsw;
          if (after.ru_nivcsw == before.ru_nivcsw) {
            mine.longestKeptCoreNanoseconds = std::max(mine.longestKeptCoreNanoseconds, took);
          }
        }
        if (took > 1000000) ++mine.overOneMillisecond;
        if (took > 100000) ++mine.overHundredMicroseconds;
        ++mine.handOvers;
      };
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      // Paced, the switches are counted within each hand-over: a rest is a switch of its own, but not
      // always a voluntary one (a worker that loses its core inside the sleep may find its time up when
      // it runs again, and never blocks), so the rests cannot be taken off a total. Flat out the loop is
      // nothing but hand-overs, and a getrusage around each would slow it.
      rusage before{};
      getrusage(RUSAGE_THREAD, &before);
      // Keywords are handed out in turn, as the scheduler does.
      for (int keyword = t + 1; keyword <= kOutcomes; keyword += kThreads) {
        if (keyword % kFailedEvery == 0) {
          handOver({EngineKind::Pc,
                    keyword,
                    1,
                    {CheckOutcome::failed, {}, 0, "\xc1\xac\xbd\xd3\xb3\xac\xca\xb1"}});
        }
        AttemptReport outcome{EngineKind::Pc, keyword, 1, {CheckOutcome::not_ranked, {}, 200, ""}};
        if (hitPages > 0) {
          outcome.result.outcome = CheckOutcome::ranked;
          outcome.result.positions = {7};
          outcome.result.hits = {hitOf(keyword, hitPages)};
        } else if (keyword % 10 == 0) {
          outcome.result.outcome = CheckOutcome::ranked;
          outcome.result.positions = keyword % 20 == 0 ? BlockPositions{1, 3} : BlockPositions{7};
        }
        handOver(std::move(outcome));
        if (paced) std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
      if (!paced) {
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        mine.blocked = after.ru_nvcsw - before.ru_nvcsw;
        mine.preempted = after.ru_nivcsw - before.ru_nivcsw;
      }
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  const double cpuBefore = journal->stats().writerCpuSeconds;
  const auto start = Clock::now();
  go = true;
  for (std::thread& worker : workers) worker.join();
  figures.handOverSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  journal->flush();
  figures.committedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  figures.stats = journal->stats();
  figures.writerCpu = figures.stats.writerCpuSeconds - cpuBefore;
  journal->endRun(run, RunState::finished);
  figures.summary = journal->runSummary(run);
  journal.reset();  // the last connection folds the log into the file
  const std::uintmax_t bytesAfter = fileBytes(fileName);
  figures.bytesPerOutcome = double(bytesAfter - bytesBefore) / kOutcomes;
  figures.fileMegabytes = double(bytesAfter) / 1e6;
  figures.listMegabytes = double(bytesBefore) / 1e6;
  for (const WorkerFigures& f : perWorker) {
    figures.workers.longestNanoseconds = std::max(figures.workers.longestNanoseconds, f.longestNanoseconds);
    figures.workers.longestKeptCoreNanoseconds =
        std::max(figures.workers.longestKeptCoreNanoseconds, f.longestKeptCoreNanoseconds);
    figures.workers.overOneMillisecond += f.overOneMillisecond;
    figures.workers.overHundredMicroseconds += f.overHundredMicroseconds;
    figures.workers.handOvers += f.handOvers;
    figures.workers.blocked += f.blocked;
    figures.workers.preempted += f.preempted;
  }
  return figures;
}

void print(const char* name, const PhaseFigures& f) {
  std::printf("  %s\n", name);
  std::printf("    committed in        %.2f s = %.0f outcomes/s (hand-overs took %.2f s)\n",
              f.committedSeconds, kOutcomes / f.committedSeconds, f.handOverSeconds);
  std::printf("    writer CPU          %.2f s = %.2f us per outcome (goal <= 10 us)\n", f.writerCpu,
              f.writerCpu / kOutcomes * 1e6);
  std::printf(
      "    longest hand-over   %.3f ms (goal < 1 ms); over 1 ms: %lld, over 0.1 ms: %lld of %lld\n",
      double(f.workers.longestNanoseconds) / 1e6, static_cast<long long>(f.workers.overOneMillisecond),
      static_cast<long long>(f.workers.overHundredMicroseconds), static_cast<long long>(f.workers.handOvers));
  if (f.workers.longestKeptCoreNanoseconds > 0) {
    std::printf("    longest hand-over during which the worker kept its core: %.3f ms\n",
                double(f.workers.longestKeptCoreNanoseconds) / 1e6);
  }
  std::printf("    workers blocked     %ld times; lost their core %ld times (while handing over)\n",
              f.workers.blocked, f.workers.preempted);
  std::printf(
      "    ring full           %llu hand-overs took the overflow; %llu commits; %llu of %llu written\n",
      static_cast<unsigned long long>(f.stats.overflowed), static_cast<unsigned long long>(f.stats.commits),
      static_cast<unsigned long long>(f.stats.written), static_cast<unsigned long long>(f.stats.recorded));
  std::printf(
      "    on disk             %.1f bytes per outcome (goal <= 40 without hits); file %.1f MB, of it the "
      "list "
      "%.1f MB\n",
      f.bytesPerOutcome, f.fileMegabytes, f.listMegabytes);
  if (f.summary) {
    std::printf("    run counts          %d final, %d ranked, %d failed\n", f.summary->finalCount,
                f.summary->rankedCount, f.summary->failedCount);
  }
}

}  // namespace

// What the first Start of a list waits for: the list hashed, compared and stored, and the journal asked
// for an unfinished run of it. A second store of the same list only finds it.
void storeLists(const std::string& folder) {
  using namespace zv;
  for (const int count : {100000, 1000000, 10000000}) {
    KeywordList keywords;
    for (int i = 1; i <= count; ++i) keywords.append("\xB1\xB1\xBE\xA9\xD7\xB0\xD0\xDE " + std::to_string(i));
    auto journal = Journal::open(folder + "/lists-" + std::to_string(count));
    for (const char* pass : {"first store", "same list again"}) {
      const auto started = Clock::now();
      const ListId list = journal->storeList(keywords);
      const bool found = journal->findUnfinished(EngineKind::Pc, "company", list).has_value();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      std::printf("list of %8d keywords, %-15s: %8.1f ms%s\n", count, pass, ms,
                  list == 0 || found ? "  WRONG" : "");
    }
  }
}

int main(int argc, char** argv) {
  using namespace zv;
  const bool ownFolder = argc < 2;
  const std::string folder = ownFolder ? (std::filesystem::temp_directory_path() /
                                          ("zelvoran-bench-journal-" + std::to_string(::getpid())))
                                             .string()
                                       : argv[1];
  KeywordList keywords;
  for (int i = 1; i <= kOutcomes; ++i) keywords.append("kw" + std::to_string(i));

  std::printf("journal: %d final outcomes + %d failed attempts from %d threads\n", kOutcomes,
              kOutcomes / kFailedEvery, kThreads);
  print("paced (each worker rests 0.1 ms between hand-overs)", runPhase(folder, keywords, true));
  print("flat out", runPhase(folder, keywords, false));
  print("flat out, one hit each, to 2,000 pages (goal <= 120 bytes per outcome)",
        runPhase(folder, keywords, false, 2000));
  print("flat out, one hit each, every URL and title different",
        runPhase(folder, keywords, false, kOutcomes));
  storeLists(folder);
  if (ownFolder) std::filesystem::remove_all(folder);
  return 0;
}
