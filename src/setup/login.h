#pragma once
// The LoginWindow's button: posts the typed credentials to the reporting service and takes over the
// account's words and company name from its JSON answer.
#include <functional>
#include <string>
#include <string_view>

#include "platform/controls.h"
#include "state/app_state.h"
#include "support/text.h"

namespace zv {

// application/x-www-form-urlencoded byte serialisation: 0-9 A-Z a-z * - . _ kept, space as "+", every
// other byte as "%XX" with upper-case hexadecimal digits.
std::string formEncode(std::string_view bytes);

// "username=" + the form-encoded UTF-8 of the user name + "&password=" + the form-encoded password
// bytes as typed (no code-page conversion).
Bytes loginRequestBody(std::string_view userName, std::string_view password);

// Sends a login body and gives back the answer bytes, empty when no answer came.
using LoginRequest = std::function<Bytes(const Bytes& body)>;

// POSTs the body to the reporting service's login endpoint.
Bytes postLoginRequest(const Bytes& body);

// The click handler. The request runs on a background thread so that the window keeps repainting;
// the answer is taken over on the interface thread. A click while a login is under way does nothing.
void login(Controls& controls, AppState& state, LoginRequest request = postLoginRequest);

// Takes over a login answer (interface thread): the account's fields on success, else a message box.
void finishLogin(Controls& controls, AppState& state, const Bytes& answer);

// True from a click that starts a login until its answer has been taken over.
bool loginInProgress();

}  // namespace zv
