/*
 * Packs a page's host ids into a blob and back, and maps host names to ids. blocksBefore is
 * written first and the ids follow until the blob ends, so no count is stored. HostIds asks its
 * memory, then the table, and inserts last; storedHostId only looks.
 */
#include "journal/page_hosts.h"

#include <algorithm>

#include "journal/stored_list.h"

namespace zv::journal {

std::string encodePageHosts(const PageHosts& page) {
  std::string blob;
  blob.reserve(2 + page.ids.size() * 2);
  appendVarint(blob, std::uint64_t(std::max(0, page.blocksBefore)));
  for (const std::int64_t id : page.ids) appendVarint(blob, std::uint64_t(std::max<std::int64_t>(0, id)));
  return blob;
}

bool decodePageHosts(std::string_view blob, PageHosts& page) {
  page.ids.clear();
  std::uint64_t value = 0;
  // The bound keeps the value within an int.
  if (!readVarint(blob, value) || value > 1000000) return false;
  page.blocksBefore = int(value);
  while (!blob.empty()) {
    if (!readVarint(blob, value)) return false;
    page.ids.push_back(std::int64_t(value));
  }
  return true;
}

HostIds::HostIds(Database& db)
    : db_(db),
      find_(db, "SELECT id FROM host WHERE name = ?"),
      insert_(db, "INSERT INTO host(name) VALUES (?)") {}

std::int64_t HostIds::idOf(std::string_view host) {
  if (host.empty()) return 0;
  // The same sites stand on most pages: most hosts are known already.
  constexpr std::size_t kMostKnown = 1u << 17;
  std::string key(host);
  if (const auto known = known_.find(key); known != known_.end()) return known->second;
  std::int64_t id = 0;
  find_.bindText(1, host);
  if (find_.step()) id = find_.integer(0);
  find_.reset();
  // Id 0 stands for "not found" here, as it stands for "no host" in a page.
  if (id == 0) {
    insert_.bindText(1, host).run();
    id = db_.lastInsertId();
  }
  // Only the memory is emptied; the SELECT finds a dropped id again.
  if (known_.size() >= kMostKnown) known_.clear();
  known_.emplace(std::move(key), id);
  return id;
}

std::int64_t storedHostId(Database& db, std::string_view host) {
  Statement find(db, "SELECT id FROM host WHERE name = ?");
  find.bindText(1, host);
  return find.step() ? find.integer(0) : 0;
}

}  // namespace zv::journal
