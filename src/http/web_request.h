#pragma once
// The requests of the program, composed as the transport sends them: the GET of a results page, and the
// two form POSTs (the upload's and the login's), each with the header lines and agent that the service
// has always seen. Pure functions of their arguments and the settings, safe on any number of threads.
#include <string>
#include <vector>

#include "platform/internet.h"

namespace zv {

// The GET of `url`: the caller's `headerLines` (without line ends), then each of "Accept: */*",
// "Referer: <url>", "Accept-Language: zh-cn" and "Content-Type: application/x-www-form-urlencoded" that
// no line holds yet (exact case), then "Cookie: <cookies>" when `cookies` is not empty. A null `cookies`
// is absent: the shared cookie store is used. The User-Agent is that of the lines, else a default one.
// An HTTP page may be redirected to HTTPS, an HTTPS page stays on HTTPS.
HttpRequest webGetRequest(const std::string& url, const std::vector<std::string>& headerLines,
                          const std::string* cookies);

// The POST of `body` to `url` with the lines and agent of webGetRequest (no lines of the caller's),
// through the shared cookie store. The URL's host is lower-cased and its port made explicit.
HttpRequest webPostRequest(const std::string& url, std::string body);

// The POST of a form `body` to `url` as a browser control sends it: the settings' defaultVerbUserAgent, a
// browser's long Accept line, the Referer and Accept-Language lines, and the form Content-Type when there
// is a body; through the shared cookie store. Redirects may change the scheme, but a body never follows
// one from HTTPS to HTTP. The URL's host is lower-cased and its port made explicit.
HttpRequest formPostRequest(const std::string& url, std::string body);

// The POST of a JSON `body` (UTF-8) to `url`, as a webhook takes it: "Content-Type: application/json;
// charset=utf-8", no cookies and no redirects followed (a webhook address that moves is a mistake to see,
// not to follow with the message). The URL's host is lower-cased and its port made explicit.
HttpRequest jsonPostRequest(const std::string& url, std::string body);

// Stores each cookie that a whole `response` to `url` sets into the shared cookie store again, under the
// URL's scheme and host with the path "/" unless the cookie names its own: a session cookie set by one
// endpoint of a service then reaches every path of it.
void storeResponseCookies(const std::string& url, const HttpResponse& response);

// Ends every transfer in flight at once and makes later requests fail at once (shutdown).
void abortAllTransfers();

}  // namespace zv
