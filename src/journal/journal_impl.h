#pragma once
// The journal's inside, shared by journal.cpp (opening, the hand-over, the writer) and history.cpp (the
// queries). Errors travel as SqliteError inside and stop at the members of Journal.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journal/journal.h"
#include "journal/journal_schema.h"
#include "journal/outcome_ring.h"
#include "journal/page_hosts.h"
#include "journal/sqlite_db.h"
#include "journal/stored_hits.h"
#include "journal/stored_list.h"

namespace zv::journal {

int storedEngine(EngineKind engine);
EngineKind engineOf(std::int64_t stored);
int storedOutcome(CheckOutcome outcome);
CheckOutcome outcomeOf(std::int64_t stored);
RunState runStateOf(std::int64_t stored);
std::int64_t secondsSince1970();
// The keywords of a stored list; throws SqliteError when a part is damaged.
KeywordList readList(Database& db, ListId list);
// One CSV line of the fields, without its end. RFC 4180: a field holding a comma, a quote or a line break
// goes in quotes, its quotes doubled.
std::string csvLine(std::initializer_list<std::string_view> fields);
std::optional<RunSummary> readSummary(Database& db, RunId run);
// The previous finished run of the same engine and list, started before `run`; 0 when there is none.
RunId previousFinishedRun(Database& db, const RunSummary& run);

// The writer thread's side: the write connection, its statements, and the open transaction.
class Writer {
 public:
  explicit Writer(Database& db);

  void write(const PendingRecord& pending);
  // Opens the write transaction unless one is open.
  void begin();
  // Commits the open transaction with the run counts that changed in it; the number of records in it.
  std::uint64_t commit();
  bool inTransaction() const { return inTransaction_; }
  std::chrono::steady_clock::time_point transactionStart() const { return transactionStart_; }
  void rollback();

  ListId storeList(const EncodedList& list);
  RunId beginRun(EngineKind engine, const Text& company, ListId list, std::int32_t keywordCount);
  void endRun(RunId run, RunState state);
  bool reopenRun(RunId run);
  bool deleteRun(RunId run);

  Database& db() { return db_; }

 private:
  struct RunCounts {
    std::int64_t finals = 0, ranked = 0, failed = 0;
  };
  // The run's start, or nothing when the run is not in the database.
  std::optional<std::int64_t> runStart(RunId run);
  bool mayTakeOver(std::int64_t state, std::string_view owner) const;
  void writeHits(std::int64_t run, std::int64_t keyword, const Hits& hits);
  // The page's hosts as stored; empty for a page without blocks.
  std::string pageHostsBlob(const CheckAttemptResult& result);
  static void bindHosts(Statement& statement, int index, const std::string& blob);

  Database& db_;
  Statement insertOutcome_, insertAttempt_, insertHits_, hasOutcome_, attemptCount_, failedCount_, runStart_,
      updateCounts_;
  HitTexts hitTexts_;
  HostIds hostIds_;
  std::map<RunId, std::optional<std::int64_t>> runStarts_;
  std::map<RunId, RunCounts> counts_;  // changes of the open transaction
  std::uint64_t recordsInTransaction_ = 0;
  bool inTransaction_ = false;
  std::chrono::steady_clock::time_point transactionStart_{};
};

}  // namespace zv::journal

namespace zv {

class Journal::Impl {
 public:
  Impl(std::string folder, JournalOptions options);
  ~Impl();

  // Opens the database on the calling thread, then starts the writer; on failure the journal is off.
  void open();
  // Turns the journal off with the message for `error`, once.
  void turnOff(const journal::SqliteError& error);
  void turnOff(const Text& reason);
  // Says something to the user once, without turning the journal off.
  void tell(const Text& message);

  void record(RunId run, AttemptReport&& report);
  // Runs `work` on the writer after everything handed over so far is written, and waits until its
  // changes are committed: gives its result, or `whenOff` when the journal is off or the commit failed.
  template <typename Result>
  Result onWriter(std::function<Result(journal::Writer*)> work, Result whenOff);
  // Runs `work` on the writer (never with the journal off); then `answer`, once the round's transaction
  // has committed (true) or failed or the journal is off (false).
  void postToWriter(std::function<void(journal::Writer*)> work,
                    std::function<void(bool committed)> answer = {});
  void flush();

  // Runs `query` on the read connection in one read transaction; gives `whenOff` when off or failing.
  template <typename Result>
  Result read(const std::function<Result(journal::Database&)>& query, Result whenOff);

  std::atomic<bool> usable{false};
  std::string folder;
  std::string fileName;
  JournalOptions options;

  mutable std::mutex messageMutex;
  Text message;
  bool messageGiven = false;

  JournalStats stats() const;

 private:
  struct Job {
    std::uint64_t drainUntil = 0;  // the ring positions handed over before the job was posted
    std::function<void(journal::Writer*)> work;
    std::function<void(bool committed)> answer;
  };
  static constexpr std::size_t kRingCapacity = 1u << 15;
  static constexpr std::chrono::milliseconds kCommitEvery{200};

  void openDatabase();
  void startWriter();
  void writerLoop();
  // Writes what the ring and the overflow hold, the ring at least up to `until`.
  void drain(journal::Writer* writer, std::uint64_t until);
  // Asks the writer for a round at once; the first ask since its last round wakes it.
  void wakeWriter();
  void commit(journal::Writer& writer);
  void measureWriterCpu();

  journal::Database writeDb_;
  journal::Database readDb_;
  std::mutex readMutex_;

  journal::OutcomeRing ring_{kRingCapacity};
  std::atomic<std::uint64_t> pushed_{0};  // ring positions claimed, read by posters of jobs
  std::uint64_t popped_ = 0;              // the writer's
  // Records that found the ring full: a stack that workers push to without a lock (one allocation each;
  // only while the writer falls behind) and that the writer takes whole.
  struct OverflowNode {
    journal::PendingRecord pending;
    OverflowNode* next = nullptr;
  };
  std::atomic<OverflowNode*> overflow_{nullptr};
  std::atomic<std::uint64_t> overflowed_{0};
  std::atomic<std::uint64_t> written_{0};
  std::atomic<std::uint64_t> commits_{0};
  std::atomic<std::int64_t> writerCpuNanoseconds_{0};

  std::mutex writerMutex_;
  std::condition_variable writerWake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::atomic<bool> drainWanted_{false};
  std::atomic<bool> writerIdle_{false};
  std::thread writer_;
};

template <typename Result>
Result Journal::Impl::onWriter(std::function<Result(journal::Writer*)> work, Result whenOff) {
  if (!usable.load() || !writer_.joinable()) return whenOff;
  std::promise<Result> promise;
  std::future<Result> answer = promise.get_future();
  Result result = whenOff;
  postToWriter(
      [&result, &work](journal::Writer* writer) { result = work(writer); },
      [&promise, &result, &whenOff](bool committed) { promise.set_value(committed ? result : whenOff); });
  return answer.get();
}

template <typename Result>
Result Journal::Impl::read(const std::function<Result(journal::Database&)>& query, Result whenOff) {
  if (!usable.load()) return whenOff;
  std::lock_guard lock(readMutex_);
  if (!readDb_.isOpen()) return whenOff;
  try {
    readDb_.execute("BEGIN");
    Result result = query(readDb_);
    readDb_.execute("COMMIT");
    return result;
  } catch (const journal::SqliteError& error) {
    sqlite3_exec(readDb_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    turnOff(error);
    return whenOff;
  }
}

}  // namespace zv
