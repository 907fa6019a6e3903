// psapi.h needs windows.h's types first.
// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/child_process.h"
#include "support/windows_process.h"

namespace zv::test {
namespace {

// The test's environment with the changes, as a sorted UTF-16 block.
std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::map<std::wstring, std::wstring> variables;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\..." entries start with '='
      if (equals != std::wstring::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      variables.erase(toWide(name));
    } else {
      variables[toWide(name)] = toWide(value);
    }
  }
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  block += L'\0';
  return block;
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose `childEnd` (read or write) the child inherits.
Pipe inheritablePipe(bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0))
    throw std::runtime_error("runChild: cannot make pipes");
  SetHandleInformation(childReads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

// Sends a Ctrl+C or Ctrl+Break to the console of the process `processId` (and so to it alone): the test
// joins that console for the moment it takes, ignoring the event itself.
void sendConsoleEvent(DWORD processId, DWORD event) {
  FreeConsole();
  if (!AttachConsole(processId)) return;
  SetConsoleCtrlHandler(nullptr, TRUE);
  GenerateConsoleCtrlEvent(event, 0);
  FreeConsole();
  // Children started later must not inherit the test's indifference to Ctrl+C.
  SetConsoleCtrlHandler(nullptr, FALSE);
}

}  // namespace

ChildResult runChild(const ChildOptions& options) {
  Pipe in = inheritablePipe(true);
  Pipe out = inheritablePipe(false);
  Pipe err = inheritablePipe(false);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  std::wstring commandLine = commandLineOf(options.arguments);
  std::wstring environment = environmentBlock(options.environment);
  PROCESS_INFORMATION process{};
  const auto started = std::chrono::steady_clock::now();
  // A child that may be sent a Ctrl+C or Ctrl+Break gets a console of its own, so that it alone gets them.
  // Any other runs with no console, as a Linux child runs with no terminal: nothing it asks can wait for
  // an answer that never comes.
  const DWORD console = options.watch ? CREATE_NEW_CONSOLE : DETACHED_PROCESS;
  const bool created =
      CreateProcessW(toWide(options.arguments.at(0)).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                     CREATE_UNICODE_ENVIRONMENT | console, environment.data(), nullptr, &startup, &process);
  CloseHandle(in.read);
  CloseHandle(out.write);
  CloseHandle(err.write);
  if (!created) {
    CloseHandle(in.write);
    CloseHandle(out.read);
    CloseHandle(err.read);
    throw std::runtime_error("runChild: cannot start " + options.arguments.at(0));
  }

  ChildResult result;
  std::mutex mutex;  // guards result.out and result.err while the readers run
  // Standard output is not read while held (outputReadAtEnd).
  std::atomic<bool> outHeld{options.outputReadAtEnd};
  const auto reader = [&](HANDLE pipe, std::string& into, const std::atomic<bool>* held) {
    while (held != nullptr && held->load()) Sleep(10);
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard lock(mutex);
      into.append(buffer, got);
    }
  };
  std::thread outReader(reader, out.read, std::ref(result.out), &outHeld);
  std::thread errReader(reader, err.read, std::ref(result.err), nullptr);
  std::thread writer([&] {
    std::size_t sent = 0;
    while (sent < options.input.size()) {
      DWORD wrote = 0;
      const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(options.input.size() - sent, 1 << 16));
      if (!WriteFile(in.write, options.input.data() + sent, piece, &wrote, nullptr)) break;
      sent += wrote;
    }
    CloseHandle(in.write);
  });

  const auto deadline = started + options.limit;
  for (;;) {
    if (WaitForSingleObject(process.hProcess, 100) == WAIT_OBJECT_0) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      TerminateProcess(process.hProcess, 128 + 9);
      result.killedForTime = true;
      break;
    }
    if (options.watch) {
      int signal = 0;
      {
        std::lock_guard lock(mutex);
        signal = options.watch(result.out, result.err, static_cast<pid_t>(process.dwProcessId));
      }
      if (signal == SIGINT || signal == SIGTERM) {
        sendConsoleEvent(process.dwProcessId, signal == SIGINT ? CTRL_C_EVENT : CTRL_BREAK_EVENT);
      } else if (signal != 0) {
        TerminateProcess(process.hProcess, static_cast<UINT>(128 + signal));
      }
    }
  }
  outHeld = false;
  WaitForSingleObject(process.hProcess, INFINITE);
  writer.join();
  outReader.join();
  errReader.join();
  CloseHandle(out.read);
  CloseHandle(err.read);

  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  result.exitStatus = static_cast<int>(exitCode);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory)) {
    result.peakMemoryKb = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

double processCpuSeconds() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return double(ticks(kernel) + ticks(user)) / 1e7;  // 100 ns units
}

bool runningUnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace zv::test
