#pragma once
// The login: posts the credentials to the reporting service and reads the account's words and company
// name from its JSON answer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/internet.h"
#include "support/text.h"

namespace zv {

// application/x-www-form-urlencoded byte serialisation: 0-9 A-Z a-z * - . _ kept, space as "+", every
// other byte as "%XX" with upper-case hexadecimal digits.
std::string formEncode(std::string_view bytes);

// "username=" + the form-encoded UTF-8 of the user name + "&password=" + the form-encoded password
// bytes as typed (no code-page conversion).
Bytes loginRequestBody(std::string_view userName, std::string_view password);

// The credentials as typed, code page 936.
struct LoginCredentials {
  Text userName;
  Text password;
};

// Why a login gave no account.
enum class LoginFailure : std::uint8_t {
  None,
  NoAnswer,  // no whole 2xx answer came: refused, unreachable, timed out, cut short, an error status
  Refused,   // the service answered without an account: the user name or password is wrong
};

// The account of a login, or why there is none.
struct LoginResult {
  LoginFailure failure = LoginFailure::NoAnswer;
  int status = 0;                             // the answer's HTTP status; 0 without an answer
  TransferError error = TransferError::None;  // why the transfer failed
  std::int32_t adminId = 0;                   // the service's word; below 1 unless accepted
  TextList mainWords;                         // the account's, when accepted
  TextList suffixes;
  Text companyName;

  bool accepted() const { return failure == LoginFailure::None; }
};

// What the LoginWindow shows for a failure: "无法连接服务器" or "用户名或密码错误" (code page 936).
std::string loginFailureText(LoginFailure failure);

// Reads the service's JSON answer. Any whole answer with a 2xx status, even an empty one, is the service's
// word on the credentials; an HTTP error status or an answer cut short is not.
LoginResult readLoginAnswer(const HttpResponse& answer);

// Posts the credentials to the reporting service's login endpoint and reads its answer. The session
// cookie that the service sets stays in the shared cookie store for the uploads.
LoginResult requestLogin(const LoginCredentials& credentials);

using LoginService = std::function<LoginResult(const LoginCredentials&)>;

}  // namespace zv
