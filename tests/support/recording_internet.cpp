/*
 * Each call first puts its name into calls, and where it has a list of its own its arguments too,
 * before the script decides the result, so steps that fail are on record as well. Handles are
 * noted or ignored but not checked, so a send works even without an earlier openRequest. A
 * successful sendRequest opens the way for readFile and queryRawHeaders, which hand out the
 * response piecemeal through the caller's buffers. takeResponse and perform build the whole
 * response at once and leave the read offset alone.
 */
#include "support/recording_internet.h"

#include <algorithm>
#include <cstring>

namespace zv::test {

InternetHandle RecordingInternet::open(const std::string& agent, InternetAccess access,
                                       const std::optional<std::string>& proxyList,
                                       const std::optional<std::string>& bypassList) {
  calls.push_back("open");
  opens.push_back({agent, access, proxyList, bypassList});
  // 0 is the handle value that reports failure; connect and openRequest answer the same way.
  return failOpen ? 0 : kSession;
}

InternetHandle RecordingInternet::connect(InternetHandle session, const std::string& host, int port,
                                          const std::optional<std::string>& userName,
                                          const std::optional<std::string>& password) {
  calls.push_back("connect");
  connects.push_back({session, host, port, userName, password});
  return failConnect ? 0 : kConnection;
}

InternetHandle RecordingInternet::openRequest(InternetHandle connection, const std::string& verb,
                                              const std::string& objectName, const std::string& version,
                                              std::uint32_t flags) {
  calls.push_back("openRequest");
  openRequests.push_back({connection, verb, objectName, version, flags});
  return failOpenRequest ? 0 : kRequest;
}

bool RecordingInternet::addRequestHeaders(InternetHandle, const std::string& headers) {
  calls.push_back("addRequestHeaders");
  addedHeaders.push_back(headers);
  return true;
}

bool RecordingInternet::sendRequest(InternetHandle request, const std::string& headers,
                                    std::string_view body) {
  calls.push_back("sendRequest");
  // The body arrives as a view, so the record takes its own copy that outlives the caller's
  // buffer.
  sends.push_back({request, headers, std::string(body)});
  sent_ = !failSend;
  return sent_;
}

// Copies the next part of the body and moves the offset on. With the body "body" and a size of 3,
// successive calls give 3, 1 and then 0 bytes, all returning true; 0 bytes with true marks the
// end, while false means that no send has succeeded.
bool RecordingInternet::readFile(InternetHandle, char* buffer, std::size_t size, std::size_t& bytesRead) {
  calls.push_back("readFile");
  readSizes.push_back(size);
  bytesRead = 0;
  if (!sent_) return false;
  bytesRead = std::min(size, responseBody.size() - readOffset_);
  std::memcpy(buffer, responseBody.data() + readOffset_, bytesRead);
  readOffset_ += bytesRead;
  return true;
}

// The length goes both ways: in as the buffer's size, out as the size needed, terminator included,
// or on success as the text length without it. The default header block has 38 characters, so a
// length of 38 fails and becomes 39, and a retry with 39 succeeds and reports 38.
bool RecordingInternet::queryRawHeaders(InternetHandle, char* buffer, std::size_t& length) {
  calls.push_back("queryRawHeaders");
  queryLengths.push_back(length);
  if (!sent_) return false;
  if (responseHeaders.size() + 1 > length) {
    length = responseHeaders.size() + 1;
    return false;
  }
  std::memcpy(buffer, responseHeaders.data(), responseHeaders.size());
  buffer[responseHeaders.size()] = '\0';
  length = responseHeaders.size();
  return true;
}

HttpResponse RecordingInternet::scriptedResponse() const {
  HttpResponse response;
  // A failed send yields just the error, with no header lines or body added.
  if (failSend) {
    response.error = sendError;
    return response;
  }
  response.addHeaderLines(responseHeaders);
  response.body = responseBody;
  return response;
}

HttpResponse RecordingInternet::takeResponse(InternetHandle) {
  calls.push_back("takeResponse");
  // Without any recorded send there is nothing to answer, which gives Other rather than the
  // scripted sendError.
  if (sends.empty()) {
    HttpResponse never;
    never.error = TransferError::Other;
    return never;
  }
  return scriptedResponse();
}

HttpResponse RecordingInternet::perform(HttpRequest request) {
  calls.push_back("perform");
  performs.push_back(std::move(request));
  return scriptedResponse();
}

bool RecordingInternet::closeHandle(InternetHandle handle) {
  // The handle becomes part of the entry, for example "close:33" for the request, so the order of
  // closing can be checked.
  calls.push_back("close:" + std::to_string(handle));
  return true;
}

bool RecordingInternet::setCookie(const std::string& url, const std::string& name, const std::string& data) {
  calls.push_back("setCookie");
  cookies.push_back({url, name, data});
  return true;
}

}  // namespace zv::test
