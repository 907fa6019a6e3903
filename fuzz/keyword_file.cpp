// Keyword files: importing any bytes gives keywords that are pieces of the file, in order; exporting them
// writes each non-empty keyword and CR LF, nothing else; importing that export gives the same keywords
// (the empty ones aside, which leave no line), and exporting again writes the same bytes.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/setup_handlers.h"
#include "setup/keyword_builder.h"
#include "state/app_state.h"
#include "support/memory_controls.h"
#include "support/property.h"

namespace {

// A folder of this process's own for the run's two files, removed after each run. In memory where there is
// such a folder: rewriting a file in place on disk waits for the disk on every run.
std::filesystem::path fileDirectory() {
  static const std::filesystem::path directory =
      (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                 : std::filesystem::temp_directory_path()) /
      ("zelvoran-fuzz-" + std::to_string(getpid()));
  return directory;
}

void writeFile(const std::string& name, const std::string& bytes) {
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readFile(const std::string& name) {
  std::ifstream file(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

zv::TextList keywordsOf(const zv::AppState& state) {
  zv::TextList keywords;
  for (std::size_t i = 1; i <= state.keywordList.size(); ++i) keywords.emplace_back(state.keywordList.at(i));
  return keywords;
}

std::string shown(const zv::TextList& keywords) {
  std::string out;
  for (const std::string& keyword : keywords) out += "[" + keyword + "]";
  return out;
}

zv::TextList imported(const std::string& name) {
  zv::MemoryControls controls;
  controls.loadWindow(zv::WindowId::Keyword, false);
  zv::AppState state;
  zv::loadKeywordFile(controls, state, name);
  return keywordsOf(state);
}

std::string exported(const zv::TextList& keywords, const std::string& name) {
  zv::MemoryControls controls;
  controls.loadWindow(zv::WindowId::Keyword, false);
  zv::AppState state;
  for (const std::string& keyword : keywords) state.keywordList.append(keyword);
  writeFile(name, "old content that a shorter export must not leave behind\r\n");
  zv::saveKeywordFile(controls, state, name);
  FUZZ_REQUIRE(controls.messages().empty(), {"keywords", shown(keywords)});
  return readFile(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::filesystem::create_directories(fileDirectory());
  const std::string source = (fileDirectory() / "source.txt").string();
  const std::string target = (fileDirectory() / "export.txt").string();
  writeFile(source, file);

  const zv::TextList first = imported(source);
  // Each keyword is a piece of the file's text, in order, and holds no zero byte (a line with one is left
  // out, and the lines after it still count).
  const std::string_view text = file;
  std::size_t from = 0;
  for (const std::string& keyword : first) {
    const std::size_t at = text.find(keyword, from);
    FUZZ_REQUIRE(at != std::string_view::npos && keyword.find('\0') == std::string::npos, {"file", file},
                 {"keyword", keyword}, {"keywords", shown(first)});
    from = at + keyword.size();
  }

  const std::string written = exported(first, target);
  std::string expectedFile;
  zv::TextList nonEmpty;
  for (const std::string& keyword : first) {
    if (keyword.empty()) continue;
    expectedFile += keyword + "\r\n";
    nonEmpty.push_back(keyword);
  }
  FUZZ_REQUIRE(written == expectedFile, {"keywords", shown(first)}, {"written", written});

  const zv::TextList second = imported(target);
  FUZZ_REQUIRE(second == nonEmpty, {"file", file}, {"first", shown(first)}, {"written", written},
               {"second", shown(second)});
  FUZZ_REQUIRE(exported(second, target) == written, {"written", written});
  std::filesystem::remove_all(fileDirectory());
  return 0;
}
