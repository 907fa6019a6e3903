// libcurl's header brings winsock2.h, which must come before windows.h; wincrypt.h needs windows.h.
// clang-format off
#include "platform/tls_trust.h"
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "platform/settings.h"
#include "platform/tls_library.h"

namespace zv {
namespace {

// The certificates of the Windows store `storeName` ("ROOT", "CA") as PEM.
std::string storeCertificatesAsPem(const wchar_t* storeName) {
  std::string pem;
  HCERTSTORE store = CertOpenSystemStoreW(0, storeName);
  if (store == nullptr) return pem;
  PCCERT_CONTEXT certificate = nullptr;
  while ((certificate = CertEnumCertificatesInStore(store, certificate)) != nullptr) {
    DWORD length = 0;
    if (!CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded,
                              CRYPT_STRING_BASE64HEADER, nullptr, &length)) {
      continue;
    }
    std::string text(length, '\0');
    if (CryptBinaryToStringA(certificate->pbCertEncoded, certificate->cbCertEncoded,
                             CRYPT_STRING_BASE64HEADER, text.data(), &length)) {
      text.resize(length);
      pem += text;
    }
  }
  CertCloseStore(store, 0);
  return pem;
}

// The file as bytes; its name is UTF-8, as the process's code page is.
std::string fileBytes(const std::string& fileName) {
  std::string bytes;
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (file == nullptr) return bytes;
  char buffer[1 << 14];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);
  return bytes;
}

// With an extra CA file, Schannel would trust that file alone, so the Windows root certificates go with
// it: one PEM bundle, built once per file. Empty without a file: Schannel checks against the store.
std::shared_ptr<const std::string> trustedBundle() {
  static std::mutex mutex;
  static std::optional<std::string> bundleFor;
  static std::shared_ptr<const std::string> bundle;
  const std::string extraFile = settings().caFile;
  std::lock_guard lock(mutex);
  if (bundleFor == extraFile) return bundle;
  bundleFor = extraFile;
  bundle.reset();
  if (!extraFile.empty()) {
    std::string pem = storeCertificatesAsPem(L"ROOT") + "\n" + fileBytes(extraFile);
    bundle = std::make_shared<const std::string>(std::move(pem));
  }
  return bundle;
}

}  // namespace

// Schannel belongs to the system, which keeps it for the whole process.
void keepTlsLibraryForTheProcess() {}

TlsTrustAnchor verifyServersOf(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  std::shared_ptr<const std::string> bundle = trustedBundle();
  if (!bundle) return nullptr;
  curl_blob blob{const_cast<char*>(bundle->data()), bundle->size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  // A private CA (the extra file's usual case) names no revocation list; an unknown revocation status
  // must not fail the check, a revoked certificate still does.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  return bundle;
}

bool tlsDataPending(CURL*) {
  // Schannel hands libcurl every record it has decrypted before the read returns.
  return false;
}

}  // namespace zv
