#pragma once
// The numbers of the result blocks that name the company, in page order (1-based). A page names it in a
// few blocks, so the first kInPlace numbers sit in the object itself and copying them allocates nothing;
// a page that names it more often keeps its numbers on the heap. The text "1,3" is made only where it is
// shown or written.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "support/text.h"

namespace zv {

class BlockPositions {
 public:
  static constexpr std::uint32_t kInPlace = 6;
  using value_type = std::int32_t;
  using const_iterator = const std::int32_t*;
  using iterator = const_iterator;

  BlockPositions() = default;
  BlockPositions(std::initializer_list<std::int32_t> numbers);
  BlockPositions(const BlockPositions& other);
  BlockPositions(BlockPositions&& other) noexcept;
  BlockPositions& operator=(const BlockPositions& other);
  BlockPositions& operator=(BlockPositions&& other) noexcept;
  ~BlockPositions();

  void push_back(std::int32_t number);
  void clear() { size_ = 0; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::int32_t* begin() const { return data(); }
  const std::int32_t* end() const { return data() + size_; }
  std::span<const std::int32_t> numbers() const { return {data(), size_}; }

  friend bool operator==(const BlockPositions& a, const BlockPositions& b);

 private:
  bool onHeap() const { return capacity_ > kInPlace; }
  const std::int32_t* data() const { return onHeap() ? heap_ : inPlace_; }
  std::int32_t* data() { return onHeap() ? heap_ : inPlace_; }
  void assign(std::span<const std::int32_t> numbers);
  void grow(std::uint32_t capacity);
  void release();

  std::uint32_t size_ = 0;
  std::uint32_t capacity_ = kInPlace;
  union {
    std::int32_t inPlace_[kInPlace];
    std::int32_t* heap_;
  };
};

// The positions as a result row shows them and the journal stores them: "1,3"; empty when there is none.
Text positionsText(const BlockPositions& positions);
// The lowest position; 0 when there is none.
int bestPosition(const BlockPositions& positions);

}  // namespace zv
