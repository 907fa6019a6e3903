/*
 * Runs a program by fork and exec with a pipe for each standard stream, then serves all three from
 * a single poll loop, so that neither side can block the other on a full pipe. The loop ends when
 * output and error are both closed or the time limit has killed the child; after that the child is
 * reaped for its status and peak memory. Argument and environment texts are built before the fork,
 * because the child may not allocate memory between fork and exec.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include "support/child_process.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace zv::test {
namespace {

// Merges the changes into a copy of this process's environment. The map keeps one entry per name,
// so a change replaces the inherited value: LANG with "C" overrides it, LANG with an empty value
// removes it.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    // Split at the first equals sign, so A=b=c gives the name A and the value b=c. An entry
    // without one is dropped.
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      variables.erase(name);
    } else {
      variables[name] = value;
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : variables) environment.push_back(name + "=" + value);
  return environment;
}

// The pointers lead into the given strings, which must stay alive and unchanged until exec. The
// null at the end is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> list;
  for (std::string& text : texts) list.push_back(text.data());
  list.push_back(nullptr);
  return list;
}

}  // namespace

ChildResult runChild(const ChildOptions& options) {
  // A copy, because execve wants pointers to non-const text.
  std::vector<std::string> arguments = options.arguments;
  std::vector<std::string> environment = childEnvironment(options.environment);
  std::vector<char*> argv = pointers(arguments);
  std::vector<char*> envp = pointers(environment);

  int in[2], out[2], err[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies made by dup2 do not
  // carry the flag. If the child kept the write end of its own input, it would never see that
  // input end.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    throw std::runtime_error("runChild: cannot make pipes");
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("runChild: cannot fork");
  if (child == 0) {
    // Only async-signal-safe calls until exec. The child starts with no signal blocked.
    sigset_t none;
    // The signal mask and ignored signals survive exec, so both are reset before the program
    // starts.
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::fcntl(in[1], F_SETFL, O_NONBLOCK);

  // The parent has closed the child's ends, as otherwise its reads would not meet end of file. Its
  // write end is non-blocking, so a child slow to read cannot hold up the collecting of output.
  ChildResult result;
  std::size_t inputSent = 0;
  int inputFd = in[1];
  if (options.input.empty()) {
    ::close(inputFd);
    inputFd = -1;
  }
  bool outOpen = true;
  bool errOpen = true;
  const auto deadline = started + options.limit;
  while (outOpen || errOpen) {
    // Looked at once per round, and poll waits at most 100 ms, so the kill comes shortly after the
    // limit. Output gathered so far is kept.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      result.killedForTime = true;
      break;
    }
    // The child's standard error closes when it ends.
    const bool outRead = outOpen && (!options.outputReadAtEnd || !errOpen);
    // poll skips a negative descriptor and reports no events for it, so closed streams keep their
    // place and the indexes below stay fixed.
    pollfd fds[3] = {
        {outRead ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}, {inputFd, POLLOUT, 0}};
    if (::poll(fds, 3, 100) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up counts as an event too: the read then returns what is left in the pipe, and
      // finally 0, which marks the stream closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
    if (inputFd >= 0 && fds[2].revents != 0) {
      const ssize_t sent =
          ::write(inputFd, options.input.data() + inputSent, options.input.size() - inputSent);
      if (sent > 0) inputSent += static_cast<std::size_t>(sent);
      // A write may take just part of the input: of 100000 bytes, 65536 may go first and 34464
      // later. The pipe is closed after the last byte, so that the child sees the end of its
      // input, or on a lasting error.
      if ((sent < 0 && errno != EAGAIN && errno != EINTR) || inputSent == options.input.size()) {
        ::close(inputFd);
        inputFd = -1;
      }
    }
    if (options.watch) {
      // The child has not been reaped yet, so its process id cannot have passed to another
      // process.
      if (const int signal = options.watch(result.out, result.err, child); signal != 0) ::kill(child, signal);
    }
  }
  if (inputFd >= 0) ::close(inputFd);
  ::close(out[0]);
  ::close(err[0]);

  int status = 0;
  rusage usage{};
  // The pipes are closed first, so a child still writing gets SIGPIPE instead of waiting for a
  // reader. The wait is repeated if a signal interrupts it.
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.peakMemoryKb = usage.ru_maxrss;
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed at the time limit gives 128 + 9 = 137.
    result.exitStatus = 128 + WTERMSIG(status);
  }
  return result;
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Seconds and microseconds are added separately: 1.2 s user and 0.9 s system give 1 + 1100000 /
  // 1e6 = 2.1.
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool runningUnderWine() {
  return false;
}

}  // namespace zv::test
