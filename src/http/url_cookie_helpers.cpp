#include "http/url_cookie_helpers.h"

namespace zv {
namespace {

// "#引号" in code page 936: callers write it for a double quote inside a marker.
constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";

int textLength(std::string_view text) {
  return static_cast<int>(text.size());
}

std::string cutBeforeColon(std::string host) {
  int colon = findText(host, ":");
  return colon == -1 ? host : leftText(host, colon - 1);
}

// The host is searched after the scheme's "://": a short host such as "h" or "tp" would otherwise be
// found inside the scheme and the path would start at the scheme's slashes.
std::string pathFrom(std::string_view url, std::string_view host) {
  int schemeEnd = findText(url, "://");
  int hostPosition = findText(url, host, schemeEnd == -1 ? 1 : schemeEnd + 3, false);
  int slash = findText(url, "/", hostPosition, false);
  return slash <= 0 ? std::string("/") : std::string(url.substr(static_cast<std::size_t>(slash - 1)));
}

}  // namespace

std::string textBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                        int startPosition, bool caseInsensitive) {
  const std::string start = replaceText(startMarker, kQuoteMarker, "\"");
  const std::string end = replaceText(endMarker, kQuoteMarker, "\"");
  int s = findText(text, start, startPosition, !caseInsensitive);
  if (s != -1) s += textLength(start);
  int e = findText(text, end, s == -1 ? 1 : s, !caseInsensitive);
  if (s == -1 || e == -1) return {};
  return midText(text, s, e - s);
}

std::string valueAfterColon(std::string_view text) {
  int colon = findText(text, ":");
  if (colon == -1) return {};
  return trimText(text.substr(static_cast<std::size_t>(colon)));
}

std::string urlHost(std::string_view url, bool keepPort) {
  std::string u = lowerText(url);
  if (u.empty() || u.back() != '/') u += '/';
  std::string_view scheme = "https://";
  if (leftText(u, 8) != scheme) {
    scheme = "http://";
    if (findText(u, scheme) == -1) u.insert(0, scheme);
  }
  std::string host = textBetween(u, scheme, "/");
  return keepPort ? host : cutBeforeColon(std::move(host));
}

bool isSecureUrl(std::string_view url) {
  return startsWithIgnoringCase(url, "https");
}

int urlPort(std::string_view url) {
  const std::string host = urlHost(url, true);
  int colon = findLastText(host, ":");
  if (colon == -1) return isSecureUrl(url) ? 443 : 80;
  return textToInt32(std::string_view(host).substr(static_cast<std::size_t>(colon)));
}

std::string urlPath(std::string_view url) {
  return pathFrom(url, urlHost(url));
}

}  // namespace zv
