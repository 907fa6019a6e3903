#pragma once
// How the journal keeps the hosts of a checked page's result blocks: each host once in table `host`, and
// per page one small blob on its outcome or attempt row: the blocks of the pages before it, then the
// host id of each block in order (0: the block gave no usable address), all variable-length integers.
// A page of ten blocks whose hosts have ids below 16384 takes at most 21 bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "journal/sqlite_db.h"

namespace zv::journal {

struct PageHosts {
  int blocksBefore = 0;           // block i stands at position blocksBefore + 1 + i
  std::vector<std::int64_t> ids;  // host ids, 0 for none
};

std::string encodePageHosts(const PageHosts& page);
// False when the blob is not well formed.
bool decodePageHosts(std::string_view blob, PageHosts& page);

// The writer's side of table host: the id of a host, stored when new. Ids of the open transaction are
// remembered; forget() drops them when it rolls back.
class HostIds {
 public:
  explicit HostIds(Database& db);
  std::int64_t idOf(std::string_view host);  // 0 for the empty host
  void forget() { known_.clear(); }

 private:
  Database& db_;
  Statement find_, insert_;
  std::unordered_map<std::string, std::int64_t> known_;
};

// The id of a stored host; 0 when it was never met.
std::int64_t storedHostId(Database& db, std::string_view host);

}  // namespace zv::journal
