#include "cli/keyword_input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv::cli {
namespace {

std::vector<std::string> keywordsOf(const KeywordList& list) {
  std::vector<std::string> keywords;
  for (std::size_t i = 1; i <= list.size(); ++i) keywords.emplace_back(list.at(i));
  return keywords;
}

std::vector<std::string> read(std::string_view bytes, FileEncoding encoding = FileEncoding::gbk,
                              Shard shard = {}) {
  KeywordList list;
  const KeywordReading reading = keywordsFromBytes(bytes, encoding, shard, list);
  EXPECT_EQ(reading.error, "");
  return keywordsOf(list);
}

TEST(KeywordInput, ReadsTheLinesAsTheImportDoes) {
  // CR LF and LF alike, an empty line is a keyword, the last line needs no end.
  EXPECT_EQ(read(gbk("北京\r\n上海\n\r\n杭州")),
            (std::vector<std::string>{gbk("北京"), gbk("上海"), "", gbk("杭州")}));
  EXPECT_EQ(read("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
  // Bytes that are not code page 936 are kept as they are, as the import keeps them.
  EXPECT_EQ(read("\xFF\xFE\n"), std::vector<std::string>{"\xFF\xFE"});
}

// Shards of one list never share a line and together hold every line, each in the shard of its number.
TEST(KeywordInput, ShardsOfAListAreDisjointAndCoverIt) {
  const std::string texts[] = {
      "k1\r\nk2\r\nk3\r\nk4\r\nk5\r\nk6\r\nk7",  // no final line end
      "k1\n\nk3\r\n\r\nk5\n",                    // empty lines count as lines and as keywords
      "only\n",
      "",
  };
  for (const std::string& text : texts) {
    const std::vector<std::string> whole = read(text);
    for (std::size_t count = 1; count <= 8; ++count) {
      std::vector<std::string> merged(whole.size());
      std::vector<int> taken(whole.size(), 0);
      for (std::size_t index = 1; index <= count; ++index) {
        const std::vector<std::string> shard = read(text, FileEncoding::gbk, Shard{index, count});
        // Line K, K+N, K+2N, ... (1-based) of the whole list, in order.
        std::size_t expectedLine = index;
        for (const std::string& keyword : shard) {
          ASSERT_LE(expectedLine, whole.size());
          EXPECT_EQ(keyword, whole[expectedLine - 1]);
          ++taken[expectedLine - 1];
          expectedLine += count;
        }
        EXPECT_GT(expectedLine, whole.size()) << "shard " << index << "/" << count << " left lines out";
      }
      for (std::size_t line = 0; line < whole.size(); ++line) {
        EXPECT_EQ(taken[line], 1) << "line " << line + 1 << " of " << count << " shards";
      }
    }
  }
}

TEST(KeywordInput, LongLinesAreLeftOutAndTheFirstIsNamed) {
  const std::string text = "a\n" + std::string(1001, 'x') + "\nb\n" + std::string(2000, 'y') + "\n";
  KeywordList list;
  const KeywordReading reading = keywordsFromBytes(text, FileEncoding::gbk, {}, list);
  EXPECT_EQ(keywordsOf(list), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(reading.notices.size(), 1u);
  EXPECT_EQ(reading.notices[0], "第2行超过1000字节，已跳过");
  // A shard names the first long line among its own.
  const KeywordReading second = keywordsFromBytes(text, FileEncoding::gbk, Shard{2, 2}, list);
  EXPECT_EQ(keywordsOf(list), std::vector<std::string>{});
  ASSERT_EQ(second.notices.size(), 1u);
  EXPECT_EQ(second.notices[0], "第2行超过1000字节，已跳过");
}

// A zero byte leaves its line out, named as the import names it, and never ends the list.
TEST(KeywordInput, LinesWithAZeroByteAreLeftOutAndTheFirstIsNamed) {
  const struct {
    FileEncoding encoding;
    std::string text;
  } cases[] = {
      {FileEncoding::gbk, std::string("a\nb\0c\nd\n\0\ne", 11)},
      {FileEncoding::utf8, std::string("\xEF\xBB\xBF"
                                       "a\nb\0c\nd\n\0\ne",
                                       14)},
  };
  for (const auto& c : cases) {
    KeywordList list;
    const KeywordReading reading = keywordsFromBytes(c.text, c.encoding, {}, list);
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(keywordsOf(list), (std::vector<std::string>{"a", "d", "e"}));
    EXPECT_EQ(reading.notices, std::vector<std::string>{"第2行含有空字符，已跳过"});
  }
}

TEST(KeywordInput, AByteOrderMarkReadAsCodePage936GetsAHint) {
  KeywordList list;
  const KeywordReading reading = keywordsFromBytes(
      "\xEF\xBB\xBF"
      "a\nb\n",
      FileEncoding::gbk, {}, list);
  EXPECT_EQ(reading.notices, std::vector<std::string>{"文件像是UTF-8编码，请用 --encoding utf-8"});
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(keywordsFromBytes("a\nb\n", FileEncoding::gbk, {}, list).notices, std::vector<std::string>{});
}

TEST(KeywordInput, Utf8FilesBecomeCodePage936) {
  EXPECT_EQ(read("\xEF\xBB\xBF北京装修\r\nseo 优化?\n", FileEncoding::utf8),
            (std::vector<std::string>{gbk("北京装修"), gbk("seo 优化?")}));

  // A character that code page 936 lacks, or a byte that is not UTF-8, would be searched as "?".
  KeywordList list;
  const std::string text = "ok\n emoji \xF0\x9F\x98\x80\nfine?\nbad \xFF\n";
  const KeywordReading reading = keywordsFromBytes(text, FileEncoding::utf8, {}, list);
  EXPECT_NE(reading.error.find("line 2, 4 "), std::string::npos) << reading.error;
  EXPECT_TRUE(list.empty());
  // The shard that holds none of those lines reads well.
  EXPECT_EQ(read(text, FileEncoding::utf8, Shard{1, 2}), (std::vector<std::string>{"ok", "fine?"}));
}

TEST(KeywordInput, ReadsAFileOrSaysWhyNot) {
  test::TempDir dir;
  const std::string name = dir.file("list.txt");
  std::ofstream(name, std::ios::binary) << "a\r\nb";
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(readInputFile(name, bytes, error));
  EXPECT_EQ(bytes, "a\r\nb");

  EXPECT_FALSE(readInputFile(dir.file("missing.txt"), bytes, error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  EXPECT_NE(error.find("missing.txt"), std::string::npos);
  EXPECT_NE(error.find("No such file"), std::string::npos);
  // A folder: Linux opens it and refuses to read it, Windows refuses to open it.
  EXPECT_FALSE(readInputFile(dir.path().string(), bytes, error));
  EXPECT_TRUE(error.find("cannot read") != std::string::npos ||
              error.find("cannot open") != std::string::npos)
      << error;
}

}  // namespace
}  // namespace zv::cli
