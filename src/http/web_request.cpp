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

// As agentFromHeaders on the block that holds each line followed by CR LF.
std::string agentFromHeaderLines(const std::vector<std::string>& lines) {
  const auto mentions = [](const std::string& line) { return findText(line, "User-Agent:", 1, false) != -1; };
  if (std::none_of(lines.begin(), lines.end(), mentions)) return std::string(kDefaultAgent);
  for (const std::string& line : lines) {
    const int at = findText(line, "User-Agent:");
    if (at == -1) continue;
    std::string agent = trimText(std::string_view(line).substr(static_cast<std::size_t>(at) + 10));
    if (!agent.empty()) return agent;
    break;
  }
  std::string block;
  for (const std::string& line : lines) block += line + "\r\n";
  return agentFromHeaders(block);
}

// The lines webRequest adds to a caller's header block. Each test looks (exact case) through the block as
// it has grown so far; `Block` is the block as CR LF text or as lines.
template <typename Block>
void completeHeaders(Block& block, const std::string& url, const std::string& cookies) {
  if (!block.contains("Accept:")) block.add("Accept: */*");
  if (!block.contains("Referer:")) block.add("Referer: " + url);
  if (!block.contains("Accept-Language:")) block.add("Accept-Language: zh-cn");
  if (!block.contains("Content-Type:")) block.add("Content-Type: application/x-www-form-urlencoded");
  if (!cookies.empty()) block.add("Cookie: " + cookies);
}

// The block as text: lines separated by CR LF, none after the last.
struct TextBlock {
  std::string& text;
  bool contains(std::string_view sought) const { return findText(text, sought) != -1; }
  void add(const std::string& line) {
    if (!text.empty()) text += "\r\n";
    text += line;
  }
};

// The block as lines. A sought text holds no line end, so it is found in the text exactly when it is
// found in one of its lines.
struct LineBlock {
  std::vector<std::string>& lines;
  bool contains(std::string_view sought) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return findText(line, sought) != -1; });
  }
  void add(std::string line) { lines.push_back(std::move(line)); }
};

void completeHeaderBlock(std::string& headers, const std::string& url, const std::string& cookies) {
  TextBlock block{headers};
  completeHeaders(block, url, cookies);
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

const char* verbOf(RequestMethod method) {
  switch (method) {
    case RequestMethod::Post:
      return "POST";
    case RequestMethod::Head:
      return "HEAD";
    case RequestMethod::Get:
      break;
  }
  return "GET";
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

RequestMethod requestMethodOf(int code) {
  return code == 1 ? RequestMethod::Post : code == 2 ? RequestMethod::Head : RequestMethod::Get;
}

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

  const RequestMethod requestMethod = requestMethodOf(method);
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
  handles.request = internet.openRequest(handles.connection, verbOf(requestMethod), urlPath(url),
                                         std::string(kVersion), flags);
  if (handles.request == 0) return {};

  completeHeaderBlock(headerBlock, url, cookies != nullptr ? *cookies : std::string());
  if (requestMethod == RequestMethod::Get) {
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

namespace {

// webRequestVerb on `internet`; with `response`, the status, head and error of the response are taken over
// into it before the handles close (its body stays empty).
Bytes sendVerbRequest(Internet& internet, VerbRequest& request, HttpResponse* response) {
  if (response != nullptr) {
    *response = HttpResponse();
    response->error = TransferError::Other;  // until a response is taken over
  }
  const std::string& url = request.url;
  const bool https = findText(lowerText(url), "https://") != -1;
  const std::string host = request.portFromUrl ? urlHost(url) : verbUrlHost(url);
  const int port = request.portFromUrl ? urlPort(url) : https ? 443 : verbUrlPort(url);
  const std::string path = request.portFromUrl ? urlPath(url) : verbUrlPath(url);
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
  handles.connection =
      internet.connect(handles.root, host, port, credential(request.userName), credential(request.password));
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
  if (response != nullptr) {
    *response = internet.takeResponse(handles.request);
    response->body.clear();
  }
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

}  // namespace

Bytes webRequestVerbOn(Internet& internet, VerbRequest& request) {
  return sendVerbRequest(internet, request, nullptr);
}

HttpResponse webRequestVerbResponseOn(Internet& internet, VerbRequest& request) {
  HttpResponse response;
  Bytes body = sendVerbRequest(internet, request, &response);
  response.body = std::move(body);
  return response;
}

Bytes webRequestVerb(VerbRequest& request) {
  return webRequestVerbOn(systemInternet(), request);
}

HttpResponse webRequestVerbResponse(VerbRequest& request) {
  return webRequestVerbResponseOn(systemInternet(), request);
}

HttpRequest webGetRequest(const std::string& url, const std::vector<std::string>& headerLines,
                          const std::string* cookies) {
  HttpRequest message;
  message.url = url;
  message.agent = agentFromHeaderLines(headerLines);
  message.headerLines.reserve(headerLines.size() + 5);
  message.headerLines = headerLines;
  LineBlock block{message.headerLines};
  completeHeaders(block, url, cookies != nullptr ? *cookies : std::string());
  message.useCookieStore = cookies == nullptr;
  // An HTTP page may be redirected to HTTPS, an HTTPS page stays on HTTPS.
  message.redirectsMayChangeScheme = lowerText(leftText(url, 5)) != "https";
  return message;
}

void abortAllTransfers() {
  abortInternetTransfers();
}

}  // namespace zv
