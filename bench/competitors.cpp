// The competitor table over 90 runs of history: a finished PC run a day for 100,000 keywords, each page
// ten blocks whose hosts come from a long-tailed mix of 200,000 sites (a keyword's sites change little
// from day to day), ours on one keyword in five. Prints:
//  - the bytes a checked page's hosts take (goal <= 30 bytes per page of ten blocks on average): over the
//    90 runs, the packed lists and the host table as SQLite stores them; and what the file grows by with
//    the hosts against without, for the first run (which also fills the host table) and the second;
//  - the time to read the newest run's competitor table from a journal just opened (goal < 1 s);
//  - the time to name a competitor and read its history: its best position for every keyword of the
//    newest run and its line for one keyword over every run (goal < 2 s);
//  - the peak memory of each above what the process held before.
//
// Usage: bench_competitors [folder] [--rebuild]
// The database takes several minutes to make, so it is kept in the folder (default:
// zelvoran-bench-competitors under the temporary folder) and made again only when it is missing or
// incomplete, or with --rebuild.
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "history_database.h"
#include "journal/journal.h"
#include "process_status.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 90;
constexpr int kKeywords = zv::bench::kHistoryKeywords;
constexpr int kSites = 200000;
constexpr int kBlocks = 10;
constexpr int kTimings = 3;
const std::string kOurs = "www.zhuangxiu-example.com";

std::uint64_t mix(std::uint64_t value) {
  value ^= value >> 33;
  value *= 0xff51afd7ed558ccdull;
  value ^= value >> 33;
  value *= 0xc4ceb9fe1a85ec53ull;
  value ^= value >> 33;
  return value;
}

// A site by its rank: the first few stand on a large share of pages (Zipf, exponent 1).
class Sites {
 public:
  Sites() {
    double total = 0;
    for (int rank = 1; rank <= kSites; ++rank) total += 1.0 / rank;
    double sum = 0;
    cumulative_.reserve(kSites);
    for (int rank = 1; rank <= kSites; ++rank) {
      sum += 1.0 / rank / total;
      cumulative_.push_back(sum);
    }
  }
  std::string siteFor(std::uint64_t seed) const {
    const double u = double(mix(seed) >> 11) / double(1ull << 53);
    const int rank = int(std::lower_bound(cumulative_.begin(), cumulative_.end(), u) - cumulative_.begin());
    const int site = std::min(rank, kSites - 1);
    return (site % 3 == 0   ? "www.site"
            : site % 3 == 1 ? "m.site"
                            : "site") +
           std::to_string(site) + (site % 4 == 0 ? ".com.cn" : ".com");
  }

 private:
  std::vector<double> cumulative_;
};

// The page of keyword `k` in run `r`: a block moves to another site one day in ten.
zv::AttemptReport pageOf(const Sites& sites, int k, int r) {
  using namespace zv;
  AttemptReport report{EngineKind::Pc, k, 1, {CheckOutcome::not_ranked, {}, 200, ""}};
  report.result.blocks = kBlocks;
  report.result.blockHosts.reserve(kBlocks);
  const int ours = k % 5 == 0 ? int(mix(std::uint64_t(k) * 31 + std::uint64_t(r / 10)) % kBlocks) + 1 : 0;
  for (int i = 0; i < kBlocks; ++i) {
    if (i + 1 == ours) {
      report.result.blockHosts.push_back(kOurs);
      continue;
    }
    const std::uint64_t slot = std::uint64_t(k) * 16 + std::uint64_t(i);
    const bool moved = mix(slot * 1000003 + std::uint64_t(r)) % 10 == 0;
    report.result.blockHosts.push_back(sites.siteFor(moved ? slot * 7919 + std::uint64_t(r) * 104729 : slot));
  }
  if (ours > 0) {
    report.result.outcome = CheckOutcome::ranked;
    report.result.positions = {ours};
  }
  return report;
}

bool complete(zv::Journal& journal) {
  const std::vector<zv::RunSummary> runs = journal.runs();
  return runs.size() == kRuns && std::all_of(runs.begin(), runs.end(), [](const zv::RunSummary& run) {
           return run.state == zv::RunState::finished && run.finalCount == kKeywords;
         });
}

zv::ListId storeKeywords(zv::Journal& journal) {
  zv::KeywordList keywords;
  for (int i = 1; i <= kKeywords; ++i) keywords.append("\xb9\xd8\xbc\xfc\xb4\xca" + std::to_string(i));
  return journal.storeList(keywords);
}

void recordRun(zv::Journal& journal, const Sites& sites, zv::ListId list, int r, bool withHosts) {
  using namespace zv;
  const RunId run = journal.beginRun(EngineKind::Pc, "company", list, kKeywords);
  for (int k = 1; k <= kKeywords; ++k) {
    AttemptReport report = pageOf(sites, k, r);
    if (!withHosts) report.result.blockHosts.clear();
    journal.record(run, std::move(report));
  }
  journal.endRun(run, RunState::finished);
  journal.flush();  // keeps the backlog to one run
}

void build(const std::string& folder, const Sites& sites) {
  std::filesystem::remove_all(folder);
  auto journal = zv::Journal::open(folder);
  const zv::ListId list = storeKeywords(*journal);
  const auto start = Clock::now();
  for (int r = 0; r < kRuns; ++r) {
    recordRun(*journal, sites, list, r, true);
    if ((r + 1) % 10 == 0) {
      std::fprintf(stderr, "  made %d of %d runs (%.0f s)\n", r + 1, kRuns,
                   std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
}

// The size of a journal's file once its log is written back.
double journalBytes(const std::string& folder) {
  { auto journal = zv::Journal::open(folder); }  // the last connection to close writes the log back
  std::error_code error;
  const auto file = std::filesystem::path(folder) / zv::Journal::kFileName;
  const auto wal = std::filesystem::path(folder) / (std::string(zv::Journal::kFileName) + "-wal");
  double bytes = double(std::filesystem::file_size(file, error));
  const auto walBytes = std::filesystem::file_size(wal, error);
  if (!error) bytes += double(walBytes);
  return bytes;
}

// The first two runs of the list in journals of their own, with and without the hosts: what the hosts add
// to the file with the first run (which stores most hosts) and with the second.
void printGrowthPerPage(const Sites& sites, const std::string& folder) {
  double bytes[2][2] = {};  // [with hosts][after run]
  for (const bool withHosts : {false, true}) {
    const std::string one = folder + (withHosts ? "-two-with" : "-two-without");
    std::filesystem::remove_all(one);
    for (int r = 0; r < 2; ++r) {
      {
        auto journal = zv::Journal::open(one);
        const zv::ListId list = storeKeywords(*journal);
        recordRun(*journal, sites, list, r, withHosts);
      }
      bytes[withHosts][r] = journalBytes(one);
    }
    std::filesystem::remove_all(one);
  }
  std::printf(
      "  the file grows by %.1f bytes per page with the hosts in the first run (host table filled), "
      "%.1f in the second\n",
      (bytes[1][0] - bytes[0][0]) / kKeywords,
      ((bytes[1][1] - bytes[1][0]) - (bytes[0][1] - bytes[0][0])) / kKeywords);
}

double sqlNumber(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  double value = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW)
    value = sqlite3_column_double(statement, 0);
  sqlite3_finalize(statement);
  return value;
}

// Over the whole journal: the packed lists (with the one byte of length each takes in its row) and the
// host table with its index, as SQLite stores them, per page.
void printStoredPerPage(const std::string& folder) {
  sqlite3* db = nullptr;
  sqlite3_open_v2((std::filesystem::path(folder) / zv::Journal::kFileName).string().c_str(), &db,
                  SQLITE_OPEN_READONLY, nullptr);
  const double pages = sqlNumber(db, "SELECT count(*) FROM outcome WHERE hosts IS NOT NULL");
  const double lists = sqlNumber(db, "SELECT sum(length(hosts) + 1) FROM outcome WHERE hosts IS NOT NULL");
  const double hostTable =
      sqlNumber(db, "SELECT sum(pgsize) FROM dbstat WHERE name IN ('host', 'sqlite_autoindex_host_1')");
  const double hosts = sqlNumber(db, "SELECT count(*) FROM host");
  sqlite3_close(db);
  std::printf(
      "  over %.0f pages: packed lists %.1f bytes per page, host table (%.0f hosts) %.1f: %.1f bytes "
      "per page (goal <= 30)\n",
      pages, lists / pages, hosts, hostTable / pages, (lists + hostTable) / pages);
}

template <typename Work>
void timed(const char* what, const char* goal, Work work) {
  std::vector<double> times, peaks;
  for (int i = 0; i < kTimings; ++i) {
    malloc_trim(0);  // what earlier work freed leaves the process, so that this work's peak shows
    const double before = zv::bench::statusKiB("VmRSS");
    zv::bench::resetPeakMemory();
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    peaks.push_back((zv::bench::statusKiB("VmHWM") - before) / 1024.0);
  }
  std::sort(times.begin(), times.end());
  std::printf("  %-44s median %.2f s, slowest %.2f s (goal < %s); peak memory above start %.1f MiB\n", what,
              times[kTimings / 2], times.back(), goal, *std::max_element(peaks.begin(), peaks.end()));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zv;
  const bench::BenchFolder chosen = bench::folderFromArguments(
      argc, argv, (std::filesystem::temp_directory_path() / "zelvoran-bench-competitors").string());
  const std::string& folder = chosen.folder;
  const Sites sites;
  bool rebuild = chosen.rebuild;
  if (!rebuild) rebuild = !complete(*Journal::open(folder));
  if (rebuild) {
    std::fprintf(stderr, "making %d runs x %d keywords in %s\n", kRuns, kKeywords, folder.c_str());
    build(folder, sites);
  }
  std::error_code error;
  const double fileMegabytes =
      double(std::filesystem::file_size((std::filesystem::path(folder) / Journal::kFileName), error)) / 1e6;
  std::printf("competitors: %d runs x %d keywords, %d blocks a page, database %.0f MB (page cache warm)\n",
              kRuns, kKeywords, kBlocks, fileMegabytes);
  printStoredPerPage(folder);
  printGrowthPerPage(sites, folder);

  auto journal = Journal::open(folder);
  const std::vector<RunSummary> runs = journal->runs();
  const RunId newest = runs.front().run;
  const ListId list = runs.front().list;
  std::size_t hosts = 0;
  int oursRank = 0;
  std::string named;  // a host of the table's middle, to name below
  timed("competitor table of the newest run", "1 s", [&] {
    auto fresh = Journal::open(folder);
    const std::optional<CompetitorTable> table = fresh->competitorTable(newest);
    hosts = table ? table->rows.size() : 0;
    for (std::size_t i = 0; table && i < table->rows.size(); ++i) {
      if (table->rows[i].ours) oursRank = int(i) + 1;
    }
    if (hosts > 0) named = table->rows[std::min<std::size_t>(hosts - 1, 500)].host;
  });
  std::printf("  %zu hosts in the table, ours ranked %d\n", hosts, oursRank);

  std::size_t onPages = 0, points = 0;
  timed("name a competitor and read its history", "2 s", [&] {
    auto fresh = Journal::open(folder);
    fresh->addCompetitor(named);
    const std::vector<int> positions = fresh->competitorPositions(newest, named);
    onPages = std::size_t(std::count_if(positions.begin(), positions.end(), [](int p) { return p > 0; }));
    points = fresh->competitorSeries(named, list, EngineKind::Pc, 1).size();
    fresh->removeCompetitor(named);
  });
  std::printf("  %s stands on %zu of the newest run's keywords; its line has %zu points\n", named.c_str(),
              onPages, points);
  if (hosts == 0 || oursRank == 0 || onPages == 0 || points != std::size_t(kRuns)) {
    std::fprintf(stderr, "unexpected result: the history was not read as kept\n");
    return 1;
  }
  return 0;
}
