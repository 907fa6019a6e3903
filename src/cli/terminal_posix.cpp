/*
 * Reads a password from the controlling terminal with echo off, and lets a thread collect SIGINT
 * and SIGTERM by waiting for them instead of through handlers. The prompt's signal handler finds
 * the terminal and its saved settings in two file-level variables, so only one prompt may run at a
 * time. Both signals must be blocked with holdStopSignals before waitForStopSignal is used.
 */
#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/terminal.h"

namespace zv::cli {
namespace {

// The terminal whose echo a signal handler must give back; -1 while no prompt is shown.
volatile sig_atomic_t promptTerminal = -1;
termios savedTerminal{};

// The default action is put back before the raise, so the process ends by the signal itself. The
// signal is blocked while this handler runs, so the raised one takes effect on return.
extern "C" void restoreTerminalAndStop(int signal) {
  if (promptTerminal >= 0) tcsetattr(promptTerminal, TCSANOW, &savedTerminal);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

sigset_t stopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// One write may take only part of the text, so the loop sends the rest; an error other than EINTR
// drops it.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void beginTerminalSession() {}
void endTerminalSession() {}

bool isTerminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

void ignoreBrokenPipe() {
  ::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> askPassword(const std::string& prompt) {
  const int terminal = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (terminal < 0) return std::nullopt;
  if (tcgetattr(terminal, &savedTerminal) != 0) {
    ::close(terminal);
    return std::nullopt;
  }
  struct sigaction restore {};
  restore.sa_handler = restoreTerminalAndStop;
  sigemptyset(&restore.sa_mask);
  struct sigaction oldInterrupt {};
  struct sigaction oldTerminate {};
  // Set once tcgetattr has filled savedTerminal and before the handlers go in, so they have valid
  // settings to restore.
  promptTerminal = terminal;
  sigaction(SIGINT, &restore, &oldInterrupt);
  sigaction(SIGTERM, &restore, &oldTerminate);

  termios silent = savedTerminal;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  // Enter still moves the cursor to a new line while the typed text stays hidden.
  silent.c_lflag |= ECHONL;
  // Silent before the prompt shows: what is typed once it is there must not be flushed or echoed.
  tcsetattr(terminal, TCSAFLUSH, &silent);
  writeAll(terminal, prompt);
  std::string password;
  char c = 0;
  for (;;) {
    const ssize_t got = ::read(terminal, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\n') break;
    password += c;
  }
  if (!password.empty() && password.back() == '\r') password.pop_back();
  tcsetattr(terminal, TCSANOW, &savedTerminal);

  sigaction(SIGINT, &oldInterrupt, nullptr);
  sigaction(SIGTERM, &oldTerminate, nullptr);
  promptTerminal = -1;
  ::close(terminal);
  return password;
}

void holdStopSignals() {
  const sigset_t signals = stopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

int waitForStopSignal(std::chrono::milliseconds timeout) {
  const sigset_t signals = stopSignals();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(seconds.count());
  // The part below a second: 1500 ms gives tv_sec 1 and tv_nsec 500000000.
  wait.tv_nsec = static_cast<long>(std::chrono::nanoseconds(timeout - seconds).count());
  for (;;) {
    const int signal = sigtimedwait(&signals, nullptr, &wait);
    if (signal > 0) return signal;
    if (errno != EINTR) return 0;  // EAGAIN: the time passed
  }
}

}  // namespace zv::cli
