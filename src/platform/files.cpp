/*
 * Reads whole files and writes CR LF text lines through C streams, converting code page 936 names
 * to UTF-8 just before opening. TextFileWriter owns one stream at a time and remembers a failed
 * write until the next open, so the result of close covers the lines written since then.
 */
#include "platform/files.h"

#include "support/text_codec.h"

namespace zv {

namespace {

// File names are program text (code page 936); the file system here names files in UTF-8.
std::string systemFileName(const std::string& fileName) {
  return gbkToUtf8(fileName);
}

}  // namespace

std::filesystem::path pathOfUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string utf8OfPath(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

Bytes readWholeFile(const std::string& fileName) {
  if (fileName.empty()) return {};
  std::FILE* file = std::fopen(systemFileName(fileName).c_str(), "rb");
  if (file == nullptr) return {};
  Bytes bytes;
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  // fread returns 0 both at the end and on an error; after an error the part already read is
  // dropped.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? Bytes() : bytes;
}

TextFileWriter::~TextFileWriter() {
  // The result is lost here; a caller that must know whether the file was written calls close
  // itself.
  close();
}

bool TextFileWriter::open(const std::string& fileName) {
  close();
  failed_ = false;
  if (fileName.empty()) return false;
  file_ = std::fopen(systemFileName(fileName).c_str(), "wb");
  return file_ != nullptr;
}

bool TextFileWriter::writeLine(std::string_view text) {
  if (file_ == nullptr) {
    failed_ = true;
    return false;
  }
  if (text.empty()) return true;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() ||
      std::fwrite("\r\n", 1, 2, file_) != 2) {
    failed_ = true;
  }
  return !failed_;
}

bool TextFileWriter::close() {
  if (file_ == nullptr) return false;
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return closed && !failed_;
}

}  // namespace zv
