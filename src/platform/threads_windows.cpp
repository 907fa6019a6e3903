/*
 * Names the calling thread and sums a thread's kernel and user time through Win32, which needs a
 * HANDLE obtained from the pthread behind std::thread.
 */
#include <pthread.h>
#include <windows.h>

#include <string>

#include "platform/threads.h"

namespace zv {

void nameThisThread(const char* name) {
  // SetThreadDescription came with Windows 10 1607; looked up so that an older loader still starts.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Looked up on the first call only; a null result is kept too.
  static const auto setDescription = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (setDescription == nullptr) return;
  const std::wstring wide(name, name + std::char_traits<char>::length(name));  // names are ASCII
  setDescription(GetCurrentThread(), wide.c_str());
}

std::chrono::nanoseconds threadCpuTime(std::thread& thread) {
  const HANDLE handle = pthread_gethandle(thread.native_handle());
  FILETIME created, exited, kernel, user;
  if (handle == nullptr || !GetThreadTimes(handle, &created, &exited, &kernel, &user)) return {};
  // Widened before the shift, because shifting a 32-bit DWORD by 32 is undefined; high 1 and low 5
  // give 4294967301.
  const auto ticks = [](const FILETIME& time) {
    return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);  // in 100 ns units
}

}  // namespace zv
