// On target: the days and runs on target read from the journal, and the 达标 report's writer.
#include "journal/on_target.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "journal/journal.h"
#include "journal/journal_impl.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using journal::Database;
using journal::Statement;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kBeijingOffset = 8 * 3600;

// The stored byte holds two marks that are not positions. Both are ruled out before the
// comparison, so neither can pass as a position within the target.
bool storedOnTarget(unsigned char best, int target) {
  return best != journal::kBestNoFinal && best != journal::kBestNotRanked && isOnTarget(best, target);
}

// The keyword's day being looked at: the latest run of that day decides it.
struct OpenDay {
  BeijingDay day = 0;
  unsigned char best = journal::kBestNoFinal;  // kBestNoFinal: no day open
  RunId run = 0;
  // 1-based place in the run's keyword list, the number that hit rows carry in their keyword
  // column.
  std::int32_t keywordIndex = 0;
};

// Where a keyword of the report stood on its last day, to find that day's best hit.
struct LastOutcome {
  RunId run = 0;
  std::int32_t keywordIndex = 0;
};

// Books a finished day into its row. Days must arrive in rising order, since the streak, the first
// day and the last day all depend on it. With target 10 and daily bests 3, 12, 7, the row ends
// with 2 days on target, a streak of 1 and the first of the three as firstDayOnTarget.
void closeDay(KeywordOnTarget& row, const OpenDay& open, int target, LastOutcome& last) {
  // A row that has met no final outcome yet still has its fresh OpenDay, which must not count as a
  // day.
  if (open.best == journal::kBestNoFinal) return;
  if (storedOnTarget(open.best, target)) {
    ++row.daysOnTarget;
    ++row.streak;
    if (!row.firstDayOnTarget) row.firstDayOnTarget = open.day;
  } else {
    row.streak = 0;
  }
  // Overwritten at each close, so the last day closed is the one that stays.
  row.lastDay = open.day;
  row.bestPosition = open.best == journal::kBestNotRanked ? 0 : open.best;
  last = {open.run, open.keywordIndex};
}

// The best hit's URL and title of each row on its last day, read run by run.
void readLastHits(Database& db, std::vector<KeywordOnTarget>& rows, const std::vector<LastOutcome>& last) {
  // Grouping by run lets one pass over a run's hit rows serve all the keywords wanted from it.
  std::map<RunId, std::unordered_map<std::int32_t, std::size_t>> wanted;  // run -> keyword -> row
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // A row with bestPosition 0 has no hit to look up, so its URL and title stay empty.
    if (rows[i].bestPosition > 0) wanted[last[i].run].emplace(last[i].keywordIndex, i);
  }
  std::vector<std::pair<std::size_t, journal::StoredHit>> found;
  Statement hits(db, "SELECT keyword, hits FROM hit WHERE run = ?");
  for (const auto& [run, keywords] : wanted) {
    hits.bind(1, run);
    while (hits.step()) {
      const auto row = keywords.find(static_cast<std::int32_t>(hits.integer(0)));
      if (row == keywords.end()) continue;
      // Decoded at once, because the bytes are valid only until the next step.
      const std::vector<journal::StoredHit> stored = journal::decodeHits(hits.bytes(1));
      const auto best = std::min_element(
          stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
      if (best != stored.end()) found.emplace_back(row->second, *best);
    }
    // The reset also clears the binding, so each turn of the loop binds its run anew.
    hits.reset();
  }
  std::vector<std::int64_t> ids;
  for (const auto& [row, hit] : found) {
    ids.push_back(hit.url);
    ids.push_back(hit.title);
  }
  // The ids of all hits are gathered first, so their texts come from one call. An id without a
  // text gives an empty string.
  const auto texts = journal::hitTexts(db, ids);
  const auto textOf = [&texts](std::int64_t id) {
    const auto text = texts.find(id);
    return text == texts.end() ? std::string() : text->second;
  };
  for (const auto& [row, hit] : found) {
    rows[row].url = textOf(hit.url);
    rows[row].title = textOf(hit.title);
  }
}

// Plays the finished runs back in time order, keeping one open day per row and closing it when a
// run of another day has a final outcome. rows, open and last are parallel: the same index means
// the same keyword and engine in all three, so they must grow together.
std::vector<KeywordOnTarget> readOnTargetReport(Database& db, BeijingDay from, BeijingDay to, int target) {
  std::vector<KeywordOnTarget> rows;
  std::vector<OpenDay> open;
  std::vector<LastOutcome> last;
  if (from > to) return rows;
  // A row per keyword text and engine; a list's keywords are found once per list and engine.
  std::unordered_map<std::string, std::size_t> rowOfKey;
  // The references that listRows returns point into this map; std::map keeps them valid while
  // further lists are added.
  std::map<std::pair<ListId, int>, std::vector<std::size_t>> rowsOfList;
  const auto listRows = [&](ListId list, EngineKind engine) -> const std::vector<std::size_t>& {
    auto [known, added] = rowsOfList.try_emplace({list, journal::storedEngine(engine)});
    if (!added) return known->second;
    const KeywordList keywords = journal::readList(db, list);
    std::string key;
    for (std::size_t i = 1; i <= keywords.size(); ++i) {
      const std::string_view keyword = keywords.at(i);
      // The engine's stored code goes in front of the text, so the same keyword on two engines
      // gets two rows.
      key.assign(1, char('0' + journal::storedEngine(engine)));
      key += keyword;
      // rows.size() is the index the row is about to get, so this must come before the push_back.
      auto [row, isNew] = rowOfKey.try_emplace(key, rows.size());
      if (isNew) {
        rows.push_back({Text(keyword), engine});
        open.emplace_back();
        last.emplace_back();
      }
      // Pushed for known keywords too: entry i - 1 must stay keyword i of the list. A text listed
      // twice therefore points to the same row twice.
      known->second.push_back(row->second);
    }
    return known->second;
  };

  Statement runs(db,
                 "SELECT id, engine, list, keyword_count, started_at FROM run "
                 "WHERE state = ? AND started_at >= ? AND started_at < ? ORDER BY started_at, id");
  // The upper bound is the start of the day after `to` and is itself excluded, so the whole of day
  // `to` counts.
  runs.bind(1, journal::kStoredFinished).bind(2, beijingDayStart(from)).bind(3, beijingDayStart(to + 1));
  struct FinishedRun {
    RunId run;
    EngineKind engine;
    ListId list;
    std::int64_t keywordCount;
    BeijingDay day;
  };
  std::vector<FinishedRun> finished;
  while (runs.step()) {
    finished.push_back({runs.integer(0), journal::engineOf(runs.integer(1)), runs.integer(2), runs.integer(3),
                        beijingDayOf(runs.integer(4))});
  }
  for (const FinishedRun& run : finished) {
    const std::vector<std::size_t>& rowOfKeyword = listRows(run.list, run.engine);
    const std::string best = journal::runBestPositions(db, run.run, run.keywordCount);
    // Only places present in both the stored positions and the list are read, should their lengths
    // differ.
    const std::size_t count = std::min(best.size(), rowOfKeyword.size());
    for (std::size_t i = 0; i < count; ++i) {
      const auto stored = static_cast<unsigned char>(best[i]);
      // A run without a final outcome for the keyword leaves the day as an earlier run had it.
      if (stored == journal::kBestNoFinal) continue;
      const std::size_t row = rowOfKeyword[i];
      OpenDay& day = open[row];
      if (day.day != run.day) closeDay(rows[row], day, target, last[row]);
      // Within one day the later run replaces the earlier, whichever was better. With target 10, a
      // 4 in the morning and a 15 in the evening make the day off target.
      day = {run.day, stored, run.run, static_cast<std::int32_t>(i + 1)};
    }
  }
  // No later run closes the last open day of a row, so it is closed here. Rows that never had a
  // final outcome pass through unchanged and stay in the report with zero days.
  for (std::size_t row = 0; row < rows.size(); ++row) closeDay(rows[row], open[row], target, last[row]);
  // Must run before the sorting, because `last` is matched to `rows` by index.
  readLastHits(db, rows, last);
  // PC first; within an engine the order first met.
  std::vector<std::size_t> order(rows.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&rows](std::size_t a, std::size_t b) {
    return engineSlot(rows[a].engine) < engineSlot(rows[b].engine);
  });
  std::vector<KeywordOnTarget> sorted;
  sorted.reserve(rows.size());
  for (const std::size_t i : order) sorted.push_back(std::move(rows[i]));
  return sorted;
}

// Counts each finished run, newest first. A keyword that is not ranked counts in finals but not in
// onTarget. Of 10 keywords, 2 without a final outcome and 3 on target give finals 8 and onTarget
// 3.
std::vector<RunOnTarget> readRunsOnTarget(Database& db, int target) {
  std::vector<RunOnTarget> result;
  Statement runs(db,
                 "SELECT id, keyword_count, failed_count FROM run WHERE state = ? "
                 "ORDER BY started_at DESC, id DESC");
  runs.bind(1, journal::kStoredFinished);
  while (runs.step()) {
    RunOnTarget run{runs.integer(0), 0, 0, static_cast<std::int32_t>(runs.integer(2))};
    for (const char byte : journal::runBestPositions(db, run.run, runs.integer(1))) {
      const auto stored = static_cast<unsigned char>(byte);
      if (stored == journal::kBestNoFinal) continue;
      ++run.finals;
      if (storedOnTarget(stored, target)) ++run.onTarget;
    }
    result.push_back(run);
  }
  return result;
}

}  // namespace

// Rounds down for times before the epoch too, where plain division would round towards zero. For
// -28801 the local time is -1, and (-1 - 86400 + 1) / 86400 gives day -1 instead of 0.
BeijingDay beijingDayOf(std::int64_t secondsSince1970) {
  const std::int64_t local = secondsSince1970 + kBeijingOffset;
  return static_cast<BeijingDay>(local >= 0 ? local / kSecondsPerDay
                                            : (local - kSecondsPerDay + 1) / kSecondsPerDay);
}

// The inverse of beijingDayOf for a day's first second: day 0 starts at -28800, which is 16:00 UTC
// on the day before.
std::int64_t beijingDayStart(BeijingDay day) {
  return std::int64_t(day) * kSecondsPerDay - kBeijingOffset;
}

// The day number already counts Beijing days, so it is turned into a calendar date without another
// time shift.
std::string beijingDateText(BeijingDay day) {
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()),
                unsigned(date.day()));
  return text;
}

std::optional<BeijingDay> beijingDayOfText(std::string_view text) {
  // The exact length and the dashes are checked first, so the three pieces below lie within the
  // text.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::string_view pieces[3] = {text.substr(0, 4), text.substr(5, 2), text.substr(8, 2)};
  for (int i = 0; i < 3; ++i) {
    for (const char c : pieces[i]) {
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  const std::chrono::year_month_day date{std::chrono::year{parts[0]}, std::chrono::month{unsigned(parts[1])},
                                         std::chrono::day{unsigned(parts[2])}};
  // Digits alone do not make a date: 2024-02-30 gets this far and is turned down here.
  if (!date.ok()) return std::nullopt;
  return static_cast<BeijingDay>(std::chrono::sys_days{date}.time_since_epoch().count());
}

BeijingDay firstDayOfMonth(BeijingDay day) {
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  return static_cast<BeijingDay>(
      std::chrono::sys_days{date.year() / date.month() / std::chrono::day{1}}.time_since_epoch().count());
}

// Without finals there is no rate, and an empty text keeps that apart from a real 0.0%. With 3 of
// 8 on target the text is 37.5%.
std::string rateText(const RunOnTarget& run) {
  if (run.finals <= 0) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", run.rate() * 100);
  return text;
}

bool writeOnTargetReport(const std::vector<KeywordOnTarget>& rows, int target, ReportFormat format,
                         const std::function<bool(std::string_view line)>& write) {
  const auto dayText = [](const std::optional<BeijingDay>& day) {
    return day ? beijingDateText(*day) : std::string();
  };
  const std::string targetText = std::to_string(target);
  std::string line;
  if (format == ReportFormat::csv) {
    // The byte-order mark is part of the first line handed to `write`, not a line of its own.
    line = std::string(kUtf8ByteOrderMark) +
           gbkToUtf8(gbk("关键词,引擎,目标排名,达标天数,首次达标日期,最后一天最好排名,标题,网址")) + "\r\n";
    if (!write(line)) return false;
    const std::string engineTitles[kEngineCount] = {gbkToUtf8(engineTitle(EngineKind::Pc)),
                                                    gbkToUtf8(engineTitle(EngineKind::Mobile))};
    for (const KeywordOnTarget& row : rows) {
      const std::string days = std::to_string(row.daysOnTarget);
      const std::string first = dayText(row.firstDayOnTarget);
      // A last day without a ranking leaves the CSV field empty, while the JSONL form writes 0.
      const std::string best = row.bestPosition > 0 ? std::to_string(row.bestPosition) : std::string();
      // Only the keyword is converted from code page 936; the title and URL are UTF-8 already.
      line = journal::csvLine({gbkToUtf8(row.keyword), engineTitles[engineSlot(row.engine)], targetText, days,
                               first, best, row.title, row.url}) +
             "\r\n";
      if (!write(line)) return false;
    }
    return true;
  }
  for (const KeywordOnTarget& row : rows) {
    // The ordered kind of object writes the fields in the order they are set below.
    nlohmann::ordered_json object;
    object["keyword"] = gbkToUtf8(row.keyword);
    object["engine"] = engineTraits(row.engine).name;
    object["target"] = target;
    object["days_on_target"] = row.daysOnTarget;
    object["first_day_on_target"] = dayText(row.firstDayOnTarget);
    object["best_position"] = row.bestPosition;
    object["title"] = row.title;
    object["url"] = row.url;
    // Bytes that are not valid UTF-8 are written as replacement characters; the default handler
    // would throw. Indent -1 keeps the object on one line.
    line = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    if (!write(line)) return false;
  }
  return true;
}

std::vector<RunOnTarget> Journal::runsOnTarget(int target) {
  // The read sees only what the database holds, so the flush has to come before it.
  flush();
  return impl_->read<std::vector<RunOnTarget>>(
      [target](Database& db) { return readRunsOnTarget(db, target); }, {});
}

std::vector<KeywordOnTarget> Journal::onTargetReport(BeijingDay from, BeijingDay to, int target) {
  flush();
  return impl_->read<std::vector<KeywordOnTarget>>(
      [&](Database& db) { return readOnTargetReport(db, from, to, target); }, {});
}

}  // namespace zv
