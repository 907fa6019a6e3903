/*
 * Pins down the built-in list of region names, which is held as code page 936 text. The tests
 * check the total, a dozen entries by their 1-based position, the form of the names and the exact
 * set of repeated ones. Expected names are written in UTF-8 and pass through `gbk` before they are
 * compared.
 */
#include "setup/region_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/text_codec.h"

namespace zv {
namespace {

TEST(RegionTable, HoldsEveryEntryInOrder) {
  const TextList& regions = regionTable();
  ASSERT_EQ(regions.size(), 1728u);
  struct Entry {
    std::size_t number;  // 1-based
    const char* utf8;
  };
  const Entry entries[] = {
      {1, "东城区"},         {5, "朝阳区"},    {18, "和平区"}, {176, "呼和浩特"},
      {262, "齐齐哈尔黑河"}, {263, "伊春"},    {381, "长海"},  {382, "黃浦区"},
      {383, "南市区"},       {1475, "渝中区"}, {1700, "镇安"}, {1728, "阿勒泰"},
  };
  for (const Entry& entry : entries) EXPECT_EQ(regions[entry.number - 1], gbk(entry.utf8)) << entry.number;
  // 黃 (U+9EC3) is a character of code page 936 of its own, not 黄.
  EXPECT_EQ(regions[381].substr(0, 2), "\xFC\x53");
}

TEST(RegionTable, EveryNameIsCodePage936Text) {
  for (const std::string& name : regionTable()) {
    EXPECT_FALSE(name.empty());
    // The conversion to code page 936 writes "?" for a character it lacks, and that byte cannot be
    // the second half of a two-byte character.
    EXPECT_EQ(name.find('?'), std::string::npos) << gbkToUtf8(name);
    EXPECT_EQ(name.size() % 2, 0u) << gbkToUtf8(name);  // Chinese characters only, two bytes each
  }
}

TEST(RegionTable, FortySevenNamesOccurTwice) {
  std::map<std::string, int> counts;
  for (const std::string& name : regionTable()) ++counts[name];
  // 1728 entries less 47 second occurrences leave 1681 distinct names.
  EXPECT_EQ(counts.size(), 1681u);
  std::set<std::string> twice;
  for (const auto& [name, count] : counts) {
    EXPECT_LE(count, 2) << gbkToUtf8(name);
    if (count == 2) twice.insert(gbkToUtf8(name));
  }
  const std::set<std::string> expected = {
      "邢台", "邯郸", "承德", "通化", "朝阳", "铁岭", "抚顺", "辽阳", "芜湖", "铜陵", "淮阴", "南昌",
      "九江", "上饶", "吉安", "绍兴", "金华", "新乡", "安阳", "濮阳", "开封", "许昌", "长沙", "岳阳",
      "株洲", "衡阳", "湘潭", "邵阳", "遵义", "宜宾", "合川", "江津", "南川", "潼南", "铜梁", "荣昌",
      "綦江", "武隆", "丰都", "忠县", "开县", "云阳", "奉节", "巫溪", "巫山", "临夏", "宝鸡"};
  EXPECT_EQ(twice, expected);
}

TEST(RegionTable, IsTheSameTableOnEveryCall) {
  // Compares addresses, so an equal copy would fail.
  EXPECT_EQ(&regionTable(), &regionTable());
}

}  // namespace
}  // namespace zv
