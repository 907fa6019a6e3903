#pragma once
// Sending an engine's result list to the reporting service as one JSON report under the logged-in account.
#include <functional>
#include <string>
#include <string_view>

#include "platform/internet.h"
#include "state/app_state.h"
#include "support/text.h"

namespace zv {

// The local date-time source; each report element reads it anew.
using Clock = std::function<DateTime()>;

// A JSON string body (without the quotes) of a code-page-936 text: quote, reverse solidus and the control
// characters are escaped; a two-byte character passes whole, so its second byte is never taken for a
// quote or a reverse solidus. Bytes that are no character of the code page become one "?" each (an
// unmapped pair one "?" in all), as the conversion to UTF-8 would make them.
std::string jsonEscapeGbk(std::string_view text);

// The report text in code page 936: {"baobiao":[...]}, one element per row of the engine's results, the
// last one the closing element (an empty list still gives one). The row count is read once.
std::string buildReportText(const AppState& state, EngineKind engine, const Clock& clock);

// The reporting service's answer to an upload.
struct ReportAnswer {
  int status = 0;                             // the answer's HTTP status; 0 without an answer
  TransferError error = TransferError::None;  // why the transfer failed
  // The service stored the report: a whole answer with a 2xx status that says "成功".
  bool accepted = false;
  Text text;  // what it answered, code page 936 (e.g. "上传成功，共3条"); empty without a whole answer
};

// Posts a UTF-8 report (buildReportText converted) to the reporting service under the session of the
// login, and waits for its answer.
ReportAnswer postReport(const std::string& utf8Report);

}  // namespace zv
