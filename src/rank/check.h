#pragma once
// The search-result check of one keyword on one engine: fetch the results page, tell from the answer
// how the check ended (ranked, not ranked, blocked, failed or unparsed), and on a hit note which blocks
// mention the company.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/internet.h"
#include "state/app_state.h"
#include "state/check_outcome.h"

namespace zv {

struct SearchPageRequest {
  std::string url;
  bool sendCookies = false;  // false: the shared cookie store is used
  std::string cookies;
  std::vector<std::string> headerLines;  // extra header lines, without line ends; none for PC
  std::string proxyUrl;  // the proxy of this fetch; empty: direct. May hold credentials: never shown
};

// A result page is under 1 MiB; a longer answer fails as too large.
inline constexpr std::size_t kMaxSearchPageBytes = 8u << 20;
// Redirects a fetch follows before it gives up on a chain (a loop never ends).
inline constexpr int kMaxSearchPageRedirects = 5;

// Fetches a results page and gives back the whole response, its body freed of any Content-Encoding.
using PageFetcher = std::function<HttpResponse(const SearchPageRequest&)>;

// The request that checks `keyword` (code page 936) on `engine`, on result page `page` (from 1): a page
// after the first asks from its first result on ("&pn=10" for page 2).
SearchPageRequest searchPageRequest(EngineKind engine, const std::string& keyword, int page = 1);
// The real fetch: the GET of webGetRequest, through the request's proxy, with its own body
// limit, then the body decoded by the answer's Content-Encoding (a body that does not decode is kept as it
// came, with that error). Redirects are followed here, up to kMaxSearchPageRedirects, relative addresses
// resolved; a redirect to a verification address is handed back as it came, a longer chain ends with
// TooManyRedirects and a redirect from HTTPS to HTTP with Protocol.
HttpResponse fetchSearchPage(const SearchPageRequest& request);
// The page a check reads from a response: the body when it arrived whole and decoded, else nothing.
std::string_view pageOfResponse(const HttpResponse& response);

// The result blocks of a page and the 1-based numbers of those that name the company.
struct BlockMatches {
  int blockCount = 0;
  BlockPositions positions;  // empty when no block names the company
  Hits hits;                 // with the details taken: one for each of `positions`, on page 1
  // With the details taken: the host of each block in order (resultHostOf; empty for a block without a
  // usable address).
  std::vector<std::string> hosts;
};
// The blocks of the UTF-8 page `utf8Page` (read up to its first zero byte), cut as from the page converted
// to code page 936, and those that contain `companyName` (code page 936). Given the page's address
// `detailsPageUrl`, each of those also gives its hit's address and title (hitDetailsOf), and every block
// its host (resultHostOf: the others are read only for their address).
BlockMatches matchBlocks(EngineKind engine, std::string_view utf8Page, const std::string& companyName,
                         std::optional<std::string_view> detailsPageUrl = std::nullopt);
// matchBlocks' positions.
BlockPositions matchingBlockPositions(EngineKind engine, std::string_view utf8Page,
                                      const std::string& companyName);

// Whether an address (absolute, scheme-relative or relative) is where the site sends a client it wants to
// verify: a wappass host, or a host or path with "verify" or "captcha" in it. The query is not looked at:
// it carries the address to come back to, and with it the keyword.
bool isVerificationAddress(std::string_view address);

// How one check ended, from the answer to its fetch, in this order: a transfer that failed (time-out, reset,
// too large, cut short, undecodable, ...) is failed with its reason; 403 and 429 are blocked, as is a
// redirect to a verification address; any other status but 200 is failed ("HTTP 500"); a 200 verification
// page is blocked, whatever block-like markup it holds; a page with result blocks is ranked (the positions
// of the blocks that name `companyName`) or not ranked; a page without blocks that says the site found
// nothing is not ranked; any other page is unparsed. httpStatus is the answer's status, 0 without one.
// A ranked result holds each hit's details, its relative links read against `pageUrl` (the address asked);
// its positions count on from the blocks of the pages before `page`.
CheckAttemptResult classifyResponse(EngineKind engine, const HttpResponse& response,
                                    const std::string& companyName, std::string_view pageUrl = {},
                                    ResultPage page = {});

// One attempt at keyword `keywordIndex` (1-based) of the keyword list on `engine`, through `proxyUrl`
// (empty: direct): builds the request, fetches and classifies. It leaves the run's counters, results and
// the windows alone. A keyword longer than kMaxKeywordBytes is never fetched and ends failed. `page` is the
// result page looked at.
CheckAttemptResult attemptCheck(const AppState& state, EngineKind engine, std::int32_t keywordIndex,
                                const std::string& proxyUrl = {}, const PageFetcher& fetch = fetchSearchPage,
                                ResultPage page = {});

}  // namespace zv
