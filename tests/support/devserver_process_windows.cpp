#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "support/devserver_process.h"
#include "support/sockets.h"
#include "support/windows_process.h"

namespace zv::test {
namespace {

// Wine starts a Unix program but gives back no handle that follows it, and passes it no pipe as standard
// input or output. So a Unix shell runs the server with its output in a file, and keeps it running while
// the test touches a file each second: stop() removes that file, and a test process that dies stops
// touching it. The shell then stops the server and writes its exit status to a file.
constexpr const char* kRunner = R"sh(ready=$1; exited=$2; alive=$3; shift 3
exec </dev/null >/dev/null 2>&1
"$@" >"$ready" 2>"$ready.err" &
server=$!
while kill -0 $server && [ -n "$(find "$alive" -newermt '-12 seconds' 2>/dev/null)" ];
do sleep 0.2; done
kill -TERM $server
wait $server
echo $? >"$exited.part"; mv "$exited.part" "$exited"
)sh";

// Touches a file each second until it is destroyed.
class Heartbeat {
 public:
  explicit Heartbeat(std::string fileName) : fileName_(std::move(fileName)) {
    touch();
    thread_ = std::thread([this] {
      std::unique_lock lock(mutex_);
      while (!stopped_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) touch();
    });
  }
  ~Heartbeat() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    thread_.join();
  }

 private:
  void touch() { std::ofstream(pathOfUtf8(fileName_), std::ios::trunc) << "alive\n"; }

  std::string fileName_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::thread thread_;
};

// The file's whole lines: the last one may still be being written.
std::vector<std::string> fileLines(const std::string& fileName) {
  std::ifstream file(pathOfUtf8(fileName), std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  const std::string text = content.str();
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

DevserverProcess::DevserverProcess(const DevserverOptions& options) {
  startSockets();
  const std::string unixData = unixPathOf(dataDir_.file("data"));
  if (unixData.empty()) throw std::runtime_error("devserver: the Windows build's tests run under Wine");
  const std::string readyFile = dataDir_.file("ready.txt");
  const std::string runnerFile = dataDir_.file("runner.sh");
  aliveFile_ = dataDir_.file("alive.txt");
  exitFile_ = dataDir_.file("exited.txt");
  std::ofstream(pathOfUtf8(runnerFile), std::ios::binary) << kRunner;
  heartbeat_ = std::make_shared<Heartbeat>(aliveFile_);

  std::vector<std::string> arguments = {"Z:\\bin\\sh", unixPathOf(runnerFile), unixPathOf(readyFile),
                                        unixPathOf(exitFile_), unixPathOf(aliveFile_)};
  const std::vector<std::string> server = devserverArguments(options, unixData);
  arguments.insert(arguments.end(), server.begin(), server.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::wstring commandLine = commandLineOf(arguments);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    heartbeat_.reset();
    throw std::runtime_error("devserver: cannot start the Unix shell");
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  pid_ = 1;  // running; Wine gives no id that follows the Unix process

  const std::size_t proxyCount = proxyCountOf(server);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::string> lines;
  while (std::chrono::steady_clock::now() < deadline) {
    lines = fileLines(readyFile);
    if (lines.size() >= 3 + proxyCount) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (lines.size() > 3 + proxyCount) lines.resize(3 + proxyCount);
  if (!takeReadyLines(lines, proxyCount)) {
    stop();
    std::string said;
    for (const std::string& line : fileLines(readyFile + ".err")) said += "\n" + line;
    throw std::runtime_error(std::string("devserver did not start: ") + ZELVORAN_DEVSERVER_PATH + said);
  }
  caFile_ = windowsPathOf(caFile_);
  // The search site by name, as its certificate is checked (kLoopbackName).
  const std::string address = "127.0.0.1:";
  if (searchHost_.starts_with(address))
    searchHost_ = kLoopbackName + (":" + searchHost_.substr(address.size()));
}

int DevserverProcess::stop() {
  if (pid_ <= 0) return -1;
  pid_ = -1;
  heartbeat_.reset();
  std::error_code ignored;
  std::filesystem::remove(pathOfUtf8(aliveFile_), ignored);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream exited(pathOfUtf8(exitFile_));
    int status = -1;
    if (exited >> status) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

}  // namespace zv::test
