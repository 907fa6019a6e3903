#pragma once
// Where the records go: a file or standard output, each record written and flushed as it comes, so that
// whatever stops the run, the output holds every record up to that moment.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/options.h"
#include "cli/records.h"

namespace zv::cli {

class RecordOutput {
 public:
  // Standard output for an empty `fileName`. With `append` a file is added to (a run taken up again goes
  // on in the same file); otherwise it is emptied first.
  RecordOutput(OutputFormat format, std::string fileName, bool append);
  ~RecordOutput();
  RecordOutput(const RecordOutput&) = delete;
  RecordOutput& operator=(const RecordOutput&) = delete;

  // Opens the output and writes what it begins with: the CSV header unless it is added to a file that
  // has records. A file added to that stops in the middle of a line is cut back to its last line end
  // first. False, with error(), when that fails.
  bool open();
  // Thread-safe. A record with nothing to write (not ranked, in tsv) is skipped. False once a write
  // has failed.
  bool write(const CheckRecord& record);
  // Flushes and closes a file. False when anything written did not arrive.
  bool close();
  // Never waits: a write may hang on a reader that stalls, and the thread watching for signals asks.
  bool failed() const;
  // What went wrong (UTF-8), when something did.
  std::string error() const;

 private:
  bool writeLocked(const std::string& bytes);
  // Cuts the file to its whole lines; `size` is what it holds then (0 when missing). False, with error(),
  // when it cannot be read or cut.
  bool cutToWholeLines(std::uintmax_t& size);
  // "cannot write …: <the system's reason>", from errno.
  std::string writeError() const;

  const OutputFormat format_;
  const std::string fileName_;
  const bool append_;
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::atomic<bool> failed_{false};
  std::string error_;
};

}  // namespace zv::cli
