#pragma once
// Starts zelvoran-devserver on free loopback ports with a fresh data directory, for tests and
// benchmarks, and stops it again (SIGTERM) when stop() is called or the object goes away. The server
// also gets SIGTERM when the thread that started it ends, so start it from a thread that outlives it
// (the test's main thread). Constructing one makes the process ignore SIGPIPE.
// The Windows build's tests run under Wine and start the native server through a Unix shell, which
// stops it when the test closes the shell's standard input (or ends).
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "state/engine_kind.h"
#include "support/temp_dir.h"

namespace zv::test {

// A CONNECT proxy the server runs on a free port, tunnelling only to its search site.
struct DevserverProxy {
  std::string faults;                      // e.g. "proxydown=0.5,verify=0.1"; empty for none
  std::optional<std::string> credentials;  // "user:password" the proxy asks for; none: no check
};

struct DevserverOptions {
  std::optional<std::string> company;  // the company the result pages mention; default: the demo account's
  int latencyMs = 0;                   // delay of every search answer
  std::string faults;                  // e.g. "reset=0.1,stall=0.05"; empty for none
  int rateLimit = 0;                   // search requests a second before the verification page; 0: none
  std::vector<DevserverProxy> proxies;
  std::vector<std::string> extraArgs;
};

// The server's command line for `options`, its data kept in `dataDir`.
std::vector<std::string> devserverArguments(const DevserverOptions& options, const std::string& dataDir);
// The server prints a line for each proxy after its three.
std::size_t proxyCountOf(const std::vector<std::string>& arguments);

class DevserverProcess {
 public:
  // Starts the server and waits until it serves; throws std::runtime_error when it cannot start.
  explicit DevserverProcess(const DevserverOptions& options = {});
  ~DevserverProcess();
  DevserverProcess(const DevserverProcess&) = delete;
  DevserverProcess& operator=(const DevserverProcess&) = delete;

  const std::string& reportOrigin() const { return reportOrigin_; }  // "http://127.0.0.1:P"
  const std::string& searchHost() const { return searchHost_; }  // "127.0.0.1:P", on Windows "localhost:P"
  const std::string& caFile() const { return caFile_; }          // PEM of the server's CA
  // "127.0.0.1:P" of each proxy, in the order given (DevserverOptions::proxies, then --proxy-port
  // in extraArgs).
  const std::vector<std::string>& proxyHosts() const { return proxyHosts_; }
  std::string dataDir() const { return dataDir_.path().string(); }
  int searchPort() const;

  // readSettings() with the report origin, both search hosts and the CA file pointed at this server.
  Settings settings() const;
  // zv::useSettings(settings()): not while requests run.
  void applyToSettings() const;

  // The positions ("1,3") at which the unfaulted results page of `keyword` (code page 936) names the
  // company, as GET /expected tells them; empty when it names it nowhere. Trusts the server's CA. A `page`
  // after the first counts its own blocks from 1.
  std::string expectedPositions(EngineKind engine, const std::string& keyword, int page = 1) const;
  // The hits of that page with where each leads and its title (UTF-8), as GET /expected?details=1 gives them.
  struct ExpectedHit {
    int position = 0;
    std::string url;
    std::string title;
  };
  std::vector<ExpectedHit> expectedHits(EngineKind engine, const std::string& keyword, int page = 1) const;

  // SIGTERM, then waits for the exit; the exit status (0 for a clean stop), or -1 when it was killed.
  int stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

 private:
  // Takes the server's first lines ("report ...", "search ...", "ca ...", "proxy ..."); false unless
  // they name everything.
  bool takeReadyLines(const std::vector<std::string>& lines, std::size_t proxyCount);
  std::string expectedUrl(EngineKind engine, const std::string& keyword, int page) const;

  TempDir dataDir_;
  pid_t pid_ = -1;
  // Windows: the file the test keeps touching while the server may run, and the one its exit status
  // arrives in.
  std::shared_ptr<void> heartbeat_;
  std::string aliveFile_;
  std::string exitFile_;
  std::string reportOrigin_;
  std::string searchHost_;
  std::string caFile_;
  std::vector<std::string> proxyHosts_;
};

}  // namespace zv::test
