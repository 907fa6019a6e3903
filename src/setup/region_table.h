#pragma once
// The built-in region names that the keyword patterns put in front of the main words.
#include <cstddef>

#include "support/text.h"

namespace zv {

inline constexpr std::size_t kRegionCount = 1728;

// Every region name in table order (entry 1 first), duplicates included, as code page 936 texts.
// Built on first use; safe on any number of threads.
const TextList& regionTable();

}  // namespace zv
