// HTTPS GETs of a 300 KB page from a local test server, sequentially and from 10 threads, with
// connection reuse on and off, through the request that the check sends. Prints requests per second and the
// client's CPU time per request (the server runs in a child process, so the process's own CPU time is the
// client's: the calling threads plus the network thread). A floor goes first: libcurl alone, one handle
// performing the same GETs in a loop, so what the program adds is seen beside what the transport itself costs
// on this machine.
#include <curl/curl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "http/web_request.h"
#include "platform/internet.h"
#include "platform/process_memory.h"
#include "platform/settings.h"
#include "support/recording_http_server.h"

namespace {

using zv::test::RecordingHttpServer;
using zv::test::ScriptedResponse;

constexpr std::size_t kPageBytes = 300 * 1024;

std::string page() {
  std::string body;
  body.reserve(kPageBytes);
  for (std::size_t i = 0; body.size() < kPageBytes; ++i)
    body += "<div class=\"result\">" + std::to_string(i) + "</div>\n";
  body.resize(kPageBytes);
  return body;
}

// Runs the server in a child until the parent closes the pipe; returns its port.
int startServerProcess(pid_t& child, int& keepAlive) {
  int portPipe[2], lifePipe[2];
  if (pipe(portPipe) != 0 || pipe(lifePipe) != 0) std::exit(1);
  child = fork();
  if (child == 0) {
    close(portPipe[0]);
    close(lifePipe[1]);
    RecordingHttpServer server;
    server.answer("/page", ScriptedResponse::text(page()));
    server.answerOtherwise([](const zv::test::RecordedRequest&) { return ScriptedResponse::text("", 404); });
    int port = server.port();
    if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
    char byte;
    while (read(lifePipe[0], &byte, 1) > 0) {
    }
    server.stop();
    _exit(0);
  }
  close(portPipe[1]);
  close(lifePipe[0]);
  int port = 0;
  if (read(portPipe[0], &port, sizeof port) != sizeof port) std::exit(1);
  keepAlive = lifePipe[1];
  return port;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One request; the size of the body it gave back.
std::size_t fetch(const std::string& url) {
  zv::HttpResponse response = zv::systemInternet().perform(zv::webGetRequest(url, {}, nullptr));
  return response.error == zv::TransferError::None ? response.body.size() : 0;
}

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

// The same sequential GETs through one bare libcurl handle, which keeps its connection.
void runBareCurl(const std::string& url, const std::string& caFile, int requests) {
  CURL* easy = curl_easy_init();
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  int failures = 0;
  auto fetchOnce = [&] {
    body.clear();
    body.reserve(kPageBytes);
    return curl_easy_perform(easy) == CURLE_OK && body.size() == kPageBytes;
  };
  fetchOnce();  // warm-up: the connection
  const double cpuBefore = processCpuSeconds();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < requests; ++i) {
    if (!fetchOnce()) ++failures;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = processCpuSeconds() - cpuBefore;
  std::printf("%-12s %-12s reuse on  %5d requests  %8.1f requests/s  client CPU %.3f ms/request%s\n",
              "bare libcurl", "sequential", requests, requests / seconds, cpu * 1000 / requests,
              failures ? "  FAILURES" : "");
  curl_easy_cleanup(easy);
}

void run(const std::string& url, const char* label, int threads, int perThread, bool reuse) {
  zv::InternetLimits limits;
  limits.reuseConnections = reuse;
  zv::setInternetLimits(limits);
  {  // warm-up, not counted: the trust store, and with reuse one open connection per thread
    std::vector<std::thread> warmUp;
    for (int t = 0; t < threads; ++t) warmUp.emplace_back([&] { fetch(url); });
    for (auto& thread : warmUp) thread.join();
  }
  std::atomic<int> failures{0};
  const double cpuBefore = processCpuSeconds();
  const auto networkBefore = zv::networkThreadCpuTime();
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < perThread; ++i) {
        if (fetch(url) != kPageBytes) ++failures;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double cpu = processCpuSeconds() - cpuBefore;
  const double network = std::chrono::duration<double>(zv::networkThreadCpuTime() - networkBefore).count();
  const int requests = threads * perThread;
  std::printf(
      "%-12s %-12s reuse %-3s %5d requests  %8.1f requests/s  client CPU %.3f ms/request (network thread "
      "%.3f)%s\n",
      "program", label, reuse ? "on" : "off", requests, requests / seconds, cpu * 1000 / requests,
      network * 1000 / requests, failures ? "  FAILURES" : "");
}

}  // namespace

// bench_http_throughput [SCALE] [ROWS]: SCALE multiplies the requests; ROWS picks what runs, "all" (the
// default), "floor" (bare libcurl alone) or "sequential" (the program's sequential row with reuse alone), so
// that a profiler sees one row at a time.
int main(int argc, char** argv) {
  zv::keepFreedMemoryForReuse();  // as the program does at start-up
  const int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  const std::string rows = argc > 2 ? argv[2] : "all";
  if (rows != "all" && rows != "floor" && rows != "sequential") {
    std::fprintf(stderr, "usage: bench_http_throughput [SCALE] [all|floor|sequential]\n");
    return 2;
  }
  const std::string caFile = RecordingHttpServer::caFile();  // made before any thread or fork
  pid_t child = 0;
  int keepAlive = -1;
  const int port = startServerProcess(child, keepAlive);
  zv::initInternet();
  zv::Settings settings = zv::readSettings();
  settings.caFile = caFile;
  zv::useSettings(settings);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/page";

  std::printf("HTTPS GET of a %zu KB page from a local server (server in a child process)\n",
              kPageBytes / 1024);
  if (rows != "sequential") runBareCurl(url, caFile, 300 * scale);
  if (rows == "sequential") run(url, "sequential", 1, 300 * scale, true);
  if (rows == "all") {
    for (bool reuse : {true, false}) {
      run(url, "sequential", 1, 300 * scale, reuse);
      run(url, "10 threads", 10, 30 * scale, reuse);
    }
  }
  std::printf("(target: client CPU < 0.3 ms per request with reuse)\n");
  close(keepAlive);
  waitpid(child, nullptr, 0);
  return 0;
}
