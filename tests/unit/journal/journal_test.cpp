/*
 * Drives the journal through whole life cycles on a real SQLite file in a temporary folder: a
 * keyword list is stored to get an id, a run is begun on that id, attempts are recorded into it,
 * and the run is then ended, resumed, compared, exported or deleted. Closing a journal and opening
 * another on the same folder plays a restart, two journals open at once play two copies of the
 * program, and a forked child that exits abruptly plays a crash. Recorded outcomes reach the file
 * through a writer of the journal's own, so a test that looks into the file directly first closes
 * or queries the journal, or waits for the row. The raw connection used for that also disturbs the
 * file: it takes locks, sets a version number or drops tables. The later tests expect a journal
 * that can't work to turn itself off with one message while calls on it stay harmless.
 */
#include "journal/journal.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>
#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#endif

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// The order given is the order kept, and the journal numbers keywords from 1, so texts[0] is
// keyword 1. Duplicates, empty texts and zero bytes are passed on as they are.
KeywordList keywordsOf(const std::vector<std::string>& texts) {
  KeywordList keywords;
  for (const std::string& text : texts) keywords.append(text);
  return keywords;
}

// Equal arguments give the same texts and so the same list id. Tests use this to reach one list
// from several runs, copies or processes without passing the id around.
KeywordList numberedKeywords(int count, const std::string& prefix = "kw") {
  KeywordList keywords;
  for (int i = 1; i <= count; ++i) keywords.append(prefix + std::to_string(i));
  return keywords;
}

// The report says Pc even where a test records it into a Mobile run; such a run is still listed
// under the engine given to beginRun. `keyword` is the one-based place in the run's list.
AttemptReport ranked(std::int32_t keyword, BlockPositions positions, int attempt = 1) {
  return {EngineKind::Pc, keyword, attempt, {CheckOutcome::ranked, std::move(positions), 200, ""}};
}

// Counts as the keyword's final outcome as soon as it is recorded, unless the caller sets
// goesOnToNextPage, which makes it a mere attempt.
AttemptReport notRanked(std::int32_t keyword, int attempt = 1) {
  return {EngineKind::Pc, keyword, attempt, {CheckOutcome::not_ranked, {}, 200, ""}};
}

// A failure is never final: the keyword counts as failed only until a later attempt gives ranked
// or not ranked. The reason is converted because the journal's texts are GBK while the literals
// here are UTF-8.
AttemptReport failedAttempt(std::int32_t keyword, int attempt, int status, const std::string& reasonUtf8) {
  return {EngineKind::Pc, keyword, attempt, {CheckOutcome::failed, {}, status, gbk(reasonUtf8)}};
}

// Another connection to the journal's file, as the sqlite3 tool would open it.
class RawDatabase {
 public:
  // sqlite3_open makes the file when there is none, which the test of a newer database uses to lay
  // down its own file before any journal exists.
  explicit RawDatabase(const std::string& fileName) {
    EXPECT_EQ(sqlite3_open(fileName.c_str(), &db_), SQLITE_OK);
    // The journal's writer may hold the lock at the moment of a statement here; with this wait the
    // statement is tried again for up to five seconds instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
  }
  // sqlite3_close refuses while a statement is still unfinalized, so integer() and text() finalize
  // theirs before they return.
  ~RawDatabase() { sqlite3_close(db_); }
  RawDatabase(const RawDatabase&) = delete;
  RawDatabase& operator=(const RawDatabase&) = delete;

  // Takes several statements separated by semicolons and stops at the first that fails, returning
  // its code. Statements before the failing one keep their effect unless they stand in a
  // transaction.
  int execute(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // Gives -1 when there is no row, which a count can't give, so a query that finds nothing is not
  // mistaken for a count of zero.
  std::int64_t integer(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    std::int64_t value = -1;
    if (sqlite3_step(statement) == SQLITE_ROW) value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
  }
  // The first column of the first row as its bytes; "NULL" for a null.
  std::string text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
    // Three results stay distinct: no row at all, a row with NULL, and a row with empty text. The
    // positions column needs the last two apart, as a keyword that did not rank holds NULL and a
    // ranked one without positions holds empty text.
    std::string value = "(no row)";
    if (sqlite3_step(statement) == SQLITE_ROW) {
      // The value is taken as bytes with its length, so a zero byte inside does not cut it short.
      // SQLite gives a null pointer for a value of length zero, hence the fallback to an empty
      // string below.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, 0));
      value = sqlite3_column_type(statement, 0) == SQLITE_NULL
                  ? "NULL"
                  : std::string(bytes ? bytes : "", std::size_t(sqlite3_column_bytes(statement, 0)));
    }
    sqlite3_finalize(statement);
    return value;
  }

 private:
  // Owned by this object, which is why copying is deleted: two copies would close the same handle
  // twice.
  sqlite3* db_ = nullptr;
};

// Googletest builds a new fixture for each test, so tests share no files, while all journals that
// one test opens through openJournal work on the same database file.
class JournalTest : public ::testing::Test {
 protected:
  std::string folder() const { return dir_.path().string(); }
  std::string dbFile() const { return (dir_.path() / Journal::kFileName).string(); }
  // Sets onMessage over whatever the caller passed and leaves the other options alone. The
  // callback holds `this`, so a journal must not outlive the fixture; journals held in a test
  // body's locals are gone before it.
  std::unique_ptr<Journal> openJournal(JournalOptions options = {}) {
    options.onMessage = [this](const Text& message) { messages_.push_back(message); };
    return Journal::open(folder(), std::move(options));
  }
  // Looks for the journal's file name followed by ".broken-" and whatever the journal appends.
  // Directory order is unspecified, so callers check that there is exactly one name before they
  // use the first.
  std::vector<std::string> brokenFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(std::string(Journal::kFileName) + ".broken-")) names.push_back(name);
    }
    return names;
  }

  test::TempDir dir_;
  std::vector<Text> messages_;  // only read once the journal that sends them is gone
};

// The id has to follow from the whole content of the list, its order and its exact bytes, and has
// to be found again in the file after a restart.
TEST_F(JournalTest, AListIsStoredOnceAndAnyEditMakesAnotherList) {
  // A comma inside a text, an empty text and a zero byte are the cases in which keywords joined
  // into one string, or read as C strings, would let two different lists look the same.
  const std::vector<std::string> texts = {gbk("北京装修"), "a,b", "", gbk("上海 装修"),
                                          std::string("x\0y", 3)};
  auto journal = openJournal();
  ASSERT_TRUE(journal->usable()) << gbkToUtf8(journal->message());
  const ListId first = journal->storeList(keywordsOf(texts));
  ASSERT_NE(first, 0);
  // Storing an equal list again has to find the first one, since a stopped run is looked up by its
  // list id.
  EXPECT_EQ(journal->storeList(keywordsOf(texts)), first);

  std::set<ListId> ids = {first};
  std::vector<std::vector<std::string>> edits(4, texts);
  edits[0][1] = "a,c";                   // one keyword changed
  std::swap(edits[1][0], edits[1][1]);   // order changed
  edits[2].push_back("more");            // one appended
  edits[3][4] = std::string("x\0z", 3);  // a byte after a zero byte
  for (const auto& edit : edits) ids.insert(journal->storeList(keywordsOf(edit)));
  // Five ids are expected, the first list's and one for each of the four edits. If an edit got the
  // id of the original or of another edit, the set would be smaller.
  EXPECT_EQ(ids.size(), 1 + edits.size());
  // 0 is what storeList gives when it can't store, so it must not be among the ids.
  EXPECT_EQ(ids.count(0), 0u);

  // The same list after the program starts again.
  journal.reset();
  // The earlier journal is closed first, so the id can't come from its memory and must be read
  // from the file.
  journal = openJournal();
  EXPECT_EQ(journal->storeList(keywordsOf(texts)), first);
}

TEST_F(JournalTest, ARunsKeywordsComeBackFromAListOfManyParts) {
  // More keywords than one stored part holds, with two-byte characters.
  const KeywordList keywords = numberedKeywords(70000, gbk("关键词"));
  auto journal = openJournal();
  const ListId list = journal->storeList(keywords);
  const RunId run = journal->beginRun(EngineKind::Pc, gbk("公司"), list, 70000);
  // There is no flush between this and the query below, so keywordRows itself has to take in what
  // was just handed over.
  journal->record(run, ranked(69999, {2}));
  const std::vector<KeywordRow> rows = journal->keywordRows(run);
  ASSERT_EQ(rows.size(), 70000u);
  // Rows count from 0 and keywords from 1, so rows[65535] is keyword 65536. The pair 65535 and
  // 65536 lies on either side of 2^16; together with the first and last rows it would show a
  // keyword lost or doubled where parts are put together again.
  for (std::size_t i : {0u, 65535u, 65536u, 69998u, 69999u}) {
    EXPECT_EQ(rows[i].keyword, keywords.at(i + 1)) << i;
    EXPECT_EQ(rows[i].keywordIndex, static_cast<std::int32_t>(i + 1));
  }
  EXPECT_EQ(rows[69998].bestPosition, 2);
  // A keyword that was never attempted still has its row, with its text but without an outcome.
  EXPECT_FALSE(rows[0].outcome.has_value());
}

// The six keywords are recorded out of order. After the stop, 1, 3 and 5 are final, 3 and 5 of
// them ranked, 2 has only failures and 4 and 6 are untouched: final 3, ranked 2, failed 1.
TEST_F(JournalTest, AStoppedRunResumesWithItsFinalOutcomesAndCounts) {
  const KeywordList keywords = numberedKeywords(6);
  const Text company = gbk("某某公司");
  auto journal = openJournal();
  const ListId list = journal->storeList(keywords);
  const RunId run = journal->beginRun(EngineKind::Mobile, company, list, 6);
  journal->record(run, ranked(3, {1, 4}));
  journal->record(run, notRanked(1));
  journal->record(run, failedAttempt(2, 1, 0, "连接超时"));
  journal->record(run, failedAttempt(2, 2, 500, "HTTP 500"));
  journal->record(run, failedAttempt(5, 1, 403, "被拦截"));
  journal->record(run, ranked(5, {7}, 2));  // failed once, then found
  journal->endRun(run, RunState::stopped);

  // A run is found by engine, company and list together. The three lookups further down change one
  // of these each, and none may find it.
  const std::optional<UnfinishedRun> unfinished = journal->findUnfinished(EngineKind::Mobile, company, list);
  ASSERT_TRUE(unfinished.has_value());
  EXPECT_EQ(unfinished->run, run);
  EXPECT_EQ(unfinished->state, RunState::stopped);
  EXPECT_EQ(unfinished->finalCount, 3);
  EXPECT_EQ(unfinished->keywordCount, 6);
  EXPECT_EQ(unfinished->rankedCount, 2);
  // Another engine, company or list has nothing to resume.
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Pc, company, list).has_value());
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Mobile, gbk("别的公司"), list).has_value());
  // list + 1 is an id that was never stored here; the lookup simply finds nothing.
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Mobile, company, list + 1).has_value());

  // Outcomes come back by keyword index (1, 3, 5), not in the order they were recorded (3, 1, 5).
  // Keyword 2 is missing because its two attempts both failed.
  const std::vector<FinalOutcome> finals = journal->finalOutcomes(run);
  ASSERT_EQ(finals.size(), 3u);
  EXPECT_EQ(finals[0].keywordIndex, 1);
  EXPECT_EQ(finals[0].outcome, CheckOutcome::not_ranked);
  EXPECT_EQ(finals[1].keywordIndex, 3);
  EXPECT_EQ(finals[1].positions, (BlockPositions{1, 4}));
  EXPECT_EQ(finals[2].keywordIndex, 5);
  EXPECT_EQ(finals[2].outcome, CheckOutcome::ranked);

  std::optional<RunSummary> summary = journal->runSummary(run);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->failedCount, 1);  // keyword 2; keyword 5 succeeded in the end

  // Taken up again: the rest is checked, keyword 2 at last succeeds, and the run finishes.
  ASSERT_TRUE(journal->reopenRun(run));
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Mobile, company, list).has_value());  // ours, running
  journal->record(run, ranked(2, {3}));
  journal->record(run, notRanked(4));
  journal->record(run, notRanked(6));
  journal->record(run, notRanked(6));  // a second final outcome of one keyword counts once
  journal->endRun(run, RunState::finished);
  summary = journal->runSummary(run);
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(summary->state, RunState::finished);
  EXPECT_EQ(summary->finalCount, 6);
  // Keywords 2, 3 and 5 ranked and 1, 4 and 6 did not. The repeated outcome of keyword 6 must not
  // lift the final count of 6 to 7.
  EXPECT_EQ(summary->rankedCount, 3);
  EXPECT_EQ(summary->failedCount, 0);
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Mobile, company, list).has_value());
  // A finished run can't be taken up again, unlike a stopped one.
  EXPECT_FALSE(journal->reopenRun(run));
}

// A later finished run of the same engine, company and list hides an older stopped one, as its
// results already replace what the older run would bring. A stopped run with 3 of 3 outcomes is
// not offered either, because what counts is keywords left to check, not the state alone.
TEST_F(JournalTest, OnlyTheNewestRunOfAListIsOffered) {
  const KeywordList keywords = numberedKeywords(3);
  auto journal = openJournal();
  const ListId list = journal->storeList(keywords);
  const RunId stopped = journal->beginRun(EngineKind::Pc, "c", list, 3);
  journal->endRun(stopped, RunState::stopped);
  const RunId finished = journal->beginRun(EngineKind::Pc, "c", list, 3);
  for (int i = 1; i <= 3; ++i) journal->record(finished, notRanked(i));
  journal->endRun(finished, RunState::finished);
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Pc, "c", list).has_value());

  // A stopped run whose every keyword has its outcome has nothing left to check.
  const RunId complete = journal->beginRun(EngineKind::Pc, "c", list, 3);
  for (int i = 1; i <= 3; ++i) journal->record(complete, notRanked(i));
  journal->endRun(complete, RunState::stopped);
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Pc, "c", list).has_value());
}

// Resuming goes by keyword index, so outcomes of a run on the old list would land on the wrong
// texts of an edited one. The edit gives a new id with no run, while the old id still finds its
// stopped run.
TEST_F(JournalTest, AnEditedListIsNotTheListOfTheUnfinishedRun) {
  auto journal = openJournal();
  const ListId list = journal->storeList(keywordsOf({"a", "b", "c"}));
  const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 3);
  journal->record(run, notRanked(1));
  journal->endRun(run, RunState::stopped);
  const ListId edited = journal->storeList(keywordsOf({"a", "b", "c2"}));
  EXPECT_NE(edited, list);
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Pc, "c", edited).has_value());
  EXPECT_TRUE(journal->findUnfinished(EngineKind::Pc, "c", list).has_value());
}

#ifndef _WIN32
// (Needs fork.) The run of another copy of the program that begins a run of `keywords` on the engine PC for
// company "c" in `folder`, records `outcomes` and dies without a word; 0 when that failed.
RunId runOfACrashedCopy(const std::string& folder, const KeywordList& keywords,
                        const std::vector<AttemptReport>& outcomes) {
  // Carries the run id from the child to the parent, since the two share no memory after the fork.
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return 0;
  const pid_t child = fork();
  if (child == 0) {
    auto journal = Journal::open(folder);
    // storeList runs first, as an argument, so the run is begun on a list that is already stored.
    const RunId run = journal->beginRun(EngineKind::Pc, "c", journal->storeList(keywords),
                                        static_cast<std::int32_t>(keywords.size()));
    for (const AttemptReport& outcome : outcomes) journal->record(run, outcome);
    // _exit throws away whatever the writer has not yet written, so the outcomes must be in the
    // file before the id is sent.
    journal->flush();
    (void)!write(pipeEnds[1], &run, sizeof run);
    _exit(0);  // no endRun, no destructor
  }
  // While the parent held its own write end, its read would never see the end of the pipe, and a
  // child that died before writing would leave the test hanging.
  close(pipeEnds[1]);
  RunId run = 0;
  // A failed fork, an empty pipe or a partial read all give 0, the value the callers check for.
  if (child < 0 || read(pipeEnds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) run = 0;
  close(pipeEnds[0]);
  int status = 0;
  // Besides reaping the child, this makes sure it is dead before the caller opens its journal. A
  // child still alive would count as a live copy holding the run, and the run would not be
  // offered.
  if (child > 0) waitpid(child, &status, 0);
  return run;
}

TEST_F(JournalTest, ARunLeftRunningByACrashIsOfferedButALiveCopysRunIsNot) {
  const KeywordList keywords = numberedKeywords(4);
  // Comes before openJournal: SQLite connections must not be carried across a fork, so the parent
  // has none open at this point.
  const RunId crashed = runOfACrashedCopy(folder(), keywords, {ranked(1, {2}), notRanked(2)});
  ASSERT_NE(crashed, 0);

  auto journal = openJournal();
  // The same keywords give the id that the dead child's list already has, and that is how its run
  // is found.
  const ListId list = journal->storeList(keywords);
  std::optional<UnfinishedRun> unfinished = journal->findUnfinished(EngineKind::Pc, "c", list);
  ASSERT_TRUE(unfinished.has_value());
  EXPECT_EQ(unfinished->run, crashed);
  // Nobody changed the state after the crash, so the file still says running; that no live copy
  // holds the run shows in `interrupted` instead.
  EXPECT_EQ(unfinished->state, RunState::running);
  EXPECT_EQ(unfinished->finalCount, 2);
  const std::vector<RunSummary> runs = journal->runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].interrupted);
  EXPECT_EQ(gbkToUtf8(runStateText(runs[0])), "已中断");

  // This copy takes it up; a second live copy must then neither be offered it nor take or delete it.
  ASSERT_TRUE(journal->reopenRun(crashed));
  // A second journal in the same process counts as another live copy. It sees the run in its list,
  // but may neither take it up nor delete it while the first journal holds it.
  auto secondCopy = openJournal();
  EXPECT_FALSE(secondCopy->findUnfinished(EngineKind::Pc, "c", list).has_value());
  EXPECT_FALSE(secondCopy->reopenRun(crashed));
  EXPECT_FALSE(secondCopy->deleteRun(crashed));
  EXPECT_FALSE(secondCopy->runs()[0].interrupted);
  EXPECT_EQ(gbkToUtf8(runStateText(secondCopy->runs()[0])), "进行中");
}

// A run held by a live copy is its own: a crashed copy's older run is offered instead.
TEST_F(JournalTest, TheNewestRunNoLiveCopyHoldsIsOffered) {
  const KeywordList keywords = numberedKeywords(4);
  const RunId crashed = runOfACrashedCopy(folder(), keywords, {notRanked(1)});
  ASSERT_NE(crashed, 0);
  auto journal = openJournal();
  const ListId list = journal->storeList(keywords);
  const RunId live = journal->beginRun(EngineKind::Pc, "c", list, 4);  // this copy's, newer
  ASSERT_NE(live, 0);
  // `live` is newer but held by this journal, so the search passes over it to the next older run.
  // A newer run that is finished ends the search instead, as the last lookup of this test shows.
  const std::optional<UnfinishedRun> offered = journal->findUnfinished(EngineKind::Pc, "c", list);
  ASSERT_TRUE(offered.has_value());
  EXPECT_EQ(offered->run, crashed);
  // Keyword 1 is the one outcome recorded before the crash, which confirms that the counts are
  // those of the older run and not of `live`, which has none.
  EXPECT_EQ(offered->finalCount, 1);
  EXPECT_GT(offered->startedAt, 0);
  EXPECT_EQ(offered->startedAt, journal->runSummary(crashed)->startedAt);
  // Once that run has finished, nothing older is offered.
  journal->endRun(live, RunState::finished);
  EXPECT_FALSE(journal->findUnfinished(EngineKind::Pc, "c", list).has_value());
}

// (Needs fork.) Copies that make the journal at the same moment each get it.
TEST_F(JournalTest, CopiesThatCreateTheJournalAtOnceAllGetIt) {
  constexpr int kCopies = 8;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    // A new folder for each round, so that the copies race to make the folder, the file and its
    // tables, and do not merely open a finished journal.
    const std::string roundFolder = dir_.file("round" + std::to_string(round));
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int copy = 0; copy < kCopies; ++copy) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // The child must give up its own write end; otherwise its read below could never see the
        // end of the pipe, even after the parent has closed its end.
        close(go[1]);
        char start = 0;
        (void)!read(go[0], &start, 1);  // returns when the parent closes its end: all at once
        auto journal = Journal::open(roundFolder);
        const RunId run = journal->beginRun(EngineKind::Pc, "c", journal->storeList(numberedKeywords(3)), 3);
        // The verdict travels in the exit status, because an assertion that failed inside the
        // child would not reach the parent's test result. _exit also keeps the child from going on
        // through the rest of the test program.
        _exit(journal->usable() && run != 0 ? 0 : 1);
      }
      children.push_back(child);
    }
    close(go[0]);
    // The children hold no write end of their own, so this close ends the read in each of them and
    // starts them together.
    close(go[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a copy ran without the journal";
    }
    auto journal = Journal::open(roundFolder);
    // One run per copy, eight in all: a journal that a racing copy had replaced with a new one
    // would have lost some.
    EXPECT_EQ(journal->runs().size(), static_cast<std::size_t>(kCopies));
    for (const auto& entry : fs::directory_iterator(roundFolder)) {
      // A copy that comes upon a file another copy is still setting up must not take it for a
      // damaged one and put it aside.
      EXPECT_FALSE(entry.path().filename().string().find(".broken-") != std::string::npos) << entry.path();
    }
  }
}
#endif

// The older run has one ranked keyword and three failed attempts. Two of those belong to keyword
// 2, so failedCount is 2: it counts keywords whose last attempt failed, not attempts.
TEST_F(JournalTest, RunsAreListedNewestFirstWithTheirCounts) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(5));
  const RunId older = journal->beginRun(EngineKind::Pc, "c", list, 5);
  journal->record(older, ranked(1, {1}));
  journal->record(older, failedAttempt(2, 1, 0, "连接超时"));
  journal->record(older, failedAttempt(2, 2, 0, "连接超时"));
  journal->record(older, failedAttempt(3, 1, 429, "被拦截"));
  journal->endRun(older, RunState::stopped);
  const RunId newer = journal->beginRun(EngineKind::Mobile, "c", list, 5);
  journal->record(newer, notRanked(1));

  const std::vector<RunSummary> runs = journal->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].run, newer);
  EXPECT_EQ(runs[0].engine, EngineKind::Mobile);
  EXPECT_EQ(runs[0].state, RunState::running);
  EXPECT_EQ(runs[0].finalCount, 1);
  EXPECT_EQ(runs[1].run, older);
  EXPECT_EQ(runs[1].keywordCount, 5);
  EXPECT_EQ(runs[1].rankedCount, 1);
  EXPECT_EQ(runs[1].failedCount, 2);
  EXPECT_EQ(runs[1].state, RunState::stopped);
  // Equality is allowed because a run this short can start and end at the same clock reading.
  EXPECT_GE(runs[1].endedAt, runs[1].startedAt);
  EXPECT_EQ(gbkToUtf8(runStateText(runs[1])), "已停止");
  EXPECT_EQ(gbkToUtf8(engineTitle(runs[1].engine)), "百度PC");

  // A keyword without a final outcome shows its last attempt.
  const std::vector<KeywordRow> rows = journal->keywordRows(older);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].outcome, CheckOutcome::failed);
  // The row carries the number of attempts and the reason of the last one; keyword 3, tried once,
  // has its own reason.
  EXPECT_EQ(rows[1].attempts, 2);
  EXPECT_EQ(gbkToUtf8(rows[1].reason), "连接超时");
  EXPECT_EQ(rows[2].outcome, CheckOutcome::failed);
  EXPECT_FALSE(rows[3].outcome.has_value());
  // 0 marks a keyword that was never checked, so no real time may be shown for it.
  EXPECT_EQ(rows[3].checkedAt, 0);
  EXPECT_GE(rows[0].checkedAt, runs[1].startedAt);
}

TEST(PositionChange, ComparesBestPositionsWithThePreviousRun) {
  struct Case {
    // An empty optional means that the keyword has no result in that run, while 0 means that it
    // was checked and did not rank. The two lead to different texts.
    std::optional<int> before, now;
    std::string text;  // UTF-8
  };
  // Lower numbers are better, so 5 to 2 is a rise of 3 and 2 to 4 a fall of 2. From 0 to a
  // position is a new entry and the reverse a drop out. An equal position gives no text, nor does
  // a side that is missing.
  const std::vector<Case> cases = {
      {5, 2, "↑3"},
      {2, 4, "↓2"},
      {0, 3, "新进"},
      {3, 0, "掉出"},
      {4, 4, ""},
      {0, 0, ""},
      {std::nullopt, 3, ""},
      {3, std::nullopt, ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    // Missing values are printed as -1 when a case fails, which keeps them apart from the 0 of a
    // keyword that did not rank.
    EXPECT_EQ(gbkToUtf8(positionChangeText(c.before, c.now)), c.text)
        << c.before.value_or(-1) << " -> " << c.now.value_or(-1);
  }
}

// The positions column holds the text the result list shows, byte for byte; what comes back from it is the
// numbers that went in, in their order, however many.
TEST_F(JournalTest, PositionsAreStoredAsTheirTextAndReadBackAsTheSameNumbers) {
  // Builds 25 positions, 3 to 75 in steps of 3, together with the text they must be stored as, to
  // show that the number of positions has no small limit.
  BlockPositions many;
  std::string manyText;
  for (int i = 1; i <= 25; ++i) {
    many.push_back(i * 3);
    manyText += (i > 1 ? "," : "") + std::to_string(i * 3);
  }
  // `best` is the lowest number and not the first: {7, 2} is stored as "7,2" with 2 as its best.
  // The value 32768 is just past 16 bits and 2147483647 is the largest 32-bit position.
  const struct {
    BlockPositions positions;
    std::string stored;
    int best;
  } cases[] = {
      {{4}, "4", 4},
      {{1, 3, 9}, "1,3,9", 1},
      {{7, 2}, "7,2", 2},
      {{}, "", 0},
      {{32768, 2147483647}, "32768,2147483647", 32768},
      {many, manyText, 3},
  };
  auto journal = openJournal();
  const auto count = static_cast<std::int32_t>(std::size(cases));
  // One keyword more than there are cases; the extra one is recorded as not ranked, to set NULL
  // against the empty text of a ranked keyword without positions.
  const ListId list = journal->storeList(numberedKeywords(count + 1));
  const RunId run = journal->beginRun(EngineKind::Pc, "c", list, count + 1);
  for (std::int32_t k = 1; k <= count; ++k) journal->record(run, ranked(k, cases[k - 1].positions));
  journal->record(run, notRanked(count + 1));
  journal->endRun(run, RunState::finished);

  const std::vector<FinalOutcome> finals = journal->finalOutcomes(run);
  const std::vector<KeywordRow> rows = journal->keywordRows(run);
  ASSERT_EQ(finals.size(), std::size_t(count + 1));
  ASSERT_EQ(rows.size(), std::size_t(count + 1));
  RawDatabase raw(dbFile());
  for (std::int32_t k = 1; k <= count; ++k) {
    const auto& c = cases[k - 1];
    SCOPED_TRACE(c.stored);
    // The keyword number alone picks the row because this file holds a single run.
    EXPECT_EQ(raw.text("SELECT positions FROM outcome WHERE keyword = " + std::to_string(k)), c.stored);
    EXPECT_EQ(finals[std::size_t(k - 1)].positions, c.positions);
    EXPECT_EQ(rows[std::size_t(k - 1)].positions, c.stored);
    EXPECT_EQ(rows[std::size_t(k - 1)].bestPosition, c.best);
    // The list has just this one run, so its series has one point.
    EXPECT_EQ(journal->bestPositionSeries(list, EngineKind::Pc, k).at(0).bestPosition, c.best);
  }
  EXPECT_EQ(raw.text("SELECT positions FROM outcome WHERE keyword = " + std::to_string(count + 1)), "NULL");
  EXPECT_TRUE(finals.back().positions.empty());
}

TEST(StoredPositions, ReadsTheColumnBackAsNumbersInTheirOrder) {
  // As positionsText writes them: the text comes back unchanged.
  const std::vector<std::pair<std::string, BlockPositions>> written = {
      {"", {}},
      {"5", {5}},
      {"1,3", {1, 3}},
      {"10,2,7", {10, 2, 7}},
      {"2147483647,8", {2147483647, 8}},
      {"1,2,3,4,5,6,7,8,9,10,11", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
  };
  // Checked in both directions: parsing gives the numbers, and writing them out again gives the
  // same text.
  for (const auto& [stored, positions] : written) {
    EXPECT_EQ(storedPositions(stored), positions) << stored;
    EXPECT_EQ(positionsText(storedPositions(stored)), stored);
  }
  // Whatever else a column may hold: what is no position is left out.
  const std::vector<std::pair<std::string, BlockPositions>> other = {
      {"x", {}}, {"3, 1", {3, 1}}, {"99999999999999,5", {5}}, {",4,", {4}}};
  // Checked in one direction only, as these texts would not come back unchanged. "3, 1" loses its
  // blank, a number too large for a position is dropped while the 5 after it stays, and the empty
  // pieces of ",4," count for nothing.
  for (const auto& [stored, positions] : other) EXPECT_EQ(storedPositions(stored), positions) << stored;
}

TEST(PositionChange, TheBestPositionIsTheLowestNumber) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"", 0}, {"1", 1}, {"3,1", 1}, {"10,2,7", 2}, {"0,4", 4}, {"x", 0}, {"99999999999999,5", 5}};
  // A 0 in the text is no position, so "0,4" gives 4 rather than 0. A text without a usable number
  // gives 0, the value for not ranked.
  for (const auto& [positions, best] : cases) EXPECT_EQ(bestPositionOf(positions), best) << positions;
}

// The previous run leaves keyword 6 unchecked and yet is finished, so it still serves as the run
// compared with. Two decoy runs lie between it and the current one.
TEST_F(JournalTest, KeywordsAreComparedWithThePreviousFinishedRunOfTheSameEngineAndList) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(6));
  // The run compared with: keywords 1..6 at 5, 2, not ranked, 3, 4, (none).
  const RunId previous = journal->beginRun(EngineKind::Pc, "c", list, 6);
  journal->record(previous, ranked(1, {5, 8}));
  journal->record(previous, ranked(2, {2}));
  journal->record(previous, notRanked(3));
  journal->record(previous, ranked(4, {3}));
  journal->record(previous, ranked(5, {4}));
  journal->endRun(previous, RunState::finished);
  // Neither a stopped run nor another engine's run is the one compared with.
  const RunId stopped = journal->beginRun(EngineKind::Pc, "c", list, 6);
  // Had this run been the one compared with, keyword 1 would read a fall of 1 (from 1 to 2)
  // instead of a rise of 3 (from 5 to 2).
  for (int i = 1; i <= 6; ++i) journal->record(stopped, ranked(i, {1}));
  journal->endRun(stopped, RunState::stopped);
  const RunId mobile = journal->beginRun(EngineKind::Mobile, "c", list, 6);
  // With position 9 everywhere, a comparison across engines would show a rise of 7 for keyword 1.
  for (int i = 1; i <= 6; ++i) journal->record(mobile, ranked(i, {9}));
  journal->endRun(mobile, RunState::finished);

  const RunId current = journal->beginRun(EngineKind::Pc, "c", list, 6);
  journal->record(current, ranked(1, {2}));
  // The best of 6 and 4 is 4. Against 2 in the previous run that is a fall of 2, so the order in
  // which positions are listed must not matter.
  journal->record(current, ranked(2, {6, 4}));
  journal->record(current, ranked(3, {1}));
  journal->record(current, notRanked(4));
  journal->record(current, ranked(5, {4}));
  journal->record(current, ranked(6, {1}));
  journal->endRun(current, RunState::finished);

  const std::vector<KeywordRow> rows = journal->keywordRows(current);
  ASSERT_EQ(rows.size(), 6u);
  // Keyword 5 shows nothing because it stayed at 4; keyword 6 shows nothing because it had no
  // outcome before, which is not the same as a new entry like keyword 3.
  const std::vector<std::string> changes = {"↑3", "↓2", "新进", "掉出", "", ""};
  const std::vector<int> best = {2, 4, 1, 0, 4, 1};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(gbkToUtf8(rows[i].change), changes[i]) << i;
    EXPECT_EQ(rows[i].bestPosition, best[i]) << i;
  }
  // The first run has nothing to be compared with.
  for (const KeywordRow& row : journal->keywordRows(previous)) EXPECT_EQ(row.change, "");
}

TEST_F(JournalTest, AKeywordsChartHasAPointPerRunAndGapsWhereItDidNotRank) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(2));
  std::vector<RunId> runs;
  // Empty: not checked in that run.
  const std::vector<std::optional<BlockPositions>> positions = {BlockPositions{3}, BlockPositions{},
                                                                BlockPositions{1, 2}, std::nullopt};
  // One finished run per entry: ranked at 3, checked without a rank, ranked at 1 and 2, and not
  // checked at all. The last records nothing and must still get its point, so that the chart keeps
  // the runs in step.
  for (const std::optional<BlockPositions>& position : positions) {
    const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 2);
    if (position && position->empty()) journal->record(run, notRanked(2));
    if (position && !position->empty()) journal->record(run, ranked(2, *position));
    journal->endRun(run, RunState::finished);
    runs.push_back(run);
  }
  journal->beginRun(EngineKind::Mobile, "c", list, 2);  // another engine: not in the chart

  const std::vector<PositionPoint> points = journal->bestPositionSeries(list, EngineKind::Pc, 2);
  ASSERT_EQ(points.size(), 4u);
  const std::vector<int> best = {3, 0, 1, 0};
  // The best position is 0 both for a check without a rank and for no check, so this flag is what
  // tells the second and fourth points apart.
  const std::vector<bool> checked = {true, true, true, false};
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].run, runs[i]);
    EXPECT_EQ(points[i].bestPosition, best[i]) << i;
    EXPECT_EQ(points[i].checked, checked[i]) << i;
  }
}

TEST_F(JournalTest, DeletingARunRemovesItsOutcomesAndItsListWhenNoRunUsesIt) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(3));
  const RunId first = journal->beginRun(EngineKind::Pc, "c", list, 3);
  journal->record(first, ranked(1, {1}));
  journal->record(first, failedAttempt(2, 1, 0, "连接超时"));
  journal->endRun(first, RunState::finished);
  const RunId second = journal->beginRun(EngineKind::Pc, "c", list, 3);
  // While the first run exists this is a fall from 1 to 2. The empty change asserted after the
  // deletion shows that the comparison is worked out from the runs still there.
  journal->record(second, ranked(1, {2}));

  EXPECT_FALSE(journal->deleteRun(second));  // still running here
  journal->endRun(second, RunState::stopped);
  // The list must survive this, as the second run still uses it; only the deletion of the last run
  // on a list may take the list and its parts with it.
  ASSERT_TRUE(journal->deleteRun(first));
  // Deleting a run that is already gone reports false.
  EXPECT_FALSE(journal->deleteRun(first));
  EXPECT_TRUE(journal->finalOutcomes(first).empty());
  ASSERT_EQ(journal->runs().size(), 1u);
  EXPECT_EQ(journal->keywordRows(second)[0].change, "");  // nothing left to compare with
  ASSERT_TRUE(journal->deleteRun(second));
  // Closes the journal so that its writes are complete before the tables are counted from outside.
  journal.reset();

  RawDatabase raw(dbFile());
  EXPECT_EQ(raw.integer("SELECT count(*) FROM outcome"), 0);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM attempt"), 0);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM keyword_list"), 0);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM keyword_list_part"), 0);
}

TEST_F(JournalTest, TheCsvExportIsUtf8WithAByteOrderMarkAndQuotedFields) {
  auto journal = openJournal();
  const ListId list =
      journal->storeList(keywordsOf({gbk("北京,装修"), gbk("说\"好\""), "two\nlines", "plain"}));
  // Gives the export something to compare with: keyword 1 goes from 4 to the best of 1 and 3, a
  // rise of 3. The other keywords have no outcome here, so their change stays empty.
  const RunId previous = journal->beginRun(EngineKind::Mobile, "c", list, 4);
  journal->record(previous, ranked(1, {4}));
  journal->endRun(previous, RunState::finished);
  const RunId run = journal->beginRun(EngineKind::Mobile, "c", list, 4);
  journal->record(run, ranked(1, {1, 3}));
  journal->record(run, notRanked(2));
  journal->record(run, failedAttempt(3, 1, 0, "连接超时"));
  journal->endRun(run, RunState::stopped);

  const std::string fileName = dir_.file("export.csv");
  ASSERT_TRUE(journal->exportCsv(run, fileName));
  const std::string csv = readWholeFile(fileName);
  // Only the first ten characters go into the expected text, since a keyword may be checked a
  // little after its run starts.
  const std::string checked = localTimeText(journal->runSummary(run)->startedAt);
  ASSERT_TRUE(csv.starts_with("\xEF\xBB\xBF")) << csv;
  const std::string expected =
      "\xEF\xBB\xBF关键词,引擎,结果,排名位置,最好排名,变化,检测时间\r\n"
      "\"北京,装修\",百度手机,有排名,\"1,3\",1,↑3," +
      checked.substr(0, 10);
  // Positions hold a comma and are therefore quoted, while the best position and the change are
  // not. Lines end in CR LF.
  EXPECT_EQ(csv.substr(0, expected.size()), expected) << csv;
  // A quote inside a field is doubled and the field quoted. The three empty fields are positions,
  // best position and change; the time comes after the last comma. The unchecked keyword further
  // down has an empty time as well.
  EXPECT_NE(csv.find("\r\n\"说\"\"好\"\"\",百度手机,无排名,,,,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\n\"two\nlines\",百度手机,失败,,,,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("\r\nplain,百度手机,未检测,,,,\r\n"), std::string::npos) << csv;

  // A file that can't be created gives false.
  EXPECT_FALSE(journal->exportCsv(run, dir_.file("no-such-folder/export.csv")));
}

// Four threads on each of two journals record 20000 outcomes apiece, so each run gets 80000 while
// two writers compete for one database file.
TEST_F(JournalTest, OutcomesFromManyThreadsAndTwoCopiesAtOnceAreAllKept) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  const KeywordList keywords = numberedKeywords(kThreads * kPerThread);
  auto first = openJournal();
  auto second = openJournal();
  ASSERT_TRUE(first->usable() && second->usable());
  const ListId list = first->storeList(keywords);
  EXPECT_EQ(second->storeList(keywords), list);
  const RunId runs[2] = {first->beginRun(EngineKind::Pc, "c", list, kThreads * kPerThread),
                         second->beginRun(EngineKind::Mobile, "c", list, kThreads * kPerThread)};
  std::vector<std::thread> workers;
  for (int copy = 0; copy < 2; ++copy) {
    Journal& journal = copy == 0 ? *first : *second;
    for (int t = 0; t < kThreads; ++t) {
      // The journal is captured by reference and belongs to `first` or `second`, which outlive the
      // threads. The run and `t` are copied because the loop changes or ends them while threads
      // are still working.
      workers.emplace_back([&journal, run = runs[copy], t] {
        for (int i = 1; i <= kPerThread; ++i) {
          // Gives each thread its own range: thread 0 has keywords 1 to 20000 and thread 3 has
          // 60001 to 80000. No keyword repeats within a run, so the final count must be exactly
          // 80000.
          const std::int32_t keyword = t * kPerThread + i;
          // Every tenth keyword ranks, 8000 in each run, at a position from 1 to 7.
          journal.record(run, i % 10 == 0 ? ranked(keyword, {i % 7 + 1}) : notRanked(keyword));
        }
      });
    }
  }
  // All recording is over before the runs are ended below.
  for (std::thread& worker : workers) worker.join();
  first->endRun(runs[0], RunState::finished);
  second->endRun(runs[1], RunState::finished);
  // Both journals are flushed before either is asked, since each one reports on the other's run
  // too, and its own reading can't be relied on to wait for the other's writer.
  first->flush();
  second->flush();
  for (Journal* journal : {first.get(), second.get()}) {
    const std::vector<RunSummary> summaries = journal->runs();
    ASSERT_EQ(summaries.size(), 2u);
    for (const RunSummary& summary : summaries) {
      EXPECT_EQ(summary.finalCount, kThreads * kPerThread);
      EXPECT_EQ(summary.rankedCount, kThreads * kPerThread / 10);
      EXPECT_EQ(summary.state, RunState::finished);
    }
    // What was handed over and what reached the file must match once flushed; a difference would
    // mean lost or doubled outcomes.
    EXPECT_EQ(journal->stats().written, journal->stats().recorded);
  }
  EXPECT_TRUE(first->usable() && second->usable());
}

TEST_F(JournalTest, OutcomesReachTheFileOnTheirOwnAndTheFileIsFreeBetweenWrites) {
  auto journal = openJournal();
  const RunId run = journal->beginRun(EngineKind::Pc, "c", journal->storeList(numberedKeywords(2)), 2);
  journal->record(run, ranked(1, {1}));
  RawDatabase other(dbFile());
  std::int64_t seen = 0;
  // Waits at most 100 times 50 milliseconds, five seconds in all, and stops as soon as the row is
  // visible to the other connection.
  for (int i = 0; i < 100 && seen == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = other.integer("SELECT count(*) FROM outcome");
  }
  EXPECT_EQ(seen, 1);  // no flush: the writer commits within a fraction of a second
  // While nothing is being written, another program may write at once.
  EXPECT_EQ(other.execute("PRAGMA busy_timeout = 0; BEGIN IMMEDIATE; ROLLBACK"), SQLITE_OK);
}

TEST_F(JournalTest, AWriterThatCannotKeepUpTakesTheOverflowAndLosesNothing) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(100000));
  const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 100000);
  {
    // Another program holds the write lock: the writer waits, the workers do not.
    RawDatabase holder(dbFile());
    // Takes the write lock at once, before anything is recorded, so the journal's writer can
    // commit nothing until the COMMIT further down.
    ASSERT_EQ(holder.execute("BEGIN IMMEDIATE"), SQLITE_OK);
    for (int i = 1; i <= 100000; ++i) journal->record(run, notRanked(i));
    // Read while the lock is still held: the overflow must already be in use then, or the
    // recording threads would have had to wait.
    EXPECT_GT(journal->stats().overflowed, 0u);
    // Has to come before the summary is asked for, because that needs the waiting outcomes written
    // and the writer can't go on without the lock.
    ASSERT_EQ(holder.execute("COMMIT"), SQLITE_OK);
  }
  // The outcomes that went through the overflow count like the others, so the total is the full
  // 100000.
  EXPECT_EQ(journal->runSummary(run)->finalCount, 100000);
  EXPECT_TRUE(journal->usable());
}

// --- What goes wrong with the database ---

TEST_F(JournalTest, ADatabaseOfANewerProgramIsLeftAlone) {
  {
    RawDatabase raw(dbFile());
    // The version is above the 3 that the journal writes itself, and the table is one the journal
    // doesn't know. Neither may be changed, and the journal's own tables must not be added beside
    // them.
    raw.execute("CREATE TABLE future(x); PRAGMA user_version = 7");
  }
  auto journal = openJournal();
  EXPECT_FALSE(journal->usable());
  EXPECT_TRUE(
      gbkToUtf8(journal->message()).starts_with("历史记录无法保存：数据库文件由较新版本的程序写入（版本 7）"))
      << gbkToUtf8(journal->message());
  // Everything carries on without it.
  EXPECT_EQ(journal->storeList(numberedKeywords(2)), 0);
  // An id of 0 means that there is no run. Callers may go on recording and flushing with a journal
  // that is off, and nothing is counted or kept.
  EXPECT_EQ(journal->beginRun(EngineKind::Pc, "c", 1, 2), 0);
  journal->record(1, notRanked(1));
  journal->flush();
  EXPECT_TRUE(journal->runs().empty());
  EXPECT_EQ(journal->stats().recorded, 0u);
  // messages_ may be read only after this, as the journal might still be sending until it is gone.
  journal.reset();
  ASSERT_EQ(messages_.size(), 1u);
  RawDatabase raw(dbFile());
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 7);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM sqlite_master WHERE name = 'run'"), 0);
}

TEST_F(JournalTest, AGarbageOrTruncatedFileIsKeptAsideAndANewJournalStarts) {
  std::string whole;
  {
    auto journal = openJournal();
    const RunId run =
        journal->beginRun(EngineKind::Pc, "c", journal->storeList(numberedKeywords(20000)), 20000);
    for (int i = 1; i <= 20000; ++i) journal->record(run, ranked(i, {1, 2, 3}));
  }
  {
    RawDatabase raw(dbFile());  // fold the log into the file, so that the file holds every page
    raw.execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  whole = readWholeFile(dbFile());
  // Makes sure that the cuts below really remove pages; with a very small file, half of it might
  // say little.
  ASSERT_GT(whole.size(), 100000u);

  const std::vector<std::string> damaged = {
      whole.substr(0, whole.size() / 2),                                   // cut in the middle
      whole.substr(0, 60),                                                 // cut inside the header
      std::string(5000, '\x5a'),                                           // not a database at all
      "SQLite format 3" + std::string(1, '\0') + std::string(84, '\xff'),  // a header of nonsense
  };
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    // Clears away the log files and the file put aside in the round before. A leftover log could
    // be applied to the damaged file, and a second ".broken-" name would upset the count of one.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    messages_.clear();
    std::ofstream(dbFile(), std::ios::binary) << damaged[i];
    auto journal = openJournal();
    EXPECT_TRUE(journal->usable()) << i << ": " << gbkToUtf8(journal->message());
    const std::vector<std::string> kept = brokenFiles();
    ASSERT_EQ(kept.size(), 1u) << i;
    // The file put aside must hold the damaged bytes unchanged, so that a user can still try to
    // recover something from it.
    EXPECT_EQ(readWholeFile((dir_.path() / kept[0]).string()), damaged[i]) << i;
    // The journal is usable and still has a message: this one reports a replaced file, not a
    // journal that is off.
    EXPECT_EQ(gbkToUtf8(journal->message()),
              "历史记录文件已损坏，已另存为 " + kept[0] + "，并新建了历史记录。");
    const RunId run = journal->beginRun(EngineKind::Pc, "c", journal->storeList(numberedKeywords(1)), 1);
    journal->record(run, notRanked(1));
    EXPECT_EQ(journal->runSummary(run)->finalCount, 1) << i;
    journal.reset();
    EXPECT_EQ(messages_.size(), 1u) << i;
  }
}

TEST_F(JournalTest, DamageFoundInUseTurnsTheJournalOffAndTheNextStartPutsTheFileAside) {
  RunId run = 0;
  {
    auto journal = openJournal();
    // Large enough that the outcomes fill the second half of the file, the part that is
    // overwritten below.
    run = journal->beginRun(EngineKind::Pc, "c", journal->storeList(numberedKeywords(50000)), 50000);
    for (int i = 1; i <= 50000; ++i) journal->record(run, ranked(i, {1, 2, 3}));
  }
  {
    RawDatabase raw(dbFile());
    raw.execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // The file keeps its size and its first pages (the schema and the runs); the outcomes' pages at its
  // end become noise.
  std::string bytes = readWholeFile(dbFile());
  // Fills the second half with a fixed pattern that is the same on each run of the test. The size
  // stays as it was, so the damage does not show from the file's length.
  for (std::size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  std::ofstream(dbFile(), std::ios::binary | std::ios::trunc) << bytes;

  auto journal = openJournal();
  // Opening succeeds because what it reads lies in the undamaged first half; the damage is met
  // only when outcomes are read.
  ASSERT_TRUE(journal->usable()) << gbkToUtf8(journal->message());
  // The failed read gives an empty result and, as a side effect, turns the journal off, which the
  // next lines check.
  EXPECT_TRUE(journal->finalOutcomes(run).empty());
  EXPECT_FALSE(journal->usable());
  EXPECT_EQ(gbkToUtf8(journal->message()),
            "历史记录无法保存：数据库文件已损坏（" + dbFile() + "）。检测照常进行，但不记入历史记录。");
  journal.reset();

  // Replacing the file is left to this second start; the journal that met the damage only stopped
  // using it.
  journal = openJournal();
  EXPECT_TRUE(journal->usable());
  ASSERT_EQ(brokenFiles().size(), 1u);
  // Equal bytes also show that the journal which met the damage wrote nothing more into the file.
  EXPECT_EQ(readWholeFile((dir_.path() / brokenFiles()[0]).string()), bytes);
  EXPECT_TRUE(journal->runs().empty());
}

TEST_F(JournalTest, AFolderThatCannotBeMadeTurnsTheJournalOff) {
  // A plain file stands where a parent folder would be needed, so the folder can't be made,
  // whatever the user's rights.
  std::ofstream(dir_.file("plain-file")) << "x";
  auto journal = Journal::open(dir_.file("plain-file/zelvoran"));
  EXPECT_FALSE(journal->usable());
  EXPECT_TRUE(gbkToUtf8(journal->message()).starts_with("历史记录无法保存：无法创建文件夹 "))
      << gbkToUtf8(journal->message());
  EXPECT_FALSE(Journal::open("")->usable());
}

// Makes a file read-only even for root (the immutable attribute; on Windows the read-only attribute
// binds everyone) and undoes it at the end.
class ReadOnlyFile {
 public:
  // Tries the plain permissions first and turns to the immutable attribute only when the user can
  // still write, as root can. If neither works readOnly_ stays false, and the test is skipped
  // instead of failing.
  explicit ReadOnlyFile(const std::string& fileName) : fileName_(fileName) {
    fs::permissions(fileName, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (access(fileName.c_str(), W_OK) != 0) {
      readOnly_ = true;
      return;
    }
#ifndef _WIN32
    // A descriptor opened for reading is enough to change the attributes of a file.
    const int fd = ::open(fileName.c_str(), O_RDONLY);
    int flags = 0;
    // The present flags are read first and one bit is added, so the file's other attributes
    // survive.
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      // Setting the flag needs both the right privilege and a file system that knows it.
      // immutable_ is set only on success, so the destructor takes back only what was really done.
      immutable_ = readOnly_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
#endif
  }
  ~ReadOnlyFile() {
#ifndef _WIN32
    // This must come before the permissions are restored: an immutable file accepts no change of
    // mode and can't be deleted, so the temporary folder could not be removed either.
    if (immutable_) {
      const int fd = ::open(fileName_.c_str(), O_RDONLY);
      int flags = 0;
      if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      ::close(fd);
    }
#endif
    // Gives the owner writing back, so that the file can be removed with its folder.
    fs::permissions(fileName_, fs::perms::owner_read | fs::perms::owner_write);
  }
  // Only when a write is refused in fact: root under Wine writes a file whatever its attributes say.
  bool readOnly() const {
    if (!readOnly_) return false;
    // "r+b" opens for writing without creating or emptying the file, so the trial leaves its
    // contents alone.
    std::FILE* file = std::fopen(fileName_.c_str(), "r+b");
    if (file != nullptr) std::fclose(file);
    return file == nullptr;
  }

 private:
  std::string fileName_;
  // What the constructor concluded; readOnly() still confirms it with a real attempt to write.
  bool readOnly_ = false;
  bool immutable_ = false;
};

TEST_F(JournalTest, AReadOnlyFileTurnsTheJournalOffAndStaysAsItWas) {
  // Makes a complete journal file and closes it, so that being read-only is the one thing wrong
  // with it.
  openJournal().reset();
  const std::string before = readWholeFile(dbFile());
  ReadOnlyFile readOnly(dbFile());
  if (!readOnly.readOnly()) GTEST_SKIP() << "this file system cannot make a file read-only for this user";
  auto journal = openJournal();
  EXPECT_FALSE(journal->usable());
  EXPECT_EQ(gbkToUtf8(journal->message()),
            "历史记录无法保存：数据库文件是只读的（" + dbFile() + "）。检测照常进行，但不记入历史记录。");
  // Recording into a journal that is off must not touch the file, which the comparison of its
  // bytes below confirms.
  journal->record(1, notRanked(1));
  journal.reset();
  EXPECT_EQ(readWholeFile(dbFile()), before);
  // A file that can't be written is not a damaged one, so it must not be put aside.
  EXPECT_TRUE(brokenFiles().empty());
}

TEST_F(JournalTest, ADatabaseLockedByAnotherProgramTurnsTheJournalOff) {
  // The temporary journal is closed at the end of this statement, so the lock taken next does not
  // meet a connection of its own.
  const ListId list = openJournal()->storeList(numberedKeywords(2));
  RawDatabase holder(dbFile());
  ASSERT_EQ(holder.execute("BEGIN EXCLUSIVE"), SQLITE_OK);
  JournalOptions impatient;
  // Keeps the wait for the lock to a tenth of a second, so the test does not sit through the usual
  // timeout.
  impatient.busyTimeoutMilliseconds = 100;
  auto journal = openJournal(impatient);
  // Beginning a run has to write its row. Once the wait for the lock runs out it gives 0, and the
  // journal turns itself off.
  EXPECT_EQ(journal->beginRun(EngineKind::Pc, "c", list, 2), 0);
  EXPECT_FALSE(journal->usable());
  EXPECT_TRUE(gbkToUtf8(journal->message()).starts_with("历史记录无法保存：数据库文件被其他程序占用"))
      << gbkToUtf8(journal->message());
  holder.execute("ROLLBACK");
}

TEST_F(JournalTest, AFullDiskTurnsTheJournalOffOnceAndRecordingStaysCheap) {
  JournalOptions small;
  small.maxPageCount = 40;  // 160 KB
  auto journal = openJournal(small);
  ASSERT_TRUE(journal->usable());
  // The run claims 200000 keywords while its list has three: the list stays small enough for the
  // limited file, and it is the outcomes that fill it.
  const RunId run = journal->beginRun(EngineKind::Pc, "c", journal->storeList(numberedKeywords(3)), 200000);
  ASSERT_NE(run, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&journal, run, t] {
      for (int i = 1; i <= 50000; ++i)
        journal->record(run, ranked(t * 50000 + i, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Must return even though the writer could not store everything.
  journal->flush();
  EXPECT_FALSE(journal->usable());
  EXPECT_TRUE(gbkToUtf8(journal->message()).starts_with("历史记录无法保存：磁盘已满"))
      << gbkToUtf8(journal->message());
  // Off: hand-overs are dropped at once.
  const std::uint64_t recorded = journal->stats().recorded;
  journal->record(run, notRanked(1));
  // The counter stands still because a journal that is off refuses the outcome instead of queueing
  // it.
  EXPECT_EQ(journal->stats().recorded, recorded);
  // Reading and deleting are off as well, even though the file still holds the run.
  EXPECT_TRUE(journal->runs().empty());
  EXPECT_FALSE(journal->deleteRun(run));
  journal.reset();
  // Four threads kept recording through the failure and it is still reported once.
  EXPECT_EQ(messages_.size(), 1u);
}

AttemptReport rankedWithHit(std::int32_t keyword, int position, const std::string& url,
                            const std::string& title) {
  // The hit takes the same number as its place overall and its place on page 1, which fits a first
  // page; a test that needs a later page fills in the hits itself.
  AttemptReport report = ranked(keyword, {position});
  report.result.hits = {Hit{position, 1, position, url, title}};
  return report;
}

// Takes a journal back to what an older program kept: the tables and columns of later versions go, the
// rows stay.
void downgradeTo(RawDatabase& raw, int version) {
  // Goes back to version 2 in any case. The version number is set last and execute stops at the
  // first error, so it is lowered only when the tables and columns are really gone.
  ASSERT_EQ(raw.execute("DROP TABLE host; DROP TABLE competitor; ALTER TABLE outcome DROP COLUMN hosts; "
                        "ALTER TABLE attempt DROP COLUMN hosts; PRAGMA user_version = 2"),
            SQLITE_OK);
  if (version >= 2) return;
  // Going on from 2 to 1 also removes the hits, their texts and the stored best positions.
  ASSERT_EQ(raw.execute("DROP TABLE hit; DROP TABLE hit_text; DROP TABLE run_best; PRAGMA user_version = 1"),
            SQLITE_OK);
}

TEST_F(JournalTest, AJournalOfAnOlderVersionGainsTheHitTablesAndKeepsItsRuns) {
  // A journal as the version before kept it: its tables and rows, without the later ones.
  RunId oldRun = 0;
  {
    auto journal = openJournal();
    const ListId list = journal->storeList(numberedKeywords(3));
    oldRun = journal->beginRun(EngineKind::Pc, "c", list, 3);
    journal->record(oldRun, ranked(1, {4, 12}));
    journal->record(oldRun, notRanked(2));
    journal->endRun(oldRun, RunState::finished);
  }
  {
    RawDatabase raw(dbFile());
    // The journal that wrote the rows is closed by now, so the tables are not changed under an
    // open connection.
    downgradeTo(raw, 1);
  }
  auto journal = openJournal();
  ASSERT_TRUE(journal->usable()) << gbkToUtf8(journal->message());
  const std::vector<KeywordRow> rows = journal->keywordRows(oldRun);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].positions, "4,12");
  EXPECT_EQ(rows[1].outcome, CheckOutcome::not_ranked);
  // Its finished run's best positions are read from its outcomes.
  const std::vector<RunOnTarget> onTarget = journal->runsOnTarget(10);
  ASSERT_EQ(onTarget.size(), 1u);
  // Keyword 1's best position, 4, lies within the first 10, and keyword 2 did not rank: one on
  // target out of two finals. Keyword 3 was never checked and is not counted.
  EXPECT_EQ(onTarget[0].onTarget, 1);
  EXPECT_EQ(onTarget[0].finals, 2);
  // A new run keeps its hits.
  const RunId run = journal->beginRun(EngineKind::Pc, "c", journal->storeList(numberedKeywords(3)), 3);
  journal->record(run, rankedWithHit(1, 2, "https://x.example/", "X"));
  journal->endRun(run, RunState::finished);
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  // A day on either side keeps today's runs inside the range even if midnight passes during the
  // test.
  const std::vector<KeywordOnTarget> report = journal->onTargetReport(today - 1, today + 1, 10);
  ASSERT_EQ(report.size(), 3u);
  // The report takes the new run's 2 and not the older run's 4, along with the address and title
  // of that hit.
  EXPECT_EQ(report[0].bestPosition, 2);
  EXPECT_EQ(report[0].url, "https://x.example/");
  EXPECT_EQ(report[0].title, "X");
  journal.reset();
  RawDatabase raw(dbFile());
  // Opening the older file has raised it to the current version, 3.
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 3);
  EXPECT_EQ(raw.integer("SELECT count(*) FROM run_best"), 1);  // the new run's
}

TEST_F(JournalTest, EachDistinctUrlAndTitleIsStoredOnce) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(4));
  const std::string url = "https://www.example.com/" + std::string(40, 'u');
  // Three runs with the same hits: without sharing, the texts would be stored again in each.
  for (int day = 0; day < 3; ++day) {
    const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 4);
    journal->record(run, rankedWithHit(1, 1, url, "装修公司"));
    journal->record(run, rankedWithHit(2, 3, url, ""));
    AttemptReport two = ranked(3, {2, 7});
    two.result.hits = {Hit{2, 1, 2, url, "装修公司"}, Hit{7, 1, 7, "https://b.example/", "B"}};
    journal->record(run, std::move(two));
    journal->record(run, notRanked(4));
    journal->endRun(run, RunState::finished);
  }
  const BeijingDay today = beijingDayOf(std::time(nullptr));
  const std::vector<KeywordOnTarget> report = journal->onTargetReport(today - 1, today + 1, 10);
  ASSERT_EQ(report.size(), 4u);
  EXPECT_EQ(report[1].url, url);
  EXPECT_EQ(report[1].title, "");
  // With hits at 2 and 7, the report shows the best one together with the title of that same hit.
  EXPECT_EQ(report[2].bestPosition, 2);
  EXPECT_EQ(report[2].title, "装修公司");
  EXPECT_EQ(report[3].url, "");
  journal.reset();
  RawDatabase raw(dbFile());
  // The address used three times per run and the second one make two rows, and the two titles make
  // two more. An empty title takes no row.
  EXPECT_EQ(raw.integer("SELECT count(*) FROM hit_text"), 4);  // two URLs, two titles
  // Three ranked keywords in each of three runs give 9 rows, although 12 hits were recorded; the
  // two hits of keyword 3 do not count separately.
  EXPECT_EQ(raw.integer("SELECT count(*) FROM hit"), 9);
}

// A run's hits come back per keyword in list order with their texts, only for keywords whose final
// outcome ranked, and never those of another run of the same list.
TEST_F(JournalTest, ARunsHitsComeBackPerKeywordWithTheirTexts) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(5));
  const RunId earlier = journal->beginRun(EngineKind::Pc, "c", list, 5);
  journal->record(earlier, rankedWithHit(2, 1, "https://old.example/", "旧"));
  journal->endRun(earlier, RunState::finished);

  const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 5);
  AttemptReport two = ranked(4, {3, 14});
  // The second hit is the 14th result overall and the 4th on page 2. It has no address, which must
  // come back as empty text and not shift the title into its place.
  two.result.hits = {Hit{3, 1, 3, "https://a.example/x?q=1", "装修\"公司\""}, Hit{14, 2, 4, "", "第二页"}};
  journal->record(run, std::move(two));
  journal->record(run, notRanked(1));
  journal->record(run, ranked(3, {5}));  // a hit without details: none kept
  journal->record(run, rankedWithHit(2, 6, "https://b.example/", ""));
  AttemptReport leadsOn = notRanked(5);
  leadsOn.goesOnToNextPage = true;
  journal->record(run, leadsOn);
  journal->endRun(run, RunState::stopped);

  const std::vector<KeywordHits> hits = journal->runHits(run);
  // Only keywords 2 and 4 remain: 1 and 5 did not rank, and 3 ranked without details. They come in
  // list order although 4 was recorded first.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].keywordIndex, 2);
  ASSERT_EQ(hits[0].hits.size(), 1u);
  EXPECT_EQ(hits[0].hits[0].position, 6);
  EXPECT_EQ(hits[0].hits[0].url, "https://b.example/");
  EXPECT_EQ(hits[0].hits[0].title, "");
  EXPECT_EQ(hits[1].keywordIndex, 4);
  ASSERT_EQ(hits[1].hits.size(), 2u);
  EXPECT_EQ(hits[1].hits[0].url, "https://a.example/x?q=1");
  EXPECT_EQ(hits[1].hits[0].title, "装修\"公司\"");
  EXPECT_EQ(hits[1].hits[1].position, 14);
  EXPECT_EQ(hits[1].hits[1].page, 2);
  EXPECT_EQ(hits[1].hits[1].pagePosition, 4);
  EXPECT_EQ(hits[1].hits[1].url, "");
  EXPECT_EQ(hits[1].hits[1].title, "第二页");
  EXPECT_EQ(journal->runHits(earlier).size(), 1u);
  // An unknown run gives an empty result.
  EXPECT_TRUE(journal->runHits(run + 100).empty());

  // The keyword rows tell a final outcome from an attempt that went on to the next page.
  const std::vector<KeywordRow> rows = journal->keywordRows(run);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_TRUE(rows[0].final);
  EXPECT_TRUE(rows[3].final);
  EXPECT_EQ(rows[4].outcome, CheckOutcome::not_ranked);
  // The outcome alone can't tell this row from keyword 1, which also did not rank but is done;
  // `final` makes the difference.
  EXPECT_FALSE(rows[4].final);
}

TEST_F(JournalTest, APageThatLeadsOnToTheNextIsAnAttemptAndNotTheOutcome) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(2));
  const RunId run = journal->beginRun(EngineKind::Pc, "c", list, 2);
  AttemptReport firstPage = notRanked(1);
  firstPage.goesOnToNextPage = true;
  journal->record(run, firstPage);
  journal->flush();
  ASSERT_TRUE(journal->runSummary(run));
  // The attempt is kept, but the keyword stays open until a page ends its check.
  EXPECT_EQ(journal->runSummary(run)->finalCount, 0);
  EXPECT_EQ(journal->runSummary(run)->failedCount, 0);  // going on is no failure
  EXPECT_TRUE(journal->finalOutcomes(run).empty());
  // The second page fails, then holds the hit on a retry.
  AttemptReport secondPage = failedAttempt(1, 2, 500, "HTTP 500");
  secondPage.page = 2;
  journal->record(run, secondPage);
  journal->flush();
  // The last attempt decides: after the failed second page the keyword counts as failed, although
  // its first page was read without trouble.
  EXPECT_EQ(journal->runSummary(run)->failedCount, 1);
  AttemptReport hit = rankedWithHit(1, 13, "https://x.example/", "X");
  // Attempts are counted on through the pages: 1 was the first page, 2 the failed second page and
  // 3 its retry.
  hit.attempt = 3;
  hit.page = 2;
  journal->record(run, hit);
  journal->flush();
  const std::optional<RunSummary> summary = journal->runSummary(run);
  EXPECT_EQ(summary->finalCount, 1);
  EXPECT_EQ(summary->rankedCount, 1);
  // The final outcome clears the failure, so the keyword moves from failed to ranked and is never
  // counted in both.
  EXPECT_EQ(summary->failedCount, 0);
  const std::vector<FinalOutcome> finals = journal->finalOutcomes(run);
  ASSERT_EQ(finals.size(), 1u);
  EXPECT_EQ(finals[0].positions, BlockPositions{13});
}

// `hosts` names the blocks from top to bottom; an empty name is a block without a host that still
// takes up its place. blocksBefore is the number of blocks on earlier pages, so positions go on
// counting from there.
AttemptReport pageOf(std::int32_t keyword, std::vector<std::string> hosts, int blocksBefore = 0) {
  AttemptReport report = notRanked(keyword);
  report.result.blocks = int(hosts.size());
  report.result.blockHosts = std::move(hosts);
  report.result.blocksBefore = blocksBefore;
  return report;
}

// The hosts of every page come back in their places, whether the page ended the check or led on to the
// next, and each host is stored once for all pages and runs.
TEST_F(JournalTest, EachPagesHostsAreKeptInOrderWithEachHostOnce) {
  auto journal = openJournal();
  const ListId list = journal->storeList(numberedKeywords(3));
  const RunId first = journal->beginRun(EngineKind::Pc, "c", list, 3);
  journal->record(first, pageOf(1, {"a.cn", "", "b.cn", "a.cn"}));
  AttemptReport onward = pageOf(2, {"x.cn", "y.cn"});
  onward.goesOnToNextPage = true;
  journal->record(first, onward);
  // With two blocks before it, this page's blocks are at positions 3 and 4, not 1 and 2.
  AttemptReport second = pageOf(2, {"b.cn", "a.cn"}, 2);
  second.page = 2;
  journal->record(first, second);
  journal->record(first, notRanked(3));  // no blocks: no page kept
  journal->endRun(first, RunState::finished);
  const RunId again = journal->beginRun(EngineKind::Pc, "c", list, 3);
  journal->record(again, pageOf(1, {"b.cn", "a.cn"}));
  journal->endRun(again, RunState::finished);

  // For each keyword the best place over its pages: the host stands at 1 and 4 for keyword 1,
  // giving 1, and at 4 for keyword 2. Keyword 3 kept no page, which is different from a page that
  // lacks the host.
  EXPECT_EQ(journal->competitorPositions(first, "a.cn"), (std::vector<int>{1, 4, kNoPages}));
  // The name is matched whatever its case. The place is 3 for both keywords: third on a single
  // page, and first after two earlier blocks.
  EXPECT_EQ(journal->competitorPositions(first, "B.CN"), (std::vector<int>{3, 3, kNoPages}));
  // This host is found only on the page that led on, so pages kept with mere attempts are searched
  // too.
  EXPECT_EQ(journal->competitorPositions(first, "y.cn"), (std::vector<int>{kNotOnPages, 2, kNoPages}));
  EXPECT_EQ(journal->competitorPositions(again, "a.cn"), (std::vector<int>{2, kNoPages, kNoPages}));
  EXPECT_EQ(journal->competitorPositions(first, "never.cn"), (std::vector<int>{0, 0, kNoPages}));
  EXPECT_TRUE(journal->competitorPositions(again + 1, "a.cn").empty());
  journal.reset();
  RawDatabase raw(dbFile());
  // Four names over all pages and both runs; the block without a host adds no row.
  EXPECT_EQ(raw.integer("SELECT count(*) FROM host"), 4);
  // Blocks before, then a byte per block.
  EXPECT_EQ(raw.integer("SELECT length(hosts) FROM outcome WHERE run = " + std::to_string(first) +
                        " AND keyword = 1"),
            5);
  EXPECT_EQ(raw.text("SELECT hosts FROM outcome WHERE run = " + std::to_string(first) + " AND keyword = 3"),
            "NULL");
  // The page that led on is kept with its attempt, while the pages that ended a check are kept
  // with their outcomes.
  EXPECT_EQ(raw.integer("SELECT count(*) FROM attempt WHERE hosts IS NOT NULL"), 1);
}

TEST_F(JournalTest, AJournalOfTheVersionBeforeGainsPageHostsAndCompetitorsAndKeepsItsRuns) {
  RunId oldRun = 0;
  {
    auto journal = openJournal();
    const ListId list = journal->storeList(numberedKeywords(2));
    oldRun = journal->beginRun(EngineKind::Pc, "c", list, 2);
    journal->record(oldRun, rankedWithHit(1, 3, "https://x.example/", "X"));
    journal->record(oldRun, failedAttempt(2, 1, 500, "HTTP 500"));
    journal->endRun(oldRun, RunState::stopped);
  }
  {
    RawDatabase raw(dbFile());
    // Removes the hosts columns and the host and competitor tables but keeps the hits, unlike the
    // step down to version 1 in the earlier test.
    downgradeTo(raw, 2);
  }
  auto journal = openJournal();
  ASSERT_TRUE(journal->usable()) << gbkToUtf8(journal->message());
  const std::vector<KeywordRow> rows = journal->keywordRows(oldRun);
  ASSERT_EQ(rows.size(), 2u);
  // The rows must come through the change of tables intact, the failed attempt with its reason
  // included.
  EXPECT_EQ(rows[0].positions, "3");
  EXPECT_EQ(rows[1].reason, gbk("HTTP 500"));
  // The old run kept no pages: its table is empty, a named competitor has no page there.
  ASSERT_TRUE(journal->competitorTable(oldRun));
  EXPECT_TRUE(journal->competitorTable(oldRun)->rows.empty());
  // The ranked hit's address names this very host, yet positions come from kept pages only, and
  // this run has none.
  EXPECT_EQ(journal->competitorPositions(oldRun, "x.example"), (std::vector<int>{kNoPages, kNoPages}));
  // A new run keeps them.
  const RunId run = journal->beginRun(EngineKind::Pc, "c", journal->storeList(numberedKeywords(2)), 2);
  journal->record(run, pageOf(1, {"x.example", "y.example"}));
  EXPECT_TRUE(journal->addCompetitor("y.example"));
  // Second of two blocks on keyword 1's page gives 2; keyword 2 was not checked in this run and
  // has no page.
  EXPECT_EQ(journal->competitorPositions(run, "y.example"), (std::vector<int>{2, kNoPages}));
  EXPECT_EQ(journal->competitors(), std::vector<std::string>{"y.example"});
  journal.reset();
  RawDatabase raw(dbFile());
  EXPECT_EQ(raw.integer("PRAGMA user_version"), 3);
}

}  // namespace
}  // namespace zv
