#include "state/block_positions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "state/app_state.h"

namespace zv {
namespace {

BlockPositions counting(int count, int first = 1) {
  BlockPositions positions;
  for (int i = 0; i < count; ++i) positions.push_back(first + i);
  return positions;
}

// Counts on both sides of the numbers kept in place, so that copies and moves go between the object and
// the heap in every direction.
TEST(BlockPositions, CopiesAndMovesKeepTheNumbersWhereverTheyLive) {
  const int in = int(BlockPositions::kInPlace);
  for (const int count : {0, 1, in, in + 1, 40}) {
    SCOPED_TRACE(count);
    const BlockPositions original = counting(count);
    ASSERT_EQ(original.size(), std::size_t(count));

    BlockPositions copy(original);
    EXPECT_EQ(copy, original);
    BlockPositions moved(std::move(copy));
    EXPECT_EQ(moved, original);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
    copy.push_back(99);         // and usable
    EXPECT_EQ(copy, BlockPositions{99});

    for (const int other : {0, 2, in + 3, 50}) {
      BlockPositions assigned = counting(other, 100);
      assigned = original;
      EXPECT_EQ(assigned, original) << "copied over " << other;
      BlockPositions source = original;
      BlockPositions target = counting(other, 100);
      target = std::move(source);
      EXPECT_EQ(target, original) << "moved over " << other;
      target.push_back(7);
      EXPECT_EQ(target.size(), std::size_t(count + 1));
      EXPECT_EQ(*(target.end() - 1), 7);
    }
    BlockPositions self = original;
    self = *&self;
    EXPECT_EQ(self, original);
  }
  EXPECT_NE(counting(3), counting(2));
  EXPECT_NE(counting(3), counting(3, 2));
}

TEST(BlockPositions, TextAndBestPosition) {
  const struct {
    BlockPositions positions;
    std::string text;
    int best;
  } cases[] = {
      {{}, "", 0},
      {{4}, "4", 4},
      {{1, 3}, "1,3", 1},
      {{10, 2, 7}, "10,2,7", 2},  // in the order found, not sorted
      {{0, 5}, "0,5", 5},         // 0 is no position
      {{2147483647, 65536}, "2147483647,65536", 65536},
      {counting(12), "1,2,3,4,5,6,7,8,9,10,11,12", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positionsText(c.positions), c.text);
    EXPECT_EQ(bestPosition(c.positions), c.best) << c.text;
  }
}

// A page that names the company in more blocks than are kept in place: the row shows every one.
TEST(BlockPositions, AHitWithManyPositionsShowsThemAllInItsRow) {
  EngineRun run;
  BlockPositions many = counting(30);
  std::string text;
  for (int i = 1; i <= 30; ++i) text += (i > 1 ? "," : "") + std::to_string(i);
  EXPECT_EQ(run.recordHit("a", many), 0);
  EXPECT_EQ(run.recordHit("b", {5}), 1);
  EXPECT_EQ(run.detected(), 2);
  EXPECT_EQ(run.results.cellText(0, 1), text);
  EXPECT_EQ(run.results.cellText(1, 1), "5");
  EXPECT_EQ(many.size(), 30u);  // the hit took a copy
}

}  // namespace
}  // namespace zv
