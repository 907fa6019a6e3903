#include "search_site.h"

#include <brotli/encode.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace zv::devserver {
namespace {

constexpr size_t kCacheEntries = 4096;
constexpr size_t kCacheBytes = 256u * 1024 * 1024;
constexpr size_t kHugePageBytes = 5u * 1024 * 1024;
constexpr auto kStall = std::chrono::seconds(40);  // longer than a client's 30 s without data
constexpr const char* kHtml = "text/html; charset=utf-8";
// The deepest result page the site shows, as a real one stops at 76 pages.
constexpr int kLastResultPage = 76;

// The result page a request asks for: "pn" is the number of the first result to show, ten a page; none,
// or one that is no number, is page 1.
int resultPageOf(const httplib::Request& request) {
  const std::string pn = request.get_param_value("pn");
  if (pn.empty() || pn.size() > 6 || pn.find_first_not_of("0123456789") != std::string::npos) return 1;
  return std::min(std::stoi(pn) / 10 + 1, kLastResultPage);
}

enum class Encoding { Identity, Gzip, Brotli };

std::string gzipCompress(std::string_view input) {
  z_stream stream{};
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&stream, static_cast<uLong>(input.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return result == Z_STREAM_END ? out : std::string();
}

std::string brotliCompress(std::string_view input) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  std::string out(size, '\0');
  if (BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, input.size(),
                            reinterpret_cast<const uint8_t*>(input.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data())) != BROTLI_TRUE) {
    return {};
  }
  out.resize(size);
  return out;
}

// Fast settings: pages of new keywords are compressed while the client waits, many per second.
std::string compress(std::string_view input, Encoding encoding) {
  return encoding == Encoding::Brotli ? brotliCompress(input) : gzipCompress(input);
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Brotli when the client offers it, else gzip, else none; a coding with q=0 counts as refused.
Encoding chooseEncoding(const httplib::Request& request) {
  bool gzip = false;
  bool brotli = false;
  std::stringstream offers(lowered(request.get_header_value("Accept-Encoding")));
  std::string offer;
  while (std::getline(offers, offer, ',')) {
    std::string name = offer.substr(0, offer.find(';'));
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    size_t q = offer.find("q=");
    bool refused = q != std::string::npos && std::strtod(offer.c_str() + q + 2, nullptr) <= 0.0;
    if (refused) continue;
    if (name == "br") brotli = true;
    if (name == "gzip" || name == "x-gzip") gzip = true;
  }
  return brotli ? Encoding::Brotli : gzip ? Encoding::Gzip : Encoding::Identity;
}

void setEncodingHeaders(httplib::Response& response, Encoding encoding) {
  response.set_header("Vary", "Accept-Encoding");
  response.set_header("Cache-Control", "private");
  if (encoding == Encoding::Brotli) response.set_header("Content-Encoding", "br");
  if (encoding == Encoding::Gzip) response.set_header("Content-Encoding", "gzip");
}

// Serves the parts from memory shared with the cache, with a Content-Length. When truncateAt is
// set, the connection is dropped after that many bytes, short of the announced length.
void sendParts(httplib::Response& response, std::shared_ptr<const void> owner,
               std::vector<std::string_view> parts, std::optional<size_t> truncateAt = std::nullopt) {
  size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  size_t limit = truncateAt ? std::min(*truncateAt, total) : total;
  response.set_content_provider(
      total, kHtml,
      [owner = std::move(owner), parts = std::move(parts), limit](size_t offset, size_t length,
                                                                  httplib::DataSink& sink) {
        if (offset >= limit) return false;
        size_t skipped = 0;
        for (std::string_view part : parts) {
          if (offset < skipped + part.size()) {
            size_t within = offset - skipped;
            size_t count = std::min({part.size() - within, length, limit - offset, size_t{256 * 1024}});
            return sink.write(part.data() + within, count);
          }
          skipped += part.size();
        }
        return false;
      });
}

void sendText(httplib::Response& response, std::shared_ptr<const std::string> text,
              std::optional<size_t> truncateAt = std::nullopt) {
  std::vector<std::string_view> parts{std::string_view(*text)};
  sendParts(response, text, std::move(parts), truncateAt);
}

// Aborts the TCP connection with a reset: a disconnecting connect() sends RST at once, and the
// socket stays open for the server library to close as usual.
void resetConnection(const httplib::Request& request) {
  if (request.ssl == nullptr) return;
  int socket = SSL_get_fd(request.ssl);
  if (socket < 0) return;
  sockaddr address{};
  address.sa_family = AF_UNSPEC;
  ::connect(socket, &address, sizeof address);
}

// Where the site sends a client it wants to verify, with the address to come back to.
std::string captchaAddress(const httplib::Request& request) {
  const std::string host = request.has_header("Host") ? request.get_header_value("Host") : "www.baidu.com";
  return "https://wappass.baidu.com/static/captcha/"
         "tuxing.html?&ak=c27bbc89afca0463650ac9bde68ebe06&backurl=" +
         percentEncode("https://" + host + request.target);
}

void refuseToAnswer(httplib::Response& response) {
  response.set_content_provider(1, kHtml, [](size_t, size_t, httplib::DataSink&) { return false; });
}

}  // namespace

struct SearchSite::CachedPage {
  std::shared_ptr<const Page> page;
  std::mutex mutex;
  std::optional<std::string> expectedPositions;  // worked out when first asked for
  std::shared_ptr<const std::string> gzip;
  std::shared_ptr<const std::string> brotli;
  size_t bytes = 0;
  bool cached = true;
};

SearchSite::SearchSite(SearchSiteOptions options, ShutdownSignal& shutdown, const TunnelRegistry& tunnels)
    : options_(std::move(options)),
      shutdown_(shutdown),
      tunnels_(tunnels),
      pages_(options_.companyName),
      answerFaults_(options_.faults.answerFaults),
      rateWindow_(options_.faults.rateLimit.empty()
                      ? nullptr
                      : std::make_unique<RateWindow>(options_.faults.rateLimit, started_)) {}

RateWindow* SearchSite::rateWindowOf(const ProxyTraffic* proxy) {
  if (!rateWindow_ || !proxy) return rateWindow_.get();
  std::lock_guard guard(proxyWindowsMutex_);
  std::unique_ptr<RateWindow>& window = proxyRateWindows_[proxy];
  if (!window) window = std::make_unique<RateWindow>(options_.faults.rateLimit, started_);
  return window.get();
}

std::shared_ptr<SearchSite::CachedPage> SearchSite::cachedPage(Engine engine, const std::string& keyword,
                                                               int pageNumber) {
  std::string key = (engine == Engine::Pc ? "pc\n" : "mobile\n") + keyword;
  if (pageNumber > 1) key += "\npage " + std::to_string(pageNumber);
  {
    std::lock_guard guard(cacheMutex_);
    auto found = cache_.find(key);
    if (found != cache_.end()) {
      recentKeys_.splice(recentKeys_.begin(), recentKeys_, found->second.second);
      return found->second.first;
    }
  }
  // Built outside the lock; two requests for a new keyword may both build it, with the same result.
  auto entry = std::make_shared<CachedPage>();
  entry->page = pages_.resultsPage(engine, keyword, pageNumber);
  std::lock_guard guard(cacheMutex_);
  auto found = cache_.find(key);
  if (found != cache_.end()) return found->second.first;
  recentKeys_.push_front(key);
  cache_.emplace(key, std::make_pair(entry, recentKeys_.begin()));
  entry->bytes = entry->page->ownedBytes() + key.size();
  cacheBytes_ += entry->bytes;
  while (cache_.size() > 1 && (cache_.size() > kCacheEntries || cacheBytes_ > kCacheBytes)) {
    auto oldest = cache_.find(recentKeys_.back());
    cacheBytes_ -= oldest->second.first->bytes;
    oldest->second.first->cached = false;
    cache_.erase(oldest);
    recentKeys_.pop_back();
  }
  return entry;
}

// Counts bytes added to an entry (a compressed variant); called with the entry's mutex held.
void SearchSite::account(CachedPage& entry, size_t bytes) {
  std::lock_guard guard(cacheMutex_);
  if (!entry.cached) return;
  entry.bytes += bytes;
  cacheBytes_ += bytes;
}

SearchSite::Verdict SearchSite::judge(const httplib::Request& request) {
  const std::shared_ptr<ProxyTraffic> proxy = tunnels_.find(request.remote_port);
  ++answers_.requests;
  if (proxy) ++proxy->answers.requests;
  Verdict verdict;
  // The site counts each address's requests: a proxy's tunnels apart from direct clients; a proxy's own
  // window, where it has one, comes on top.
  RateWindow* const siteWindow = rateWindowOf(proxy.get());
  verdict.overRateLimit =
      (siteWindow && !siteWindow->admit()) || (proxy && proxy->rateWindow && !proxy->rateWindow->admit());
  if (verdict.overRateLimit) {
    ++answers_.refusedByRateLimit;
    if (proxy) ++proxy->answers.refusedByRateLimit;
    return verdict;
  }
  if (proxy) verdict.fault = proxy->answerFaults.next();
  if (!verdict.fault) verdict.fault = answerFaults_.next();
  if (verdict.fault) {
    answers_.count(*verdict.fault);
    if (proxy) proxy->answers.count(*verdict.fault);
  }
  return verdict;
}

void SearchSite::answerSearch(const httplib::Request& request, httplib::Response& response, Engine engine,
                              const std::string& keyword) {
  const Verdict verdict = judge(request);
  // Over the rate limit the site asks for verification instead of answering.
  const std::optional<FaultKind> fault = verdict.overRateLimit ? FaultKind::Verify : verdict.fault;
  if (fault == FaultKind::Stall) {
    if (!shutdown_.sleepFor(kStall)) {
      refuseToAnswer(response);
      return;
    }
  } else if (options_.latency.count() > 0 && !shutdown_.sleepFor(options_.latency)) {
    refuseToAnswer(response);
    return;
  }
  const Encoding encoding = chooseEncoding(request);
  // A stalled answer, once its wait is over, is a normal page.
  switch (fault.value_or(FaultKind::Stall)) {
    case FaultKind::Reset:
      resetConnection(request);
      refuseToAnswer(response);
      return;
    case FaultKind::Error500:
      response.status = 500;
      response.set_content("<html><body><h1>500 Internal Server Error</h1></body></html>\n", kHtml);
      return;
    case FaultKind::Verify: {
      auto text = std::make_shared<const std::string>(
          encoding == Encoding::Identity ? PageFactory::verificationPage(keyword)
                                         : compress(PageFactory::verificationPage(keyword), encoding));
      setEncodingHeaders(response, encoding);
      sendText(response, text);
      return;
    }
    case FaultKind::Redirect:
      // Off to the captcha host, which a client never needs to reach.
      response.status = 302;
      response.set_header("Location", captchaAddress(request));
      response.set_content(
          "<html><head><title>302 Found</title></head><body><h1>302 Found</h1></body></html>\n", kHtml);
      return;
    case FaultKind::Huge:
    case FaultKind::BadUtf8:
    case FaultKind::NoResults:
    case FaultKind::Layout: {
      auto page = fault == FaultKind::Huge        ? pages_.hugePage(engine, keyword, kHugePageBytes)
                  : fault == FaultKind::BadUtf8   ? pages_.brokenUtf8Page(engine, keyword)
                  : fault == FaultKind::NoResults ? pages_.noResultsPage(engine, keyword)
                                                  : pages_.changedLayoutPage(engine, keyword);
      setEncodingHeaders(response, encoding);
      if (encoding == Encoding::Identity) {
        sendParts(response, page, page->parts());
      } else {
        sendText(response, std::make_shared<const std::string>(compress(page->flatten(), encoding)));
      }
      return;
    }
    default:
      break;  // a normal page, or a truncated one
  }
  std::shared_ptr<CachedPage> entry = cachedPage(engine, keyword, resultPageOf(request));
  setEncodingHeaders(response, encoding);
  std::shared_ptr<const std::string> compressed;
  if (encoding != Encoding::Identity) {
    std::lock_guard guard(entry->mutex);
    auto& slot = encoding == Encoding::Brotli ? entry->brotli : entry->gzip;
    if (!slot) {
      slot = std::make_shared<const std::string>(compress(entry->page->flatten(), encoding));
      account(*entry, slot->size());
    }
    compressed = slot;
  }
  std::optional<size_t> truncateAt;
  if (fault == FaultKind::Truncate) truncateAt = (compressed ? compressed->size() : entry->page->size()) / 2;
  if (compressed) {
    sendText(response, compressed, truncateAt);
  } else {
    sendParts(response, entry, entry->page->parts(), truncateAt);
  }
}

void SearchSite::install(httplib::Server& server) {
  server.Get("/s", [this](const httplib::Request& request, httplib::Response& response) {
    if (request.has_param("wd")) {
      answerSearch(request, response, Engine::Pc, request.get_param_value("wd"));
    } else if (request.has_param("word")) {
      // The page a browser opens from a mobile result row.
      answerSearch(request, response, Engine::Mobile, request.get_param_value("word"));
    } else {
      response.set_content(
          "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>百度一下，你就知道</title></head>"
          "<body><form action=\"/s\"><input name=\"wd\"><input type=\"submit\" value=\"百度一下\">"
          "</form></body></html>\n",
          kHtml);
    }
  });
  server.Get("/from=844b/s", [this](const httplib::Request& request, httplib::Response& response) {
    answerSearch(request, response, Engine::Mobile, request.get_param_value("word"));
  });
  server.Get("/stats", [this](const httplib::Request&, httplib::Response& response) {
    nlohmann::json stats = answers_.toJson();
    stats["rate_limit"] = rateWindow_ ? rateWindow_->currentLimit() : 0;
    stats["proxies"] = tunnels_.proxiesJson();
    response.set_content(stats.dump() + "\n", "application/json");
  });
  server.Get("/expected", [this](const httplib::Request& request, httplib::Response& response) {
    std::string engine = request.get_param_value("engine");
    if ((engine != "pc" && engine != "mobile") || !request.has_param("kw")) {
      response.status = 400;
      response.set_content("expected engine=pc|mobile and kw=KEYWORD\n", "text/plain; charset=utf-8");
      return;
    }
    const Engine kind = engine == "pc" ? Engine::Pc : Engine::Mobile;
    auto entry = cachedPage(kind, request.get_param_value("kw"), resultPageOf(request));
    std::lock_guard guard(entry->mutex);
    if (!entry->expectedPositions) {
      entry->expectedPositions = hitPositions(entry->page->flatten(), kind, options_.companyName);
    }
    if (!request.has_param("details")) {
      response.set_content(*entry->expectedPositions, "text/plain; charset=utf-8");
      return;
    }
    // Each hit with where it leads and its title; a path on this site is made absolute with the host the
    // client asked, as the client reads it against the page it fetched from there.
    nlohmann::json hits = nlohmann::json::array();
    const std::vector<ResultTruth>& results = entry->page->results();
    std::stringstream positions(*entry->expectedPositions);
    for (std::string item; std::getline(positions, item, ',');) {
      const size_t position = std::stoul(item);
      if (position == 0 || position > results.size()) continue;
      const ResultTruth& result = results[position - 1];
      const std::string url = result.url.starts_with('/')
                                  ? "https://" + request.get_header_value("Host") + result.url
                                  : result.url;
      hits.push_back({{"position", position}, {"url", url}, {"title", result.title}});
    }
    response.set_content(hits.dump() + "\n", "application/json");
  });
}

}  // namespace zv::devserver
