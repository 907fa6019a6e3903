#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>

#include "cli/terminal.h"

namespace zv::cli {
namespace {

// Signal numbers as the Linux build gives them, so that exit statuses agree (128 + the number).
constexpr int kInterrupt = 2;   // SIGINT: Ctrl+C
constexpr int kTerminate = 15;  // SIGTERM: Ctrl+Break, a closed console window, log-off, shut-down

int signalFor(DWORD event) {
  return event == CTRL_C_EVENT ? kInterrupt : kTerminate;
}

struct StopEvents {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<int> signals;
};

StopEvents& stopEvents() {
  static auto* events = new StopEvents();  // lives on while console threads may still call the handler
  return *events;
}

// Runs on a thread the console starts for each event. Closing the window, logging off or shutting down
// ends the process once this returns, so for those it waits for the run to end cleanly (Windows allows
// about 5 s before it ends the process anyway).
BOOL WINAPI queueStopEvent(DWORD event) {
  StopEvents& events = stopEvents();
  {
    std::lock_guard lock(events.mutex);
    events.signals.push_back(signalFor(event));
  }
  events.arrived.notify_all();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(10000);
  }
  return TRUE;
}

struct SavedConsole {
  bool begun = false;
  UINT outputCodePage = 0;
};
SavedConsole savedConsole;

// The console whose input mode a Ctrl+C at the password prompt must give back.
HANDLE promptInput = INVALID_HANDLE_VALUE;
DWORD promptInputMode = 0;

BOOL WINAPI restoreConsoleAndStop(DWORD event) {
  if (promptInput != INVALID_HANDLE_VALUE) SetConsoleMode(promptInput, promptInputMode);
  endTerminalSession();
  ExitProcess(static_cast<UINT>(128 + signalFor(event)));
}

void writeConsole(HANDLE output, const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  DWORD written = 0;
  WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

}  // namespace

void beginTerminalSession() {
  if (savedConsole.begun) return;
  savedConsole.begun = true;
  // Records and exports are exact bytes; the C library would otherwise turn "\n" into "\r\n" and stop
  // reading standard input at a ^Z.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  savedConsole.outputCodePage = GetConsoleOutputCP();
  if (savedConsole.outputCodePage != 0) SetConsoleOutputCP(CP_UTF8);
}

void endTerminalSession() {
  if (!savedConsole.begun) return;
  savedConsole.begun = false;
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedConsole.outputCodePage != 0) SetConsoleOutputCP(savedConsole.outputCodePage);
}

bool isTerminal(std::FILE* stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

void ignoreBrokenPipe() {
  // A write to a closed pipe fails with an error here already.
}

std::optional<std::string> askPassword(const std::string& prompt) {
  const HANDLE input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    return std::nullopt;
  }
  promptInput = input;
  promptInputMode = mode;
  SetConsoleCtrlHandler(restoreConsoleAndStop, TRUE);
  // Line input without echo; Ctrl+C still arrives as an event.
  SetConsoleMode(
      input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
  writeConsole(output, prompt);
  std::wstring typed;
  wchar_t buffer[256];
  DWORD got = 0;
  while (ReadConsoleW(input, buffer, 256, &got, nullptr) && got > 0) {
    typed.append(buffer, got);
    if (typed.back() == L'\n') break;
  }
  while (!typed.empty() && (typed.back() == L'\n' || typed.back() == L'\r')) typed.pop_back();
  SetConsoleMode(input, mode);
  writeConsole(output, "\r\n");
  SetConsoleCtrlHandler(restoreConsoleAndStop, FALSE);
  promptInput = INVALID_HANDLE_VALUE;
  CloseHandle(input);
  CloseHandle(output);

  std::string password;
  const int length = WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), nullptr, 0,
                                         nullptr, nullptr);
  password.resize(static_cast<std::size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, typed.data(), static_cast<int>(typed.size()), password.data(), length,
                      nullptr, nullptr);
  SecureZeroMemory(typed.data(), typed.size() * sizeof(wchar_t));
  return password;
}

void holdStopSignals() {
  // Ctrl+C is taken even when the process that started this one chose to ignore it (a flag children
  // inherit): the run stops cleanly either way.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(queueStopEvent, TRUE);
}

int waitForStopSignal(std::chrono::milliseconds timeout) {
  StopEvents& events = stopEvents();
  std::unique_lock lock(events.mutex);
  if (!events.arrived.wait_for(lock, timeout, [&] { return !events.signals.empty(); })) return 0;
  const int signal = events.signals.front();
  events.signals.pop_front();
  return signal;
}

}  // namespace zv::cli
