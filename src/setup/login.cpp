/*
 * Logs in to the reporting service and turns its answer into an account or a reason for failure.
 * requestLogin form-encodes the credentials, posts them, stores the response's cookies and passes
 * the response to readLoginAnswer. The result starts as NoAnswer, becomes Refused once a whole 2xx
 * answer is there, and None only with a valid account id.
 */
#include "setup/login.h"

#include <utility>

#include "http/web_request.h"
#include "platform/settings.h"
#include "support/json_object.h"
#include "support/text_codec.h"

namespace zv {
namespace {

bool keptByFormEncoding(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

}  // namespace

std::string formEncode(std::string_view bytes) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  // Three bytes per input byte is the worst case, when each one becomes "%XX".
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
    // Where char is signed, bytes from 0x80 up are negative, and the shift below would index
    // outside the digits. As unsigned, 0xE4 becomes "%E4".
    const auto byte = static_cast<unsigned char>(c);
    if (keptByFormEncoding(byte)) {
      encoded += c;
    } else if (byte == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 0x0F];
    }
  }
  return encoded;
}

Bytes loginRequestBody(std::string_view userName, std::string_view password) {
  return "username=" + formEncode(gbkToUtf8(userName)) + "&password=" + formEncode(password);
}

LoginResult requestLogin(const LoginCredentials& credentials) {
  const std::string url = settings().reportServiceOrigin + "/admin/baobiaoapi/cxlogin";
  const HttpResponse response = systemInternet().perform(
      formPostRequest(url, loginRequestBody(credentials.userName, credentials.password)));
  // Stored before the answer is judged, so cookies of a refused login are handed over too.
  storeResponseCookies(url, response);
  return readLoginAnswer(response);
}

std::string loginFailureText(LoginFailure failure) {
  return gbk(failure == LoginFailure::Refused ? "用户名或密码错误" : "无法连接服务器");
}

LoginResult readLoginAnswer(const HttpResponse& answer) {
  LoginResult result;
  // Status and error are copied before any return, so they also describe a failed transfer.
  result.status = answer.status;
  result.error = answer.error;
  // An error page, or an answer cut short, says nothing about the credentials.
  if (!answer.answered() || answer.error != TransferError::None || answer.status < 200 ||
      answer.status >= 300)
    return result;
  result.failure = LoginFailure::Refused;
  JsonObject document;
  document.parse(utf8ToGbk(textUpToZero(answer.body)));
  result.adminId = textToInt32(document.getValue("admin_id", false));
  // The id alone decides acceptance; without one of at least 1 the words and company name stay
  // empty.
  if (result.adminId < 1) return result;
  result.failure = LoginFailure::None;
  result.mainWords = splitText(document.getValue("keywords.keyword", false), ",");
  result.suffixes = splitText(document.getValue("keywords.ciwei", false), ",");
  result.companyName = document.getValue("company", false);
  return result;
}

}  // namespace zv
