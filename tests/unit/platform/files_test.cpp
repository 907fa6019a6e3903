#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr std::string_view kZhong = "\xD6\xD0";

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

std::string fileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Files, ReadWholeFileGivesTheBytes) {
  test::TempDir dir;
  const std::string name = dir.file("data.bin");
  const std::string bytes("a\0b\r\n\xD6\xD0", 7);
  std::ofstream(name, std::ios::binary) << bytes;
  EXPECT_EQ(readWholeFile(name), bytes);
  EXPECT_EQ(readWholeFile(""), "");
  EXPECT_EQ(readWholeFile(dir.file("missing")), "");
  EXPECT_EQ(readWholeFile(dir.path().string()), "");  // a folder
}

TEST(Files, WriterTruncatesAndEndsLinesWithCrLf) {
  test::TempDir dir;
  const std::string name = dir.file("out.txt");
  std::ofstream(name, std::ios::binary) << "old content that is longer";
  TextFileWriter writer;
  ASSERT_TRUE(writer.open(name));
  EXPECT_TRUE(writer.writeLine("a\tb"));
  EXPECT_TRUE(writer.writeLine(""));  // writes nothing, not even a line end
  EXPECT_TRUE(writer.writeLine(kZhong));
  EXPECT_TRUE(writer.close());
  EXPECT_FALSE(writer.isOpen());
  EXPECT_EQ(fileBytes(name), cat({"a\tb\r\n", kZhong, "\r\n"}));
}

TEST(Files, WriterReportsFailures) {
  test::TempDir dir;
  TextFileWriter writer;
  EXPECT_FALSE(writer.open(dir.file("no/such/folder/out.txt")));
  EXPECT_FALSE(writer.open(""));
  EXPECT_FALSE(writer.writeLine("x"));
  EXPECT_FALSE(writer.close());
#if defined(__linux__)
  // /dev/full accepts the open and fails the buffered write when it is flushed.
  if (writer.open("/dev/full")) {
    for (int i = 0; i < 10000; ++i) writer.writeLine("0123456789");
    EXPECT_FALSE(writer.close());
  }
#endif
}

TEST(Files, NamesInCodePage936ReachTheFileSystemAsUtf8) {
  test::TempDir dir;
  // A folder with a space and Chinese characters, as the staff name theirs.
  std::filesystem::create_directory(dir.path() / std::filesystem::path(u8"排名 结果"));
  const std::string utf8Name = dir.file("排名 结果/关键词列表.txt");
  const std::string programName = gbk(utf8Name);
  ASSERT_NE(programName, utf8Name);
  TextFileWriter writer;
  ASSERT_TRUE(writer.open(programName));
  writer.writeLine("k1");
  ASSERT_TRUE(writer.close());
  EXPECT_EQ(fileBytes(utf8Name), "k1\r\n");
  EXPECT_EQ(readWholeFile(programName), "k1\r\n");
}

TEST(Files, DestructorClosesTheFile) {
  test::TempDir dir;
  const std::string name = dir.file("out.txt");
  {
    TextFileWriter writer;
    ASSERT_TRUE(writer.open(name));
    writer.writeLine("x");
  }
  EXPECT_EQ(fileBytes(name), "x\r\n");
}

}  // namespace
}  // namespace zv
