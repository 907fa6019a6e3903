/*
 * Creates a uniquely named folder for a test and deletes it when the object goes; the process
 * number, counter and random number together keep parallel tests apart.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <random>

#include "platform/files.h"

namespace zv::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // One random number per process tells this process's folders apart from another's.
  static const unsigned processNumber = std::random_device()();
  std::random_device random;
  path_ =
      std::filesystem::temp_directory_path() / ("zelvoran-test-" + std::to_string(processNumber) + "-" +
                                                std::to_string(counter++) + "-" + std::to_string(random()));
  std::filesystem::create_directories(path_);
}

std::string TempDir::file(const std::string& name) const {
  return utf8OfPath(path_ / pathOfUtf8(name));
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which in a destructor would
  // end the process.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace zv::test
