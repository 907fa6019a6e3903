// The competitor table of a run and the named competitors' positions, read from the kept pages' hosts.
#include "journal/competitors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "journal/journal.h"
#include "journal/journal_impl.h"
#include "journal/page_hosts.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using journal::Database;
using journal::PageHosts;
using journal::Statement;

// A host's blocks at the top of a run's pages.
struct Tally {
  // Both vectors are indexed directly by host id and grow together. Slot 0 stays unused, because
  // id 0 marks a block without a host and placeTop leaves it out.
  std::vector<std::int32_t> keywords;  // by host id
  std::vector<std::int64_t> bestSum;   // by host id
  // Ids of hosts on which a hit of the run stood; filled only when tallyRun is asked for it.
  std::unordered_set<std::int64_t> ours;

  void count(std::int64_t id, int best) {
    // tallyRun sizes the vectors by the highest stored id; this keeps a higher id from writing
    // past their end.
    if (std::size_t(id) >= keywords.size()) {
      keywords.resize(std::size_t(id) + 1);
      bestSum.resize(std::size_t(id) + 1);
    }
    ++keywords[std::size_t(id)];
    bestSum[std::size_t(id)] += best;
  }
};

using Placed = std::vector<std::pair<std::int64_t, int>>;  // host id, position

// Appends the page's blocks that stand within the top positions. Position is the blocks on earlier
// pages plus the place on this one: with blocksBefore 0 and ids {5, 0, 7} it adds (5, 1) and (7,
// 3). The block with id 0 adds nothing but still takes up position 2. With blocksBefore 10 the
// first block is at 11 and the loop ends at once.
void placeTop(const PageHosts& page, Placed& placed) {
  for (std::size_t i = 0; i < page.ids.size(); ++i) {
    const int position = page.blocksBefore + 1 + int(i);
    if (position > kCompetitorTop) break;
    if (page.ids[i] != 0) placed.emplace_back(page.ids[i], position);
  }
}

// One keyword's top blocks counted: each host once, at its best position.
void countKeyword(Placed& placed, Tally& tally) {
  // Pairs sort by host and then by position, so the first pair of each host is its best one and
  // the rest are skipped: (7, 3), (5, 1), (7, 1) counts host 5 at 1 and host 7 at 1.
  std::sort(placed.begin(), placed.end());
  for (std::size_t i = 0; i < placed.size(); ++i) {
    if (i > 0 && placed[i].first == placed[i - 1].first) continue;
    tally.count(placed[i].first, placed[i].second);
  }
  // Emptied because tallyRun reuses the same vector for the next keyword.
  placed.clear();
}

// Counts a run's keywords by host in two passes. The pages of attempts are gathered by keyword
// first, then each outcome's page is joined to those of its keyword, so a host standing on both
// pages counts once for that keyword. The caller leaves withOurs off for the previous run, whose
// hits the table does not show.
Tally tallyRun(Database& db, RunId run, bool withOurs) {
  Tally tally;
  const std::int64_t hosts = db.integerOf("SELECT coalesce(max(id), 0) FROM host");
  tally.keywords.assign(std::size_t(hosts) + 1, 0);
  tally.bestSum.assign(std::size_t(hosts) + 1, 0);
  PageHosts page;
  // Pages that led on to the next: few, kept by keyword until its last page comes.
  std::unordered_map<std::int64_t, Placed> earlier;
  Statement attempts(db, "SELECT keyword, hosts FROM attempt WHERE run = ? AND hosts IS NOT NULL");
  attempts.bind(1, run);
  while (attempts.step()) {
    if (journal::decodePageHosts(attempts.bytes(1), page)) placeTop(page, earlier[attempts.integer(0)]);
  }
  Placed placed;
  Statement outcomes(db, "SELECT keyword, hosts, positions FROM outcome WHERE run = ? AND hosts IS NOT NULL");
  outcomes.bind(1, run);
  while (outcomes.step()) {
    if (!journal::decodePageHosts(outcomes.bytes(1), page)) continue;
    // Taking the entry out of the map keeps the final loop from counting this keyword a second
    // time.
    if (const auto before = earlier.find(outcomes.integer(0)); before != earlier.end()) {
      placed = std::move(before->second);
      earlier.erase(before);
    }
    placeTop(page, placed);
    countKeyword(placed, tally);
    if (!withOurs || outcomes.isNull(2)) continue;
    for (const std::int32_t position : storedPositions(outcomes.bytes(2))) {
      // The reverse of placeTop's sum: with blocksBefore 10, position 13 is index 2. A position on
      // an earlier page gives a negative index and is passed over. The top limit does not apply
      // here, so a hit further down the page marks its host too.
      const int index = position - page.blocksBefore - 1;
      if (index >= 0 && std::size_t(index) < page.ids.size() && page.ids[std::size_t(index)] != 0) {
        tally.ours.insert(page.ids[std::size_t(index)]);
      }
    }
  }
  // What is left belongs to keywords without a usable outcome page, such as those of a run that
  // stopped between two pages; their gathered pages still count.
  for (auto& [keyword, rest] : earlier) countKeyword(rest, tally);
  return tally;
}

std::vector<std::string> readNamed(Database& db) {
  std::vector<std::string> hosts;
  Statement rows(db, "SELECT host FROM competitor ORDER BY host");
  while (rows.step()) hosts.emplace_back(rows.bytes(0));
  return hosts;
}

// Builds the table from two tallies, this run's and the previous finished run's. The rows are the
// hosts that hold a keyword now plus the named ones; a host that held keywords in the previous run
// alone gets no row unless it is named. An unknown run gives nullopt.
std::optional<CompetitorTable> readCompetitorTable(Database& db, RunId run) {
  const std::optional<RunSummary> summary = journal::readSummary(db, run);
  if (!summary) return std::nullopt;
  CompetitorTable table;
  table.run = run;
  table.previousRun = journal::previousFinishedRun(db, *summary);
  const Tally now = tallyRun(db, run, true);
  std::optional<Tally> before;
  // Stays empty without a previous run. That is what separates "no run to compare with" from "held
  // nothing then" in the rows below.
  if (table.previousRun != 0) before = tallyRun(db, table.previousRun, false);

  std::unordered_map<std::int64_t, bool> shown;  // host id: named
  // Starts at 1 because id 0 is no host.
  for (std::size_t id = 1; id < now.keywords.size(); ++id) {
    if (now.keywords[id] > 0) shown.emplace(std::int64_t(id), false);
  }
  std::vector<std::string> namedWithoutId;
  for (const std::string& host : readNamed(db)) {
    const std::int64_t id = journal::storedHostId(db, host);
    // The host table does not know this name, so no page can hold it. It still gets a row, built
    // separately since there is no id to look up.
    if (id == 0) {
      namedWithoutId.push_back(host);
    } else {
      // Sets the flag of a host already shown, or adds a named host that held no keyword in this
      // run.
      shown[id] = true;
    }
  }
  // The names: a few looked up one by one, many read with the whole table at once.
  std::unordered_map<std::int64_t, std::string> names;
  names.reserve(shown.size());
  if (shown.size() > 1000) {
    Statement all(db, "SELECT id, name FROM host");
    while (all.step()) {
      if (shown.contains(all.integer(0))) names.emplace(all.integer(0), all.bytes(1));
    }
  } else {
    Statement name(db, "SELECT name FROM host WHERE id = ?");
    for (const auto& [id, named] : shown) {
      name.bind(1, id);
      if (name.step()) names.emplace(id, name.bytes(0));
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
      // reset has to come before the next round.
      name.reset();
    }
  }
  table.rows.reserve(shown.size() + namedWithoutId.size());
  for (const auto& [id, named] : shown) {
    CompetitorRow row;
    if (auto found = names.find(id); found != names.end()) row.host = std::move(found->second);
    const std::size_t at = std::size_t(id);
    // A named host's id may lie beyond the tally's vectors, so the bound is tested before the slot
    // is read; the same holds for the previous run below.
    if (at < now.keywords.size() && now.keywords[at] > 0) {
      row.keywords = now.keywords[at];
      // Best positions 2, 3 and 5 over three keywords give 10 / 3 = 3.33; the rounding is left to
      // the output.
      row.averageBest = double(now.bestSum[at]) / row.keywords;
    }
    if (before) {
      // Zero rather than empty: a comparison exists and the host held nothing in it, which
      // competitorChangeText needs to tell a newcomer.
      row.previousKeywords = 0;
      if (at < before->keywords.size() && before->keywords[at] > 0) {
        row.previousKeywords = before->keywords[at];
        row.previousAverageBest = double(before->bestSum[at]) / before->keywords[at];
      }
    }
    row.ours = now.ours.contains(id);
    row.named = named;
    table.rows.push_back(std::move(row));
  }
  for (std::string& host : namedWithoutId) {
    CompetitorRow row;
    row.host = std::move(host);
    if (before) row.previousKeywords = 0;
    row.named = true;
    table.rows.push_back(std::move(row));
  }
  // The rows come out of an unordered map, so the final comparison by name is what makes the order
  // repeatable. Averages are compared unrounded: two rows that both print as 3.3 can still rank by
  // the difference. Rows without keywords carry average 0 but stand last, as the keyword count is
  // compared first.
  std::sort(table.rows.begin(), table.rows.end(), [](const CompetitorRow& a, const CompetitorRow& b) {
    if (a.keywords != b.keywords) return a.keywords > b.keywords;
    if (a.averageBest != b.averageBest) return a.averageBest < b.averageBest;
    return a.host < b.host;
  });
  return table;
}

// The host's best position on each page row that `rows` gives (keyword, hosts), by keyword.
void bestOnPages(Statement& rows, std::int64_t id, std::vector<int>& best) {
  PageHosts page;
  while (rows.step()) {
    const std::int64_t keyword = rows.integer(0);
    if (keyword < 1 || std::size_t(keyword) > best.size()) continue;
    if (!journal::decodePageHosts(rows.bytes(1), page)) continue;
    int& slot = best[std::size_t(keyword - 1)];
    // A readable page exists, so "no page" turns into "not on the pages" before the host is even
    // sought.
    if (slot == kNoPages) slot = kNotOnPages;
    const auto found = std::find(page.ids.begin(), page.ids.end(), id);
    // An unknown host has id 0, which would otherwise match the blocks that are stored without a
    // host.
    if (id == 0 || found == page.ids.end()) continue;
    // The first match is the best on this page, since positions rise with the index. No top limit
    // applies, so positions past 10 are kept.
    const int position = page.blocksBefore + 1 + int(found - page.ids.begin());
    if (slot == kNotOnPages || position < slot) slot = position;
  }
}

// An average best position to one decimal, rounded half up as in the JSON.
double roundedAverage(double average) {
  // std::round takes halves away from zero: 3.25 becomes 32.5, then 33, then 3.3. Printing 3.25
  // directly with "%.1f" would usually give 3.2, so averageText goes through here as well.
  return std::round(average * 10) / 10;
}

std::string averageText(double average) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", roundedAverage(average));
  return text;
}

}  // namespace

std::string competitorAverageText(const CompetitorRow& row) {
  // A row without keywords has average 0, which would otherwise read as a position "0.0".
  return row.keywords > 0 ? averageText(row.averageBest) : std::string();
}

Text competitorChangeText(const CompetitorRow& row) {
  // Tests the optional, not its number: a stored 0 goes on to the next line.
  if (!row.previousKeywords) return {};
  if (*row.previousKeywords == 0 && row.keywords > 0) return gbk("新");
  const int change = row.keywords - *row.previousKeywords;
  // std::to_string brings its own minus sign, so only a gain needs one added: 8 after 5 gives
  // "+3", 5 after 8 gives "-3".
  return change > 0 ? "+" + std::to_string(change) : std::to_string(change);
}

CheckedHost checkCompetitorHost(std::string_view written) {
  const std::string_view text = trimmedBlanks(written);
  const auto refused = [](HostProblem problem) { return CheckedHost{{}, problem}; };
  if (text.empty()) return refused(HostProblem::empty);
  if (text.find("://") != std::string_view::npos || text.starts_with("//"))
    return refused(HostProblem::scheme);
  if (text.find_first_of(" \t\r\n\f\v") != std::string_view::npos) return refused(HostProblem::blank);
  if (text.find_first_of("/?#\\") != std::string_view::npos) return refused(HostProblem::path);
  if (text.find(':') != std::string_view::npos) return refused(HostProblem::port);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are let through, so names in other scripts are accepted. An "@" fails
    // here as a character.
    const bool allowed = byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                         (byte >= 'A' && byte <= 'Z') || c == '-' || c == '.' || c == '_';
    if (!allowed) return refused(HostProblem::character);
  }
  // Rejects empty labels, as in ".a.com", "a.com." and "a..com".
  if (text.front() == '.' || text.back() == '.' || text.find("..") != std::string_view::npos)
    return refused(HostProblem::character);
  return CheckedHost{lowerText(text), HostProblem::none};
}

std::string hostProblemText(HostProblem problem) {
  switch (problem) {
    case HostProblem::none:
      return {};
    case HostProblem::empty:
      return "no host given";
    case HostProblem::scheme:
      return "give the host alone, without a scheme (www.example.com, not https://www.example.com)";
    case HostProblem::path:
      return "give the host alone, without a path (www.example.com, not www.example.com/page)";
    case HostProblem::blank:
      return "a host has no blanks in it";
    case HostProblem::port:
      return "give the host alone, without a port";
    case HostProblem::character:
      return "a host is letters, digits, '-' and '.' (e.g. www.example.com)";
  }
  return {};
}

// Mirrors hostProblemText case by case; a new HostProblem needs an entry in both, or it falls
// through to the empty text.
Text hostProblemMessage(HostProblem problem) {
  switch (problem) {
    case HostProblem::none:
      return {};
    case HostProblem::empty:
      return gbk("请填写竞争对手的域名，例如 www.example.com");
    case HostProblem::scheme:
      return gbk("只填写域名，不要带 http:// 或 https://，例如 www.example.com");
    case HostProblem::path:
      return gbk("只填写域名，不要带路径，例如 www.example.com");
    case HostProblem::blank:
      return gbk("域名中不能有空格");
    case HostProblem::port:
      return gbk("只填写域名，不要带端口");
    case HostProblem::character:
      return gbk("域名只能含字母、数字、“-”和“.”，例如 www.example.com");
  }
  return {};
}

// Rank is the row's place in the already sorted table, so equal rows still get different ranks. A
// refused line ends the loop, and the lines handed over before it stay written.
bool writeCompetitorTable(const CompetitorTable& table, ReportFormat format,
                          const std::function<bool(std::string_view line)>& write) {
  std::string line;
  if (format == ReportFormat::csv) {
    line = std::string(kUtf8ByteOrderMark) +
           gbkToUtf8(gbk("排名,域名,前10关键词数,平均最好排名,变化,上次关键词数,我方,已关注")) + "\r\n";
    if (!write(line)) return false;
  }
  const std::string yes = gbkToUtf8(gbk("是"));
  int rank = 0;
  for (const CompetitorRow& row : table.rows) {
    ++rank;
    const std::string average = competitorAverageText(row);
    const std::string change = gbkToUtf8(competitorChangeText(row));
    if (format == ReportFormat::csv) {
      const std::string previous =
          row.previousKeywords ? std::to_string(*row.previousKeywords) : std::string();
      line = journal::csvLine({std::to_string(rank), row.host, std::to_string(row.keywords), average, change,
                               previous, row.ours ? yes : std::string(), row.named ? yes : std::string()}) +
             "\r\n";
    } else {
      nlohmann::ordered_json object;
      object["rank"] = rank;
      object["host"] = row.host;
      object["keywords"] = row.keywords;
      // JSON null stands where the CSV has an empty field: no average without keywords, and no
      // previous count without a previous run.
      object["average_best_position"] =
          row.keywords > 0 ? nlohmann::ordered_json(roundedAverage(row.averageBest)) : nullptr;
      object["change"] = change;
      object["previous_keywords"] =
          row.previousKeywords ? nlohmann::ordered_json(*row.previousKeywords) : nullptr;
      object["ours"] = row.ours;
      object["named"] = row.named;
      // With the replace handler, bytes that are not valid UTF-8 become replacement characters;
      // the default handler would throw instead.
      line = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    }
    if (!write(line)) return false;
  }
  return true;
}

std::optional<CompetitorTable> Journal::competitorTable(RunId run) {
  flush();
  return impl_->read<std::optional<CompetitorTable>>(
      [run](Database& db) { return readCompetitorTable(db, run); }, std::nullopt);
}

std::vector<std::string> Journal::competitors() {
  flush();
  return impl_->read<std::vector<std::string>>([](Database& db) { return readNamed(db); }, {});
}

bool Journal::addCompetitor(std::string_view written) {
  const CheckedHost checked = checkCompetitorHost(written);
  if (checked.problem != HostProblem::none) return false;
  // The result does not look at the number of changed rows, so a host that the insert ignores as
  // already present still gives true.
  return impl_->onWriter<bool>(
      [&checked](journal::Writer* writer) {
        writer->begin();
        Statement(writer->db(), "INSERT OR IGNORE INTO competitor(host, added_at) VALUES (?, ?)")
            .bindText(1, checked.host)
            .bind(2, journal::secondsSince1970())
            .run();
        return true;
      },
      false);
}

bool Journal::removeCompetitor(std::string_view host) {
  // Brought to the lowercased form that addCompetitor stores, but not checked: a malformed name
  // simply matches no row and gives false.
  const std::string name = lowerText(trimmedBlanks(host));
  return impl_->onWriter<bool>(
      [&name](journal::Writer* writer) {
        writer->begin();
        Statement(writer->db(), "DELETE FROM competitor WHERE host = ?").bindText(1, name).run();
        // Read directly after the DELETE, because SQLite reports the count of the latest change.
        return writer->db().changes() > 0;
      },
      false);
}

// Element i belongs to keyword i + 1. An unknown run gives an empty vector; an unknown host still
// gives kNotOnPages for each keyword with a readable page.
std::vector<int> Journal::competitorPositions(RunId run, std::string_view host) {
  flush();
  const std::string name = lowerText(trimmedBlanks(host));
  return impl_->read<std::vector<int>>(
      [&](Database& db) {
        const std::optional<RunSummary> summary = journal::readSummary(db, run);
        if (!summary) return std::vector<int>();
        std::vector<int> best(std::size_t(std::max(0, summary->keywordCount)), kNoPages);
        const std::int64_t id = journal::storedHostId(db, name);
        // Both tables add to the same vector, so a keyword's best position covers the pages of its
        // attempts as well as that of its outcome. SQL cannot bind a table name, hence the
        // composed text.
        for (const char* table : {"outcome", "attempt"}) {
          Statement rows(db, std::string("SELECT keyword, hosts FROM ") + table +
                                 " WHERE run = ? AND hosts IS NOT NULL");
          rows.bind(1, run);
          bestOnPages(rows, id, best);
        }
        return best;
      },
      {});
}

// One point for each run of the list and engine, oldest first, whatever the run's state and even
// when the keyword has no page in it.
std::vector<PositionPoint> Journal::competitorSeries(std::string_view host, ListId list, EngineKind engine,
                                                     std::int32_t keywordIndex) {
  flush();
  const std::string name = lowerText(trimmedBlanks(host));
  return impl_->read<std::vector<PositionPoint>>(
      [&](Database& db) {
        std::vector<PositionPoint> points;
        const std::int64_t id = journal::storedHostId(db, name);
        Statement runs(
            db, "SELECT id, started_at FROM run WHERE list = ? AND engine = ? ORDER BY started_at, id");
        runs.bind(1, list).bind(2, journal::storedEngine(engine));
        // The keyword's pages, read as keyword 1 of a list of one.
        Statement pages(db,
                        "SELECT 1, hosts FROM outcome WHERE run = ?1 AND keyword = ?2 AND hosts IS NOT NULL "
                        "UNION ALL SELECT 1, hosts FROM attempt WHERE run = ?1 AND keyword = ?2 AND "
                        "hosts IS NOT NULL");
        std::vector<int> best(1);
        while (runs.step()) {
          // Without this the position found in one run would carry over into the next.
          best[0] = kNoPages;
          pages.bind(1, runs.integer(0)).bind(2, keywordIndex);
          bestOnPages(pages, id, best);
          pages.reset();
          // The flag tells whether the keyword had a readable page, and max turns kNoPages into 0:
          // -1 gives (false, 0), 0 gives (true, 0) and 4 gives (true, 4).
          points.push_back({runs.integer(0), runs.integer(1), best[0] != kNoPages, std::max(0, best[0])});
        }
        return points;
      },
      {});
}

}  // namespace zv
