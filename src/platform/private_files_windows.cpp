#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/private_files.h"

namespace zv {

// The folders under the user's profile are the user's alone; what is made in them inherits that.
bool makePrivateFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(pathOfUtf8(folder), error);
  return std::filesystem::is_directory(pathOfUtf8(folder), error);
}

bool makePrivateFile(const std::string&) {
  return true;
}

}  // namespace zv
