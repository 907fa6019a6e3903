#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <optional>
#include <string>

#include "platform/settings.h"
#include "platform/tls_library.h"
#include "platform/tls_trust.h"

namespace zv {
namespace {

constexpr std::size_t kTlsReadBuffer = 128 * 1024;
constexpr const char* kSystemCaFallback = "/etc/ssl/certs/ca-certificates.crt";

// The system's CA certificates plus those of the extra file of the settings (when it names one and
// can be read), built once per extra file and handed to every TLS context, so that a new connection
// costs its handshake and not a reload of the system bundle.
std::shared_ptr<X509_STORE> trustStore() {
  static std::mutex mutex;
  static std::optional<std::string> storeFor;
  static std::shared_ptr<X509_STORE> store;
  const std::string extraFile = settings().caFile;
  std::lock_guard lock(mutex);
  if (storeFor == extraFile && store) return store;
  storeFor = extraFile;
  std::shared_ptr<X509_STORE> built(X509_STORE_new(), X509_STORE_free);
  const char* systemFile = nullptr;
  std::string systemPath = kSystemCaFallback;
  if (CURL* probe = curl_easy_init()) {
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &systemFile) == CURLE_OK && systemFile != nullptr) {
      systemPath = systemFile;
    }
    curl_easy_cleanup(probe);
  }
  X509_STORE_load_file(built.get(), systemPath.c_str());
  if (!extraFile.empty()) X509_STORE_load_file(built.get(), extraFile.c_str());
  store = built;
  return store;
}

// Also lets TLS read ahead into a buffer of several records, so that a page arrives in a few large reads
// of the socket rather than two small ones per record (the network thread serves what is read ahead).
CURLcode useTrustStore(CURL*, void* sslContext, void* store) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  SSL_CTX_set1_cert_store(context, static_cast<X509_STORE*>(store));
  SSL_CTX_set_read_ahead(context, 1);
  SSL_CTX_set_default_read_buffer_len(context, kTlsReadBuffer);
  return CURLE_OK;
}

}  // namespace

void keepTlsLibraryForTheProcess() {
  // Only the first initialisation decides whether the library frees itself at exit.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

TlsTrustAnchor verifyServersOf(CURL* easy) {
  std::shared_ptr<X509_STORE> store = trustStore();
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);  // the store below replaces libcurl's own loading
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  // libcurl would otherwise keep the first store it saw and put it back over the one set below, so a
  // changed CA file of the settings would never be trusted.
  curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, useTrustStore);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store.get());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  return store;
}

bool tlsDataPending(CURL* easy) {
  curl_tlssessioninfo* session = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || session == nullptr ||
      session->backend != CURLSSLBACKEND_OPENSSL || session->internals == nullptr) {
    return false;
  }
  return SSL_has_pending(static_cast<SSL*>(session->internals)) == 1;
}

}  // namespace zv
