/*
 * Exercises three things: building a keyword list from regions, main words and suffixes, storing
 * that list as a text file, and the window that starts both. The window tests click through
 * in-memory controls bound to one AppState, wait for the background threads, and only then read
 * the list, the count and the messages. The other tests call the build, write and read functions
 * directly and pass a callback that can ask them to stop. Control names and messages are code page
 * 936 bytes, so literals go through gbk() before they are used or compared.
 */
#include "setup/keyword_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "app/setup_handlers.h"
#include "state/background_threads.h"
#include "support/memory_controls.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// KeywordList::at counts from 1, so the loop runs from 1 up to and including size(). An empty list
// never enters it.
std::vector<std::string> keywords(const KeywordList& list) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i <= list.size(); ++i) out.emplace_back(list.at(i));
  return out;
}

// Binary mode keeps CR LF pairs as they are on disk. A file that cannot be opened gives empty
// bytes, just like an empty file.
Bytes fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const Bytes& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on disk before an
  // import opens the path. Opening truncates, which lets the table tests reuse one path for every
  // case.
  std::ofstream(path, std::ios::binary) << bytes;
}

// Records the order of the KeywordWindow's busy signs and count, as the generator sets them.
class RecordingControls : public MemoryControls {
 public:
  // Each override records first and then forwards to the base, which keeps the values that ready()
  // and count() read back.
  void setMousePointer(WindowId window, MousePointer pointer) override {
    // The pointer is logged as its enum number, which is why kBusy holds "pointer 4" and kReady
    // "pointer 1".
    record("pointer " + std::to_string(static_cast<int>(pointer)));
    MemoryControls::setMousePointer(window, pointer);
  }
  void setDisabled(WindowId window, std::string_view control, bool disabled) override {
    // Names arrive in code page 936 and are logged as UTF-8, so they compare equal to the plain
    // literals in kBusy and kReady.
    record(std::string(disabled ? "disable " : "enable ") + gbkToUtf8(control));
    MemoryControls::setDisabled(window, control, disabled);
  }
  void setText(WindowId window, std::string_view control, const std::string& text) override {
    record(gbkToUtf8(control) + " " + text);
    MemoryControls::setText(window, control, text);
  }
  // Hands out a copy made under the lock, so the caller can compare it without holding the mutex.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void record(std::string event) {
    // Setters can be called from the test's thread and from the generator's thread, so appending
    // needs the lock.
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// One round of busy signs in the exact order expected: the pointer first, then the four buttons.
const std::vector<std::string> kBusy = {"pointer 4", "disable 超级按钮1", "disable 超级按钮2",
                                        "disable 超级按钮3", "disable 超级按钮4"};
// Undoing goes the other way round: the buttons come back first and the pointer last.
const std::vector<std::string> kReady = {"enable 超级按钮1", "enable 超级按钮2", "enable 超级按钮3",
                                         "enable 超级按钮4", "pointer 1"};

class KeywordWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before the windows load, because loading the LoginWindow runs the handler that
    // fills state.regions.
    bindSetupHandlers(controls, state);
    controls.loadWindow(WindowId::Login, false);  // fills the regions
    controls.loadWindow(WindowId::Keyword, false);
  }

  // Opens the PatternWindow, ticks the given boxes only, confirms and waits for the generator.
  void generate(bool main, bool regionMain, bool mainSuffix, bool regionMainSuffix) {
    // A failing ASSERT leaves only this helper, not the test that called it, so the test's own
    // expectations still run afterwards.
    ASSERT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮2")));
    ASSERT_TRUE(controls.windowModal(WindowId::Pattern));
    // All four boxes are set on every call, so a tick from an earlier generate() in the same test
    // cannot carry over.
    controls.setTicked(WindowId::Pattern, gbk("选择框_1"), main);
    controls.setTicked(WindowId::Pattern, gbk("选择框_2"), regionMain);
    controls.setTicked(WindowId::Pattern, gbk("选择框_4"), mainSuffix);
    controls.setTicked(WindowId::Pattern, gbk("选择框_7"), regionMainSuffix);
    ASSERT_TRUE(controls.click(WindowId::Pattern, gbk("超级按钮1")));
    // Without this wait the test could read the list while the generator is still filling it.
    backgroundThreads().waitAll();
  }

  std::string count() { return controls.text(WindowId::Keyword, gbk("编辑框_查询词数量")); }

  // True only if all four buttons are enabled and the pointer is the arrow again; one disabled
  // button is enough for false.
  bool ready() {
    for (const char* button : {"超级按钮1", "超级按钮2", "超级按钮3", "超级按钮4"})
      if (controls.disabled(WindowId::Keyword, gbk(button))) return false;
    return controls.mousePointer(WindowId::Keyword) == MousePointer::Arrow;
  }

  void importFile(const std::string& path) {
    // The answer is queued before the click because the click's handler is what opens the dialog
    // and takes it.
    controls.queueFileDialogAnswer(true, path);
    ASSERT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮3")));
    backgroundThreads().waitAll();
  }

  // Same sequence as importFile, with the button that saves. The file may be read once this
  // returns, since the writing has finished by then.
  void exportFile(const std::string& path) {
    controls.queueFileDialogAnswer(true, path);
    ASSERT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮1")));
    backgroundThreads().waitAll();
  }

  RecordingControls controls;
  AppState state;
  // A fresh folder per test; CancelledDialogsChangeNothing relies on it starting empty.
  test::TempDir dir;
};

// The main word is the outer loop and the suffix the inner one: 2 words times 2 suffixes give 4
// keywords, with both "a" entries before the "b" entries.
TEST_F(KeywordWindowTest, GeneratesMainWordTimesSuffix) {
  state.mainWords = {"a", "b"};
  state.suffixes = {"x", "y"};
  generate(false, false, true, false);
  EXPECT_EQ(keywords(state.keywordList), (std::vector<std::string>{"ax", "ay", "bx", "by"}));
  EXPECT_EQ(count(), "4");
  EXPECT_FALSE(controls.windowExists(WindowId::Pattern));
  // Confirming also stores the ticks in the state, where keywordPatterns() picks them up.
  EXPECT_TRUE(state.patternMainSuffix);
  EXPECT_FALSE(state.patternMain || state.patternRegionMain || state.patternRegionMainSuffix);
}

// The regions come from SetUp. One main word plus 1728 regions times one main word makes 1 + 1728
// = 1729 keywords.
TEST_F(KeywordWindowTest, PutsTheMainWordsBeforeTheRegionKeywords) {
  state.mainWords = {"w"};
  generate(true, true, false, false);
  EXPECT_EQ(count(), "1729");
  ASSERT_EQ(state.regions.size(), 1728u);
  EXPECT_EQ(state.keywordList.at(1), "w");
  // Position 1 holds the bare main word, so the region at index i lands at position i + 2, and the
  // last one, index 1727, at 1729.
  EXPECT_EQ(state.keywordList.at(2), gbk("东城区") + "w");
  EXPECT_EQ(state.keywordList.at(3), gbk("西城区") + "w");
  EXPECT_EQ(state.keywordList.at(1729), state.regions.back() + "w");
}

// Blocks follow each other as main, region+main, main+suffix, region+main+suffix, with the region
// outermost and the suffix innermost. Their sizes are 2 + 4 + 4 + 8 = 18. The empty suffix yields
// "a" and "Ra" a second time, and these repeats stay in the list.
TEST_F(KeywordWindowTest, OrdersTheBlocksOfAllFourPatterns) {
  // Replaces the regions loaded in SetUp to keep the expected list short.
  state.regions = {"R", "S"};
  state.mainWords = {"a", "b"};
  state.suffixes = {"x", ""};
  generate(true, true, true, true);
  EXPECT_EQ(keywords(state.keywordList),
            (std::vector<std::string>{"a", "b", "Ra", "Rb", "Sa", "Sb", "ax", "a", "bx", "b", "Rax", "Ra",
                                      "Rbx", "Rb", "Sax", "Sa", "Sbx", "Sb"}));
  EXPECT_EQ(count(), "18");
}

TEST_F(KeywordWindowTest, KeepsDuplicatesAndReplacesThePreviousList) {
  state.keywordList.append("old");
  state.mainWords = {"a", "a"};
  generate(true, false, false, false);
  EXPECT_EQ(keywords(state.keywordList), (std::vector<std::string>{"a", "a"}));

  // Confirming with no box ticked is still a generation: it empties the list and shows 0 instead
  // of leaving the previous result.
  generate(false, false, false, false);
  EXPECT_TRUE(state.keywordList.empty());
  EXPECT_EQ(count(), "0");
}

TEST_F(KeywordWindowTest, IsBusyWhileGeneratingAndReadyAfterwards) {
  state.mainWords = {"a"};
  generate(true, false, false, false);
  EXPECT_TRUE(ready());

  // The busy signs come before the count and are undone, in order, after it.
  std::vector<std::string> expected = kBusy;  // set before the generator starts
  // The same five signs are expected a second time, so the whole log is 5 + 5 + 1 + 5 = 16 events.
  // The comparison is exact: an extra or reordered call fails the test.
  expected.insert(expected.end(), kBusy.begin(), kBusy.end());
  expected.push_back("编辑框_查询词数量 1");
  expected.insert(expected.end(), kReady.begin(), kReady.end());
  EXPECT_EQ(controls.events(), expected);
}

TEST_F(KeywordWindowTest, ClosingThePatternWindowChangesNothing) {
  state.mainWords = {"a"};
  state.keywordList.append("kept");
  ASSERT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮2")));
  EXPECT_FALSE(controls.click(WindowId::Keyword, gbk("超级按钮3"))) << "the PatternWindow is modal";
  ASSERT_TRUE(controls.closeWindow(WindowId::Pattern));
  // Gives a generator that was started by mistake time to finish, so its effect would show in the
  // checks below.
  backgroundThreads().waitAll();
  EXPECT_EQ(keywords(state.keywordList), std::vector<std::string>{"kept"});
  EXPECT_FALSE(state.patternMain);
  EXPECT_TRUE(ready());
}

// Unlike the PatternWindow, the RankWindow opens without blocking the window behind it.
TEST_F(KeywordWindowTest, ConfirmOpensTheRankWindow) {
  ASSERT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮4")));
  EXPECT_TRUE(controls.windowExists(WindowId::Rank));
  EXPECT_FALSE(controls.windowModal(WindowId::Rank));
}

// The planned volume must equal what a real build produces, for each combination of patterns. The
// inputs differ in length and include an empty main word, so a mix-up of counts and bytes would
// show.
TEST(KeywordVolume, MatchesTheListItPlans) {
  KeywordPatterns patterns;
  patterns.regions = {"R1", "S"};
  patterns.mainWords = {"ab", "", "c"};
  patterns.suffixes = {"x", "yz"};
  // Each bit of ticks is one pattern, so 0 to 15 covers all combinations; 5, for example, ticks
  // main and mainSuffix.
  for (int ticks = 0; ticks < 16; ++ticks) {
    patterns.main = ticks & 1;
    patterns.regionMain = ticks & 2;
    patterns.mainSuffix = ticks & 4;
    patterns.regionMainSuffix = ticks & 8;
    KeywordList list;
    // A callback that returns false never asks to stop, so the build runs to its end and reports
    // true.
    ASSERT_TRUE(buildKeywordList(patterns, list, [] { return false; }));
    const KeywordVolume volume = plannedKeywordVolume(patterns);
    // With all four ticked, the counts are 3 + 6 + 6 + 12 = 27 and the bytes 3 + 15 + 15 + 48 =
    // 81.
    EXPECT_EQ(volume.count, list.size()) << ticks;
    EXPECT_EQ(volume.bytes, list.byteSize()) << ticks;
  }
}

// A full run would give 100 * 100 * 100 = 1,000,000 keywords. Stopping must return false and leave
// only whole keywords in the list.
TEST(KeywordGeneration, StopsEarlyLeavingAWellFormedList) {
  KeywordPatterns patterns;
  patterns.regions = TextList(100, "R");
  patterns.mainWords = TextList(100, "m");
  patterns.suffixes = TextList(100, "s");
  patterns.regionMainSuffix = true;
  KeywordList list;
  int polls = 0;
  // Returning true asks the build to stop. The third poll does so, and a count of exactly 3
  // afterwards shows that it was not polled again.
  EXPECT_FALSE(buildKeywordList(patterns, list, [&] { return ++polls == 3; }));
  EXPECT_EQ(polls, 3);
  EXPECT_GT(list.size(), 0u);
  // An upper bound on how much work may happen before the third poll, which keeps the reaction to
  // a stop quick.
  EXPECT_LT(list.size(), 20000u);
  // Every keyword here is "Rms", 3 bytes, so a keyword cut in the middle would break this
  // equation.
  EXPECT_EQ(list.byteSize(), 3 * list.size());
  EXPECT_EQ(list.at(list.size()), "Rms");
}

// The patterns are taken from the state as the PatternWindow left them: each flag to its own pattern.
TEST(KeywordGeneration, TakesEachTickedPatternFromTheState) {
  AppState state;
  state.regions = {"R"};
  state.mainWords = {"m"};
  state.suffixes = {"s"};
  const struct {
    // A pointer to member lets one loop set a different flag of the state in each case.
    bool AppState::*tick;
    std::vector<std::string> keywords;
  } cases[] = {{&AppState::patternMain, {"m"}},
               {&AppState::patternRegionMain, {"Rm"}},
               {&AppState::patternMainSuffix, {"ms"}},
               {&AppState::patternRegionMainSuffix, {"Rms"}}};
  for (const auto& c : cases) {
    // The state is shared by the cases, so all flags are cleared before one is set. The four
    // expected keywords differ, so a flag wired to the wrong pattern is noticed.
    state.patternMain = state.patternRegionMain = state.patternMainSuffix = state.patternRegionMainSuffix =
        false;
    state.*c.tick = true;
    KeywordList list;
    ASSERT_TRUE(buildKeywordList(keywordPatterns(state), list, [] { return false; }));
    EXPECT_EQ(keywords(list), c.keywords);
  }
}

TEST(KeywordFile, WrittenListReadsBackWithTheReadingsMessagesInOrder) {
  test::TempDir dir;
  KeywordList list;
  for (const std::string& keyword : {std::string("k1"), std::string(), gbk("朝阳区装修公司")})
    list.append(keyword);
  const std::string path = dir.file("keywords.txt");
  ASSERT_EQ(writeKeywordFile(path, list, [] { return false; }), KeywordFileError::None);
  // The empty keyword writes no line, so it does not come back.
  KeywordFileContents read = readKeywordFile(path, [] { return false; });
  EXPECT_EQ(read.error, KeywordFileError::None);
  EXPECT_EQ(keywords(read.list), (std::vector<std::string>{"k1", gbk("朝阳区装修公司")}));
  EXPECT_TRUE(read.messages.empty());

  // Overwrites the first file with three lines: one that starts with a byte-order mark, one a byte
  // over the limit of 1000, and a last one without a line end.
  writeFile(path, std::string(kUtf8ByteOrderMark) + "k1\n" + std::string(1001, 'x') + "\nk3");
  read = readKeywordFile(path, [] { return false; });
  EXPECT_EQ(read.error, KeywordFileError::None);
  // The mark gets a hint but is not removed; its bytes stay at the front of the first keyword.
  EXPECT_EQ(keywords(read.list), (std::vector<std::string>{std::string(kUtf8ByteOrderMark) + "k1", "k3"}));
  EXPECT_EQ(read.messages, (std::vector<std::string>{gbk("文件像是UTF-8编码，请用 --encoding utf-8"),
                                                     gbk("第2行超过1000字节，已跳过")}));
}

TEST(KeywordFile, SaysWhyItGaveNoWholeResult) {
  test::TempDir dir;
  KeywordList list;
  list.append("k1");
  const auto never = [] { return false; };
  const auto always = [] { return true; };
  const std::string missingFolder = dir.file("missing/keywords.txt");
  // The two calls fail for different reasons: here the parent folder does not exist, on the next
  // line the path is itself a folder.
  EXPECT_EQ(writeKeywordFile(missingFolder, list, never), KeywordFileError::NotWritten);
  EXPECT_EQ(writeKeywordFile(dir.path().string(), list, never), KeywordFileError::NotWritten);
  EXPECT_EQ(writeKeywordFile(dir.file("stopped.txt"), list, always), KeywordFileError::Stopped);

  // An unreadable file reads as an empty list, as the import has always shown it.
  const KeywordFileContents missing = readKeywordFile(missingFolder, never);
  EXPECT_EQ(missing.error, KeywordFileError::None);
  EXPECT_EQ(missing.list.size(), 0u);
  EXPECT_TRUE(missing.messages.empty());

  const std::string path = dir.file("keywords.txt");
  // Two lines that would load and one that would earn a message, so empty results below prove that
  // both the keywords and the messages were dropped.
  writeFile(path, "k1\r\nk2\r\n" + std::string(1001, 'x'));
  // Stopped after the file was read: no half-taken list and no messages.
  int polls = 0;
  const KeywordFileContents stopped = readKeywordFile(path, [&] { return ++polls == 3; });
  EXPECT_EQ(stopped.error, KeywordFileError::Stopped);
  EXPECT_EQ(stopped.list.size(), 0u);
  EXPECT_TRUE(stopped.messages.empty());
}

TEST_F(KeywordWindowTest, ExportedKeywordsImportAsTheSameList) {
  for (const std::string& keyword : {std::string("k1"), gbk("朝阳区装修公司"), std::string("a b")})
    state.keywordList.append(keyword);
  const std::string path = dir.file("keywords.txt");
  exportFile(path);
  // Every keyword, the last one included, ends in CR LF, and the code page 936 bytes are written
  // unconverted.
  EXPECT_EQ(fileBytes(path), "k1\r\n" + gbk("朝阳区装修公司") + "\r\na b\r\n");
  EXPECT_TRUE(controls.messages().empty());
  EXPECT_TRUE(ready());

  const std::vector<std::string> exported = keywords(state.keywordList);
  // Emptied so that the comparison after the import cannot succeed on the old contents.
  state.keywordList.clear();
  importFile(path);
  EXPECT_EQ(keywords(state.keywordList), exported);
  EXPECT_EQ(count(), "3");
  EXPECT_TRUE(ready());
}

TEST_F(KeywordWindowTest, ImportSplitsOnCrLfAndOnABareLf) {
  // A line end closes a line and does not open another: "k1\r\nk2\r\n" is two keywords, and a lone
  // "\n" is one empty keyword, while an empty file has none. Each import replaces the list of the
  // case before.
  const struct {
    Bytes file;
    std::vector<std::string> keywords;
  } cases[] = {
      {"k1\r\nk2\r\n", {"k1", "k2"}},
      {"k1\r\n\r\nk2", {"k1", "", "k2"}},
      {"a\nb\nc\n", {"a", "b", "c"}},
      {"a\r\nb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\rb\r\n", {"a\rb"}},      // a CR on its own stays in the keyword
      {"a\r\r\nb", {"a\r", "b"}},  // only the CR right before the LF belongs to the line end
      {"a\r", {"a\r"}},
      {"", {}},
      {"\r\n", {""}},
      {"\n", {""}},
  };
  const std::string path = dir.file("in.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(path, c.file);
    importFile(path);
    EXPECT_EQ(keywords(state.keywordList), c.keywords);
    EXPECT_EQ(count(), std::to_string(c.keywords.size()));
    EXPECT_TRUE(controls.messages().empty());
  }
}

// A keyword of more than 1000 bytes would make a search address of megabytes, and a zero byte cannot be
// searched at all: such lines are left out, the first of each kind is named, and every other line loads.
// A UTF-8 byte-order mark gets a hint. Each message is a box of its own, after the count.
TEST_F(KeywordWindowTest, ImportSkipsLongLinesAndLinesWithAZeroByteAndNamesThem) {
  // Exactly at the limit, so it still loads; the second case adds a "y" to reach 1001 bytes and is
  // skipped.
  const std::string longest(1000, 'x');
  const struct {
    const char* name;
    Bytes file;
    std::vector<std::string> keywords;
    std::vector<std::string> messages;  // UTF-8
  } cases[] = {
      {"1000 bytes load, the CR of the line end not counted",
       "k1\r\n" + longest + "\r\nk3\r\n",
       {"k1", longest, "k3"},
       {}},
      {"the first long line is named",
       "k1\n" + longest + "y\nk3\n" + std::string(2000, 'z') + "\nk5",
       {"k1", "k3", "k5"},
       {"第2行超过1000字节，已跳过"}},
      {"a long last line without a line end",
       "k1\r\n\r\n" + std::string(10 << 20, 'w'),
       {"k1", ""},
       {"第3行超过1000字节，已跳过"}},
      {"a file of one long line", std::string(1001, 'v'), {}, {"第1行超过1000字节，已跳过"}},
      {"a zero byte",
       std::string("k1\r\nk\0"
                   "2\r\nk3\r\n\0\r\n",
                   16),
       {"k1", "k3"},
       {"第2行含有空字符，已跳过"}},
      {"a long line and a zero byte",
       "k1\n" + std::string(1001, 'x') + std::string("\n\0\nk4", 5),
       {"k1", "k4"},
       {"第2行超过1000字节，已跳过", "第3行含有空字符，已跳过"}},
      {"a byte-order mark",
       "\xEF\xBB\xBFk1\r\nk2\r\n",
       {"\xEF\xBB\xBFk1", "k2"},
       {"文件像是UTF-8编码，请用 --encoding utf-8"}},
  };
  const std::string path = dir.file("skipped.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages pile up in the controls, so each case starts from none.
    controls.clearMessages();
    writeFile(path, c.file);
    importFile(path);
    EXPECT_EQ(keywords(state.keywordList), c.keywords);
    // The count covers the loaded keywords only, not the skipped lines.
    EXPECT_EQ(count(), std::to_string(c.keywords.size()));
    std::vector<std::string> expected;
    for (const std::string& message : c.messages) expected.push_back(gbk(message));
    EXPECT_EQ(controls.messages(), expected);
    EXPECT_TRUE(ready());
  }
}

TEST_F(KeywordWindowTest, ExportWritesNoLineForAnEmptyKeyword) {
  for (const char* keyword : {"k1", "", "k2", ""}) state.keywordList.append(keyword);
  const std::string path = dir.file("out.txt");
  exportFile(path);
  // Four keywords become two lines, so a list with empty keywords does not survive an export and
  // import unchanged.
  EXPECT_EQ(fileBytes(path), "k1\r\nk2\r\n");
}

TEST_F(KeywordWindowTest, ExportReplacesALongerFile) {
  const std::string path = dir.file("out.txt");
  // Much longer than the 3 bytes exported below, so any leftover tail of the old contents would
  // show.
  writeFile(path, std::string(10000, 'z'));
  state.keywordList.append("k");
  exportFile(path);
  EXPECT_EQ(fileBytes(path), "k\r\n");
}

TEST_F(KeywordWindowTest, AsksForKeywordFiles) {
  state.keywordList.append("k");
  // Both dialogs are cancelled, since only the requests matter. They are recorded in click order:
  // the import is requests[0], the export requests[1].
  controls.queueFileDialogAnswer(false);
  controls.click(WindowId::Keyword, gbk("超级按钮3"));
  controls.queueFileDialogAnswer(false);
  controls.click(WindowId::Keyword, gbk("超级按钮1"));
  const std::vector<FileDialogRequest> requests = controls.fileDialogRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].type, FileDialogKind::Open);
  EXPECT_EQ(requests[0].filter, ".txt|*.txt");
  EXPECT_FALSE(requests[0].setFileName) << "the import offers the name the dialog holds";
  EXPECT_EQ(requests[1].type, FileDialogKind::Save);
  EXPECT_EQ(requests[1].filter, ".txt|*.txt");
  EXPECT_EQ(requests[1].defaultExtension, ".txt");
  EXPECT_TRUE(requests[1].setFileName);
  EXPECT_EQ(requests[1].fileName, "keywords");
}

TEST_F(KeywordWindowTest, CancelledDialogsChangeNothing) {
  state.keywordList.append("kept");
  // The keyword was appended directly, without a handler to show the count, so it is set by hand
  // and must still read 1 after the cancelled import.
  controls.setText(WindowId::Keyword, gbk("编辑框_查询词数量"), "1");
  controls.queueFileDialogAnswer(false);
  ASSERT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮3")));
  backgroundThreads().waitAll();
  EXPECT_EQ(keywords(state.keywordList), std::vector<std::string>{"kept"});
  EXPECT_EQ(count(), "1");

  controls.queueFileDialogAnswer(false);
  ASSERT_TRUE(controls.click(WindowId::Keyword, gbk("超级按钮1")));
  // A cancelled export must not even create an empty file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_TRUE(controls.messages().empty());
  EXPECT_TRUE(ready());
}

TEST_F(KeywordWindowTest, AFailedExportSaysSo) {
  state.keywordList.append("k");
  // Covers a missing parent folder and a path that is a folder. Each attempt must show exactly one
  // message.
  for (const std::string& path : {dir.file("missing/out.txt"), dir.path().string()}) {
    SCOPED_TRACE(path);
    controls.clearMessages();
    exportFile(path);
    EXPECT_EQ(controls.messages(), std::vector<std::string>{gbk("导出失败")});
  }
}

// Builds about 13.9 MB of text: 6 bytes of prefix, the number and CR LF per line. Checking the
// last position as well as the count shows that nothing was dropped or shifted on the way.
TEST_F(KeywordWindowTest, ImportsAMillionLines) {
  std::string text;
  for (int i = 1; i <= 1000000; ++i) text += gbk("关键词") + std::to_string(i) + "\r\n";
  const std::string path = dir.file("million.txt");
  writeFile(path, text);
  importFile(path);
  EXPECT_EQ(count(), "1000000");
  EXPECT_EQ(state.keywordList.at(1000000), gbk("关键词") + "1000000");
  EXPECT_TRUE(ready());
}

}  // namespace
}  // namespace zv
