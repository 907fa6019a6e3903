#pragma once
// A fresh directory under the system's temporary folder, removed with everything in it.
#include <filesystem>
#include <string>

namespace zv::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The UTF-8 name of `name` (UTF-8, may hold folders) inside the directory.
  std::string file(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

}  // namespace zv::test
