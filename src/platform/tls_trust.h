#pragma once
// How every transfer verifies the servers it speaks TLS with: against the system's store plus the extra
// CA file of the settings. Only the internet functions use it. Linux builds an OpenSSL store once per CA
// file; Windows leaves the check to Schannel and the Windows store, or, when a CA file is set, hands
// libcurl the Windows root certificates and the file's together so that libcurl checks the chain itself.
#include <curl/curl.h>

#include <memory>

namespace zv {

// What a transfer's TLS settings point at; it must live as long as the transfer.
using TlsTrustAnchor = std::shared_ptr<const void>;

// Sets the transfer's verification (peer and host name always checked).
TlsTrustAnchor verifyServersOf(CURL* easy);

// True when the transfer holds TLS bytes already taken off its socket that libcurl has not yet read,
// so that the socket's readiness will not announce them.
bool tlsDataPending(CURL* easy);

}  // namespace zv
