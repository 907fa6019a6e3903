#include "cli/record_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace zv::cli {
namespace {

CheckRecord ranked(std::string_view keyword) {
  CheckRecord record;
  record.keyword = keyword;
  record.outcome = CheckOutcome::ranked;
  record.positions = {1};
  record.status = 200;
  return record;
}

TEST(RecordOutput, ANewFileStartsWithTheHeaderAndHoldsEachRecordAtOnce) {
  test::TempDir dir;
  const std::string name = dir.file("out.csv");
  std::ofstream(name, std::ios::binary) << "old content that goes\n";
  RecordOutput output(OutputFormat::csv, name, false);
  ASSERT_TRUE(output.open());
  EXPECT_EQ(readWholeFile(name), csvHeader());
  ASSERT_TRUE(output.write(ranked("a")));
  // Flushed as written: a reader sees the record while the run goes on.
  EXPECT_EQ(readWholeFile(name), csvHeader() + csvRecord(ranked("a")));
  EXPECT_TRUE(output.close());
}

// A killed run may have left half a record at the end: it is cut back to the last whole line, so that
// every line of the file is a whole record.
TEST(RecordOutput, ARunTakenUpAgainAddsToTheFileAfterItsLastWholeLine) {
  test::TempDir dir;
  const std::string longHalf = "{\"engine\":\"pc\",\"keyword\":\"" + std::string(10000, 'x');
  const struct {
    OutputFormat format;
    std::string before;
    std::string kept;  // what stays of it
  } cases[] = {
      {OutputFormat::csv, "", csvHeader()},  // empty: a new file after all
      {OutputFormat::csv, csvHeader() + "pc,a,ranked\r\n", csvHeader() + "pc,a,ranked\r\n"},
      {OutputFormat::csv, csvHeader() + "pc,a,rank", csvHeader()},
      {OutputFormat::csv, "keyword,eng", csvHeader()},  // half a header: the header again
      {OutputFormat::jsonl, "{\"engine\":\"pc\"}\n", "{\"engine\":\"pc\"}\n"},
      {OutputFormat::jsonl, "{\"engine\":\"pc\"}\n{\"engine\":\"p", "{\"engine\":\"pc\"}\n"},
      {OutputFormat::jsonl, "{\"engine\":\"p", ""},
      {OutputFormat::jsonl, "{\"a\":1}\n" + longHalf, "{\"a\":1}\n"},  // a half longer than a block
      {OutputFormat::tsv, "a\t1\r\n", "a\t1\r\n"},
      {OutputFormat::tsv, "a\t1\r\nb\t", "a\t1\r\n"},
  };
  for (const auto& c : cases) {
    const std::string name = dir.file("out");
    std::ofstream(name, std::ios::binary | std::ios::trunc) << c.before;
    RecordOutput output(c.format, name, true);
    ASSERT_TRUE(output.open());
    ASSERT_TRUE(output.write(ranked("b")));
    ASSERT_TRUE(output.close());
    EXPECT_EQ(readWholeFile(name), c.kept + formatRecord(c.format, ranked("b"))) << c.before.substr(0, 40);
  }
}

TEST(RecordOutput, SaysWhenItCannotOpenOrWrite) {
  RecordOutput unopened(OutputFormat::jsonl, "/nonexistent-folder/out.jsonl", false);
  EXPECT_FALSE(unopened.open());
  EXPECT_NE(unopened.error().find("cannot open '/nonexistent-folder/out.jsonl'"), std::string::npos);

  // A full disk: every write fails, and says so.
  RecordOutput full(OutputFormat::jsonl, "/dev/full", false);
  ASSERT_TRUE(full.open());
  EXPECT_FALSE(full.write(ranked("a")));
  EXPECT_TRUE(full.failed());
  EXPECT_NE(full.error().find("cannot write '/dev/full'"), std::string::npos) << full.error();
  EXPECT_FALSE(full.write(ranked("b")));
  EXPECT_FALSE(full.close());
}

}  // namespace
}  // namespace zv::cli
