#include "support/devserver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "http/web_request.h"
#include "support/text_codec.h"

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

std::string valueAfter(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

}  // namespace

DevserverProcess::DevserverProcess(const DevserverOptions& options) {
  // A client in the test writing to a connection the server dropped (a fault, a stop) must fail
  // that request, not end the test process.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args = {
      ZELVORAN_DEVSERVER_PATH, "--report-port", "0", "--search-port", "0", "--data-dir",
      dataDir_.file("data")};
  if (options.company) args.insert(args.end(), {"--company", *options.company});
  if (options.latencyMs > 0) args.insert(args.end(), {"--latency-ms", std::to_string(options.latencyMs)});
  if (!options.faults.empty()) args.insert(args.end(), {"--faults", options.faults});
  if (options.rateLimit > 0) args.insert(args.end(), {"--rate-limit", std::to_string(options.rateLimit)});
  for (const DevserverProxy& proxy : options.proxies) {
    args.insert(args.end(), {"--proxy-port", "0"});
    if (!proxy.faults.empty()) args.insert(args.end(), {"--proxy-faults", proxy.faults});
    if (proxy.credentials) args.insert(args.end(), {"--proxy-auth", *proxy.credentials});
  }
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  // The server prints one more line for each proxy after its three.
  const size_t proxyCount = static_cast<size_t>(std::count(args.begin(), args.end(), "--proxy-port"));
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
  if (lines.size() == 3 + proxyCount) {
    reportOrigin_ = valueAfter(lines[0], "report ");
    searchHost_ = valueAfter(lines[1], "search ");
    caFile_ = valueAfter(lines[2], "ca ");
    for (size_t i = 3; i < lines.size(); ++i) proxyHosts_.push_back(valueAfter(lines[i], "proxy "));
  }
  const bool proxiesKnown = std::none_of(proxyHosts_.begin(), proxyHosts_.end(),
                                         [](const std::string& host) { return host.empty(); });
  if (reportOrigin_.empty() || searchHost_.empty() || caFile_.empty() || !proxiesKnown) {
    stop();
    throw std::runtime_error(std::string("devserver did not start: ") + ZELVORAN_DEVSERVER_PATH);
  }
}

DevserverProcess::~DevserverProcess() {
  stop();
}

int DevserverProcess::searchPort() const {
  return std::stoi(searchHost_.substr(searchHost_.rfind(':') + 1));
}

Settings DevserverProcess::settings() const {
  Settings s = readSettings();
  s.reportServiceOrigin = reportOrigin_;
  s.pcSearchHost = searchHost_;
  s.mobileSearchHost = searchHost_;
  s.caFile = caFile_;
  return s;
}

void DevserverProcess::applyToSettings() const {
  useSettings(settings());
}

std::string DevserverProcess::expectedPositions(EngineKind engine, const std::string& keyword) const {
  const std::string url = "https://" + searchHost_ +
                          "/expected?engine=" + (engine == EngineKind::Pc ? "pc" : "mobile") +
                          "&kw=" + textCodec().urlEncode(gbkToUtf8(keyword));
  return utf8ToGbk(textUpToZero(webRequest(url)));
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
