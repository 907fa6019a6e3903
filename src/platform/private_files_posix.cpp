#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/private_files.h"

namespace zv {

bool makePrivateFolder(const std::string& folder) {
  const std::filesystem::path path = pathOfUtf8(folder);
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return true;
  // Outermost first; mkdir takes the umask off the mode, so chmod gives it back.
  std::filesystem::path made;
  for (const std::filesystem::path& part : path) {
    made /= part;
    if (::mkdir(made.c_str(), 0700) == 0) {
      ::chmod(made.c_str(), 0700);
    } else if (errno != EEXIST) {
      return false;
    }
  }
  return std::filesystem::is_directory(path, error);
}

bool makePrivateFile(const std::string& fileName) {
  const int file = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (file >= 0) {
    const bool made = ::fchmod(file, 0600) == 0;  // whatever the umask took away
    ::close(file);
    return made;
  }
  if (errno != EEXIST) return false;
  struct stat status {};
  if (::stat(fileName.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // What the owner may do stays: a file made read-only on purpose stays read-only.
  return (status.st_mode & 077) == 0 || ::chmod(fileName.c_str(), status.st_mode & 0700) == 0;
}

}  // namespace zv
