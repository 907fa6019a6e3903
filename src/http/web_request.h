#pragma once
// The two synchronous request operations. A null pointer is an argument left out: a left-out `cookies`
// is absent (the shared cookie store is used), a left-out out-parameter is discarded, and a left-out
// in/out parameter behaves like its default. Safe on any number of threads at once.
#include <string>
#include <vector>

#include "platform/internet.h"
#include "support/text.h"

namespace zv {

// The request method of webRequest, by its code.
enum class RequestMethod : int { Get = 0, Post = 1, Head = 2 };
// The method of a code: 0 GET, 1 POST, 2 HEAD; anything else is GET.
RequestMethod requestMethodOf(int code);

// method: a RequestMethod code (anything else is GET). Returns the response body, raw; empty when the
// request could not be made or failed.
Bytes webRequest(const std::string& url, int method = 0, const std::string& postText = {},
                 std::string* cookies = nullptr, std::string* responseCookies = nullptr,
                 std::string* headers = nullptr, std::string* responseHeaders = nullptr,
                 bool noRedirect = false, Bytes* postBytes = nullptr, const std::string& proxy = {});

struct VerbRequest {
  std::string url;
  std::string verb;  // in/out: empty becomes "GET", then upper-cased
  std::string proxy;
  std::string userName;
  std::string password;
  std::string userAgent;  // in/out: blank becomes the default verb User-Agent setting
  std::string headers;    // in/out: completed in place
  Bytes postBytes;
  std::string responseHeaders;  // out
  std::string cookies;          // in/out: the Cookie value to send; afterwards the response's pairs
  bool storeCookies = true;
  bool followRedirects = true;
  // An HTTPS request goes to port 443 whatever its URL says, unless this is set: then the URL's host and
  // port are read as webRequest reads them, for HTTP and HTTPS alike.
  bool portFromUrl = false;
};

// Sends `request`, completing its in/out members in place; returns the response body.
Bytes webRequestVerb(VerbRequest& request);
// webRequestVerb, giving back the whole response: its body is what webRequestVerb returns, and its status
// and error tell a request that got no answer at all from one that did.
HttpResponse webRequestVerbResponse(VerbRequest& request);

// The GET that webRequest(url, 0, {}, cookies, nullptr, &headers) sends, as one request for
// Internet::perform, with the same bytes on the wire when the URL's host is in lower case and its target
// needs no escaping. `headerLines` are the lines of the caller's block, each followed by CR LF there; a null
// `cookies` is absent (the shared cookie store is used).
HttpRequest webGetRequest(const std::string& url, const std::vector<std::string>& headerLines,
                          const std::string* cookies);

// Ends every transfer in flight at once and makes later requests fail at once (shutdown).
void abortAllTransfers();

// The same two operations on a given internet layer (tests hand in a recording fake).
Bytes webRequestOn(Internet& internet, const std::string& url, int method = 0,
                   const std::string& postText = {}, std::string* cookies = nullptr,
                   std::string* responseCookies = nullptr, std::string* headers = nullptr,
                   std::string* responseHeaders = nullptr, bool noRedirect = false,
                   Bytes* postBytes = nullptr, const std::string& proxy = {});
Bytes webRequestVerbOn(Internet& internet, VerbRequest& request);
HttpResponse webRequestVerbResponseOn(Internet& internet, VerbRequest& request);

}  // namespace zv
