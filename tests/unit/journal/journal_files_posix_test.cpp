#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "support/temp_dir.h"

namespace zv {
namespace {

mode_t modeOf(const std::string& name) {
  struct stat status {};
  EXPECT_EQ(::stat(name.c_str(), &status), 0) << name;
  return status.st_mode & 07777;
}

// Sets the process's umask for the life of the object.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

// Other users of the machine may not read the lists and ranks, whatever the umask; a folder the user
// made is left as it is.
TEST(JournalFiles, TheDataFolderAndTheJournalsFilesAreTheUsersOnly) {
  for (const mode_t mask : {mode_t{000}, mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    test::TempDir dir;
    const std::string folder = dir.file("share/zelvoran");
    {
      Umask umask(mask);
      auto journal = Journal::open(folder);
      ASSERT_TRUE(journal->usable());
      journal->storeList(KeywordList{});
      EXPECT_EQ(modeOf(dir.file("share")), 0700u);
      EXPECT_EQ(modeOf(folder), 0700u);
      for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(modeOf(journal->fileName() + suffix), 0600u) << suffix;
      }
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(modeOf(entry.path().string()), 0600u) << entry.path();
    }
  }
}

TEST(JournalFiles, AnExistingFolderKeepsItsModeAndAnOldDatabaseIsMadePrivate) {
  test::TempDir dir;
  const std::string folder = dir.file("shared");
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0750);
  Journal::open(folder).reset();
  const std::string database = folder + "/" + Journal::kFileName;
  ::chmod(database.c_str(), 0644);
  auto journal = Journal::open(folder);
  EXPECT_TRUE(journal->usable());
  EXPECT_EQ(modeOf(folder), 0750u);
  EXPECT_EQ(modeOf(database), 0600u);
}

}  // namespace
}  // namespace zv
