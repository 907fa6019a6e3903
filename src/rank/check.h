#pragma once
// The search-result check of one keyword on one engine: fetch the results page, cut it into result
// blocks, note which blocks mention the company, and add a row to the engine's result list on a hit.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/controls.h"
#include "platform/internet.h"
#include "state/app_state.h"
#include "state/check_outcome.h"

namespace zv {

struct SearchPageRequest {
  std::string url;
  bool sendCookies = false;  // false: the shared cookie store is used
  std::string cookies;
  std::vector<std::string> headerLines;  // extra header lines, without line ends; none for PC
};

// A result page is under 1 MiB; a longer answer fails as too large.
inline constexpr std::size_t kMaxSearchPageBytes = 8u << 20;

// Fetches a results page and gives back the whole response, its body freed of any Content-Encoding.
using PageFetcher = std::function<HttpResponse(const SearchPageRequest&)>;

// The request that checks `keyword` (code page 936) on `engine`.
SearchPageRequest searchPageRequest(EngineKind engine, const std::string& keyword);
// The real fetch: the GET that webRequest would send, with its own body limit, then the body decoded by
// the answer's Content-Encoding (a body that does not decode is kept as it came, with that error).
HttpResponse fetchSearchPage(const SearchPageRequest& request);
// The page a check reads from a response: the body when it arrived whole, else nothing.
std::string_view pageOfResponse(const HttpResponse& response);
// The 1-based numbers of the blocks of the UTF-8 page `utf8Page` (read up to its first zero byte) that
// contain `companyName` (code page 936), joined by ","; empty when none does. The blocks are those of the
// page converted to code page 936.
std::string matchingBlockPositions(EngineKind engine, std::string_view utf8Page,
                                   const std::string& companyName);

// One attempt of the check of keyword `keywordIndex` (1-based) on `engine`, through `proxyUrl` when it is
// not empty: fetches the page and says how the check ended. Touches neither the windows nor the run.
CheckAttemptResult attemptCheck(const AppState& state, EngineKind engine, std::int32_t keywordIndex,
                                const std::string& proxyUrl = {}, const PageFetcher& fetch = fetchSearchPage);

// Checks keyword `keywordIndex` (1-based) of the keyword list. Runs as a worker's whole body: the
// scheduler counted the worker in the engine's activeWorkers, and this gives the count back on every path.
void checkKeyword(Controls& controls, AppState& state, EngineKind engine, std::int32_t keywordIndex,
                  const PageFetcher& fetch = fetchSearchPage);

}  // namespace zv
