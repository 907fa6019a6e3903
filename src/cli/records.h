#pragma once
// The records of zelvoran-check's output, one per keyword and engine: a JSON line, an RFC 4180 CSV row
// (UTF-8), or the window's result export line (code page 936, ranked keywords only).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"
#include "state/check_outcome.h"
#include "state/engine_kind.h"

namespace zv::cli {

// How one keyword ended on one engine.
struct CheckRecord {
  EngineKind engine = EngineKind::Pc;
  std::string_view keyword;  // code page 936
  CheckOutcome outcome = CheckOutcome::not_ranked;
  BlockPositions positions;  // empty unless ranked
  int attempts = 1;
  int status = 0;              // HTTP status of the last attempt; 0 without an answer
  std::string_view reason;     // code page 936; empty for ranked and not_ranked
  std::int64_t checkedAt = 0;  // seconds since 1970
  std::span<const Hit> hits;   // ranked: one for each of `positions`; otherwise none
  bool onTarget = false;       // ranked, and its best position no lower than the target
};

// "pc" or "mobile".
std::string_view engineName(EngineKind engine);

// A keyword as UTF-8: each byte sequence that is not code page 936 becomes U+FFFD.
struct Utf8Keyword {
  std::string text;
  bool valid = true;  // no byte sequence was replaced
};
Utf8Keyword keywordAsUtf8(std::string_view keyword);

// The local time with its offset from UTC: "2026-12-15T08:00:00+08:00".
std::string localTimeText(std::int64_t secondsSince1970);

// {"engine":…,"keyword":…,"outcome":…,"positions":[1,3],"attempts":…,"status":…,"reason":…,
// "checked_at":…}, for a keyword that is not code page 936 "keyword_hex", then "on_target":true|false and
// "hits":[{"position":13,"page":2,"page_position":3,"url":…,"title":…}]; ends with LF.
std::string jsonRecord(const CheckRecord& record);
// What a CSV output starts with: the byte-order mark and the header row.
std::string csvHeader();
// The same columns as the JSON members, keyword_hex (empty unless needed) before on_target ("true" or
// "false") and hits. The hits field holds one line per hit, joined by LF: "position|page-place|url|title",
// a "|" in the address written %7C, so that the title is everything after the third "|". Ends with CR LF.
std::string csvRecord(const CheckRecord& record);
// A ranked keyword's line of the window's result export with its CR LF; empty for any other outcome.
std::string tsvRecord(const CheckRecord& record);

// The record in `format`.
std::string formatRecord(OutputFormat format, const CheckRecord& record);

}  // namespace zv::cli
