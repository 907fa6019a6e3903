#pragma once
// How the journal keeps what a ranked outcome found: its hits as one small blob per outcome, with each
// distinct URL and title kept once (table hit_text) and referred to by id; and a finished run's best
// position of each keyword, one byte each, so that the days on target need not read every outcome.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "journal/journal.h"
#include "journal/sqlite_db.h"
#include "state/hit.h"

namespace zv::journal {

// A hit as stored: its texts as hit_text ids, 0 for none.
struct StoredHit {
  int position = 0;
  int page = 1;
  int pagePosition = 0;
  std::int64_t url = 0;
  std::int64_t title = 0;
};

// Per hit: position, page, place on the page, URL id, title id, as variable-length integers.
std::string encodeHits(const std::vector<StoredHit>& hits);
// Empty when the blob is not well formed.
std::vector<StoredHit> decodeHits(std::string_view blob);

// The writer's side of hit_text: the id of a text, stored when new. Ids of the open transaction are
// remembered; forget() drops them when it rolls back.
class HitTexts {
 public:
  explicit HitTexts(Database& db);
  std::int64_t idOf(std::string_view text);  // 0 for the empty text
  void forget() { known_.clear(); }

 private:
  Database& db_;
  Statement find_, insert_;
  std::unordered_map<std::string, std::int64_t> known_;
};

// The texts of the ids, read from hit_text (UTF-8); an unknown id reads as empty.
std::unordered_map<std::int64_t, std::string> hitTexts(Database& db, const std::vector<std::int64_t>& ids);

// A keyword's byte in a run's best positions: no final outcome, not ranked, else the best position (one
// beyond kMostStoredBest reads as kMostStoredBest).
inline constexpr unsigned char kBestNoFinal = 0;
inline constexpr unsigned char kBestNotRanked = 255;
inline constexpr int kMostStoredBest = 254;

// The run's best positions from its outcomes, one byte per keyword of its list in order.
std::string bestPositionsFromOutcomes(Database& db, RunId run, std::int64_t keywordCount);
// The stored best positions of a finished run, or those of its outcomes when none are stored (a run
// finished by an older program).
std::string runBestPositions(Database& db, RunId run, std::int64_t keywordCount);

}  // namespace zv::journal
