/*
 * Performs a GET on systemInternet(); the body variant gives nothing when the transfer failed,
 * while a 404's body still comes through.
 */
#include "support/http_get.h"

#include "http/web_request.h"

namespace zv::test {

HttpResponse httpGet(const std::string& url) {
  return systemInternet().perform(webGetRequest(url, {}, nullptr));
}

std::string httpGetBody(const std::string& url) {
  HttpResponse response = httpGet(url);
  return response.error == TransferError::None ? std::move(response.body) : std::string();
}

}  // namespace zv::test
