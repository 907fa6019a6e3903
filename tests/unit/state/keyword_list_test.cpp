/*
 * Checks the keyword list as an append-only sequence read by 1-based position, with `clear` to
 * empty it.
 */
#include <gtest/gtest.h>

#include "state/app_state.h"

namespace zv {
namespace {

TEST(KeywordList, KeepsOrderDuplicatesAndEmptyKeywords) {
  KeywordList list;
  list.append("a");
  list.append("");
  list.appendJoined("b", "c", "d");
  list.append("a");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list.at(1), "a");
  EXPECT_EQ(list.at(2), "");
  EXPECT_EQ(list.at(3), "bcd");
  EXPECT_EQ(list.at(4), "a");
  // Counts text bytes alone, with nothing for separators or the empty keyword: 1 + 0 + 3 + 1 = 5.
  EXPECT_EQ(list.byteSize(), 5u);
}

TEST(KeywordList, OutOfRangeIndexesGiveEmptyText) {
  KeywordList list;
  EXPECT_EQ(list.at(0), "");
  EXPECT_EQ(list.at(1), "");
  list.append("x");
  EXPECT_EQ(list.at(0), "");
  EXPECT_EQ(list.at(2), "");
  list.clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace zv
