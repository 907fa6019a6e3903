#include "cli/record_output.h"

#include <cerrno>
#include <cstring>

namespace zv::cli {
namespace {

std::string lineEnd(OutputFormat format) {
  return format == OutputFormat::jsonl ? "\n" : "\r\n";
}

}  // namespace

std::string RecordOutput::writeError() const {
  return "cannot write " + (fileName_.empty() ? std::string("standard output") : "'" + fileName_ + "'") +
         ": " + std::strerror(errno);
}

RecordOutput::RecordOutput(OutputFormat format, std::string fileName, bool append)
    : format_(format), fileName_(std::move(fileName)), append_(append) {}

RecordOutput::~RecordOutput() {
  close();
}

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
  file_ = std::fopen(fileName_.c_str(), append_ ? "a+b" : "wb");
  if (file_ == nullptr) {
    failed_ = true;
    error_ = "cannot open '" + fileName_ + "' for writing: " + std::strerror(errno);
    return false;
  }
  long size = 0;
  char last = '\n';
  if (append_ && std::fseek(file_, 0, SEEK_END) == 0 && (size = std::ftell(file_)) > 0 &&
      std::fseek(file_, -1, SEEK_END) == 0) {
    last = static_cast<char>(std::fgetc(file_));
    std::fseek(file_, 0, SEEK_END);
  }
  if (size <= 0) return format_ == OutputFormat::csv ? writeLocked(csvHeader()) : true;
  // A run that was killed may have left half a record: the next one starts on a line of its own.
  return last == '\n' ? true : writeLocked(lineEnd(format_));
}

bool RecordOutput::write(const CheckRecord& record) {
  const std::string bytes = formatRecord(format_, record);
  std::lock_guard lock(mutex_);
  return writeLocked(bytes);
}

bool RecordOutput::close() {
  std::lock_guard lock(mutex_);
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
  std::lock_guard lock(mutex_);
  return failed_;
}

std::string RecordOutput::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace zv::cli
