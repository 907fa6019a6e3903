/*
 * Sends formatted records to one stdio stream and remembers the first failure. open() picks
 * standard output or a file, write() formats a record and passes it to writeLocked(), which
 * flushes every time, and close(), which the destructor also runs, gives the final verdict. The
 * mutex guards the stream and the error text; the failed flag is atomic so that it can be read
 * without the lock.
 */
#include "cli/record_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace zv::cli {

// Reads errno, so call it straight after the stdio call that failed.
std::string RecordOutput::writeError() const {
  return "cannot write " + (fileName_.empty() ? std::string("standard output") : "'" + fileName_ + "'") +
         ": " + std::strerror(errno);
}

RecordOutput::RecordOutput(OutputFormat format, std::string fileName, bool append)
    : format_(format), fileName_(std::move(fileName)), append_(append) {}

RecordOutput::~RecordOutput() {
  close();
}

// The caller holds mutex_. After the first failure nothing more is written, so error_ keeps the
// original reason; before open() and after close() the null file_ also gives false.
bool RecordOutput::writeLocked(const std::string& bytes) {
  if (failed_ || file_ == nullptr) return false;
  if (bytes.empty()) return true;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() || std::fflush(file_) != 0) {
    failed_ = true;
    error_ = writeError();
  }
  return !failed_;
}

bool RecordOutput::open() {
  std::lock_guard lock(mutex_);
  if (fileName_.empty()) {
    file_ = stdout;
    return format_ == OutputFormat::csv ? writeLocked(csvHeader()) : true;
  }
  // Stays 0 for a file that is emptied, so the CSV header is written below; an appended file that
  // keeps whole lines has a size above 0 and gets no second header.
  std::uintmax_t size = 0;
  if (append_ && !cutToWholeLines(size)) return false;
  file_ = std::fopen(fileName_.c_str(), append_ ? "ab" : "wb");
  if (file_ == nullptr) {
    failed_ = true;
    error_ = "cannot open '" + fileName_ + "' for writing: " + std::strerror(errno);
    return false;
  }
  return size == 0 && format_ == OutputFormat::csv ? writeLocked(csvHeader()) : true;
}

bool RecordOutput::cutToWholeLines(std::uintmax_t& size) {
  size = 0;
  std::error_code error;
  // A new file, or a device or pipe, which has no end to cut.
  if (!std::filesystem::is_regular_file(pathOfUtf8(fileName_), error)) return true;
  std::FILE* file = std::fopen(fileName_.c_str(), "rb");
  if (file == nullptr) return true;
  // From the end backwards, a block at a time, to the last line end.
  constexpr long kBlock = 4096;
  long end = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
  const long fileSize = end;
  long whole = 0;
  char block[kBlock];
  // A file of 10000 bytes is read as 5904 to 10000, then 1808 to 5904, then 0 to 1808, stopping at
  // the first block with a line end. With none at all, `whole` stays 0 and the file is emptied.
  while (end > 0) {
    const long from = std::max(0L, end - kBlock);
    const auto wanted = static_cast<std::size_t>(end - from);
    if (std::fseek(file, from, SEEK_SET) != 0 || std::fread(block, 1, wanted, file) != wanted) {
      end = -1;
      break;
    }
    const std::string_view bytes(block, wanted);
    if (const std::size_t last = bytes.rfind('\n'); last != std::string_view::npos) {
      whole = from + static_cast<long>(last) + 1;
      break;
    }
    end = from;
  }
  std::fclose(file);
  if (end < 0) {
    failed_ = true;
    error_ = "cannot read '" + fileName_ + "': " + std::strerror(errno);
    return false;
  }
  // A run that was killed, or met a full disk, may have left half a record: it goes, and the record is
  // written whole by this run.
  if (whole != fileSize)
    std::filesystem::resize_file(pathOfUtf8(fileName_), static_cast<std::uintmax_t>(whole), error);
  if (error) {
    failed_ = true;
    error_ = "cannot cut the half record at the end of '" + fileName_ + "': " + error.message();
    return false;
  }
  size = static_cast<std::uintmax_t>(whole);
  return true;
}

bool RecordOutput::write(const CheckRecord& record) {
  // Formatted before the lock is taken, so threads queue only for the write itself.
  const std::string bytes = formatRecord(format_, record);
  std::lock_guard lock(mutex_);
  return writeLocked(bytes);
}

bool RecordOutput::close() {
  std::lock_guard lock(mutex_);
  // A second close, such as the destructor's after an explicit one, only repeats the verdict.
  if (file_ == nullptr) return !failed_;
  bool closed = true;
  if (file_ == stdout) {
    closed = std::fflush(file_) == 0;
  } else {
    closed = std::fclose(file_) == 0;
  }
  if (!closed && !failed_) {
    failed_ = true;
    error_ = writeError();
  }
  file_ = nullptr;
  return !failed_;
}

bool RecordOutput::failed() const {
  return failed_.load();
}

std::string RecordOutput::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace zv::cli
