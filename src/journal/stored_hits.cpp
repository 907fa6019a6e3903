/*
 * Packs an outcome's hits into a varint blob, keeps each hit's texts under integer ids in
 * hit_text, and builds one-byte-per-keyword position strings for a run. Before encodeHits can run,
 * the writer turns URLs and titles into ids through HitTexts::idOf; reading reverses this with
 * decodeHits and then hitTexts. The blob carries no count or version: five numbers per hit in a
 * fixed order, so encoder and decoder must change together.
 */
#include "journal/stored_hits.h"

#include <algorithm>

#include "journal/stored_list.h"

namespace zv::journal {
namespace {

constexpr std::uint64_t kTextHashSeed = 0x4849545445585453ull;

}  // namespace

std::string encodeHits(const std::vector<StoredHit>& hits) {
  std::string blob;
  for (const StoredHit& hit : hits) {
    // Negative values are stored as 0: converted to unsigned, -1 would become 2^64-1 and take ten
    // bytes.
    appendVarint(blob, std::uint64_t(std::max(0, hit.position)));
    appendVarint(blob, std::uint64_t(std::max(0, hit.page)));
    appendVarint(blob, std::uint64_t(std::max(0, hit.pagePosition)));
    appendVarint(blob, std::uint64_t(std::max<std::int64_t>(0, hit.url)));
    appendVarint(blob, std::uint64_t(std::max<std::int64_t>(0, hit.title)));
  }
  return blob;
}

std::vector<StoredHit> decodeHits(std::string_view blob) {
  std::vector<StoredHit> hits;
  while (!blob.empty()) {
    std::uint64_t fields[5] = {};
    for (std::uint64_t& field : fields) {
      // A blob that ends inside a hit discards the hits already read too.
      if (!readVarint(blob, field)) return {};
    }
    hits.push_back(
        {int(fields[0]), int(fields[1]), int(fields[2]), std::int64_t(fields[3]), std::int64_t(fields[4])});
  }
  return hits;
}

HitTexts::HitTexts(Database& db)
    : db_(db),
      find_(db, "SELECT id, text FROM hit_text WHERE hash = ?"),
      insert_(db, "INSERT INTO hit_text(hash, text) VALUES (?, ?)") {}

std::int64_t HitTexts::idOf(std::string_view text) {
  if (text.empty()) return 0;
  // A run's hits lead to few pages: most texts are known already.
  constexpr std::size_t kMostKnown = 1u << 16;
  std::string key(text);
  if (const auto known = known_.find(key); known != known_.end()) return known->second;
  const auto hash = static_cast<std::int64_t>(mixBytes(kTextHashSeed, text));
  std::int64_t id = 0;
  find_.bind(1, hash);
  // Different texts may share a hash, so candidates are compared byte for byte until one matches.
  while (id == 0 && find_.step()) {
    if (find_.bytes(1) == text) id = find_.integer(0);
  }
  find_.reset();
  if (id == 0) {
    insert_.bind(1, hash).bindBlob(2, text).run();
    id = db_.lastInsertId();
  }
  // Clearing costs only repeated lookups, since the SELECT finds stored texts again.
  if (known_.size() >= kMostKnown) known_.clear();
  known_.emplace(std::move(key), id);
  return id;
}

std::unordered_map<std::int64_t, std::string> hitTexts(Database& db, const std::vector<std::int64_t>& ids) {
  std::unordered_map<std::int64_t, std::string> texts;
  Statement find(db, "SELECT text FROM hit_text WHERE id = ?");
  for (const std::int64_t id : ids) {
    if (id == 0 || texts.contains(id)) continue;
    find.bind(1, id);
    texts.emplace(id, find.step() ? std::string(find.bytes(0)) : std::string());
    find.reset();
  }
  return texts;
}

std::string bestPositionsFromOutcomes(Database& db, RunId run, std::int64_t keywordCount) {
  // Keywords without an outcome row keep this initial byte.
  std::string best(std::size_t(std::max<std::int64_t>(0, keywordCount)), char(kBestNoFinal));
  Statement outcomes(db, "SELECT keyword, positions FROM outcome WHERE run = ?");
  outcomes.bind(1, run);
  while (outcomes.step()) {
    const std::int64_t keyword = outcomes.integer(0);
    if (keyword < 1 || keyword > keywordCount) continue;
    const int position = bestPositionOf(outcomes.bytes(1));
    // Keyword numbers start at 1, bytes at 0. Position 3 is stored as 3, 300 as 254, and 0 as 255.
    best[std::size_t(keyword - 1)] =
        char(position == 0 ? kBestNotRanked : std::min(position, kMostStoredBest));
  }
  return best;
}

std::string runBestPositions(Database& db, RunId run, std::int64_t keywordCount) {
  Statement stored(db, "SELECT best FROM run_best WHERE run = ?");
  if (stored.bind(1, run).step()) return std::string(stored.bytes(0));
  return bestPositionsFromOutcomes(db, run, keywordCount);
}

}  // namespace zv::journal
