#pragma once
// Windows helpers of the test support: command lines, UTF-16, and the Unix side of Wine, under which
// the Windows build's tests run beside native programs (the devserver).
#include <string>
#include <vector>

namespace zv::test {

std::wstring toWide(const std::string& utf8);
std::string fromWide(const std::wstring& wide);

// One command line from arguments, quoted as the C runtime splits it again.
std::wstring commandLineOf(const std::vector<std::string>& arguments);

// The Unix path of a Windows path, and back, as Wine maps them; empty outside Wine.
std::string unixPathOf(const std::string& windowsPath);
std::string windowsPathOf(const std::string& unixPath);

}  // namespace zv::test
