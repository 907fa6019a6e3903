#pragma once
// The two synchronous request operations. A null pointer is an argument left out: a left-out `cookies`
// is absent (the shared cookie store is used), a left-out out-parameter is discarded, and a left-out
// in/out parameter behaves like its default. Safe on any number of threads at once.
#include <string>

#include "support/text.h"

namespace zv {

// method: 0 GET, 1 POST, 2 HEAD (anything else is GET). Returns the response body, raw; empty when
// the request could not be made.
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
};

// Sends `request`, completing its in/out members in place; returns the response body.
Bytes webRequestVerb(VerbRequest& request);

// Ends every transfer in flight at once and makes later requests fail at once (shutdown).
void abortAllTransfers();

class Internet;
// The same two operations on a given internet layer (tests hand in a recording fake).
Bytes webRequestOn(Internet& internet, const std::string& url, int method = 0,
                   const std::string& postText = {}, std::string* cookies = nullptr,
                   std::string* responseCookies = nullptr, std::string* headers = nullptr,
                   std::string* responseHeaders = nullptr, bool noRedirect = false,
                   Bytes* postBytes = nullptr, const std::string& proxy = {});
Bytes webRequestVerbOn(Internet& internet, VerbRequest& request);

}  // namespace zv
