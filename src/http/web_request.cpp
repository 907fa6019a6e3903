#include "http/web_request.h"

#include <algorithm>
#include <optional>

#include "http/url_cookie_helpers.h"
#include "platform/internet.h"
#include "platform/settings.h"

namespace zv {
namespace {

constexpr std::string_view kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
constexpr std::string_view kVerbDefaultAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view kVersion = "HTTP/1.1";
constexpr std::size_t kReadChunk = 1024;
constexpr std::size_t kVerbReadChunk = 512;
constexpr std::size_t kResponseHeaderBuffer = 5000;
constexpr std::size_t kVerbResponseHeaderBuffer = 3062;

// The three handles of one request, closed request first on every path.
class RequestHandles {
 public:
  explicit RequestHandles(Internet& internet) : internet_(internet) {}
  ~RequestHandles() { close(); }
  RequestHandles(const RequestHandles&) = delete;
  RequestHandles& operator=(const RequestHandles&) = delete;
  void close() {
    for (InternetHandle* handle : {&request, &connection, &root}) {
      if (*handle != 0) internet_.closeHandle(*handle);
      *handle = 0;
    }
  }
  InternetHandle root = 0, connection = 0, request = 0;

 private:
  Internet& internet_;
};

// The raw response header block in a buffer of `size` spaces: the block up to its zero byte, or the
// untouched spaces when the query fails.
std::string queryResponseHeaders(Internet& internet, InternetHandle request, std::size_t size) {
  std::string buffer(size, ' ');
  std::size_t length = buffer.size();
  if (internet.queryRawHeaders(request, buffer.data(), length)) buffer.resize(textUpToZero(buffer).size());
  return buffer;
}

// Every occurrence of `sought` in any letter case becomes `replacement`.
std::string replaceIgnoringCase(const std::string& text, std::string_view sought,
                                std::string_view replacement) {
  std::string out;
  int from = 1;
  for (int found; (found = findText(text, sought, from, false)) != -1;) {
    out.append(text, static_cast<std::size_t>(from - 1), static_cast<std::size_t>(found - from));
    out += replacement;
    from = found + static_cast<int>(sought.size());
  }
  out.append(text, std::min(text.size(), static_cast<std::size_t>(from - 1)), std::string::npos);
  return out;
}

std::string agentFromHeaders(const std::string& headers) {
  if (findText(headers, "User-Agent:", 1, false) == -1) return std::string(kDefaultAgent);
  std::string agent = trimText(textBetween(headers, "User-Agent:", "\r\n"));
  return agent.empty() ? valueAfterColon(headers) : agent;
}

void completeHeaderBlock(std::string& headers, const std::string& url, const std::string& cookies) {
  if (headers.empty()) {
    headers = "Accept: */*";
  } else if (findText(headers, "Accept:") == -1) {
    headers += "\r\nAccept: */*";
  }
  if (findText(headers, "Referer:") == -1) headers += "\r\nReferer: " + url;
  if (findText(headers, "Accept-Language:") == -1) headers += "\r\nAccept-Language: zh-cn";
  if (findText(headers, "Content-Type:") == -1)
    headers += "\r\nContent-Type: application/x-www-form-urlencoded";
  if (!cookies.empty()) headers += "\r\nCookie: " + cookies;
}

// The name=value part of every Set-Cookie line, joined by "; ".
std::string cookiesOfResponse(const std::string& responseHeaders) {
  std::string cookies;
  for (const std::string& line : splitText(responseHeaders, "\r\n")) {
    if (findText(line, "Set-Cookie") == -1) continue;
    std::string value = findText(line, ";") != -1 ? trimText(textBetween(line, "Set-Cookie:", ";"))
                                                  : trimText(replaceIgnoringCase(line, "Set-Cookie:", ""));
    cookies += value + "; ";
  }
  return leftText(cookies, static_cast<int>(cookies.size()) - 2);
}

Bytes readBody(Internet& internet, InternetHandle request, std::size_t chunk, bool freshBufferEachRead) {
  Bytes body;
  std::string buffer(chunk, '\0');
  for (;;) {
    if (freshBufferEachRead) buffer.assign(chunk, '\0');
    std::size_t count = 0;
    internet.readFile(request, buffer.data(), chunk, count);  // a failed read counts as the end
    if (count == 0) break;
    body.append(buffer, 0, std::min(count, chunk));
  }
  return body;
}

}  // namespace

Bytes webRequestOn(Internet& internet, const std::string& url, int method, const std::string& postText,
                   std::string* cookies, std::string* responseCookies, std::string* headers,
                   std::string* responseHeaders, bool noRedirect, Bytes* postBytes,
                   const std::string& proxy) {
  std::string localHeaders, localResponseCookies, localResponseHeaders;
  Bytes localPostBytes;
  std::string& headerBlock = headers != nullptr ? *headers : localHeaders;
  std::string& responseCookieText = responseCookies != nullptr ? *responseCookies : localResponseCookies;
  std::string& responseHeaderText = responseHeaders != nullptr ? *responseHeaders : localResponseHeaders;
  Bytes& body = postBytes != nullptr ? *postBytes : localPostBytes;

  if (method < 0 || method > 2) method = 0;
  static constexpr const char* kVerbs[] = {"GET", "POST", "HEAD"};
  const bool https = lowerText(leftText(url, 5)) == "https";
  const std::string agent = agentFromHeaders(headerBlock);

  RequestHandles handles(internet);
  if (proxy.empty()) {
    handles.root = internet.open(agent, InternetAccess::Direct, std::nullopt, std::nullopt);
  } else {
    handles.root =
        internet.open(agent, InternetAccess::Proxy, https ? proxy : "http=" + proxy, std::string());
  }
  if (handles.root == 0) return {};
  handles.connection = internet.connect(handles.root, urlHost(url), urlPort(url), std::nullopt, std::nullopt);
  if (handles.connection == 0) return {};
  std::uint32_t flags = kFlagReload | kFlagNeedFile;
  if (cookies != nullptr) flags |= kFlagNoCookies;
  if (noRedirect) flags |= kFlagNoAutoRedirect;
  flags |= https ? kFlagSecure : kFlagIgnoreRedirectToHttps;
  handles.request =
      internet.openRequest(handles.connection, kVerbs[method], urlPath(url), std::string(kVersion), flags);
  if (handles.request == 0) return {};

  completeHeaderBlock(headerBlock, url, cookies != nullptr ? *cookies : std::string());
  if (method == 0) {
    internet.sendRequest(handles.request, headerBlock, {});
  } else {
    if (body.empty()) body = postText;
    internet.sendRequest(handles.request, headerBlock, body);
  }

  Bytes responseBody = readBody(internet, handles.request, kReadChunk, false);
  responseHeaderText = queryResponseHeaders(internet, handles.request, kResponseHeaderBuffer);
  responseHeaderText = replaceIgnoringCase(responseHeaderText, "Set-Cookie", "Set-Cookie");
  handles.close();

  responseCookieText = cookiesOfResponse(responseHeaderText);
  if (cookies != nullptr) mergeCookies(*cookies, responseCookieText);
  return responseBody;
}

Bytes webRequest(const std::string& url, int method, const std::string& postText, std::string* cookies,
                 std::string* responseCookies, std::string* headers, std::string* responseHeaders,
                 bool noRedirect, Bytes* postBytes, const std::string& proxy) {
  return webRequestOn(systemInternet(), url, method, postText, cookies, responseCookies, headers,
                      responseHeaders, noRedirect, postBytes, proxy);
}

Bytes webRequestVerbOn(Internet& internet, VerbRequest& request) {
  const std::string& url = request.url;
  const bool https = findText(lowerText(url), "https://") != -1;
  const std::string host = verbUrlHost(url);
  const std::string path = verbUrlPath(url);
  if (request.verb.empty()) request.verb = "GET";
  request.verb = upperText(request.verb);
  if (trimText(request.userAgent).empty()) request.userAgent = settings().defaultVerbUserAgent;

  RequestHandles handles(internet);
  const bool useProxy = !removeSpaces(request.proxy).empty();
  handles.root = useProxy
                     ? internet.open(request.userAgent, InternetAccess::Proxy,
                                     (https ? "https=" : "http=") + request.proxy, std::nullopt)
                     : internet.open(request.userAgent, InternetAccess::Direct, std::nullopt, std::nullopt);
  if (handles.root == 0) return {};
  const auto credential = [](const std::string& text) {
    return removeSpaces(text).empty() ? std::nullopt : std::optional<std::string>(text);
  };
  handles.connection = internet.connect(handles.root, host, https ? 443 : verbUrlPort(url),
                                        credential(request.userName), credential(request.password));
  if (handles.connection == 0) return {};
  std::uint32_t flags = kFlagReload | kFlagNeedFile;
  const bool sendCookies = !trimText(request.cookies).empty();
  if (sendCookies || !request.storeCookies) flags |= kFlagNoCookies;
  if (!request.followRedirects) flags |= kFlagNoAutoRedirect;
  flags |= https ? (kFlagSecure | kFlagIgnoreRedirectToHttp) : kFlagIgnoreRedirectToHttps;
  handles.request =
      internet.openRequest(handles.connection, request.verb, path, std::string(kVersion), flags);
  if (handles.request == 0) return {};

  std::string& headers = request.headers;
  if (findText(headers, "Accept: ", 1, false) == -1) headers += kVerbDefaultAccept;
  if (findText(headers, "Referer: ", 1, false) == -1) headers += "Referer: " + url + "\r\n";
  if (findText(headers, "Accept-Language: ", 1, false) == -1) headers += "Accept-Language: zh-cn\r\n";
  if (sendCookies) {
    request.cookies = "Cookie: " + request.cookies + "\r\n";
    internet.addRequestHeaders(handles.request, request.cookies);
  }
  if (request.verb == "POST") {
    if (!request.postBytes.empty()) {
      if (findText(headers, "Content-Type: ", 1, false) == -1) {
        headers += "Content-Type: application/x-www-form-urlencoded\r\n";
      }
      headers +=
          "Content-Length: " + integerText(static_cast<std::int64_t>(request.postBytes.size())) + "\r\n";
    }
    internet.sendRequest(handles.request, headers, request.postBytes);
  } else {
    internet.sendRequest(handles.request, headers, {});
  }

  request.responseHeaders = queryResponseHeaders(internet, handles.request, kVerbResponseHeaderBuffer);
  Bytes body = readBody(internet, handles.request, kVerbReadChunk, true);
  handles.close();

  request.cookies.clear();
  if (findText(request.responseHeaders, "Set-Cookie: ", 1, false) != -1) {
    const std::string cookieUrl = (https ? "https://" : "http://") + host;
    for (const std::string& line : splitText(request.responseHeaders, "\r\n")) {
      if (findText(line, "Set-Cookie: ", 1, false) == -1) continue;
      const std::string cookie = midText(line, 13, static_cast<int>(line.size()));
      const int equals = findText(cookie, "=");
      if (request.storeCookies) {
        internet.setCookie(
            cookieUrl, leftText(cookie, equals - 1),
            equals == -1 ? cookie : midText(cookie, equals + 1, static_cast<int>(cookie.size())));
      }
      request.cookies += cookiePair(cookie) + ";";
    }
  }
  return body;
}

Bytes webRequestVerb(VerbRequest& request) {
  return webRequestVerbOn(systemInternet(), request);
}

void abortAllTransfers() {
  abortInternetTransfers();
}

}  // namespace zv
