#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "support/devserver_process.h"

namespace zv::test {
namespace {

// Reads lines from the pipe until `count` lines have come or the time is up.
std::vector<std::string> readLines(int fd, size_t count, std::chrono::seconds limit) {
  std::vector<std::string> lines;
  std::string pending;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (lines.size() < count) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{fd, POLLIN, 0};
    int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the server ended
    pending.append(buffer, static_cast<size_t>(got));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  return lines;
}

}  // namespace

DevserverProcess::DevserverProcess(const DevserverOptions& options) {
  // A client in the test writing to a connection the server dropped (a fault, a stop) must fail
  // that request, not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args = devserverArguments(options, dataDir_.file("data"));
  const size_t proxyCount = proxyCountOf(args);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("devserver: cannot make a pipe");
  pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    ::close(out[0]);
    ::close(out[1]);
    throw std::runtime_error("devserver: cannot fork");
  }
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec. The server ends with the test process that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::vector<std::string> lines = readLines(out[0], 3 + proxyCount, std::chrono::seconds(60));
  ::close(out[0]);
  if (!takeReadyLines(lines, proxyCount)) {
    stop();
    throw std::runtime_error(std::string("devserver did not start: ") + ZELVORAN_DEVSERVER_PATH);
  }
}

int DevserverProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zv::test
