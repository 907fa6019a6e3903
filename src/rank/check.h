#pragma once
// The search-result check of one keyword on one engine: fetch the results page, cut it into result
// blocks, note which blocks mention the company, and add a row to the engine's result list on a hit.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/controls.h"
#include "state/app_state.h"

namespace zv {

struct SearchPageRequest {
  std::string url;
  bool sendCookies = false;  // false: the shared cookie store is used
  std::string cookies;
  std::string headers;  // extra header lines, each ending in CR LF; empty for none
};

// Fetches a results page and returns its body, already freed of any Content-Encoding.
using PageFetcher = std::function<Bytes(const SearchPageRequest&)>;

// The request that checks `keyword` (code page 936) on `engine`.
SearchPageRequest searchPageRequest(EngineKind engine, const std::string& keyword);
// The real fetch: webRequest, then the body decoded by the answer's Content-Encoding (a body that does
// not decode is taken as it came).
Bytes fetchSearchPage(const SearchPageRequest& request);
// The 1-based numbers of the blocks of `page` (code page 936) that contain `companyName`, joined by ",";
// empty when none does.
std::string matchingBlockPositions(EngineKind engine, const std::string& page,
                                   const std::string& companyName);

// Checks keyword `keywordIndex` (1-based) of the keyword list. Runs as a worker's whole body: the
// scheduler counted the worker in the engine's activeWorkers, and this gives the count back on every path.
void checkKeyword(Controls& controls, AppState& state, EngineKind engine, std::int32_t keywordIndex,
                  const PageFetcher& fetch = fetchSearchPage);

}  // namespace zv
