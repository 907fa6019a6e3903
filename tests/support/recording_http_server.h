#pragma once
// A small HTTP/1.1 and HTTPS server for tests, on 127.0.0.1 and a free port. It records every request
// exactly as received (request line, header lines in order with their letter case, body) and answers
// what the test scripted for the request's path: status, header lines in a given order and spelling,
// a body (optionally gzip or br encoded), a delay, a stall that sends half the body and then
// nothing until the server stops, or a trickle that sends the body a few bytes at a time. Connections are
// kept alive, so clients can reuse them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace zv::test {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string target;   // path and query exactly as in the request line
  std::string version;  // "HTTP/1.1"
  HeaderLines headers;  // in the order received, names as sent
  std::string body;
  int connectionNumber = 0;  // 1-based number of the connection that carried the request

  std::string path() const;  // the target up to its "?"
  // The value of the first header of that name (any letter case); empty when there is none.
  std::string header(std::string_view name) const;
  int headerCount(std::string_view name) const;
  // The header lines as "Name: value", each followed by "\r\n", in the order received.
  std::string headerBlock() const;
  // The names of the header lines, in order.
  std::vector<std::string> headerNames() const;
};

enum class BodyEncoding { Identity, Gzip, Brotli };

struct ScriptedResponse {
  int status = 200;
  HeaderLines headers;  // sent in this order and spelling (Set-Cookie, Location, ...)
  std::string body;     // for a HEAD request only its length is announced
  BodyEncoding encoding = BodyEncoding::Identity;  // also adds the Content-Encoding line
  std::chrono::milliseconds delay{0};              // waits this long before answering
  bool stall = false;  // announces the whole body, sends half of it, then nothing until stop()
  // When not 0: the body goes out this many bytes at a time, one piece per trickleInterval.
  std::size_t trickleBytes = 0;
  std::chrono::milliseconds trickleInterval{0};
  bool closeConnection = false;

  static ScriptedResponse text(std::string body, int status = 200);
  static ScriptedResponse redirect(std::string location, int status = 302);
};

using ResponseScript = std::function<ScriptedResponse(const RecordedRequest&)>;

class RecordingHttpServer {
 public:
  enum class Transport {
    Http,
    Https,           // certificate signed by caFile()
    HttpsUntrusted,  // certificate signed by a CA that nobody trusts
  };

  explicit RecordingHttpServer(Transport transport = Transport::Https);
  ~RecordingHttpServer();
  RecordingHttpServer(const RecordingHttpServer&) = delete;
  RecordingHttpServer& operator=(const RecordingHttpServer&) = delete;

  int port() const { return port_; }
  std::string origin() const;  // "https://127.0.0.1:PORT" (https://localhost:PORT on Windows)
  std::string url(std::string_view target) const;  // origin() + target
  std::string hostAndPort() const;                 // "127.0.0.1:PORT" (HTTPS on Windows: "localhost:PORT")
  // PEM file of the CA that signed the certificate of every Https server of this process.
  static const std::string& caFile();

  // Answers requests whose path (target without query) is `path`. Later calls replace earlier ones.
  void answer(const std::string& path, ScriptedResponse response);
  void answer(const std::string& path, ResponseScript script);
  // Requests for unscripted paths get this; by default a 404 with the body "not found".
  void answerOtherwise(ResponseScript script);

  std::vector<RecordedRequest> requests() const;
  RecordedRequest lastRequest() const;  // an empty record when there was none
  std::size_t requestCount() const;
  int connectionCount() const;  // connections accepted so far
  void clearRequests();
  // Ends stalls, closes every connection and joins every thread. The destructor calls it.
  void stop();

 private:
  struct Connection;
  void acceptLoop();
  void serveConnection(const std::shared_ptr<Connection>& connection);
  ScriptedResponse responseFor(const RecordedRequest& request);
  bool waitUnlessStopped(std::chrono::milliseconds duration);  // false when stopped meanwhile
  void reapFinishedThreads();

  Transport transport_;
  int listenFd_ = -1;
  int port_ = 0;
  void* sslContext_ = nullptr;  // SSL_CTX*
  std::thread acceptThread_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::atomic<bool> closing_{false};  // stopping_, for the threads that wait on sockets without the lock
  std::map<std::string, ResponseScript> scripts_;
  ResponseScript fallback_;
  std::vector<RecordedRequest> requests_;
  int connectionCount_ = 0;
  std::map<int, std::pair<std::shared_ptr<Connection>, std::thread>> connections_;
  std::vector<int> finishedConnections_;
};

}  // namespace zv::test
