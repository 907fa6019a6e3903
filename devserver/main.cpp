// zelvoran-devserver: local stand-ins for the reporting service (HTTP) and the search site (HTTPS),
// and CONNECT proxies to the search site, bound to 127.0.0.1 only. Prints "report URL",
// "search HOST:PORT" and "ca PATH" once it serves, then "proxy HOST:PORT" for each proxy.
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "accounts.h"
#include "certificates.h"
#include "connect_proxy.h"
#include "elastic_pool.h"
#include "platform/process_memory.h"
#include "report_service.h"
#include "report_store.h"
#include "robots.h"
#include "search_site.h"
#include "shutdown_signal.h"

namespace {

namespace fs = std::filesystem;
using namespace zv::devserver;

constexpr const char* kUsage =
    "usage: zelvoran-devserver [--report-port N] [--search-port N] [--data-dir DIR] [--company TEXT]\n"
    "                          [--accounts FILE] [--latency-ms N] [--faults KIND=FRACTION,...]\n"
    "                          [--rate-limit N[/SECONDS:N]...] [--proxy-port N [--proxy-faults "
    "KIND=VALUE,...]\n"
    "                          [--proxy-auth USER:PASSWORD]]... [--robots FILE]\n"
    "       zelvoran-devserver --hash-password   (reads a password on stdin, prints its account members)\n"
    "ports default to 18080 and 18443 (0 picks a free port); faults: reset, stall, error500, truncate,\n"
    "badutf8, huge, verify, redirect, noresults, layout, ratelimit=N[/SECONDS:N]...; a proxy also: "
    "proxydown=FRACTION,\n"
    "proxydown-until=SECONDS. --proxy-faults and --proxy-auth belong to the --proxy-port before them.\n"
    "The chat robots answer on the report port; --robots names their keys and secrets (JSON, see README).\n";

struct Options {
  int reportPort = 18080;
  int searchPort = 18443;
  fs::path dataDir = ".devserver";
  std::optional<std::string> company;
  fs::path accounts = ZELVORAN_DEVSERVER_DEFAULT_ACCOUNTS;
  int latencyMs = 0;
  FaultPlan faults;
  std::vector<ConnectProxyOptions> proxies;
  std::optional<std::string> robots;  // the robots' keys and secrets (JSON)
  bool hashPassword = false;
};

bool parseNumber(const std::string& text, int low, int high, int& value) {
  try {
    size_t used = 0;
    long number = std::stol(text, &used);
    if (used != text.size() || number < low || number > high) return false;
    value = static_cast<int>(number);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--hash-password") {
      options.hashPassword = true;
      continue;
    }
    if (name == "--help" || name == "-h") {
      error.clear();
      return false;
    }
    if (i + 1 >= argc) {
      error = "missing value after " + name;
      return false;
    }
    std::string value = argv[++i];
    bool ok = true;
    if (name == "--report-port") {
      ok = parseNumber(value, 0, 65535, options.reportPort);
    } else if (name == "--search-port") {
      ok = parseNumber(value, 0, 65535, options.searchPort);
    } else if (name == "--data-dir") {
      options.dataDir = value;
    } else if (name == "--company") {
      options.company = value;
    } else if (name == "--accounts") {
      options.accounts = value;
    } else if (name == "--robots") {
      options.robots = value;
    } else if (name == "--latency-ms") {
      ok = parseNumber(value, 0, 600000, options.latencyMs);
    } else if (name == "--faults") {
      if (!parseFaultPlan(value, false, options.faults, error)) return false;
    } else if (name == "--rate-limit") {
      // 0 keeps the site unlimited, as it is without the option.
      if (value == "0") {
        options.faults.rateLimit = {};
      } else if (!parseRateLimitPlan(value, options.faults.rateLimit, error)) {
        error = "bad value for --rate-limit: " + error;
        return false;
      }
    } else if (name == "--proxy-port") {
      options.proxies.emplace_back();
      ok = parseNumber(value, 0, 65535, options.proxies.back().port);
    } else if (name == "--proxy-faults" || name == "--proxy-auth") {
      if (options.proxies.empty()) {
        error = name + " belongs to a --proxy-port given before it";
        return false;
      }
      ConnectProxyOptions& proxy = options.proxies.back();
      if (name == "--proxy-faults") {
        if (!parseFaultPlan(value, true, proxy.faults, error)) return false;
      } else if (value.find(':') == std::string::npos || value.front() == ':') {
        error = "bad value for --proxy-auth: expected USER:PASSWORD";  // never echo a password
        return false;
      } else {
        proxy.credentials = value;
      }
    } else {
      error = "unknown option " + name;
      return false;
    }
    if (!ok) {
      error = "bad value for " + name + ": " + value;
      return false;
    }
  }
  return true;
}

// Binds `server` to 127.0.0.1:`port` (0: any free port) and returns the port, or -1. The HTTP library
// listens with a backlog of 5, so a burst of new clients (a run starting 100 checks at once) would
// overflow it and wait a second for the SYN retransmit; the socket listens again with a full backlog.
int bindLoopback(httplib::Server& server, int port) {
  auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
  server.set_socket_options([listening](socket_t socket) {
    // Only SO_REUSEADDR: the library's default also sets SO_REUSEPORT, which would let a second server
    // share a busy port silently instead of failing.
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listening = socket;
  });
  const int bound =
      port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound > 0 && *listening != INVALID_SOCKET) ::listen(*listening, SOMAXCONN);
  return bound;
}

// Runs a server's accept loop on a thread of its own and tells when it has returned.
class ServerThread {
 public:
  explicit ServerThread(httplib::Server& server) : server_(server) {
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      std::lock_guard guard(mutex_);
      done_ = true;
      doneChanged_.notify_all();
    });
  }
  bool waitDone(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return doneChanged_.wait_for(lock, limit, [this] { return done_; });
  }
  void join() { thread_.join(); }
  void detach() { thread_.detach(); }

 private:
  httplib::Server& server_;
  std::mutex mutex_;
  std::condition_variable doneChanged_;
  bool done_ = false;
  std::thread thread_;
};

int run(const Options& options) {
  std::error_code ec;
  fs::create_directories(options.dataDir, ec);
  fs::path dataDir = fs::absolute(options.dataDir, ec);
  if (ec || !fs::is_directory(dataDir)) {
    std::cerr << "zelvoran-devserver: cannot create the data directory " << options.dataDir << "\n";
    return 1;
  }
  std::string error;
  AccountBook accounts;
  if (!accounts.load(options.accounts, error)) {
    std::cerr << "zelvoran-devserver: " << error << "\n";
    return 1;
  }
  CertificatePaths certificates;
  if (!ensureCertificates(dataDir, certificates, error)) {
    std::cerr << "zelvoran-devserver: " << error << "\n";
    return 1;
  }
  ReportStore store;
  if (!store.open(dataDir / "reports.sqlite3", error)) {
    std::cerr << "zelvoran-devserver: " << error << "\n";
    return 1;
  }

  ShutdownSignal shutdown;
  SearchSiteOptions siteOptions;
  siteOptions.companyName = options.company.value_or(accounts.accounts().front().company);
  siteOptions.latency = std::chrono::milliseconds(options.latencyMs);
  siteOptions.faults = options.faults;
  TunnelRegistry tunnels;
  SearchSite site(siteOptions, shutdown, tunnels);
  ReportService service(accounts, store);
  RobotKeys robotKeys;
  if (options.robots && !loadRobotKeys(*options.robots, robotKeys, error)) {
    std::cerr << "zelvoran-devserver: " << error << "\n";
    return 1;
  }
  Robots robots(robotKeys, shutdown);

  httplib::Server reportServer;
  httplib::SSLServer searchServer(certificates.serverCertificate.c_str(), certificates.serverKey.c_str());
  if (!searchServer.is_valid()) {
    std::cerr << "zelvoran-devserver: cannot load the server certificate from " << dataDir << "\n";
    return 1;
  }
  reportServer.new_task_queue = [] { return new ElasticPool(64); };
  searchServer.new_task_queue = [] { return new ElasticPool(1024); };
  for (httplib::Server* server :
       {static_cast<httplib::Server*>(&reportServer), static_cast<httplib::Server*>(&searchServer)}) {
    server->set_tcp_nodelay(true);  // answers go out as written, not held back for the previous ACK
    server->set_keep_alive_max_count(100000);
    server->set_keep_alive_timeout(5);
  }
  reportServer.set_payload_max_length(64u * 1024 * 1024);
  searchServer.set_payload_max_length(64u * 1024);
  service.install(reportServer);
  robots.install(reportServer);
  site.install(searchServer);

  int reportPort = bindLoopback(reportServer, options.reportPort);
  int searchPort = bindLoopback(searchServer, options.searchPort);
  if (reportPort <= 0 || searchPort <= 0) {
    std::cerr << "zelvoran-devserver: cannot listen on 127.0.0.1 port "
              << (reportPort <= 0 ? options.reportPort : options.searchPort) << " (in use?)\n";
    return 1;
  }
  std::vector<std::unique_ptr<ConnectProxy>> proxies;
  std::vector<int> proxyPorts;
  for (ConnectProxyOptions proxyOptions : options.proxies) {
    const int wanted = proxyOptions.port;
    proxyOptions.searchPort = searchPort;
    proxies.push_back(std::make_unique<ConnectProxy>(std::move(proxyOptions), tunnels));
    const int port = proxies.back()->bind(error);
    if (port <= 0) {
      std::cerr << "zelvoran-devserver: cannot listen on 127.0.0.1 port " << wanted
                << " for a proxy: " << error << "\n";
      return 1;
    }
    proxyPorts.push_back(port);
  }
  ServerThread reportThread(reportServer);
  ServerThread searchThread(searchServer);
  for (auto& proxy : proxies) proxy->start();
  std::printf("report http://127.0.0.1:%d\nsearch 127.0.0.1:%d\nca %s\n", reportPort, searchPort,
              certificates.caCertificate.c_str());
  for (int port : proxyPorts) std::printf("proxy 127.0.0.1:%d\n", port);
  std::fflush(stdout);

  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  int received = 0;
  sigwait(&stopSignals, &received);

  shutdown.trigger();
  bool proxiesDone = true;
  for (auto& proxy : proxies) proxiesDone = proxy->stop(std::chrono::milliseconds(500)) && proxiesDone;
  reportServer.stop();
  searchServer.stop();
  // Answers in progress finish within moments (waits for latency and stalls end at once), but a
  // connection a client keeps alive would hold its thread for the keep-alive time-out. So wait only
  // briefly; the store is closed either way, after any upload in progress has committed.
  bool reportDone = reportThread.waitDone(std::chrono::milliseconds(500));
  bool searchDone = searchThread.waitDone(std::chrono::milliseconds(500));
  store.close();
  if (!reportDone || !searchDone || !proxiesDone) {
    std::fflush(nullptr);
    _exit(0);  // idle kept-alive connections would only delay the exit; everything is saved
  }
  reportThread.join();
  searchThread.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    if (!error.empty()) std::cerr << "zelvoran-devserver: " << error << "\n";
    std::cerr << kUsage;
    return error.empty() ? 0 : 2;
  }
  if (options.hashPassword) {
    std::string password;
    std::getline(std::cin, password);
    std::cout << passwordEntryJson(password) << "\n";
    return 0;
  }
  // Every thread inherits this mask, so only the main thread's sigwait sees the stop signals.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Every answer allocates and frees page-sized buffers on one of many threads.
  zv::keepFreedMemoryForReuse();
  return run(options);
}
