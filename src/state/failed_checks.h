#pragma once
// The keywords whose last check did not end final (failed, blocked or unparsed), of both engines. A
// keyword joins when an attempt of it ends that way and leaves when a later attempt ends final, so the
// user always sees what the results are missing. Thread-safe; the "检测失败" list shows its rows.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "state/engine_kind.h"

namespace zv {

class FailedChecks {
 public:
  static constexpr int kColumns = 4;  // keyword, engine, reason, attempts

  struct Entry {
    EngineKind engine = EngineKind::Pc;
    std::int32_t keywordIndex = 0;  // 1-based, in the keyword list
    std::string keyword;            // code page 936
    std::string reason;             // of the last attempt, code page 936
    int attempts = 0;               // unfinished attempts so far
  };

  // An attempt of the keyword ended unfinished for `reason`: it joins the list, or its entry takes the
  // new reason and counts one attempt more.
  void record(EngineKind engine, std::int32_t keywordIndex, std::string keyword, std::string reason);
  // A later attempt of the keyword ended final: it leaves the list (nothing happens when it is not there).
  void remove(EngineKind engine, std::int32_t keywordIndex);
  // Forgets the engine's entries (a new run of its list begins).
  void clear(EngineKind engine);

  int count(EngineKind engine) const;
  int total() const;
  // The engine's keyword indexes in list order, to be checked again.
  std::vector<std::int32_t> keywordIndexes(EngineKind engine) const;
  std::vector<Entry> entries() const;

  // The rows: PC's entries before mobile's, each engine's in list order. Rows leave the list, so a
  // reader holding a row number may find a different row there, or none.
  int rowCount() const;
  // The text (code page 936) of a cell; empty outside the rows and columns.
  std::string cellText(int row, int column) const;
  // Rises whenever a row changed or left.
  std::uint64_t rowsVersion() const;

 private:
  std::vector<Entry>::const_iterator findLocked(EngineKind engine, std::int32_t keywordIndex) const;

  mutable std::mutex lock_;
  std::vector<Entry> entries_;  // sorted by engine, then keyword index
  std::uint64_t version_ = 0;   // rises whenever a row changes or leaves
};

}  // namespace zv
