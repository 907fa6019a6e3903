/*
 * Holds the database layout as a chain of SQL steps, runs the ones a database still lacks, and
 * makes a cheap check that a database file has not been cut short. A layout's version is the
 * number of steps that lead to it, and the database carries that number in SQLite's user_version.
 * The file check works on the raw bytes and the file sizes without opening the database, so it
 * shares no state with the migration.
 */
#include "journal/journal_schema.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/files.h"

namespace zv::journal {
namespace {

// Migration i takes a database from version i to i + 1. Never change one that has shipped: add a step.
constexpr std::array<const char*, 3> kMigrations = {
    // 0 -> 1: the first tables.
    R"sql(
      CREATE TABLE keyword_list(
        id INTEGER PRIMARY KEY,
        hash INTEGER NOT NULL,
        keyword_count INTEGER NOT NULL,
        byte_count INTEGER NOT NULL);
      CREATE INDEX keyword_list_by_hash ON keyword_list(hash);
      -- The keywords in parts: lengths as variable-length integers, then the code-page-936 bytes.
      CREATE TABLE keyword_list_part(
        list INTEGER NOT NULL,
        part INTEGER NOT NULL,
        lengths BLOB NOT NULL,
        texts BLOB NOT NULL,
        PRIMARY KEY(list, part));
      -- Counts are kept up to date as outcomes are written, so that the list of runs reads no outcome.
      CREATE TABLE run(
        id INTEGER PRIMARY KEY AUTOINCREMENT,
        engine INTEGER NOT NULL,
        company BLOB NOT NULL,
        list INTEGER NOT NULL,
        keyword_count INTEGER NOT NULL,
        started_at INTEGER NOT NULL,
        ended_at INTEGER,
        state INTEGER NOT NULL,
        owner TEXT,
        final_count INTEGER NOT NULL DEFAULT 0,
        ranked_count INTEGER NOT NULL DEFAULT 0,
        failed_count INTEGER NOT NULL DEFAULT 0);
      CREATE INDEX run_by_list ON run(list, engine, started_at);
      -- One row per keyword with a final outcome, kept small: NULL stands for the usual value
      -- (attempts 1, status 200), and `at` counts seconds from the run's start.
      CREATE TABLE outcome(
        run INTEGER NOT NULL,
        keyword INTEGER NOT NULL,
        outcome INTEGER NOT NULL,
        positions TEXT,
        attempts INTEGER,
        status INTEGER,
        at INTEGER NOT NULL,
        PRIMARY KEY(run, keyword)) WITHOUT ROWID;
      -- Attempts that did not end final, numbered per keyword in the order written.
      CREATE TABLE attempt(
        run INTEGER NOT NULL,
        keyword INTEGER NOT NULL,
        number INTEGER NOT NULL,
        attempt INTEGER NOT NULL,
        outcome INTEGER NOT NULL,
        status INTEGER,
        reason BLOB,
        at INTEGER NOT NULL,
        PRIMARY KEY(run, keyword, number)) WITHOUT ROWID;
    )sql",
    // 1 -> 2: the hits of each ranked outcome, and each finished run's best positions.
    R"sql(
      -- Each distinct URL or title once (UTF-8); a keyword's hits are the same from day to day.
      CREATE TABLE hit_text(
        id INTEGER PRIMARY KEY,
        hash INTEGER NOT NULL,
        text BLOB NOT NULL);
      CREATE INDEX hit_text_by_hash ON hit_text(hash);
      -- A ranked outcome's hits in their order: per hit, variable-length integers for the position, the
      -- page, the place on the page, the URL's and the title's hit_text id (0: none).
      CREATE TABLE hit(
        run INTEGER NOT NULL,
        keyword INTEGER NOT NULL,
        hits BLOB NOT NULL,
        PRIMARY KEY(run, keyword)) WITHOUT ROWID;
      -- A finished run's best position of each keyword, one byte each in list order (see run_best.h), so
      -- that days on target read one row per run instead of every outcome.
      CREATE TABLE run_best(
        run INTEGER PRIMARY KEY,
        best BLOB NOT NULL);
    )sql",
    // 2 -> 3: the host of every result block of each page checked, and the competitors the user named.
    R"sql(
      -- Each host once (lowercased, UTF-8).
      CREATE TABLE host(
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL UNIQUE);
      -- The page's blocks (see page_hosts.h): the blocks of the pages before it, then per block the
      -- host's id (0: none), as variable-length integers. On the outcome for the page that ended the
      -- check, on the attempt for a page that led on to the next; NULL for a page without blocks.
      ALTER TABLE outcome ADD COLUMN hosts BLOB;
      ALTER TABLE attempt ADD COLUMN hosts BLOB;
      CREATE TABLE competitor(
        host TEXT PRIMARY KEY,
        added_at INTEGER NOT NULL) WITHOUT ROWID;
    )sql",
};

// Takes `count` bytes with the most significant first: 0x10 0x00 gives 0x10 * 256 + 0 = 4096.
// `count` may be at most 4, since further bytes would push the first ones out of the 32 bits.
std::uint32_t bigEndian(const unsigned char* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

// Follows the table by itself: three steps make version 3. The array's declared size has to grow
// with an added step, and a size without its step would leave a null script at the end.
int currentSchemaVersion() {
  return static_cast<int>(kMigrations.size());
}

// `version` must lie between 0 and currentSchemaVersion(), as it indexes the table directly. From
// version 1 the steps at index 1 and 2 run; at the current version none does and only the number
// is written again. No transaction is opened here, so the steps and the number take effect
// together only inside one that the caller holds.
void migrate(Database& db, int version) {
  for (int step = version; step < currentSchemaVersion(); ++step) db.execute(kMigrations[step]);
  db.execute("PRAGMA user_version = " + std::to_string(currentSchemaVersion()));
}

// False means the file's header or length rules out a complete database. True is no proof of sound
// content, because pages after the header are not looked at, and doubtful cases are left for
// SQLite to report.
bool looksWhole(const std::string& fileName) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(pathOfUtf8(fileName), error);
  if (error || size == 0) return true;  // missing or empty: SQLite starts a new database
  constexpr std::size_t kHeaderSize = 100;
  if (size < kHeaderSize) return false;
  std::ifstream file(pathOfUtf8(fileName), std::ios::binary);
  unsigned char header[kHeaderSize] = {};
  if (!file.read(reinterpret_cast<char*>(header), kHeaderSize)) return true;  // unreadable: SQLite says why
  // Sixteen bytes take in the zero that ends the signature, which a string comparison would not
  // check.
  if (std::memcmp(header, "SQLite format 3\0", 16) != 0) return false;
  std::uint32_t pageSize = bigEndian(header + 16, 2);
  // The two-byte field cannot hold 65536, so the format writes 1 for it.
  if (pageSize == 1) pageSize = 65536;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
  // 992.
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return false;
  // The page count in the header is valid when the change counter matches "version valid for".
  const std::uint32_t pageCount = bigEndian(header + 28, 4);
  const bool countValid = pageCount != 0 && bigEndian(header + 24, 4) == bigEndian(header + 92, 4);
  // With a write-ahead log, pages may still be waiting there, so a short main file proves nothing.
  // A missing log sets `error`, and the size returned then is meaningless, hence the test of
  // `error` first.
  const std::uintmax_t logSize = std::filesystem::file_size(pathOfUtf8(fileName + "-wal"), error);
  const bool logHoldsPages = !error && logSize > 0;
  // Ten pages of 4096 bytes need 40960 bytes; a longer file passes too. The product is taken in
  // the wider type because 2,000,000 such pages already exceed 32 bits.
  return !countValid || logHoldsPages || size >= std::uintmax_t(pageCount) * pageSize;
}

}  // namespace zv::journal
