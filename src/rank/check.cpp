#include "rank/check.h"

#include "http/content_decoding.h"
#include "http/web_request.h"
#include "platform/internet.h"
#include "platform/settings.h"
#include "rank/extract.h"
#include "results/result_rows.h"
#include "support/text_codec.h"

namespace zv {

namespace {

const std::vector<std::string>& mobileHeaderLines() {
  static const std::vector<std::string> lines = {
      "User-Agent: Mozilla/5.0 (iPhone; U; CPU iPhone OS 3_0 like Mac OS X; en-us) AppleWebKit/528.18 "
      "(KHTML, "
      "like Gecko) Version/4.0 Mobile/7A341 Safari/528.16",
      "Accept: */*",
      "Accept-Encoding: gzip, deflate, sdch, br",
  };
  return lines;
}

struct BlockMarkers {
  const char* start;
  const char* end;
};

BlockMarkers blockMarkers(EngineKind engine) {
  if (engine == EngineKind::Pc) return {"result c-container", "</a>"};
  return {"<h3 class=\"c-title", "</h3>"};
}

// Gives the worker's place back when the check ends, whichever way it ends.
class ActiveWorkerRelease {
 public:
  explicit ActiveWorkerRelease(EngineRun& run) : run_(run) {}
  ~ActiveWorkerRelease() { run_.activeWorkers.fetch_sub(1); }
  ActiveWorkerRelease(const ActiveWorkerRelease&) = delete;
  ActiveWorkerRelease& operator=(const ActiveWorkerRelease&) = delete;

 private:
  EngineRun& run_;
};

}  // namespace

SearchPageRequest searchPageRequest(EngineKind engine, const std::string& keyword) {
  const std::string encoded = textCodec().urlEncode(gbkToUtf8(keyword));
  SearchPageRequest request;
  // Both engines are checked on the PC search host; the mobile page differs by path, cookie and headers.
  if (engine == EngineKind::Pc) {
    request.url = "https://" + settings().pcSearchHost + "/s?wd=" + encoded;
  } else {
    request.url = "https://" + settings().pcSearchHost + "/from=844b/s?word=" + encoded + "&ms=1";
    request.sendCookies = true;
    request.cookies = "a=1";
    request.headerLines = mobileHeaderLines();
  }
  return request;
}

HttpResponse fetchSearchPage(const SearchPageRequest& request) {
  HttpRequest message =
      webGetRequest(request.url, request.headerLines, request.sendCookies ? &request.cookies : nullptr);
  message.maxBodyBytes = kMaxSearchPageBytes;
  HttpResponse response = systemInternet().perform(std::move(message));
  decodeResponseBody(response, kMaxSearchPageBytes);
  return response;
}

std::string_view pageOfResponse(const HttpResponse& response) {
  const bool whole =
      response.error == TransferError::None || response.error == TransferError::BadContentEncoding;
  return whole ? std::string_view(response.body) : std::string_view();
}

std::string matchingBlockPositions(EngineKind engine, std::string_view utf8Page,
                                   const std::string& companyName) {
  const BlockMarkers markers = blockMarkers(engine);
  Utf8PageBlocks blocks(utf8Page, markers.start, markers.end);
  std::string positions;
  std::string block;
  for (int number = 1; blocks.next(block); ++number) {
    if (findText(block, companyName, 1, true) == -1) continue;
    if (!positions.empty()) positions += ',';
    positions += std::to_string(number);
  }
  return positions;
}

CheckAttemptResult attemptCheck(const AppState& state, EngineKind engine, std::int32_t keywordIndex,
                                const std::string& proxyUrl, const PageFetcher& fetch) {
  (void)proxyUrl;
  CheckAttemptResult result;
  const std::string_view stored = state.keywordList.at(static_cast<std::size_t>(keywordIndex));
  if (stored.size() > kMaxKeywordBytes) return result;
  const HttpResponse response = fetch(searchPageRequest(engine, std::string(stored)));
  result.httpStatus = response.status;
  if (response.error != TransferError::None || response.status != 200) {
    result.reason = response.error != TransferError::None ? transferErrorText(response.error)
                                                          : "HTTP " + std::to_string(response.status);
    return result;
  }
  result.positions = matchingBlockPositions(engine, pageOfResponse(response), state.companyName);
  result.outcome = result.positions.empty() ? CheckOutcome::not_ranked : CheckOutcome::ranked;
  return result;
}

void checkKeyword(Controls& controls, AppState& state, EngineKind engine, std::int32_t keywordIndex,
                  const PageFetcher& fetch) {
  EngineRun& run = state.run(engine);
  ActiveWorkerRelease release(run);

  const std::string_view stored = state.keywordList.at(static_cast<std::size_t>(keywordIndex));
  if (stored.size() > kMaxKeywordBytes) return;  // the import refuses these; a longer one is never fetched
  const std::string keyword(stored);
  const HttpResponse response = fetch(searchPageRequest(engine, keyword));
  const std::string positions = matchingBlockPositions(engine, pageOfResponse(response), state.companyName);
  // The hit's one call to the interface thread: rows are kept only while the RankWindow is open. The
  // row goes into the run's results; the scheduler's refresh shows it and the detected count.
  if (positions.empty() || !controls.controlExists(WindowId::Rank, resultListName(engine))) return;
  run.recordHit(keyword, positions);
}

}  // namespace zv
