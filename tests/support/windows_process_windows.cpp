/*
 * Converts text between UTF-8 and UTF-16, builds command lines, and maps paths through two
 * functions that Wine adds to kernel32.dll. The path functions look those up at run time, so the
 * program also loads on real Windows, where they return an empty string.
 */
#include <windows.h>

#include "support/windows_process.h"

namespace zv::test {

std::wstring toWide(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call only measures. As the size is passed explicitly, no terminating zero is counted
  // and `length` fits the string exactly.
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string fromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                      nullptr);
  return utf8;
}

std::wstring commandLineOf(const std::vector<std::string>& arguments) {
  std::wstring line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += L' ';
    const std::wstring wide = toWide(argument);
    // An empty argument must go on to be quoted as "", or it would vanish from the line.
    if (!wide.empty() && wide.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += wide;
      continue;
    }
    // Backslashes double only before a quote; a quote is escaped.
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : wide) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // One backslash before a quote becomes three: two that read back as one, and one that
      // escapes the quote.
      if (c == L'"')
        line.append(backslashes * 2 + 1, L'\\');
      else
        line.append(backslashes, L'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

namespace {

template <typename Function>
Function wineFunction(const char* name) {
  return reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

}  // namespace

std::string unixPathOf(const std::string& windowsPath) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  static const auto toUnix = wineFunction<ToUnix>("wine_get_unix_file_name");
  if (toUnix == nullptr) return {};
  char* unixPath = toUnix(toWide(windowsPath).c_str());
  if (unixPath == nullptr) return {};
  std::string result(unixPath);
  // The name comes from the process heap and is ours to free, once it has been copied.
  HeapFree(GetProcessHeap(), 0, unixPath);
  return result;
}

std::string windowsPathOf(const std::string& unixPath) {
  using ToWindows = WCHAR*(CDECL*)(LPCSTR);
  static const auto toWindows = wineFunction<ToWindows>("wine_get_dos_file_name");
  if (toWindows == nullptr) return {};
  WCHAR* windowsPath = toWindows(unixPath.c_str());
  if (windowsPath == nullptr) return {};
  std::string result = fromWide(windowsPath);
  HeapFree(GetProcessHeap(), 0, windowsPath);
  return result;
}

}  // namespace zv::test
