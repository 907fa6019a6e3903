/*
 * A small vector of numbers that lives in the object up to kInPlace entries and on the heap
 * beyond. `capacity_` alone tells which union member is in use: exactly kInPlace means `inPlace_`,
 * anything larger means `heap_`. Copies go through assign(), which calls grow() only when the room
 * is too small, while a move takes over a heap block and copies in-place numbers.
 */
#include "state/block_positions.h"

#include <algorithm>
#include <charconv>

namespace zv {

BlockPositions::BlockPositions(std::initializer_list<std::int32_t> numbers) {
  assign({numbers.begin(), numbers.size()});
}

BlockPositions::BlockPositions(const BlockPositions& other) {
  assign(other.numbers());
}

// The member defaults make this an empty in-place object first, so the assignment finds nothing to
// free.
BlockPositions::BlockPositions(BlockPositions&& other) noexcept {
  *this = std::move(other);
}

BlockPositions& BlockPositions::operator=(const BlockPositions& other) {
  if (this != &other) assign(other.numbers());
  return *this;
}

BlockPositions& BlockPositions::operator=(BlockPositions&& other) noexcept {
  if (this == &other) return *this;
  if (!other.onHeap()) {
    // At most 6 numbers come from an in-place source and the capacity here is never below 6, so
    // nothing is allocated and noexcept holds.
    assign(other.numbers());
  } else {
    // The heap block changes hands; the other is left empty, in place.
    release();
    heap_ = other.heap_;
    capacity_ = other.capacity_;
    size_ = other.size_;
    // Puts the other back in place, so that its destructor does not free the block now owned here.
    other.capacity_ = kInPlace;
  }
  other.size_ = 0;
  return *this;
}

BlockPositions::~BlockPositions() {
  release();
}

void BlockPositions::release() {
  if (onHeap()) delete[] heap_;
  capacity_ = kInPlace;
  size_ = 0;
}

// Replaces the numbers held with `numbers`, reusing the room there is.
void BlockPositions::assign(std::span<const std::int32_t> numbers) {
  const auto count = static_cast<std::uint32_t>(numbers.size());
  if (count > capacity_) grow(count);
  std::copy_n(numbers.data(), count, data());
  size_ = count;
}

void BlockPositions::grow(std::uint32_t capacity) {
  auto* grown = new std::int32_t[capacity];
  // The copy comes before `heap_` is set: the pointer shares its storage with `inPlace_` and would
  // overwrite the first numbers.
  std::copy_n(data(), size_, grown);
  if (onHeap()) delete[] heap_;
  heap_ = grown;
  capacity_ = capacity;
}

void BlockPositions::push_back(std::int32_t number) {
  // The room goes 6, 12, 24 and so on; the result is above kInPlace, as onHeap() needs.
  if (size_ == capacity_) grow(capacity_ * 2);
  data()[size_++] = number;
}

bool operator==(const BlockPositions& a, const BlockPositions& b) {
  return std::ranges::equal(a.numbers(), b.numbers());
}

Text positionsText(const BlockPositions& positions) {
  Text text;
  char digits[16];
  for (const std::int32_t number : positions) {
    if (!text.empty()) text += ',';
    // The longest value, -2147483648, takes 11 characters, so the conversion always fits and its
    // error code needs no look.
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    text.append(digits, end);
  }
  return text;
}

int bestPosition(const BlockPositions& positions) {
  int best = 0;
  for (const std::int32_t number : positions) {
    // 0 stands for "none yet", so numbers below 1 are passed over: 3, 1, 5 gives 3 and then stays
    // at 1.
    if (number > 0 && (best == 0 || number < best)) best = number;
  }
  return best;
}

}  // namespace zv
