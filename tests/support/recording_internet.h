/*
 * A test sets the public script fields, passes the object to code that works on an Internet, and
 * then compares the public record with what it expects. Either the step-by-step calls or the
 * single perform can be used, and both draw on the same scripted headers, body and error. The
 * script is read at the time of each call, so a change between two calls affects the later one.
 */
#pragma once
// A stand-in for the internet layer that records every call with its arguments and answers from a
// script: which step fails, the response header block and the body. Single-threaded use.
#include <optional>
#include <string>
#include <vector>

#include "platform/internet.h"

namespace zv::test {

class RecordingInternet final : public Internet {
 public:
  // An empty optional stays distinct from an empty string here, so a test can tell an argument
  // left out from one given as blank.
  struct OpenCall {
    std::string agent;
    InternetAccess access;
    std::optional<std::string> proxyList, bypassList;
  };
  struct ConnectCall {
    InternetHandle session;
    std::string host;
    int port;
    std::optional<std::string> userName, password;
  };
  struct OpenRequestCall {
    InternetHandle connection;
    std::string verb, objectName, version;
    std::uint32_t flags;
  };
  struct SendCall {
    InternetHandle request;
    std::string headers, body;
  };
  struct CookieCall {
    std::string url, name, data;
  };

  // The script.
  bool failOpen = false, failConnect = false, failOpenRequest = false, failSend = false;
  // A whole block: status line, header lines and the closing blank line. Its Content-Length is
  // plain text that does not follow responseBody, so a test that changes the body adjusts it here.
  std::string responseHeaders = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n";
  std::string responseBody = "body";
  TransferError sendError = TransferError::Refused;  // why a failed send failed

  // The record. `calls` names every call in order: open, connect, openRequest, addRequestHeaders,
  // sendRequest, readFile, queryRawHeaders, takeResponse, close:<handle>, setCookie, perform.
  std::vector<std::string> calls;
  // Entries stand in call order within each list; the order between different kinds of call is
  // found in calls alone.
  std::vector<OpenCall> opens;
  std::vector<ConnectCall> connects;
  std::vector<OpenRequestCall> openRequests;
  std::vector<std::string> addedHeaders;
  std::vector<SendCall> sends;
  std::vector<std::size_t> readSizes;
  std::vector<std::size_t> queryLengths;
  std::vector<CookieCall> cookies;
  std::vector<HttpRequest> performs;

  // Distinct values show in the record which handle was passed where, and none is 0 because that
  // means failure.
  static constexpr InternetHandle kSession = 11, kConnection = 22, kRequest = 33;

  InternetHandle open(const std::string& agent, InternetAccess access,
                      const std::optional<std::string>& proxyList,
                      const std::optional<std::string>& bypassList) override;
  InternetHandle connect(InternetHandle session, const std::string& host, int port,
                         const std::optional<std::string>& userName,
                         const std::optional<std::string>& password) override;
  InternetHandle openRequest(InternetHandle connection, const std::string& verb,
                             const std::string& objectName, const std::string& version,
                             std::uint32_t flags) override;
  bool addRequestHeaders(InternetHandle request, const std::string& headers) override;
  bool sendRequest(InternetHandle request, const std::string& headers, std::string_view body) override;
  bool readFile(InternetHandle request, char* buffer, std::size_t size, std::size_t& bytesRead) override;
  bool queryRawHeaders(InternetHandle request, char* buffer, std::size_t& length) override;
  HttpResponse takeResponse(InternetHandle request) override;
  bool closeHandle(InternetHandle handle) override;
  bool setCookie(const std::string& url, const std::string& name, const std::string& data) override;
  HttpResponse perform(HttpRequest request) override;

 private:
  HttpResponse scriptedResponse() const;

  // Result of the latest sendRequest; while false, readFile and queryRawHeaders fail.
  bool sent_ = false;
  // Body bytes already handed out by readFile. A further send does not set it back, so one object
  // delivers its body once.
  std::size_t readOffset_ = 0;
};

}  // namespace zv::test
