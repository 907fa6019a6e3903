/*
 * Builds the server's command line, takes the addresses it prints, and asks it what a results page
 * should show. The platform constructors start the process with devserverArguments and hand its
 * first lines to takeReadyLines, which fills the fields the later methods read. On Windows the
 * constructor then rewrites the CA path and search host, so settings() and the /expected requests
 * use the rewritten values.
 */
#include "support/devserver_process.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "support/http_get.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv::test {
namespace {

// Empty both when the prefix is missing and when nothing follows it, so takeReadyLines needs just
// one test for a bad line.
std::string valueAfter(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

}  // namespace

std::vector<std::string> devserverArguments(const DevserverOptions& options, const std::string& dataDir) {
  // Port 0 leaves the choice of port to the server, which is why the real ones must be read from
  // its ready lines.
  std::vector<std::string> args = {
      ZELVORAN_DEVSERVER_PATH, "--report-port", "0", "--search-port", "0", "--data-dir", dataDir};
  if (options.company) args.insert(args.end(), {"--company", *options.company});
  if (options.latencyMs > 0) args.insert(args.end(), {"--latency-ms", std::to_string(options.latencyMs)});
  if (!options.faults.empty()) args.insert(args.end(), {"--faults", options.faults});
  if (options.rateLimit > 0) args.insert(args.end(), {"--rate-limit", std::to_string(options.rateLimit)});
  for (const DevserverProxy& proxy : options.proxies) {
    args.insert(args.end(), {"--proxy-port", "0"});
    if (!proxy.faults.empty()) args.insert(args.end(), {"--proxy-faults", proxy.faults});
    if (proxy.credentials) args.insert(args.end(), {"--proxy-auth", *proxy.credentials});
  }
  args.insert(args.end(), options.extraArgs.begin(), options.extraArgs.end());
  return args;
}

// Counts the flags in the finished list, so those from extraArgs are included: two proxies and one
// extra flag give 3, and the constructors wait for 3 + 3 = 6 lines.
std::size_t proxyCountOf(const std::vector<std::string>& arguments) {
  return static_cast<std::size_t>(std::count(arguments.begin(), arguments.end(), "--proxy-port"));
}

bool DevserverProcess::takeReadyLines(const std::vector<std::string>& lines, std::size_t proxyCount) {
  // A server that ended early or ran out of time leaves too few lines; this check keeps the
  // indexing below in range.
  if (lines.size() != 3 + proxyCount) return false;
  reportOrigin_ = valueAfter(lines[0], "report ");
  searchHost_ = valueAfter(lines[1], "search ");
  caFile_ = valueAfter(lines[2], "ca ");
  for (std::size_t i = 3; i < lines.size(); ++i) proxyHosts_.push_back(valueAfter(lines[i], "proxy "));
  // With no proxies this is true, so the three fixed lines are enough.
  const bool proxiesKnown = std::none_of(proxyHosts_.begin(), proxyHosts_.end(),
                                         [](const std::string& host) { return host.empty(); });
  return !reportOrigin_.empty() && !searchHost_.empty() && !caFile_.empty() && proxiesKnown;
}

DevserverProcess::~DevserverProcess() {
  stop();
}

int DevserverProcess::searchPort() const {
  // Cuts at the last colon, so "localhost:8080" gives 8080.
  return std::stoi(searchHost_.substr(searchHost_.rfind(':') + 1));
}

Settings DevserverProcess::settings() const {
  Settings s = readSettings();
  s.reportServiceOrigin = reportOrigin_;
  s.pcSearchHost = searchHost_;
  s.mobileSearchHost = searchHost_;
  s.caFile = caFile_;
  return s;
}

void DevserverProcess::applyToSettings() const {
  useSettings(settings());
}

std::string DevserverProcess::expectedUrl(EngineKind engine, const std::string& keyword, int page) const {
  // The keyword goes from GBK to UTF-8 before it is percent-encoded. The first page sends no pn;
  // page 3 sends pn=20.
  return "https://" + searchHost_ + "/expected?engine=" + std::string(engineTraits(engine).name) +
         "&kw=" + textCodec().urlEncode(gbkToUtf8(keyword)) +
         (page > 1 ? "&pn=" + std::to_string((page - 1) * 10) : std::string());
}

std::string DevserverProcess::expectedPositions(EngineKind engine, const std::string& keyword,
                                                int page) const {
  return utf8ToGbk(textUpToZero(httpGetBody(expectedUrl(engine, keyword, page))));
}

std::vector<DevserverProcess::ExpectedHit> DevserverProcess::expectedHits(EngineKind engine,
                                                                          const std::string& keyword,
                                                                          int page) const {
  // With exceptions off, malformed JSON gives a discarded value, which fails the array check
  // below. A hit lacking a field still throws from at().
  const nlohmann::json hits =
      nlohmann::json::parse(httpGetBody(expectedUrl(engine, keyword, page) + "&details=1"), nullptr, false);
  if (!hits.is_array()) throw std::runtime_error("/expected gave no list of hits");
  std::vector<ExpectedHit> expected;
  for (const auto& hit : hits) {
    expected.push_back({hit.at("position").get<int>(), hit.at("url").get<std::string>(),
                        hit.at("title").get<std::string>()});
  }
  return expected;
}

}  // namespace zv::test
