#pragma once
// The TLS library stays whole until the process is gone. Left to itself, OpenSSL frees its locks when the
// program exits, while a detached pool thread that used TLS may be ending at that moment; that thread's
// exit handler would then take a freed lock.
namespace zv {

// Readies the TLS library so; called before libcurl or a signature first uses it.
void keepTlsLibraryForTheProcess();

}  // namespace zv
