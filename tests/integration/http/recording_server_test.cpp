// The recording test server itself, driven by plain libcurl so that it can be trusted by the request tests.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "support/recording_http_server.h"

namespace zv::test {
namespace {

// code tells how the transfer ended and status what the server said; status stays 0 when no
// response head arrived.
struct CurlResult {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
  std::string headers;
};

// Serves as both the body and the header callback. libcurl takes any return value other than the
// number of bytes offered as a failure and ends the transfer.
std::size_t appendTo(char* data, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// Each call has its own handle, so no connection or cookie carries over. Redirects are not
// followed, which is libcurl's default. The header list and postBody stay the caller's and must
// live until the call returns, since libcurl does not copy them.
CurlResult fetch(const std::string& url, curl_slist* headers = nullptr, const char* postBody = nullptr) {
  CurlResult result;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which matters because the stall test calls
  // this from a second thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CAINFO, RecordingHttpServer::caFile().c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 20L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, appendTo);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // Setting the fields also turns the request into a POST.
  if (postBody != nullptr) curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody);
  result.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  curl_easy_cleanup(curl);
  return result;
}

TEST(RecordingHttpServer, RecordsHeadersInOrderAndAnswersTheScript) {
  RecordingHttpServer server;
  ScriptedResponse page = ScriptedResponse::text("hello");
  page.headers.emplace_back("set-cookie", "a=1; path=/");
  server.answer("/page", page);

  curl_slist* headers = curl_slist_append(nullptr, "Zeta: 1");
  // The two names differ in their case and are not in alphabetical order, so a server that sorted
  // them without regard to case or rewrote their spelling would fail below.
  headers = curl_slist_append(headers, "alpha: two words");
  CurlResult result = fetch(server.url("/page?q=%E4&x=Y"), headers, "body=1");
  curl_slist_free_all(headers);

  ASSERT_EQ(result.code, CURLE_OK);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.body, "hello");
  // The leading line break ties the match to the start of a line, and the lower-case name must
  // arrive as scripted.
  EXPECT_NE(result.headers.find("\r\nset-cookie: a=1; path=/\r\n"), std::string::npos);
  RecordedRequest request = server.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/page?q=%E4&x=Y");
  EXPECT_EQ(request.path(), "/page");
  EXPECT_EQ(request.body, "body=1");
  std::vector<std::string> names = request.headerNames();
  auto zeta = std::find(names.begin(), names.end(), "Zeta");
  ASSERT_NE(zeta, names.end());
  // Checked before zeta + 1 is read, in case Zeta was the last header.
  ASSERT_NE(zeta + 1, names.end());
  EXPECT_EQ(*(zeta + 1), "alpha");
  EXPECT_EQ(request.header("ALPHA"), "two words");
}

TEST(RecordingHttpServer, UnscriptedPathsGet404AndRedirectsCarryTheirLocation) {
  RecordingHttpServer server(RecordingHttpServer::Transport::Http);
  server.answer("/old", ScriptedResponse::redirect("/new", 301));
  CurlResult missing = fetch(server.url("/nothing"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "not found");
  CurlResult moved = fetch(server.url("/old"));
  EXPECT_EQ(moved.status, 301);
  EXPECT_NE(moved.headers.find("Location: /new\r\n"), std::string::npos);
  // One request for each fetch: the 301 was handed back and /new was never asked for.
  EXPECT_EQ(server.requestCount(), 2u);
}

TEST(RecordingHttpServer, UntrustedCertificateIsRefusedByAVerifyingClient) {
  RecordingHttpServer server(RecordingHttpServer::Transport::HttpsUntrusted);
  CurlResult result = fetch(server.url("/"));
  EXPECT_EQ(result.code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST(RecordingHttpServer, StallIsEndedByStop) {
  auto server = std::make_unique<RecordingHttpServer>();
  ScriptedResponse stalled = ScriptedResponse::text(std::string(1000, 'x'));
  stalled.stall = true;
  server->answer("/stall", stalled);
  std::thread client([&] {
    CurlResult result = fetch(server->url("/stall"));
    EXPECT_NE(result.code, CURLE_OK);
    // A stalled answer sends half of its body and then holds the connection: 500 of the 1000
    // bytes.
    EXPECT_EQ(result.body.size(), 500u);
  });
  while (server->requestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The request may be counted before the first half of the body is out, so this leaves time for
  // the 500 bytes to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Must come before join(): the client returns when its connection ends, and otherwise would wait
  // for its own 20 s timeout.
  server->stop();
  client.join();
}

}  // namespace
}  // namespace zv::test
