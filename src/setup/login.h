#pragma once
// The LoginWindow's button: posts the typed credentials to the reporting service and takes over the
// account's words and company name from its JSON answer.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/controls.h"
#include "platform/internet.h"
#include "state/app_state.h"
#include "support/text.h"

namespace zv {

// application/x-www-form-urlencoded byte serialisation: 0-9 A-Z a-z * - . _ kept, space as "+", every
// other byte as "%XX" with upper-case hexadecimal digits.
std::string formEncode(std::string_view bytes);

// "username=" + the form-encoded UTF-8 of the user name + "&password=" + the form-encoded password
// bytes as typed (no code-page conversion).
Bytes loginRequestBody(std::string_view userName, std::string_view password);

// Sends a login body and gives back the service's response; one that got no answer at all is not answered().
using LoginRequest = std::function<HttpResponse(const Bytes& body)>;

// POSTs the body to the reporting service's login endpoint.
HttpResponse postLoginRequest(const Bytes& body);

// What a login answer says about the account.
struct LoginAnswer {
  bool answered = false;     // false: no whole 2xx answer came (refused, unreachable, timed out, cut, error)
  std::int32_t adminId = 0;  // below 1: the service refused the credentials
  TextList mainWords;
  TextList suffixes;
  Text companyName;

  bool accepted() const { return answered && adminId >= 1; }
};

// Reads the service's JSON answer. Any whole answer with a 2xx status, even an empty one, is the service's
// word on the credentials; an HTTP error status or an answer cut short is not.
LoginAnswer parseLoginAnswer(const HttpResponse& answer);

// The click handler. The request runs on a background thread so that the window keeps repainting;
// the answer is taken over on the interface thread. A click while a login is under way does nothing.
void login(Controls& controls, AppState& state, LoginRequest request = postLoginRequest);

// Takes over a login answer (interface thread): the account's fields on success, else a message box:
// "无法连接服务器" when no whole 2xx answer came, "用户名或密码错误" for such an answer without an account.
void finishLogin(Controls& controls, AppState& state, const HttpResponse& answer);

// True from a click that starts a login until its answer has been taken over.
bool loginInProgress();

}  // namespace zv
