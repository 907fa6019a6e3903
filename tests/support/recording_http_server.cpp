/*
 * Runs a scripted HTTP/1.1 server on loopback, plain or over TLS, and records the requests it
 * parses. The constructor opens the port and starts an accept thread, which starts a thread for
 * each connection. That thread reads a request, records it, picks a script by path, writes the
 * answer and goes round again while the connection is kept. mutex_ guards the scripts, records,
 * connection table and stop flag, and is not held while a script runs. stop() sets the flags,
 * shuts the sockets down to wake waiting threads, and joins them before it closes the listening
 * socket.
 */
#include "support/recording_http_server.h"

#include <brotli/encode.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>

#include "platform/tls_library.h"
#include "support/sockets.h"
#include "support/temp_dir.h"

namespace zv::test {
namespace {

// One MiB. When a head grows past this without ending, the connection is dropped unanswered.
constexpr std::size_t kMaxHeadBytes = 1 << 20;

// Folds only A to Z, so the result does not depend on the locale. The sizes are compared first
// because std::equal reads as many characters of `b` as `a` has.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string trimmed(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  // Text of blanks alone ends here, so the search from the back below is sure to find something: "
  // gzip \t" gives "gzip".
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

// ---- certificates ---------------------------------------------------------------------------------

struct KeyDeleter {
  // Lets unique_ptr free the OpenSSL object, also when a later step throws.
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// `value` uses the text syntax of OpenSSL's extension settings. The certificate's public key must
// already be set, because the "hash" identifier is computed from it, and the issuer must already
// carry its own identifier for "keyid" to copy.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("test certificate extension");
  // X509_add_ext puts a copy at the end of the list, so the one made here is still ours to free.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Without an issuer the certificate signs itself and gets the authority's extensions; otherwise
// `issuerKey` signs it and has to be the key of `issuer`.
CertPtr makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey) {
  // Certificates of one issuer need different serial numbers; the atomic keeps them different
  // across threads.
  static std::atomic<long> serial{1000};
  CertPtr cert(X509_new());
  // The version field counts from zero, so 2 means X.509 version 3, the one that allows
  // extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  // Starts an hour back, so a clock that is a little slow does not find the certificate not yet
  // valid; it ends 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Zelvoran tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  const bool isAuthority = issuer == nullptr;
  X509* signer = isAuthority ? cert.get() : issuer;
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Added first in both cases: the authority must have this identifier by the time a server
  // certificate refers to it with "keyid:always".
  addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (isAuthority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    // A client that checks the host compares it with these entries and not with the common name,
    // so both ways of addressing the loopback host are listed.
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  }
  // Signing comes last, since the signature covers the fields and extensions set above and a later
  // change would break it. A result of 0 means failure.
  if (X509_sign(cert.get(), isAuthority ? key : issuerKey, EVP_sha256()) == 0) {
    throw std::runtime_error("test certificate signature");
  }
  return cert;
}

// A CA and a server certificate signed by it.
struct CertificateSet {
  KeyPtr caKey, serverKey;
  CertPtr ca, server;

  // The authority is made first, because the server certificate takes its name and identifier and
  // is signed with its key.
  explicit CertificateSet(const char* authorityName) {
    caKey.reset(EVP_EC_gen("P-256"));
    serverKey.reset(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) throw std::runtime_error("test key generation");
    ca = makeCertificate(caKey.get(), authorityName, nullptr, nullptr);
    server = makeCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get());
  }
};

// The order of the members matters: the directory has to exist before caFile names a path in it,
// and it is destroyed after the others. Only the trusted CA is written out, so a client that
// relies on caFile alone accepts the one server certificate and rejects the other.
struct ProcessCertificates {
  TempDir directory;
  CertificateSet trusted{"Zelvoran test CA"};
  CertificateSet untrusted{"Zelvoran untrusted CA"};
  std::string caFile = directory.file("test-ca.pem");

  ProcessCertificates() {
    std::FILE* file = std::fopen(caFile.c_str(), "wb");
    if (file == nullptr || PEM_write_X509(file, trusted.ca.get()) == 0) {
      throw std::runtime_error("cannot write the test CA");
    }
    std::fclose(file);
  }
};

ProcessCertificates& processCertificates() {
  // The first use of OpenSSL in a test process; it is readied as the program readies it.
  keepTlsLibraryForTheProcess();
  // Made once, on the first TLS server or caFile() call, and shared by the servers of the process,
  // so one CA file fits them all. The line above must come first, because building the
  // certificates already uses OpenSSL.
  static ProcessCertificates certificates;
  return certificates;
}

// ---- body encodings -------------------------------------------------------------------------------

std::string gzipped(const std::string& data) {
  // Zeroed, as zlib takes null allocator fields to mean its own allocator.
  z_stream stream{};
  // Window bits of 15 are the largest window; adding 16 asks zlib for a gzip header and trailer in
  // place of its own.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  // deflateBound is asked after the init because it depends on the settings. With that much room,
  // the single Z_FINISH call below can write everything.
  std::string out(deflateBound(&stream, data.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // Cuts the buffer from the bound down to the bytes written.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string brotliEncoded(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 64;
  std::string out(size, '\0');
  // `size` goes in as the room available and comes back as the encoded length, which the resize
  // below relies on.
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Clients act on the number, so an unlisted status just gets a filler: 418 is sent as "418
// Status".
const char* reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

// ---- records --------------------------------------------------------------------------------------

std::string RecordedRequest::path() const {
  // "/s?q=1" gives "/s". Without a question mark find returns npos, and substr then takes the
  // whole target.
  return target.substr(0, target.find('?'));
}

// Gives the first match only. A missing header and an empty one both read as empty; headerCount
// tells them apart and shows repeats.
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

int RecordedRequest::headerCount(std::string_view name) const {
  return static_cast<int>(std::count_if(headers.begin(), headers.end(), [&](const auto& line) {
    return equalsIgnoringCase(line.first, name);
  }));
}

std::string RecordedRequest::headerBlock() const {
  std::string block;
  // Built from the parsed pairs: order and spelling are as received, but blanks around values are
  // gone, and a line that had no colon gains one.
  for (const auto& [key, value] : headers) block += key + ": " + value + "\r\n";
  return block;
}

// Order, case and repeats are kept, so a test can compare the exact sequence a client sends.
std::vector<std::string> RecordedRequest::headerNames() const {
  std::vector<std::string> names;
  for (const auto& line : headers) names.push_back(line.first);
  return names;
}

ScriptedResponse ScriptedResponse::text(std::string body, int status) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  response.body = std::move(body);
  return response;
}

ScriptedResponse ScriptedResponse::redirect(std::string location, int status) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Location", std::move(location)}};
  // With a body present, a client that keeps the connection has to read past it before the next
  // response.
  response.body = "moved";
  return response;
}

// ---- connections ----------------------------------------------------------------------------------

struct RecordingHttpServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  int number = 0;
  std::string pending;                         // bytes read past the previous request
  const std::atomic<bool>* closing = nullptr;  // the server's: set when it stops

  // The socket is closed only here, when both the table and the thread have let go. stop() may
  // still shut it down through the table, and a number closed earlier could by then belong to
  // another socket.
  ~Connection() {
    if (ssl != nullptr) SSL_free(ssl);
    closeSocket(fd);
  }

  long readSome(char* buffer, int size) {
    // OpenSSL may hold decrypted bytes of a record already taken from the socket. The socket can
    // then stay silent, and waiting on it would hang, so those bytes are asked for first.
    const bool buffered = ssl != nullptr && SSL_pending(ssl) > 0;
    // Woken by stop() as well as by data; callers treat the 0 like a closed connection.
    if (!buffered && !waitReadable(fd, *closing)) return 0;
    if (ssl != nullptr) return SSL_read(ssl, buffer, size);
    return receiveSome(fd, buffer, static_cast<std::size_t>(size));
  }

  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      long written = 0;
      if (ssl != nullptr) {
        // SSL_write takes an int, so a piece is limited to 1 MiB and the loop sends the rest.
        written = SSL_write(ssl, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
      } else {
        written = sendSome(fd, data.data(), data.size());
      }
      if (written <= 0) return false;
      // A socket may take only part of the data; the next round goes on from there.
      data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

  // Reads until `pending` holds at least `size` bytes.
  bool fill(std::size_t size) {
    char buffer[16384];
    // A read may bring more than was asked for. The surplus stays in `pending` for the body or the
    // next request, as do the bytes read before a failure.
    while (pending.size() < size) {
      long got = readSome(buffer, sizeof buffer);
      if (got <= 0) return false;
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
};

// The accept thread is started last, because it uses the fallback, the TLS context and the
// listening socket straight away.
RecordingHttpServer::RecordingHttpServer(Transport transport) : transport_(transport) {
  // TLS writes to a peer that has gone would otherwise end the test process.
  startSockets();
  fallback_ = [](const RecordedRequest&) { return ScriptedResponse::text("not found", 404); };
  if (transport_ != Transport::Http) {
    ProcessCertificates& certificates = processCertificates();
    // Both sets are built alike and differ in their authority, so a client that refuses the
    // untrusted one does so for lack of trust and not for a bad name or date.
    CertificateSet& set = transport_ == Transport::Https ? certificates.trusted : certificates.untrusted;
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr || SSL_CTX_use_certificate(context, set.server.get()) != 1 ||
        SSL_CTX_use_PrivateKey(context, set.serverKey.get()) != 1) {
      throw std::runtime_error("test server TLS context");
    }
    sslContext_ = context;
  }
  listenFd_ = newTcpSocket();
  setReuseAddress(listenFd_);
  if (!listenOnLoopback(listenFd_, 0, 256)) throw std::runtime_error("test server cannot listen");
  // Read back from the socket, so it has to follow the listen call; hostAndPort builds addresses
  // from it.
  port_ = boundPort(listenFd_);
  // The socket is listening already, so a client may connect as soon as the constructor returns,
  // even before this thread runs.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

RecordingHttpServer::~RecordingHttpServer() {
  // Has to come before the context is freed: a connection thread may still be creating its TLS
  // object from it.
  stop();
  if (sslContext_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(sslContext_));
}

std::string RecordingHttpServer::origin() const {
  return std::string(transport_ == Transport::Http ? "http://" : "https://") + hostAndPort();
}

// The target is appended as it stands and must bring its own slash, as in "/page?x=1".
std::string RecordingHttpServer::url(std::string_view target) const {
  return origin() + std::string(target);
}

std::string RecordingHttpServer::hostAndPort() const {
  // By name only where a certificate is checked: tests use "localhost" as a second host of plain HTTP.
  const char* host = transport_ == Transport::Http ? "127.0.0.1" : kLoopbackName;
  return std::string(host) + ":" + std::to_string(port_);
}

// May be called before a server exists; the first call makes the certificates.
const std::string& RecordingHttpServer::caFile() {
  return processCertificates().caFile;
}

void RecordingHttpServer::answer(const std::string& path, ScriptedResponse response) {
  // The script keeps its own copy and returns a new one for each request, so the same answer can
  // be served again and again.
  answer(path, [response](const RecordedRequest&) { return response; });
}

// The key is a path without its query, since responseFor looks up request.path(); a key with a
// question mark would not match. A second answer for a path replaces the first, also while the
// server runs.
void RecordingHttpServer::answer(const std::string& path, ResponseScript script) {
  std::lock_guard lock(mutex_);
  scripts_[path] = std::move(script);
}

void RecordingHttpServer::answerOtherwise(ResponseScript script) {
  std::lock_guard lock(mutex_);
  fallback_ = std::move(script);
}

std::vector<RecordedRequest> RecordingHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RecordedRequest RecordingHttpServer::lastRequest() const {
  std::lock_guard lock(mutex_);
  // An empty record stands for no request yet, as back() may not be called on an empty vector.
  return requests_.empty() ? RecordedRequest{} : requests_.back();
}

std::size_t RecordingHttpServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

// Counts the connections accepted so far, closed ones included, and clearRequests does not reset
// it. Three requests with a count of 1 show that the client reused its connection.
int RecordingHttpServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connectionCount_;
}

void RecordingHttpServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void RecordingHttpServer::stop() {
  std::map<int, std::pair<std::shared_ptr<Connection>, std::thread>> connections;
  {
    std::lock_guard lock(mutex_);
    // A later call finds nothing left to do, so the destructor can call this after a test already
    // has.
    if (stopping_) return;
    stopping_ = true;
    // The atomic partner of stopping_, which the waits on sockets can read without mutex_.
    closing_ = true;
    shutDownSocket(listenFd_, /*listening=*/true);
    // Shut down, not closed: this wakes a thread that is reading or writing, while the descriptor
    // stays reserved until its Connection is destroyed.
    for (auto& [number, entry] : connections_) shutDownSocket(entry.first->fd);
  }
  stopped_.notify_all();
  // Joined before the table is taken, so no connection can be added behind the swap.
  if (acceptThread_.joinable()) acceptThread_.join();
  {
    std::lock_guard lock(mutex_);
    // Moved out so that the joins run without the lock. Each connection thread takes mutex_ to
    // report its end, and joining it with the lock held would deadlock.
    connections.swap(connections_);
  }
  for (auto& [number, entry] : connections) entry.second.join();
  closeListeningSocket(listenFd_);
}

bool RecordingHttpServer::waitUnlessStopped(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate, so true here means the full time has passed and false that the
  // server is stopping. The predicate also handles spurious wakeups and a stop that came before
  // the wait.
  return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
}

// A thread cannot join itself, so it leaves its number at its end and the accept thread joins it
// on a later round.
void RecordingHttpServer::reapFinishedThreads() {
  std::vector<std::thread> finished;
  {
    std::lock_guard lock(mutex_);
    for (int number : finishedConnections_) {
      auto found = connections_.find(number);
      if (found == connections_.end()) continue;
      finished.push_back(std::move(found->second.second));
      connections_.erase(found);
    }
    finishedConnections_.clear();
  }
  // These threads have released mutex_ for the last time, so the joins are short; staying outside
  // the lock spares the other threads the wait.
  for (auto& thread : finished) thread.join();
}

void RecordingHttpServer::acceptLoop() {
  for (;;) {
    // Waits without the lock. Both a stop and a failed accept give -1, and the stop flag below
    // decides which it was.
    const int fd = waitReadable(listenFd_, closing_) ? acceptConnection(listenFd_) : -1;
    reapFinishedThreads();
    std::lock_guard lock(mutex_);
    // Read under the same lock stop() sets it under. A connection accepted during a stop is closed
    // here and does not enter the table, where stop() would already have passed over it.
    if (stopping_) {
      closeSocket(fd);
      return;
    }
    if (fd < 0) continue;
    // Turns off the gathering of small writes, so trickled pieces leave when they are written.
    setNoDelay(fd);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    connection->number = ++connectionCount_;
    connection->closing = &closing_;
    auto& entry = connections_[connection->number];
    entry.first = connection;
    // The thread holds its own shared_ptr, so the Connection outlives the table entry. mutex_ is
    // still held here, so the entry is complete before the thread can report its end.
    entry.second = std::thread([this, connection] {
      serveConnection(connection);
      // Shows the client the end at once; the close waits for the last owner, and the table may
      // hold on until the next accept round.
      shutDownSocket(connection->fd);
      std::lock_guard finishedLock(mutex_);
      finishedConnections_.push_back(connection->number);
    });
  }
}

ScriptedResponse RecordingHttpServer::responseFor(const RecordedRequest& request) {
  ResponseScript script;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the script runs and before a byte is written, so a client that has its
    // response can count on finding the request in requests().
    requests_.push_back(request);
    auto found = scripts_.find(request.path());
    // Copied so that it runs without the lock: a script may itself call answer() or requests(),
    // and a slow one does not hold up other connections. Scripts can therefore run on several
    // threads at once.
    script = found != scripts_.end() ? found->second : fallback_;
  }
  return script(request);
}

void RecordingHttpServer::serveConnection(const std::shared_ptr<Connection>& connection) {
  if (sslContext_ != nullptr) {
    connection->ssl = SSL_new(static_cast<SSL_CTX*>(sslContext_));
    SSL_set_fd(connection->ssl, connection->fd);
    // A client that rejects the certificate ends here: its connection has been counted but no
    // request is recorded. OpenSSL's error queue is cleared so that nothing stale is left in it.
    if (SSL_accept(connection->ssl) != 1) {
      ERR_clear_error();
      return;
    }
  }
  for (;;) {
    // The head.
    std::size_t headEnd;
    // `pending` is searched before reading, because the next request may have arrived along with
    // the last one. Asking for one byte more than is held makes fill read at least once.
    while ((headEnd = connection->pending.find("\r\n\r\n")) == std::string::npos) {
      if (connection->pending.size() > kMaxHeadBytes || !connection->fill(connection->pending.size() + 1))
        return;
    }
    std::string head = connection->pending.substr(0, headEnd);
    // The 4 is the blank line's "\r\n\r\n"; what follows is the body or the next request.
    connection->pending.erase(0, headEnd + 4);

    RecordedRequest request;
    request.connectionNumber = connection->number;
    std::size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // The target lies between the first and the last space, so one that contains spaces is
    // recorded whole: "GET /a b HTTP/1.1" gives "/a b". With fewer than two spaces the connection
    // is dropped and nothing is recorded.
    std::size_t firstSpace = requestLine.find(' ');
    std::size_t lastSpace = requestLine.rfind(' ');
    if (firstSpace == std::string::npos || lastSpace == firstSpace) return;
    request.method = requestLine.substr(0, firstSpace);
    request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    request.version = requestLine.substr(lastSpace + 1);
    // lineEnd marks the break before the next header line and becomes npos after the last one; a
    // head of one line skips the loop.
    while (lineEnd != std::string::npos) {
      std::size_t start = lineEnd + 2;
      lineEnd = head.find("\r\n", start);
      std::string line =
          head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
      // Only the first colon splits, so "Host: localhost:8080" keeps its port in the value.
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) {
        request.headers.emplace_back(line, "");
      } else {
        request.headers.emplace_back(line.substr(0, colon),
                                     trimmed(std::string_view(line).substr(colon + 1)));
      }
    }

    // The body.
    if (equalsIgnoringCase(request.header("Expect"), "100-continue")) {
      // Such a client holds its body back until this line arrives, so it must go out before the
      // body is read.
      if (!connection->writeAll("HTTP/1.1 100 Continue\r\n\r\n")) return;
    }
    std::string lengthText = request.header("Content-Length");
    if (!lengthText.empty()) {
      std::size_t length = std::stoul(lengthText);
      // If the peer closes before the whole body is here, the request is not recorded.
      if (!connection->fill(length)) return;
      request.body = connection->pending.substr(0, length);
      connection->pending.erase(0, length);
    }

    // The answer.
    ScriptedResponse response = responseFor(request);
    // The request is already recorded when the delay starts, so a test can see it while the client
    // still waits; stop() ends the delay early.
    if (response.delay.count() > 0 && !waitUnlessStopped(response.delay)) return;
    std::string body = response.body;
    std::string head2 =
        "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [key, value] : response.headers) {
      head2 += key + ": " + value + "\r\n";
      // A length given by the script is sent as it stands and no other is added, so a test can
      // announce one that differs from the body's.
      hasLength = hasLength || equalsIgnoringCase(key, "Content-Length");
    }
    // Encoded before the length is worked out, because Content-Length counts the bytes as sent.
    if (response.encoding == BodyEncoding::Gzip) {
      body = gzipped(body);
      head2 += "Content-Encoding: gzip\r\n";
    } else if (response.encoding == BodyEncoding::Brotli) {
      body = brotliEncoded(body);
      head2 += "Content-Encoding: br\r\n";
    }
    // HTTP gives these two statuses no body, so neither a body nor a computed length is sent.
    const bool bodyless = response.status == 204 || response.status == 304;
    if (!hasLength && !bodyless) head2 += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // Either side can ask for the close, the script or the client.
    const bool close = response.closeConnection || equalsIgnoringCase(request.header("Connection"), "close");
    if (close) head2 += "Connection: close\r\n";
    head2 += "\r\n";
    // Emptied only after the length was written, so a HEAD response announces what a GET would
    // have brought.
    if (request.method == "HEAD" || bodyless) body.clear();

    if (response.stall) {
      // Announces the full length but sends half, 5 bytes of 10, and then goes silent until stop()
      // or an hour has passed, so the client waits for bytes that do not come.
      connection->writeAll(head2 + body.substr(0, body.size() / 2));
      waitUnlessStopped(std::chrono::hours(1));
      return;
    }
    if (response.trickleBytes > 0) {
      if (!connection->writeAll(head2)) return;
      // A body of 10 bytes with trickleBytes 4 goes out as 4, 4 and 2, as substr shortens the last
      // piece. The pause comes before each piece, so the head arrives one interval ahead of the
      // first.
      for (std::size_t sent = 0; sent < body.size(); sent += response.trickleBytes) {
        if (!waitUnlessStopped(response.trickleInterval)) return;
        if (!connection->writeAll(std::string_view(body).substr(sent, response.trickleBytes))) return;
      }
      if (close) return;
      continue;
    }
    // Head and body leave in one call; the loop goes on to another request only if that worked and
    // nobody asked to close.
    if (!connection->writeAll(head2 + body) || close) return;
  }
}

}  // namespace zv::test
