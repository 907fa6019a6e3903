#pragma once
// Whole files in and text lines out. File names are program text (code page 936).
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/text.h"

namespace zv {

// A path named by UTF-8 bytes (a setting, the command line) as std::filesystem takes it, and back. On
// Windows std::filesystem reads a narrow string in another code page, so paths go through these.
std::filesystem::path pathOfUtf8(std::string_view utf8);
std::string utf8OfPath(const std::filesystem::path& path);

// Whole file as bytes; an empty name or an unreadable file gives empty bytes.
Bytes readWholeFile(const std::string& fileName);

// Writes text lines with CR LF ends. Opening truncates (the file holds exactly what is written).
class TextFileWriter {
 public:
  TextFileWriter() = default;
  ~TextFileWriter();
  TextFileWriter(const TextFileWriter&) = delete;
  TextFileWriter& operator=(const TextFileWriter&) = delete;
  bool open(const std::string& fileName);
  // The text followed by "\r\n"; an empty text writes nothing at all.
  bool writeLine(std::string_view text);
  // False when any write or the close failed.
  bool close();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace zv
