#pragma once
// What the fuzz targets share: a property check that stops the run with a readable report, and a
// reader that splits the fuzzer's bytes into the arguments of one call.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <string_view>
#include <vector>

namespace zv::fuzz {

// Prints what broke, with the named values shown as escaped bytes, and aborts so libFuzzer saves the input.
[[noreturn]] void propertyFailed(const char* property, const char* file, int line,
                                 std::initializer_list<std::pair<const char*, std::string_view>> values);

// Bytes as C-escaped text: printable ASCII as is, everything else as \xNN.
std::string escapedBytes(std::string_view bytes);

// Several texts out of one input: each is at most `maxLength` bytes (FuzzedDataProvider's random-length
// strings, so a backslash in the input ends a text early and the fuzzer learns to place it).
std::string takeText(FuzzedDataProvider& input, std::size_t maxLength = 256);
std::vector<std::string> takeTexts(FuzzedDataProvider& input, std::size_t maxCount,
                                   std::size_t maxLength = 256);

}  // namespace zv::fuzz

// Checks a property of the code under test; on failure reports the named values and aborts.
#define FUZZ_REQUIRE(condition, ...)                                                             \
  do {                                                                                           \
    if (!(condition)) ::zv::fuzz::propertyFailed(#condition, __FILE__, __LINE__, {__VA_ARGS__}); \
  } while (false)
