/*
 * Keeps a history of runs, keyword lists and per-keyword check results in an SQLite database, with
 * the database work done on one writer thread. Reports go into a ring buffer, or onto a linked
 * overflow stack when the ring is full, and the writer drains both in rounds, turning reports into
 * rows inside a transaction. Changes to runs and lists reach the same thread as jobs, which run
 * after the records handed over before them and are answered once the round has committed or
 * failed. A database error rolls the open transaction back and turns the journal off; later rounds
 * then drop records and answer jobs with false. The thread must be joined before the connections
 * close, because its prepared statements belong to one of them.
 */
#include "journal/journal.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "journal/journal_impl.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/private_files.h"
#include "platform/process_tag.h"
#include "support/text_codec.h"

namespace zv {
namespace journal {

// The array is indexed by engineSlot(), so its entries must stay in slot order; swapping two would
// file runs under the wrong engine.
int storedEngine(EngineKind engine) {
  static constexpr std::array<StoredEngine, kEngineCount> stored = {kStoredPc, kStoredMobile};  // slot order
  return stored[engineSlot(engine)];
}

// Any number other than kStoredMobile reads as Pc, unknown ones included.
EngineKind engineOf(std::int64_t stored) {
  return stored == kStoredMobile ? EngineKind::Mobile : EngineKind::Pc;
}

int storedOutcome(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::ranked:
      return kStoredRanked;
    case CheckOutcome::not_ranked:
      return kStoredNotRanked;
    case CheckOutcome::blocked:
      return kStoredBlocked;
    case CheckOutcome::failed:
      return kStoredFailed;
    case CheckOutcome::unparsed:
      return kStoredUnparsed;
  }
  return kStoredFailed;
}

// The inverse of storedOutcome(). kStoredFailed has no case of its own: it shares the default with
// numbers this program does not know.
CheckOutcome outcomeOf(std::int64_t stored) {
  switch (stored) {
    case kStoredRanked:
      return CheckOutcome::ranked;
    case kStoredNotRanked:
      return CheckOutcome::not_ranked;
    case kStoredBlocked:
      return CheckOutcome::blocked;
    case kStoredUnparsed:
      return CheckOutcome::unparsed;
    default:
      return CheckOutcome::failed;
  }
}

// An unknown number reads as running here, whereas storedRunState() falls back to stopped for a
// value outside the enum.
RunState runStateOf(std::int64_t stored) {
  if (stored == kStoredFinished) return RunState::finished;
  if (stored == kStoredStopped) return RunState::stopped;
  return RunState::running;
}

namespace {

int storedRunState(RunState state) {
  switch (state) {
    case RunState::running:
      return kStoredRunning;
    case RunState::finished:
      return kStoredFinished;
    case RunState::stopped:
      return kStoredStopped;
  }
  return kStoredStopped;
}

std::int64_t millisecondsSince1970() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::int64_t secondsSince1970() {
  return millisecondsSince1970() / 1000;
}

// The statements used for each record are prepared once and reused; rarer operations prepare
// theirs on the spot. All of them belong to db, so the Writer has to be gone before that
// connection closes.
Writer::Writer(Database& db)
    : db_(db),
      insertOutcome_(
          db,
          "INSERT OR IGNORE INTO outcome(run, keyword, outcome, positions, attempts, status, at, hosts) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
      insertAttempt_(db,
                     "INSERT INTO attempt(run, keyword, number, attempt, outcome, status, reason, at, hosts) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      insertHits_(db, "INSERT INTO hit(run, keyword, hits) VALUES (?, ?, ?)"),
      hasOutcome_(db, "SELECT 1 FROM outcome WHERE run = ? AND keyword = ?"),
      attemptCount_(db, "SELECT count(*) FROM attempt WHERE run = ? AND keyword = ?"),
      // An attempt stored as not ranked went on to the next page: it did not fail.
      failedCount_(db, "SELECT count(*) FROM attempt WHERE run = ? AND keyword = ? AND outcome <> " +
                           std::to_string(kStoredNotRanked)),
      runStart_(db, "SELECT started_at FROM run WHERE id = ?"),
      updateCounts_(db,
                    "UPDATE run SET final_count = final_count + ?, ranked_count = ranked_count + ?, "
                    "failed_count = failed_count + ? WHERE id = ?"),
      hitTexts_(db),
      hostIds_(db) {}

// Joins a transaction that is already open, so each public operation can call it first. IMMEDIATE
// takes the write lock here, so a database held by another process shows up now and not halfway
// through the rows. The flag is set after BEGIN has succeeded, so a failed BEGIN leaves nothing to
// roll back.
void Writer::begin() {
  if (inTransaction_) return;
  db_.execute("BEGIN IMMEDIATE");
  inTransaction_ = true;
  transactionStart_ = std::chrono::steady_clock::now();
}

// Adds the counts gathered per run to the run rows, then commits and returns how many records the
// transaction held. The counts are differences: three final outcomes, one for a keyword that had
// failed in an earlier transaction, add 3 to final_count and -1 to failed_count. If a statement
// throws, inTransaction_ stays true and rollback() can still undo the work.
std::uint64_t Writer::commit() {
  if (!inTransaction_) return 0;
  for (const auto& [run, counts] : counts_) {
    updateCounts_.bind(1, counts.finals).bind(2, counts.ranked).bind(3, counts.failed).bind(4, run).run();
    if (db_.changes() == 0) {
      // The run was deleted while its outcomes were on their way: they go with it.
      Statement(db_, "DELETE FROM outcome WHERE run = ?").bind(1, run).run();
      Statement(db_, "DELETE FROM attempt WHERE run = ?").bind(1, run).run();
      Statement(db_, "DELETE FROM hit WHERE run = ?").bind(1, run).run();
    }
  }
  db_.execute("COMMIT");
  counts_.clear();
  inTransaction_ = false;
  return std::exchange(recordsInTransaction_, 0);
}

// Forgets what was cached as well as what was written: run starts and text or host ids may come
// from rows that the rollback removes, and later rows would point at nothing. ROLLBACK's result is
// ignored because SQLite ends the transaction by itself after some errors, and the command then
// fails harmlessly.
void Writer::rollback() {
  if (inTransaction_) sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
  inTransaction_ = false;
  counts_.clear();
  runStarts_.clear();
  hitTexts_.forget();
  hostIds_.forget();
  recordsInTransaction_ = 0;
}

// Looks a run's start up once and remembers it, also when the run does not exist, so stray records
// cost one query per run. The remembered start can outlive a run that another process deletes;
// commit() catches that case.
std::optional<std::int64_t> Writer::runStart(RunId run) {
  auto known = runStarts_.find(run);
  if (known != runStarts_.end()) return known->second;
  std::optional<std::int64_t> start;
  runStart_.bind(1, run);
  if (runStart_.step()) start = runStart_.integer(0);
  runStart_.reset();
  runStarts_.emplace(run, start);
  return start;
}

// Stores a report either as the keyword's outcome or as a row in attempt, and keeps the run's
// counts in step. A keyword counts as failed from its first failed attempt until a final outcome
// arrives: two failures and then a rank give +1, 0 and -1 for failed, and +1 for finals.
void Writer::write(const PendingRecord& pending) {
  begin();
  const std::optional<std::int64_t> start = runStart(pending.run);
  if (!start) return;  // not a run of this database (deleted, or never begun)
  const AttemptReport& report = pending.report;
  const CheckAttemptResult& result = report.result;
  // Whole seconds since the run began: 1005900 ms with a start of 1000 gives 1005 - 1000 = 5. A
  // clock set back during the run would give a negative number, which becomes 0.
  const std::int64_t at = std::max<std::int64_t>(0, pending.atMilliseconds / 1000 - *start);
  const std::int64_t run = pending.run;
  const std::int64_t keyword = report.keywordIndex;
  // Counted after the check above, so records of unknown runs do not appear as written; a repeated
  // final outcome, ignored further down, does.
  ++recordsInTransaction_;
  // Bound without a copy, as the positions below.
  const std::string hosts = pageHostsBlob(result);
  // A page without a hit that leads on to the next page is an attempt, not yet the keyword's outcome.
  if (isFinal(result.outcome) && !report.goesOnToNextPage) {
    const bool ranked = result.outcome == CheckOutcome::ranked;
    // Bound without a copy: the text lives until the statement has run.
    const Text positions = ranked ? positionsText(result.positions) : Text();
    insertOutcome_.bind(1, run).bind(2, keyword).bind(3, storedOutcome(result.outcome));
    if (ranked) {
      insertOutcome_.bindText(4, positions);
    } else {
      insertOutcome_.bindNull(4);
    }
    insertOutcome_.bindOrNull(5, report.attempt, 1).bindOrNull(6, result.httpStatus, 200).bind(7, at);
    bindHosts(insertOutcome_, 8, hosts);
    insertOutcome_.run();
    // Leaving here keeps a repeated outcome from adding hits or raising the counts a second time.
    if (db_.changes() == 0) return;  // the keyword had its final outcome already
    if (ranked && !result.hits.empty()) writeHits(run, keyword, result.hits);
    RunCounts& counts = counts_[run];
    ++counts.finals;
    if (ranked) ++counts.ranked;
    // The keyword now has its outcome, so if it was counted as failed before, that count is taken
    // back. This may make the difference negative when the failure was committed in an earlier
    // transaction.
    failedCount_.bind(1, run).bind(2, keyword);
    const bool failedBefore = failedCount_.step() && failedCount_.integer(0) > 0;
    // SQLite refuses to bind new values to a statement that has been stepped and not reset, so
    // each lookup is reset before its next use.
    failedCount_.reset();
    if (failedBefore) --counts.failed;
    return;
  }
  hasOutcome_.bind(1, run).bind(2, keyword);
  // An attempt can arrive after the keyword's final outcome. It is still stored, but must not make
  // the keyword count as failed again.
  const bool final = hasOutcome_.step();
  hasOutcome_.reset();
  attemptCount_.bind(1, run).bind(2, keyword);
  // Attempts are numbered from 1 in the order they are written for this keyword, separately from
  // the attempt number in the report: with two rows stored, the next gets 3.
  const std::int64_t earlier = attemptCount_.step() ? attemptCount_.integer(0) : 0;
  attemptCount_.reset();
  insertAttempt_.bind(1, run).bind(2, keyword).bind(3, earlier + 1).bind(4, report.attempt);
  insertAttempt_.bind(5, storedOutcome(result.outcome)).bindOrNull(6, result.httpStatus, 0);
  if (result.reason.empty()) {
    insertAttempt_.bindNull(7);
  } else {
    insertAttempt_.bindBlob(7, result.reason);
  }
  insertAttempt_.bind(8, at);
  bindHosts(insertAttempt_, 9, hosts);
  insertAttempt_.run();
  if (final || report.goesOnToNextPage) return;
  failedCount_.bind(1, run).bind(2, keyword);
  // The row just inserted is among those counted, so more than 1 means an earlier failure has
  // already counted this keyword. The first failure gives 1 and raises the count.
  const bool failedBefore = failedCount_.step() && failedCount_.integer(0) > 1;
  failedCount_.reset();
  if (!failedBefore) ++counts_[run].failed;
}

// Replaces host names by their ids and packs them together with blocksBefore. Without hosts the
// result is an empty string, which bindHosts() stores as NULL. Ids belong to the open transaction,
// so write() calls begin() first.
std::string Writer::pageHostsBlob(const CheckAttemptResult& result) {
  if (result.blockHosts.empty()) return {};
  PageHosts page;
  page.blocksBefore = result.blocksBefore;
  page.ids.reserve(result.blockHosts.size());
  for (const std::string& host : result.blockHosts) page.ids.push_back(hostIds_.idOf(host));
  return encodePageHosts(page);
}

void Writer::bindHosts(Statement& statement, int index, const std::string& blob) {
  if (blob.empty()) {
    statement.bindNull(index);
  } else {
    statement.bindBlob(index, blob);
  }
}

// Packs the hits of one keyword into a single row, with addresses and titles replaced by ids from
// hitTexts_. The blob is a local that outlives run(), as the binding needs.
void Writer::writeHits(std::int64_t run, std::int64_t keyword, const Hits& hits) {
  std::vector<StoredHit> stored;
  stored.reserve(hits.size());
  for (const Hit& hit : hits) {
    stored.push_back(
        {hit.position, hit.page, hit.pagePosition, hitTexts_.idOf(hit.url), hitTexts_.idOf(hit.title)});
  }
  const std::string blob = encodeHits(stored);
  insertHits_.bind(1, run).bind(2, keyword).bindBlob(3, blob).run();
}

// Returns the id of an identical stored list, or stores this one. The hash and the two counts
// merely narrow the search; the parts are then compared byte by byte, so two lists with the same
// hash are not mixed up.
ListId Writer::storeList(const EncodedList& list) {
  begin();
  Statement candidates(db_,
                       "SELECT id FROM keyword_list WHERE hash = ? AND keyword_count = ? AND byte_count = ?");
  candidates.bind(1, list.hash).bind(2, list.keywordCount).bind(3, list.byteCount);
  // The ids are collected first, so the candidate query has ended before the parts are read or
  // anything is inserted.
  std::vector<ListId> ids;
  while (candidates.step()) ids.push_back(candidates.integer(0));
  for (const ListId id : ids) {
    Statement parts(db_, "SELECT lengths, texts FROM keyword_list_part WHERE list = ? ORDER BY part");
    parts.bind(1, id);
    std::size_t index = 0;
    bool same = true;
    while (same && parts.step()) {
      // Both lengths must agree. With 3 stored parts against 2 given, the third row finds index 2
      // out of range and fails; with 2 stored against 3, the loop ends with index 2 and the test
      // after it fails.
      same = index < list.parts.size() && parts.bytes(0) == list.parts[index].lengths &&
             parts.bytes(1) == list.parts[index].texts;
      ++index;
    }
    if (same && index == list.parts.size()) return id;
  }
  Statement insert(db_, "INSERT INTO keyword_list(hash, keyword_count, byte_count) VALUES (?, ?, ?)");
  insert.bind(1, list.hash).bind(2, list.keywordCount).bind(3, list.byteCount).run();
  const ListId id = db_.lastInsertId();
  Statement insertPart(db_, "INSERT INTO keyword_list_part(list, part, lengths, texts) VALUES (?, ?, ?, ?)");
  for (std::size_t part = 0; part < list.parts.size(); ++part) {
    insertPart.bind(1, id).bind(2, static_cast<std::int64_t>(part));
    insertPart.bindBlob(3, list.parts[part].lengths).bindBlob(4, list.parts[part].texts).run();
  }
  return id;
}

// Returns 0 when the list is not stored, for instance because deleteRun() removed it with its last
// run after the caller got the id. The run starts out owned by this process, which keeps others
// from reopening or deleting it while the process lives.
RunId Writer::beginRun(EngineKind engine, const Text& company, ListId list, std::int32_t keywordCount) {
  begin();
  Statement known(db_, "SELECT 1 FROM keyword_list WHERE id = ?");
  if (!known.bind(1, list).step()) return 0;
  const std::int64_t now = secondsSince1970();
  Statement insert(db_,
                   "INSERT INTO run(engine, company, list, keyword_count, started_at, state, owner) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, storedEngine(engine)).bindBlob(2, company).bind(3, list).bind(4, keywordCount);
  insert.bind(5, now).bind(6, kStoredRunning).bindText(7, currentProcessTag()).run();
  const RunId run = db_.lastInsertId();
  // Saves the first record a query, and replaces a remembered "no such run" should a record have
  // used this id earlier.
  runStarts_[run] = now;
  return run;
}

// Only the owning process can end a run: the update also matches on the owner, so a run that
// another process has taken over, or one already ended, stays as it is. For a finished run the
// best positions are then worked out from its outcomes, which is why its records must be written
// before this is called.
void Writer::endRun(RunId run, RunState state) {
  if (state == RunState::running) return;
  begin();
  Statement update(db_, "UPDATE run SET state = ?, ended_at = ?, owner = NULL WHERE id = ? AND owner = ?");
  update.bind(1, storedRunState(state)).bind(2, secondsSince1970()).bind(3, run);
  update.bindText(4, currentProcessTag()).run();
  // db_.changes() still refers to the update above; a statement that changes rows in between would
  // spoil the test.
  if (state != RunState::finished || db_.changes() == 0) return;
  Statement count(db_, "SELECT keyword_count FROM run WHERE id = ?");
  if (!count.bind(1, run).step()) return;
  const std::string best = bestPositionsFromOutcomes(db_, run, count.integer(0));
  Statement(db_, "INSERT OR REPLACE INTO run_best(run, best) VALUES (?, ?)")
      .bind(1, run)
      .bindBlob(2, best)
      .run();
}

// A stopped run is free to take. A running one is free when its owner is known to have ended, as
// after a crash; any other answer about the process counts as no. A finished run is refused.
bool Writer::mayTakeOver(std::int64_t state, std::string_view owner) const {
  if (state == kStoredStopped) return true;
  return state == kStoredRunning && processLiveness(owner) == ProcessLiveness::ended;
}

// Hands a stopped or abandoned run to this process. started_at is left alone, so the times of
// later records still count from the first beginning.
bool Writer::reopenRun(RunId run) {
  begin();
  Statement current(db_, "SELECT state, owner FROM run WHERE id = ?");
  if (!current.bind(1, run).step() || !mayTakeOver(current.integer(0), current.bytes(1))) return false;
  Statement update(db_, "UPDATE run SET state = ?, ended_at = NULL, owner = ? WHERE id = ?");
  update.bind(1, kStoredRunning).bindText(2, currentProcessTag()).bind(3, run).run();
  return true;
}

// Deletes a run with its rows, and its keyword list when no other run uses it. Finished and
// stopped runs can go; a running one must have lost its owner first.
bool Writer::deleteRun(RunId run) {
  begin();
  Statement current(db_, "SELECT state, owner, list FROM run WHERE id = ?");
  if (!current.bind(1, run).step()) return false;
  if (current.integer(0) == kStoredRunning && !mayTakeOver(current.integer(0), current.bytes(1)))
    return false;
  const ListId list = current.integer(2);
  Statement(db_, "DELETE FROM outcome WHERE run = ?").bind(1, run).run();
  Statement(db_, "DELETE FROM attempt WHERE run = ?").bind(1, run).run();
  Statement(db_, "DELETE FROM hit WHERE run = ?").bind(1, run).run();
  Statement(db_, "DELETE FROM run_best WHERE run = ?").bind(1, run).run();
  Statement(db_, "DELETE FROM run WHERE id = ?").bind(1, run).run();
  // Asked after the run's own row is gone, otherwise that row would count as a user and the list
  // would stay forever.
  Statement users(db_, "SELECT 1 FROM run WHERE list = ? LIMIT 1");
  if (!users.bind(1, list).step()) {
    Statement(db_, "DELETE FROM keyword_list_part WHERE list = ?").bind(1, list).run();
    Statement(db_, "DELETE FROM keyword_list WHERE id = ?").bind(1, list).run();
  }
  // Records of this run may still follow. With the start forgotten, runStart() asks the database
  // again, finds no run and write() drops them; with the counts forgotten, commit() has nothing to
  // add to the missing row.
  runStarts_.erase(run);
  counts_.erase(run);
  return true;
}

}  // namespace journal

namespace {

using journal::SqliteError;

// Turns an SQLite result code into a message for the user. File name and detail are UTF-8 and are
// converted, since the messages are GBK and mixing the two would garble them. Codes without a case
// show SQLite's detail in place of the file name.
Text reasonFor(const SqliteError& error, const std::string& fileName) {
  const Text where = utf8ToGbk(fileName);
  switch (error.code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return gbk("数据库文件被其他程序占用（") + where + gbk("）");
    case SQLITE_FULL:
      return gbk("磁盘已满（") + where + gbk("）");
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return gbk("数据库文件是只读的（") + where + gbk("）");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return gbk("数据库文件已损坏（") + where + gbk("）");
    case SQLITE_CANTOPEN:
      return gbk("无法打开数据库文件（") + where + gbk("）");
    case SQLITE_IOERR:
      return gbk("读写数据库文件出错（") + where + gbk("）");
    default:
      return gbk("数据库出错（") + utf8ToGbk(error.detail) + gbk("）");
  }
}

// Thrown while opening a database whose version this program does not know.
struct NewerDatabase {
  std::int64_t version = 0;
};

// How long the opening waits before it tries again a database another copy holds.
constexpr std::chrono::milliseconds kBusyRetryPause{20};

// Left beside a database that was found damaged while in use.
std::string damageMarker(const std::string& fileName) {
  return fileName + ".damaged";
}

// Eight digits of local date, a dash and six of time make 15 characters, well within the buffer.
// The resolution is one second.
std::string brokenFileSuffix() {
  const std::tm local = localTimeOf(std::time(nullptr)).calendar;
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

}  // namespace

Journal::Impl::Impl(std::string folderName, JournalOptions journalOptions)
    : folder(std::move(folderName)), options(std::move(journalOptions)) {}

Journal::Impl::~Impl() {
  if (writer_.joinable()) {
    {
      // Set under the mutex so that the writer cannot miss it between testing its condition and
      // going to sleep. The writer then does one last round that drains the ring before it ends.
      std::lock_guard lock(writerMutex_);
      stopping_ = true;
    }
    writerWake_.notify_one();
    writer_.join();
  }
  // Frees nodes no round has taken, for example when the thread was never started. The next
  // pointer is read while dropped still owns the node.
  for (OverflowNode* node = overflow_.exchange(nullptr); node != nullptr;) {
    std::unique_ptr<OverflowNode> dropped(node);
    node = node->next;
  }
  writeDb_.close();
  readDb_.close();
}

// The lock ends before the callback runs, so onMessage may call Journal::message() without a
// deadlock. The callback runs on whichever thread met the problem, which can be the writer thread.
void Journal::Impl::tell(const Text& text) {
  {
    std::lock_guard lock(messageMutex);
    message = text;
  }
  if (options.onMessage) options.onMessage(text);
}

// Stops recording and tells the user once, however many errors follow. The notice about a damaged
// file that was put aside goes through tell() directly, so it does not use up this one message.
void Journal::Impl::turnOff(const Text& reason) {
  usable.store(false);
  {
    std::lock_guard lock(messageMutex);
    if (messageGiven) return;
    messageGiven = true;
  }
  tell(gbk("历史记录无法保存：") + reason + gbk("。检测照常进行，但不记入历史记录。"));
}

void Journal::Impl::turnOff(const SqliteError& error) {
  if (error.code == SQLITE_CORRUPT || error.code == SQLITE_NOTADB) {
    // Damage deep inside the file shows only when a page is read: the next start puts the file aside.
    makePrivateFile(damageMarker(fileName));
    std::ofstream(pathOfUtf8(damageMarker(fileName))) << error.detail << '\n';
  }
  turnOff(reasonFor(error, fileName));
}

// Opens the database, if need be in several attempts, and then starts the writer thread. Trouble
// ends in turnOff() and not in an exception, so the caller gets a journal that is simply not
// usable.
void Journal::Impl::open() {
  if (folder.empty()) return turnOff(gbk("没有数据文件夹（请设置 ZELVORAN_DATA_DIR）"));
  std::error_code error;
  if (!makePrivateFolder(folder)) return turnOff(gbk("无法创建文件夹 ") + utf8ToGbk(folder));
  fileName = utf8OfPath(pathOfUtf8(folder) / kFileName);
  // Another copy that makes or opens the database at the same moment may hold it where SQLite waits for
  // nobody (the switch to the write-ahead log, its recovery): the opening is tried again meanwhile.
  const auto busyUntil =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options.busyTimeoutMilliseconds);
  // A busy database is tried again until busyUntil. A damaged one is put aside once; if the fresh
  // file looks damaged too, putAside ends the loop and the journal is turned off.
  for (bool putAside = false;;) {
    try {
      if (!journal::looksWhole(fileName)) throw SqliteError{SQLITE_CORRUPT, "not a whole database"};
      if (std::filesystem::exists(pathOfUtf8(damageMarker(fileName)), error)) {
        throw SqliteError{SQLITE_CORRUPT, "found damaged before"};
      }
      openDatabase();
      break;
    } catch (const SqliteError& problem) {
      // Both connections are closed before the next attempt, and before the file is renamed under
      // them.
      writeDb_.close();
      readDb_.close();
      if ((problem.code == SQLITE_BUSY || problem.code == SQLITE_LOCKED) &&
          std::chrono::steady_clock::now() < busyUntil) {
        std::this_thread::sleep_for(kBusyRetryPause);
        continue;
      }
      const bool broken = problem.code == SQLITE_CORRUPT || problem.code == SQLITE_NOTADB;
      if (!broken || putAside) return turnOff(problem);
      // Keep the damaged file for whoever wants to look into it, and start afresh.
      const std::string keptName = fileName + ".broken-" + brokenFileSuffix();
      std::error_code moved;
      std::filesystem::rename(pathOfUtf8(fileName), pathOfUtf8(keptName), moved);
      if (moved) return turnOff(problem);
      // The write-ahead log holds pages that belong to the old file, so it moves along under the
      // matching name; left behind, it would sit beside the new database. Either file may be
      // absent, hence the ignored error.
      std::filesystem::rename(pathOfUtf8(fileName + "-wal"), pathOfUtf8(keptName + "-wal"), error);
      std::filesystem::remove(pathOfUtf8(fileName + "-shm"), error);
      // With the marker still there, the next pass would report damage again, and as putAside is
      // then true the journal would be turned off.
      std::filesystem::remove(pathOfUtf8(damageMarker(fileName)), error);
      tell(gbk("历史记录文件已损坏，已另存为 ") + utf8ToGbk(utf8OfPath(pathOfUtf8(keptName).filename())) +
           gbk("，并新建了历史记录。"));
      putAside = true;
    } catch (const NewerDatabase& newer) {
      writeDb_.close();
      readDb_.close();
      return turnOff(gbk("数据库文件由较新版本的程序写入（版本 ") + std::to_string(newer.version) +
                     gbk("），本程序不改动它（") + utf8ToGbk(fileName) + gbk("）"));
    }
  }
  // Set before the thread starts, because writerLoop() reads it, and because setting it later
  // could overwrite the false that an early error in the writer leaves.
  usable.store(true);
  try {
    writer_ = std::thread([this] { writerLoop(); });
  } catch (const std::system_error&) {
    writeDb_.close();
    readDb_.close();
    turnOff(gbk("无法启动写入线程"));
  }
}

// Throws SqliteError or NewerDatabase and leaves the cleaning up to open(). The version is checked
// before the log mode is changed, so a database of a newer program keeps its settings.
void Journal::Impl::openDatabase() {
  // Only this user may read the lists and ranks. SQLite gives the -wal and -shm files it makes the
  // database's permissions; ones left by an older program are made private too.
  makePrivateFile(fileName);
  for (const char* log : {"-wal", "-shm"}) {
    std::error_code error;
    if (std::filesystem::exists(pathOfUtf8(fileName + log), error)) makePrivateFile(fileName + log);
  }
  writeDb_ = journal::Database::open(fileName, options.busyTimeoutMilliseconds);
  if (writeDb_.readOnly()) throw SqliteError{SQLITE_READONLY, "read-only file"};
  const std::int64_t version = writeDb_.integerOf("PRAGMA user_version");
  if (version > journal::currentSchemaVersion()) throw NewerDatabase{version};
  // The log mode stays with the file; a commit is on disk before it returns (a power cut loses nothing
  // committed), and commits come a few times a second at most.
  if (writeDb_.textOf("PRAGMA journal_mode = WAL") != "wal") {
    throw SqliteError{SQLITE_CANTOPEN, "no write-ahead log"};
  }
  writeDb_.execute("PRAGMA synchronous = FULL");
  if (options.maxPageCount > 0) {
    writeDb_.execute("PRAGMA max_page_count = " + std::to_string(options.maxPageCount));
  }
  if (version < journal::currentSchemaVersion()) {
    journal::WriteTransaction transaction(writeDb_);
    // Another copy may have brought it up to date meanwhile.
    const std::int64_t lockedVersion = writeDb_.integerOf("PRAGMA user_version");
    if (lockedVersion > journal::currentSchemaVersion()) throw NewerDatabase{lockedVersion};
    if (lockedVersion < journal::currentSchemaVersion())
      journal::migrate(writeDb_, static_cast<int>(lockedVersion));
    transaction.commit();
  }
  // Reads every table's root, so that a damaged schema shows now.
  writeDb_.integerOf("SELECT (SELECT count(*) FROM run) + (SELECT count(*) FROM keyword_list)");
  // Opened last, when the tables already have the current schema.
  readDb_ = journal::Database::open(fileName, options.busyTimeoutMilliseconds);
}

void Journal::Impl::wakeWriter() {
  // The plain load spares the exchange while a wake-up is pending. Of several threads that get
  // past it, the one that turns the flag from false to true goes on to lock and notify; the writer
  // clears the flag at its next round.
  if (drainWanted_.load(std::memory_order_relaxed) || drainWanted_.exchange(true)) return;
  std::lock_guard lock(writerMutex_);  // the writer is either before its check of the flag or waiting
  writerWake_.notify_one();
}

// Hands a report over without touching the database. The time is taken here, so a record that
// waits for its round still carries the moment it was made. Run 0, which beginRun() returns on
// failure, is ignored.
void Journal::Impl::record(RunId run, AttemptReport&& report) {
  if (!usable.load(std::memory_order_relaxed) || run == 0) return;
  journal::PendingRecord pending{run, journal::millisecondsSince1970(), std::move(report)};
  const std::uint64_t position = ring_.tryPush(pending);
  if (position == 0) {
    // The ring is full, so the record goes onto a lock-free stack. This relies on tryPush()
    // leaving pending untouched when it returns 0.
    auto* node = new OverflowNode{std::move(pending), overflow_.load(std::memory_order_relaxed)};
    // A failed exchange puts the current top into node->next, so the loop needs no body. The
    // release order pairs with the acquire in drain(), which makes the node's contents visible to
    // the writer.
    while (!overflow_.compare_exchange_weak(node->next, node, std::memory_order_release,
                                            std::memory_order_relaxed)) {
    }
    overflowed_.fetch_add(1, std::memory_order_relaxed);
    // Wakes the writer for a round each time another quarter of the ring has been pushed, before
    // it can fill up: a capacity of 4096 would mean positions 1024, 2048 and so on.
    wakeWriter();
  } else if (position % (kRingCapacity / 4) == 0) {
    wakeWriter();
  }
  // Pairs with the writer's fence before it looks at the ring for the last time and sleeps.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // The exchange lets one thread do the waking. This ends the writer's idle sleep but does not
  // start a round at once: it goes on to wait for more records up to its deadline.
  if (writerIdle_.load(std::memory_order_relaxed) && writerIdle_.exchange(false)) {
    std::lock_guard lock(writerMutex_);
    writerWake_.notify_one();
  }
}

// Skips rounds that wrote nothing, so commits_ counts real transactions.
void Journal::Impl::commit(journal::Writer& writer) {
  if (!writer.inTransaction()) return;
  written_.fetch_add(writer.commit());
  commits_.fetch_add(1);
}

void Journal::Impl::postToWriter(std::function<void(journal::Writer*)> work,
                                 std::function<void(bool committed)> answer) {
  {
    std::lock_guard lock(writerMutex_);
    // The push count taken here tells the writer how far to drain before this job, so a job posted
    // after a record finds that record written. endRun() depends on this.
    jobs_.push_back(Job{ring_.pushed(), std::move(work), std::move(answer)});
  }
  writerWake_.notify_one();
}

// A job without work of its own: when it is answered, the records handed over before it have been
// drained and their transaction has been committed or has failed.
void Journal::Impl::flush() {
  onWriter<bool>([](journal::Writer*) { return true; }, false);
}

// Empties the ring and then the overflow stack into writer. With a null writer the records are
// still taken out and dropped, so that the ring does not stay full and jobs can be answered.
void Journal::Impl::drain(journal::Writer* writer, std::uint64_t until) {
  journal::PendingRecord pending;
  // Bounds the round: with 1000 popped, a capacity of 4096 and until at 0, it stops at 5096 at the
  // latest. Without the bound, steady recording could keep a round from reaching its commit.
  const std::uint64_t roundEnd = std::max(until, popped_ + kRingCapacity);
  while (popped_ < roundEnd) {
    if (ring_.tryPop(pending)) {
      // Counted before the write, so popped_ still matches the ring when write() throws.
      ++popped_;
      if (writer != nullptr) writer->write(pending);
    } else if (popped_ < until) {
      std::this_thread::yield();  // a worker is between claiming its slot and filling it
    } else {
      break;
    }
  }
  // The stack holds the newest first: turned around, the records are written in the order handed over.
  OverflowNode* newestFirst = overflow_.exchange(nullptr, std::memory_order_acquire);
  OverflowNode* oldestFirst = nullptr;
  while (newestFirst != nullptr) {
    OverflowNode* next = newestFirst->next;
    newestFirst->next = oldestFirst;
    oldestFirst = newestFirst;
    newestFirst = next;
  }
  // Each node is owned by a unique_ptr before the write, so it is freed whether write() returns or
  // throws. Counting from 1 puts the first look at the clock after the 4096th record.
  for (std::size_t written = 1; oldestFirst != nullptr; ++written) {
    std::unique_ptr<OverflowNode> node(oldestFirst);
    oldestFirst = node->next;
    if (writer == nullptr) continue;
    try {
      writer->write(node->pending);
      // A long backlog still commits in time.
      if (written % 4096 == 0 &&
          std::chrono::steady_clock::now() - writer->transactionStart() >= kCommitEvery) {
        commit(*writer);
      }
    } catch (const SqliteError&) {
      // These nodes are no longer reachable through overflow_, so they are freed here before the
      // error goes on to writerLoop().
      while (oldestFirst != nullptr)
        std::unique_ptr<OverflowNode>(std::exchange(oldestFirst, oldestFirst->next));
      throw;
    }
  }
}

// The clock measures the calling thread, so this has to run on the writer thread.
void Journal::Impl::measureWriterCpu() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  writerCpuNanoseconds_.store(std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec, std::memory_order_relaxed);
}

void Journal::Impl::writerLoop() {
  std::unique_ptr<journal::Writer> writer;
  try {
    // If preparing the statements fails, the loop runs all the same with no active writer, so jobs
    // that were posted still get their answer.
    writer = std::make_unique<journal::Writer>(writeDb_);
  } catch (const SqliteError& error) {
    turnOff(error);
  }
  // Records wait in the ring until a round writes them all in one transaction, at most kCommitEvery after
  // the first of them came. The database is locked only while a round writes, so that another copy of
  // the program gets its turn.
  auto lastRound = std::chrono::steady_clock::now();
  for (;;) {
    std::deque<Job> jobs;
    bool stop = false;
    {
      std::unique_lock lock(writerMutex_);
      const auto wanted = [this] { return stopping_ || !jobs_.empty() || drainWanted_.load(); };
      if (!wanted()) {
        // The flag is raised before the last look at the ring, and record() pushes before it reads
        // the flag. With a full fence on each side, either the writer sees the record or the
        // recording thread sees the flag, so no record is left waiting beside a sleeping writer.
        writerIdle_.store(true);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const bool waiting = ring_.readyToPop() || overflow_.load() != nullptr;
        if (!waiting) {
          writerWake_.wait(lock, [&] { return wanted() || !writerIdle_.load(); });
          lastRound = std::chrono::steady_clock::now();  // the first record came now
        }
        writerIdle_.store(false);
        // Lets more records gather until kCommitEvery after lastRound. A job, a stop or a request
        // to drain ends the wait early, or skips it if already there.
        writerWake_.wait_until(lock, lastRound + kCommitEvery, wanted);
      }
      // Taken out under the lock and run after it is released, so posting a job does not have to
      // wait for the database.
      jobs.swap(jobs_);
      drainWanted_.store(false);
      stop = stopping_;
    }
    lastRound = std::chrono::steady_clock::now();
    // The last round drains everything pushed so far, and each job raises the mark to its own
    // count. The largest wins: marks of 120 and 150 mean draining to 150 before either job runs.
    std::uint64_t until = stop ? ring_.pushed() : 0;
    for (const Job& job : jobs) until = std::max(until, job.drainUntil);
    journal::Writer* active = usable.load() ? writer.get() : nullptr;
    bool committed = false;
    try {
      drain(active, until);
      if (active != nullptr) {
        // The jobs share the transaction with the records drained before them, so an error in one
        // job undoes the others too.
        for (Job& job : jobs) job.work(active);
        commit(*active);
        committed = true;
      }
    } catch (const SqliteError& error) {
      // Records already taken from the ring are lost with the rollback. committed stays false, and
      // turnOff() makes the following rounds run without a writer.
      if (active != nullptr) active->rollback();
      turnOff(error);
    }
    // Answered after the commit, so true means the work is on disk. A job posted without an
    // answer, as by endRun(), has an empty function here.
    for (Job& job : jobs) {
      if (job.answer) job.answer(committed);
    }
    measureWriterCpu();
    if (stop) break;
  }
  writer.reset();
}

// Each figure is read on its own, so while recording goes on they need not belong to the same
// moment. overflowed is read once and used in both places, which keeps those two consistent.
JournalStats Journal::Impl::stats() const {
  JournalStats figures;
  figures.overflowed = overflowed_.load();
  figures.recorded = ring_.pushed() + figures.overflowed;
  figures.written = written_.load();
  figures.commits = commits_.load();
  figures.writerCpuSeconds = double(writerCpuNanoseconds_.load()) / 1e9;
  return figures;
}

// Returns a Journal even when the database could not be opened; usable() and message() tell the
// caller how it went.
std::unique_ptr<Journal> Journal::open(const std::string& folder, JournalOptions options) {
  auto impl = std::make_unique<Impl>(folder, std::move(options));
  impl->open();
  return std::unique_ptr<Journal>(new Journal(std::move(impl)));
}

Journal::Journal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Journal::~Journal() = default;

bool Journal::usable() const {
  return impl_->usable.load();
}

// Returns a copy made under the lock, since the writer thread may replace the text at any time.
Text Journal::message() const {
  std::lock_guard lock(impl_->messageMutex);
  return impl_->message;
}

// A reference without a lock will do, because the name is set in Impl::open() before the Journal
// exists.
const std::string& Journal::fileName() const {
  return impl_->fileName;
}

ListId Journal::storeList(const KeywordList& keywords) {
  if (!usable()) return 0;
  // Encoded on the caller's thread, which keeps this work off the writer. The job refers to this
  // local, so onWriter() must not return while the job can still run.
  const journal::EncodedList list = journal::encodeList(keywords);
  return impl_->onWriter<ListId>([&list](journal::Writer* writer) { return writer->storeList(list); }, 0);
}

RunId Journal::beginRun(EngineKind engine, const Text& company, ListId list, std::int32_t keywordCount) {
  return impl_->onWriter<RunId>(
      [&](journal::Writer* writer) { return writer->beginRun(engine, company, list, keywordCount); }, 0);
}

void Journal::record(RunId run, AttemptReport report) {
  impl_->record(run, std::move(report));
}

// Posts the job and returns without waiting, so the values are captured by copy. A failure shows
// through usable() and message(), not here.
void Journal::endRun(RunId run, RunState state) {
  if (!usable()) return;
  impl_->postToWriter([run, state](journal::Writer* writer) { writer->endRun(run, state); });
}

void Journal::flush() {
  impl_->flush();
}

bool Journal::reopenRun(RunId run) {
  return impl_->onWriter<bool>([run](journal::Writer* writer) { return writer->reopenRun(run); }, false);
}

bool Journal::deleteRun(RunId run) {
  return impl_->onWriter<bool>([run](journal::Writer* writer) { return writer->deleteRun(run); }, false);
}

JournalStats Journal::stats() const {
  return impl_->stats();
}

}  // namespace zv
