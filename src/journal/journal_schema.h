#pragma once
// The journal's tables, the steps that bring a database of any earlier version to the current one, and
// the look at a file's header that tells a damaged database before SQLite trips over it.
#include <string>

#include "journal/sqlite_db.h"

namespace zv::journal {

// Stored codes: fixed numbers, whatever the order of the program's enums.
enum StoredEngine : int { kStoredPc = 0, kStoredMobile = 1 };
enum StoredRunState : int { kStoredRunning = 0, kStoredFinished = 1, kStoredStopped = 2 };
enum StoredOutcome : int {
  kStoredNotRanked = 0,
  kStoredRanked = 1,
  kStoredBlocked = 2,
  kStoredFailed = 3,
  kStoredUnparsed = 4
};

// The version the migrations lead to (PRAGMA user_version).
int currentSchemaVersion();
// Brings the database from `version` to currentSchemaVersion(), inside the caller's write transaction.
void migrate(Database& db, int version);

// Whether the file's first bytes and size are those of a whole SQLite database: true for a file that is
// missing or empty (a new database), false for a short file, foreign bytes, or a database whose pages
// were cut off (while no write-ahead log could supply them).
bool looksWhole(const std::string& fileName);

}  // namespace zv::journal
