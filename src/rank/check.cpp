#include "rank/check.h"

#include <algorithm>

#include "http/addresses.h"
#include "http/content_decoding.h"
#include "http/url_cookie_helpers.h"
#include "http/web_request.h"
#include "platform/internet.h"
#include "platform/settings.h"
#include "rank/extract.h"
#include "rank/hit_details.h"
#include "rank/page_markup.h"
#include "support/text_codec.h"

namespace zv {

namespace {

// The site shows ten results a page; a page with more only grows the hosts' list once.
constexpr std::size_t kBlocksPerPage = 10;

bool isRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ---- the verification page --------------------------------------------------------------------------

// The site's verification page is a few kilobytes, its title, dialog and form at the top. Its markers are
// sought in this much of a page, so that a results page of half a megabyte is not read a second time.
constexpr std::size_t kVerificationWindowBytes = 32 * 1024;

// A class or id of the verification dialog ("passMod_..."); the word elsewhere may be an echo of the keyword.
bool hasVerificationDialog(std::string_view page) {
  constexpr std::string_view kDialog = "passMod_";
  for (std::size_t at = page.find(kDialog); at != std::string_view::npos; at = page.find(kDialog, at + 1)) {
    const std::string_view name = attributeNameAround(page, at);
    if (equalsIgnoringCase(name, "class") || equalsIgnoringCase(name, "id")) return true;
  }
  return false;
}

// A form that posts to a verification address.
bool hasVerificationForm(std::string_view page) {
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    if (!opensTag(page.substr(at + 1), "form")) continue;
    std::string_view attributes = page.substr(at + 5);
    attributes = attributes.substr(0, attributes.find('>'));
    if (isVerificationAddress(attributeValue(attributes, "action"))) return true;
  }
  return false;
}

bool isVerificationPage(std::string_view body) {
  const std::string_view window = textUpToZero(body.substr(0, kVerificationWindowBytes));
  return titleText(window) == "百度安全验证" || hasVerificationDialog(window) || hasVerificationForm(window);
}

// What the site says when it has no results for a keyword (UTF-8, as the page is).
constexpr std::string_view kNoResultsNotice = "抱歉，没有找到";

CheckAttemptResult ended(CheckAttemptResult result, CheckOutcome outcome, std::string reason) {
  result.outcome = outcome;
  result.reason = std::move(reason);
  return result;
}

std::string statusReason(int status) {
  return "HTTP " + std::to_string(status);
}

}  // namespace

SearchPageRequest searchPageRequest(EngineKind engine, const std::string& keyword, int page) {
  const std::string encoded = textCodec().urlEncode(gbkToUtf8(keyword));
  const EngineTraits& traits = engineTraits(engine);
  SearchPageRequest request;
  request.url = "https://" + settings().*traits.checkHost + traits.checkPath + encoded + traits.checkQueryEnd;
  // The site shows ten results a page and takes the number of the first one to show.
  if (page > 1) request.url += "&pn=" + std::to_string((page - 1) * 10);
  request.sendCookies = !traits.checkCookies.empty();
  request.cookies = traits.checkCookies;
  request.headerLines = traits.checkHeaderLines;
  return request;
}

HttpResponse fetchSearchPage(const SearchPageRequest& request) {
  HttpRequest message =
      webGetRequest(request.url, request.headerLines, request.sendCookies ? &request.cookies : nullptr);
  message.maxBodyBytes = kMaxSearchPageBytes;
  message.proxyUrl = request.proxyUrl;
  // The check follows redirects itself, to stop at one that leads to the site's verification.
  message.followRedirects = false;
  const std::string firstScheme = lowerText(addressParts(message.url).scheme);
  for (int redirects = 0;; ++redirects) {
    HttpResponse response = systemInternet().perform(message);
    if (response.error != TransferError::None || !isRedirectStatus(response.status)) {
      decodeResponseBody(response, kMaxSearchPageBytes);
      return response;
    }
    const std::string location = response.headerValue("Location");
    if (location.empty()) return response;
    std::string next = resolveAddress(message.url, location);
    if (isVerificationAddress(next)) return response;
    if (redirects == kMaxSearchPageRedirects) {
      response.error = TransferError::TooManyRedirects;
      return response;
    }
    // An HTTPS page stays on HTTPS; an HTTP page may move to HTTPS (as webGetRequest lets a transfer do).
    const std::string scheme = lowerText(addressParts(next).scheme);
    const bool schemeAllowed = scheme == firstScheme ||
                               (message.redirectsMayChangeScheme && (scheme == "http" || scheme == "https"));
    if (!schemeAllowed) {
      response.error = TransferError::Protocol;
      return response;
    }
    // The caller's cookies are for the address it asked; another host or port does not get them.
    if (!sameOrigin(message.url, next)) {
      std::erase_if(message.headerLines,
                    [](const std::string& line) { return startsWithIgnoringCase(line, "cookie:"); });
    }
    message.url = std::move(next);
  }
}

std::string_view pageOfResponse(const HttpResponse& response) {
  return response.error == TransferError::None ? std::string_view(response.body) : std::string_view();
}

BlockMatches matchBlocks(EngineKind engine, std::string_view utf8Page, const std::string& companyName,
                         std::optional<std::string_view> detailsPageUrl) {
  const EngineTraits& traits = engineTraits(engine);
  Utf8PageBlocks blocks(utf8Page, traits.blockStart, traits.blockEnd);
  BlockMatches matches;
  if (detailsPageUrl) matches.hosts.reserve(kBlocksPerPage);
  std::string block;
  while (blocks.next(block)) {
    ++matches.blockCount;
    if (findText(block, companyName, 1, true) == -1) {
      if (detailsPageUrl) matches.hosts.push_back(resultHostOf(blocks.lastMarkup(), *detailsPageUrl));
      continue;
    }
    matches.positions.push_back(matches.blockCount);
    if (!detailsPageUrl) continue;
    HitDetails details = hitDetailsOf(blocks.lastMarkup(), *detailsPageUrl);
    matches.hosts.push_back(hostOfAddress(details.url));
    matches.hits.push_back({.position = matches.blockCount,
                            .page = 1,
                            .pagePosition = matches.blockCount,
                            .url = std::move(details.url),
                            .title = std::move(details.title)});
  }
  return matches;
}

BlockPositions matchingBlockPositions(EngineKind engine, std::string_view utf8Page,
                                      const std::string& companyName) {
  return matchBlocks(engine, utf8Page, companyName).positions;
}

bool isVerificationAddress(std::string_view address) {
  const AddressParts parts = addressParts(trimmedBlanks(address));
  const std::string_view host = hostOfAuthority(parts.authority);
  const auto contains = [](std::string_view text, std::string_view word) {
    return !text.empty() && findText(text, word, 1, false) != -1;
  };
  return startsWithIgnoringCase(host, "wappass.") || contains(host, ".wappass.") ||
         contains(host, "verify") || contains(host, "captcha") || contains(parts.path, "verify") ||
         contains(parts.path, "captcha");
}

CheckAttemptResult classifyResponse(EngineKind engine, const HttpResponse& response,
                                    const std::string& companyName, std::string_view pageUrl,
                                    ResultPage page) {
  CheckAttemptResult result;
  result.httpStatus = response.status;
  if (response.error != TransferError::None) {
    return ended(result, CheckOutcome::failed, transferErrorText(response.error));
  }
  if (!response.answered())
    return ended(result, CheckOutcome::failed, transferErrorText(TransferError::Other));
  const int status = response.status;
  if (status == 403 || status == 429) return ended(result, CheckOutcome::blocked, statusReason(status));
  if (status / 100 == 3 && isVerificationAddress(response.headerValue("Location"))) {
    return ended(result, CheckOutcome::blocked, gbk("安全验证"));
  }
  if (status != 200) return ended(result, CheckOutcome::failed, statusReason(status));

  // Before the blocks are cut: the verification page carries block-like markup of its own. The page is read
  // up to its first zero byte.
  if (isVerificationPage(response.body)) return ended(result, CheckOutcome::blocked, gbk("安全验证"));
  BlockMatches matches = matchBlocks(engine, response.body, companyName, pageUrl);
  if (matches.blockCount > 0) {
    result.blocks = matches.blockCount;
    result.blocksBefore = page.blocksBefore;
    result.blockHosts = std::move(matches.hosts);
    if (matches.positions.empty()) return ended(result, CheckOutcome::not_ranked, {});
    for (const std::int32_t position : matches.positions)
      result.positions.push_back(page.blocksBefore + position);
    for (Hit& hit : matches.hits) {
      hit.position += page.blocksBefore;
      hit.page = page.number;
    }
    result.hits = std::move(matches.hits);
    return ended(result, CheckOutcome::ranked, {});
  }
  if (textUpToZero(response.body).find(kNoResultsNotice) != std::string_view::npos) {
    return ended(result, CheckOutcome::not_ranked, {});
  }
  return ended(result, CheckOutcome::unparsed, gbk("页面无法识别"));
}

CheckAttemptResult attemptCheck(const AppState& state, EngineKind engine, std::int32_t keywordIndex,
                                const std::string& proxyUrl, const PageFetcher& fetch, ResultPage page) {
  const std::string_view keyword = state.keywordList.at(static_cast<std::size_t>(keywordIndex));
  // The import refuses these; a longer one is never fetched.
  if (keyword.size() > kMaxKeywordBytes) return ended({}, CheckOutcome::failed, gbk("关键词过长"));
  SearchPageRequest request = searchPageRequest(engine, std::string(keyword), page.number);
  request.proxyUrl = proxyUrl;
  return classifyResponse(engine, fetch(request), state.companyName, request.url, page);
}

}  // namespace zv
