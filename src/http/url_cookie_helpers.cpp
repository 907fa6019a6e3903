#include "http/url_cookie_helpers.h"

#include <cmath>
#include <limits>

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

int urlPort(std::string_view url) {
  const std::string host = urlHost(url, true);
  int colon = findLastText(host, ":");
  if (colon == -1) return lowerText(leftText(url, 5)) == "https" ? 443 : 80;
  return textToInt32(std::string_view(host).substr(static_cast<std::size_t>(colon)));
}

std::string urlPath(std::string_view url) {
  return pathFrom(url, urlHost(url));
}

std::string mergeCookies(std::string& cookies, std::string& responseCookies) {
  cookies = removeSpaces(cookies);
  responseCookies = removeSpaces(responseCookies);
  TextList merged = splitText(responseCookies, ";");
  for (const std::string& item : splitText(cookies, ";")) {
    if (!hasCookieNamed(merged, cookieName(item))) merged.push_back(item);
  }
  std::string joined;
  for (const std::string& item : merged) {
    if (rightText(item, 8) != "=deleted") joined += item + "; ";
  }
  joined = leftText(joined, textLength(joined) - 2);
  cookies = joinDistinct(joined, "; ");
  return cookies;
}

std::string cookieName(std::string_view item) {
  int equals = findText(item, "=");
  return trimText(equals == -1 ? item : item.substr(0, static_cast<std::size_t>(equals - 1)));
}

bool hasCookieNamed(const TextList& items, std::string_view name) {
  for (const std::string& item : items) {
    if (cookieName(item) == name) return true;
  }
  return false;
}

std::string joinDistinct(std::string_view text, std::string_view separator) {
  TextList seen;
  std::string joined;
  for (std::string& piece : splitText(text, separator)) {
    if (indexOfText(seen, piece) != -1) continue;
    joined += piece;
    joined += separator;
    seen.push_back(std::move(piece));
  }
  return leftText(joined, textLength(joined) - textLength(separator));
}

int indexOfText(const TextList& items, std::string_view text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == text) return static_cast<int>(i) + 1;
  }
  return -1;
}

std::string verbUrlHost(std::string_view url, bool keepPort) {
  int start = 1;
  if (int http = findText(url, "http://"); http != -1) {
    start = http + 7;
  } else if (int https = findText(url, "https://"); https != -1) {
    start = https + 8;
  }
  int slash = findText(url, "/", start);
  std::string host = slash == -1 ? midText(url, start, textLength(url)) : midText(url, start, slash - start);
  if (!keepPort) host = cutBeforeColon(std::move(host));
  return lowerText(host);
}

int verbUrlPort(std::string_view url) {
  const std::string host = verbUrlHost(url, true);
  int colon = findText(host, ":");
  if (colon == -1) return 80;
  double port = std::trunc(textToNumber(std::string_view(host).substr(static_cast<std::size_t>(colon))));
  // An absurd number saturates instead of overflowing; the connection then fails on its own.
  if (!(port > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(port < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(port);
}

std::string verbUrlPath(std::string_view url) {
  return pathFrom(url, verbUrlHost(url));
}

std::string cookiePair(std::string_view value) {
  int semicolon = findText(value, ";");
  return semicolon == -1 ? trimText(value) : leftText(value, semicolon - 1);
}

}  // namespace zv
