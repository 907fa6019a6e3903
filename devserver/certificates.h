#pragma once
// The local certificate authority and the 127.0.0.1/localhost server certificate of the search site.
#include <filesystem>
#include <string>

namespace zv::devserver {

struct CertificatePaths {
  std::filesystem::path caCertificate;  // PEM, what clients trust
  std::filesystem::path serverCertificate;
  std::filesystem::path serverKey;
};

// Loads the CA and the server certificate from dataDir, creating whichever is missing, unreadable or
// expired. Returns false with a reason in error when they cannot be made.
bool ensureCertificates(const std::filesystem::path& dataDir, CertificatePaths& paths, std::string& error);

}  // namespace zv::devserver
