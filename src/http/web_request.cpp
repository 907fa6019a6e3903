/*
 * Composes requests as plain HttpRequest values and puts the cookies of a response into the shared
 * store; composing sends nothing. The GET takes its agent from the caller's lines, then fills in
 * the header lines still absent. The plain POST starts from that GET and replaces address, verb
 * and body, while the form and JSON posts build their own lines and take the agent from the
 * settings. The posts address an explicit port, whereas a Referer keeps the URL as given.
 */
#include "http/web_request.h"

#include <algorithm>

#include "http/url_cookie_helpers.h"
#include "platform/settings.h"

namespace zv {
namespace {

constexpr std::string_view kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr std::string_view kFormPostAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
constexpr std::string_view kFormContentType = "Content-Type: application/x-www-form-urlencoded";

// Bytes a request line cannot carry as they are (controls, space, DEL) are percent-encoded.
std::string wireSafeTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (unsigned char c : target) {
    // A space gives "%20" and DEL gives "%7F". "%" itself passes, so an already encoded target is
    // not encoded twice. Bytes from 0x80 up pass too, which needs the unsigned loop variable: as
    // negative chars they would compare below 0x20.
    if (c <= 0x20 || c == 0x7F) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// scheme://host:port/target, the host lower-cased, the port explicit and the target safe for the request
// line, as the posts have always addressed their service.
std::string explicitAddress(const std::string& url) {
  return std::string(isSecureUrl(url) ? "https" : "http") + "://" + urlHost(url) + ":" +
         std::to_string(urlPort(url)) + wireSafeTarget(urlPath(url));
}

std::string agentFromHeaders(const std::string& headers) {
  if (findText(headers, "User-Agent:", 1, false) == -1) return std::string(kDefaultAgent);
  std::string agent = trimText(textBetween(headers, "User-Agent:", "\r\n"));
  return agent.empty() ? valueAfterColon(headers) : agent;
}

// As agentFromHeaders on the block that holds each line followed by CR LF.
std::string agentFromHeaderLines(const std::vector<std::string>& lines) {
  const auto mentions = [](const std::string& line) { return findText(line, "User-Agent:", 1, false) != -1; };
  if (std::none_of(lines.begin(), lines.end(), mentions)) return std::string(kDefaultAgent);
  for (const std::string& line : lines) {
    const int at = findText(line, "User-Agent:");
    if (at == -1) continue;
    // The position is 1-based and "User-Agent:" has 11 characters, so the 0-based offset behind it
    // is at - 1 + 11 = at + 10.
    std::string agent = trimText(std::string_view(line).substr(static_cast<std::size_t>(at) + 10));
    if (!agent.empty()) return agent;
    break;
  }
  std::string block;
  for (const std::string& line : lines) block += line + "\r\n";
  return agentFromHeaders(block);
}

// Each test looks (exact case) through the lines as they have grown so far; a sought text holds no line end.
void completeHeaderLines(std::vector<std::string>& lines, const std::string& url,
                         const std::string& cookies) {
  const auto contains = [&](std::string_view sought) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return findText(line, sought) != -1; });
  };
  // The colon belongs to the sought text: without it an "Accept-Language:" line would pass for an
  // Accept line.
  if (!contains("Accept:")) lines.emplace_back("Accept: */*");
  if (!contains("Referer:")) lines.push_back("Referer: " + url);
  if (!contains("Accept-Language:")) lines.emplace_back("Accept-Language: zh-cn");
  if (!contains("Content-Type:")) lines.emplace_back(kFormContentType);
  if (!cookies.empty()) lines.push_back("Cookie: " + cookies);
}

}  // namespace

HttpRequest webGetRequest(const std::string& url, const std::vector<std::string>& headerLines,
                          const std::string* cookies) {
  HttpRequest message;
  message.url = url;
  message.agent = agentFromHeaderLines(headerLines);
  // Room for the caller's lines and the up to five that completeHeaderLines appends.
  message.headerLines.reserve(headerLines.size() + 5);
  message.headerLines = headerLines;
  completeHeaderLines(message.headerLines, url, cookies != nullptr ? *cookies : std::string());
  // Null and an empty string differ: neither adds a Cookie line, but null alone turns the shared
  // store on.
  message.useCookieStore = cookies == nullptr;
  message.redirectsMayChangeScheme = !isSecureUrl(url);
  return message;
}

HttpRequest webPostRequest(const std::string& url, std::string body) {
  // Composed from the URL as given, so that the Referer holds it unchanged; the explicit address
  // replaces the request's URL afterwards.
  HttpRequest message = webGetRequest(url, {}, nullptr);
  message.url = explicitAddress(url);
  message.verb = "POST";
  message.body = std::move(body);
  return message;
}

HttpRequest formPostRequest(const std::string& url, std::string body) {
  HttpRequest message;
  message.url = explicitAddress(url);
  message.verb = "POST";
  message.agent = settings().defaultVerbUserAgent;
  message.headerLines = {std::string(kFormPostAccept), "Referer: " + url, "Accept-Language: zh-cn"};
  // Has to be tested before the body is moved away below.
  if (!body.empty()) message.headerLines.emplace_back(kFormContentType);
  message.body = std::move(body);
  message.redirectsMayChangeScheme = true;
  return message;
}

HttpRequest jsonPostRequest(const std::string& url, std::string body) {
  HttpRequest message;
  message.url = explicitAddress(url);
  message.verb = "POST";
  message.agent = settings().defaultVerbUserAgent;
  message.headerLines = {"Accept: application/json", "Content-Type: application/json; charset=utf-8"};
  message.body = std::move(body);
  message.useCookieStore = false;
  message.followRedirects = false;
  return message;
}

void storeResponseCookies(const std::string& url, const HttpResponse& response) {
  if (response.error != TransferError::None) return;
  const std::string cookieUrl = (isSecureUrl(url) ? "https://" : "http://") + urlHost(url);
  for (const std::string& line : splitText(response.headers, "\r\n")) {
    if (findText(line, "Set-Cookie: ", 1, false) == -1) continue;
    // "Set-Cookie: " has 12 characters, so the cookie starts at 1-based position 13.
    const std::string cookie = midText(line, 13, static_cast<int>(line.size()));
    const int equals = findText(cookie, "=");
    // The value runs to the end of the line, so attributes travel with it: "id=7; path=/a" is
    // stored as name "id" with value "7; path=/a".
    systemInternet().setCookie(
        cookieUrl, leftText(cookie, equals - 1),
        equals == -1 ? cookie : midText(cookie, equals + 1, static_cast<int>(cookie.size())));
  }
}

void abortAllTransfers() {
  abortInternetTransfers();
}

}  // namespace zv
