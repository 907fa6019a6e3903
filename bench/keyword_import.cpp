// Time and peak memory of a keyword import: a 50 MB file with LF line ends, the same with CR LF, and a
// file holding one 10 MB line among short ones. Each import runs in a process of its own whose peak
// (VmHWM) is reset first; the figure printed is the peak above what the process held before.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "app/setup_handlers.h"
#include "platform/process_memory.h"
#include "process_status.h"
#include "setup/keyword_builder.h"
#include "state/app_state.h"
#include "support/memory_controls.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

std::string shortLines(std::size_t bytes, const char* lineEnd) {
  std::string text;
  text.reserve(bytes + 64);
  for (int i = 0; text.size() < bytes; ++i) text += zv::gbk("青岛装修公司") + std::to_string(i) + lineEnd;
  return text;
}

void importIn(const char* name, const std::string& path) {
  using namespace zv;
  MemoryControls controls;
  controls.loadWindow(WindowId::Keyword, false);
  AppState state;
  bench::resetPeakMemory();
  const double before = bench::statusKiB("VmRSS") * 1024.0;
  const auto start = std::chrono::steady_clock::now();
  loadKeywordFile(controls, state, path);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double peak = bench::statusKiB("VmHWM") * 1024.0;
  const double fileBytes = double(std::ifstream(path, std::ios::binary | std::ios::ate).tellg());
  std::printf(
      "%-28s %5.1f MiB file: %8zu keywords in %5.2f s, peak %6.1f MiB above start (%.2f x the file)%s\n",
      name, fileBytes / kMiB, state.keywordList.size(), seconds, (peak - before) / kMiB,
      (peak - before) / fileBytes, controls.messages().empty() ? "" : ", a line was skipped");
}

}  // namespace

int main() {
  zv::keepFreedMemoryForReuse();  // as the program does at start-up
  zv::test::TempDir dir;
  struct Case {
    const char* name;
    std::function<std::string()> file;
  };
  const Case cases[] = {
      {"LF line ends", [] { return shortLines(50 << 20, "\n"); }},
      {"CR LF line ends", [] { return shortLines(50 << 20, "\r\n"); }},
      {"one 10 MB line among others",
       [] { return shortLines(1 << 20, "\r\n") + std::string(10 << 20, 'x') + "\r\nlast\r\n"; }},
  };
  // The file is written by a process of its own too, so that no memory freed after writing it is there
  // for the import to reuse unseen.
  const auto inChild = [](const std::function<void()>& work) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      work();
      std::fflush(stdout);
      _exit(0);
    }
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
  };
  const std::string path = dir.file("keywords.txt");
  for (const Case& c : cases) {
    inChild([&] { std::ofstream(path, std::ios::binary) << c.file(); });
    inChild([&] { importIn(c.name, path); });
  }
  return 0;
}
