/*
 * Keeps a small certificate authority and a server certificate signed by it as PEM files in one
 * directory. Each start loads what is there, checks dates, key match and signature, and makes anew
 * what fails. The authority has to be settled first, because the server certificate is checked
 * against it and signed with its key. Files are written under a temporary name and renamed into
 * place, and OpenSSL objects are held in owning pointers that free them on each return path.
 */
#include "certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

namespace zv::devserver {
namespace {

namespace fs = std::filesystem;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct FileClose {
  // unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
  void operator()(FILE* file) const { std::fclose(file); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using FilePtr = std::unique_ptr<FILE, FileClose>;

constexpr long kDay = 24L * 60 * 60;

// Null stands for a missing file as well as for one that does not parse; callers answer both by
// making a new key.
KeyPtr loadKey(const fs::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  return KeyPtr(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
}

CertPtr loadCertificate(const fs::path& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  return CertPtr(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
}

// Valid for at least another day, so that a certificate does not run out during a session.
bool stillValid(X509* cert) {
  // X509_cmp_time returns 0 when it cannot read a date. Both comparisons are strict, so such a
  // certificate counts as not valid.
  time_t tomorrow = time(nullptr) + kDay;
  return X509_cmp_time(X509_get0_notAfter(cert), &tomorrow) > 0 &&
         X509_cmp_current_time(X509_get0_notBefore(cert)) < 0;
}

// Writes through a temporary file and a rename, so that a half-written file is never picked up.
template <typename Writer>
bool writePem(const fs::path& path, bool secret, Writer write) {
  fs::path temporary = path;
  // The temporary file sits in the same directory, so the rename stays within one filesystem and
  // replaces the old file in one step.
  temporary += ".tmp";
  {
    // fopen asks for mode 0666, so a newly created file gets 0600 with mask 077 and 0644 with 022.
    // The mask belongs to the whole process, hence it is put back right after the open.
    mode_t previous = umask(secret ? 077 : 022);
    FilePtr file(std::fopen(temporary.c_str(), "wb"));
    umask(previous);
    if (!file || !write(file.get())) return false;
    // fflush hands the stdio buffer to the kernel and fsync puts it on disk. Without both before
    // the rename, a crash could leave the final name on an incomplete file.
    if (std::fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0) return false;
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  return !ec;
}

// No cipher is given, so loadKey can read the file back without a passphrase.
bool writeKey(const fs::path& path, EVP_PKEY* key) {
  return writePem(path, true, [key](FILE* f) {
    return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  });
}

bool writeCertificate(const fs::path& path, X509* cert) {
  return writePem(path, false, [cert](FILE* f) { return PEM_write_X509(f, cert) == 1; });
}

// The context carries subject and issuer because values such as "hash" and "keyid" are computed
// from their keys. The subject's public key must therefore be set before this is called.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) return false;
  // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
  bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

// Clients may refuse two certificates from one issuer that share a serial, so a reissued one needs
// a new number. Clearing the top bit leaves 127 random bits.
bool setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  bytes[0] &= 0x7f;  // positive
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (number == nullptr) return false;
  bool ok = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return ok;
}

// Fills in the parts both kinds of certificate share. Issuer, extensions and signature are left to
// the caller, with the signature last because it covers the rest.
CertPtr newCertificate(EVP_PKEY* key, const char* commonName, long validDays) {
  CertPtr cert(X509_new());
  // Version numbers count from zero: 2 means X.509 v3, the version that allows extensions.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) return nullptr;
  // Starting a day in the past tolerates a client clock that runs behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -kDay);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), validDays * kDay);
  // This points into the certificate itself, so the entries added below need no separate store.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Zelvoran devserver"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                             -1, 0);
  if (X509_set_pubkey(cert.get(), key) != 1) return nullptr;
  return cert;
}

bool makeAuthority(const fs::path& certPath, const fs::path& keyPath, std::string& error) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr cert = key ? newCertificate(key.get(), "Zelvoran devserver local CA", 3650) : nullptr;
  // The issuer is its own subject, which makes it self-signed. With pathlen:0 it can sign end
  // certificates but no further authority.
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())) != 1 ||
      !addExtension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !addExtension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(cert.get(), cert.get(), NID_subject_key_identifier, "hash") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    error = "cannot create the local certificate authority";
    return false;
  }
  // If the key is written and the certificate is not, the next start finds a pair that does not
  // match and makes both again.
  if (!writeKey(keyPath, key.get()) || !writeCertificate(certPath, cert.get())) {
    error = "cannot write the local certificate authority to " + certPath.parent_path().string();
    return false;
  }
  return true;
}

// The authority key identifier is taken from the CA's subject key identifier, which makeAuthority
// adds; "always" makes a missing one an error. The alternative names cover both ways of addressing
// the server, by IP and as localhost.
bool makeServerCertificate(X509* caCert, EVP_PKEY* caKey, const fs::path& certPath, const fs::path& keyPath,
                           std::string& error) {
  KeyPtr key(EVP_EC_gen("P-256"));
  CertPtr cert = key ? newCertificate(key.get(), "127.0.0.1", 825) : nullptr;
  if (!cert || X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert)) != 1 ||
      !addExtension(cert.get(), caCert, NID_basic_constraints, "critical,CA:FALSE") ||
      !addExtension(cert.get(), caCert, NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !addExtension(cert.get(), caCert, NID_ext_key_usage, "serverAuth") ||
      !addExtension(cert.get(), caCert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") ||
      !addExtension(cert.get(), caCert, NID_subject_key_identifier, "hash") ||
      !addExtension(cert.get(), caCert, NID_authority_key_identifier, "keyid:always") ||
      X509_sign(cert.get(), caKey, EVP_sha256()) == 0) {
    error = "cannot create the server certificate";
    return false;
  }
  if (!writeKey(keyPath, key.get()) || !writeCertificate(certPath, cert.get())) {
    error = "cannot write the server certificate to " + certPath.parent_path().string();
    return false;
  }
  return true;
}

// The server certificate is reused only when it was issued by this CA and matches its key.
bool serverCertificateUsable(X509* caCert, const fs::path& certPath, const fs::path& keyPath) {
  CertPtr cert = loadCertificate(certPath);
  KeyPtr key = loadKey(keyPath);
  if (!cert || !key || !stillValid(cert.get()) || X509_check_private_key(cert.get(), key.get()) != 1)
    return false;
  // Borrowed from the certificate, so it must not be freed. After the authority has been remade,
  // its new key no longer verifies the old server certificate, which forces a new one.
  EVP_PKEY* caPublic = X509_get0_pubkey(caCert);
  return caPublic != nullptr && X509_verify(cert.get(), caPublic) == 1;
}

}  // namespace

// The paths are filled in before anything can fail, so they are set even when this returns false.
bool ensureCertificates(const fs::path& dataDir, CertificatePaths& paths, std::string& error) {
  const fs::path caKeyPath = dataDir / "ca-key.pem";
  paths.caCertificate = dataDir / "ca.pem";
  paths.serverCertificate = dataDir / "server.pem";
  paths.serverKey = dataDir / "server-key.pem";

  CertPtr caCert = loadCertificate(paths.caCertificate);
  KeyPtr caKey = loadKey(caKeyPath);
  if (!caCert || !caKey || !stillValid(caCert.get()) ||
      X509_check_private_key(caCert.get(), caKey.get()) != 1) {
    if (!makeAuthority(paths.caCertificate, caKeyPath, error)) return false;
    // Read back from disk, so the server certificate is signed by the authority that the files
    // really hold.
    caCert = loadCertificate(paths.caCertificate);
    caKey = loadKey(caKeyPath);
    if (!caCert || !caKey) {
      error = "cannot read back the local certificate authority";
      return false;
    }
  }
  if (!serverCertificateUsable(caCert.get(), paths.serverCertificate, paths.serverKey) &&
      !makeServerCertificate(caCert.get(), caKey.get(), paths.serverCertificate, paths.serverKey, error)) {
    return false;
  }
  return true;
}

}  // namespace zv::devserver
