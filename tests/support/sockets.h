#pragma once
// The few socket calls the test servers and tests use, spelt the same on Linux and Windows. Sockets are
// kept as int: Winsock's handles are small numbers in practice, and INVALID_SOCKET turns into -1.
#include <atomic>
#include <cstddef>
#include <string>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

namespace zv::test {

// Starts the socket library once (Winsock); a write to a closed connection then fails rather than
// ending the process (SIGPIPE on Linux).
void startSockets();

int newTcpSocket();
int acceptConnection(int listening);
void closeSocket(int socket);
// Ends the connection both ways; a listening socket's blocked accept returns (on Windows only closing
// does that, so there the socket is closed as well and later closes do nothing).
void shutDownSocket(int socket, bool listening = false);
// Closes a listening socket after shutDownSocket(socket, true).
void closeListeningSocket(int socket);
long receiveSome(int socket, char* buffer, std::size_t size);
long sendSome(int socket, const char* data, std::size_t size);
void setNoDelay(int socket);
void setReuseAddress(int socket);
// The port a bound socket has; 0 when it cannot be read.
int boundPort(int socket);
// The name tests give the loopback servers in URLs. On Windows it is "localhost": with a CA file, libcurl's
// Schannel back end matches only DNS names of the certificate, never its IP address.
#ifdef _WIN32
inline constexpr const char* kLoopbackName = "localhost";
#else
inline constexpr const char* kLoopbackName = "127.0.0.1";
#endif
// Waits until `socket` has something to read, an end or an error (true), or until `stop` is set (false).
// Servers wait here before each blocking accept or receive: under Wine a blocked accept or recv does not
// end when another thread closes or shuts down its socket, so a stopping server would never get its
// threads back.
bool waitReadable(int socket, const std::atomic<bool>& stop);
// Binds to 127.0.0.1:port (0: a free one) and listens; false when either fails.
bool listenOnLoopback(int socket, int port, int backlog);
// Connects to 127.0.0.1:port; false when it fails.
bool connectToLoopback(int socket, int port);

}  // namespace zv::test
