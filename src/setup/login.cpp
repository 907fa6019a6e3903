#include "setup/login.h"

#include <atomic>
#include <utility>

#include "http/web_request.h"
#include "platform/settings.h"
#include "state/background_threads.h"
#include "support/json_object.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr std::string_view kUserNameBox = "编辑框_用户名";
constexpr std::string_view kPasswordBox = "编辑框_密码";

constexpr std::string_view kPasswordOutsideCodePage = "密码含有GBK编码无法表示的字符，未发送登录请求";

std::atomic<bool> loginRunning{false};

bool keptByFormEncoding(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

}  // namespace

std::string formEncode(std::string_view bytes) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size() * 3);
  for (const char c : bytes) {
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

HttpResponse postLoginRequest(const Bytes& body) {
  VerbRequest request;
  request.url = settings().reportServiceOrigin + "/admin/baobiaoapi/cxlogin";
  request.verb = "POST";
  request.postBytes = body;
  request.portFromUrl = true;
  return webRequestVerbResponse(request);
}

void login(Controls& controls, AppState& state, LoginRequest request) {
  // The flag, not a disabled button, keeps a second click (or Enter) out while the answer is awaited:
  // the button keeps its designed look.
  if (loginRunning.exchange(true)) return;
  // Such a password would go out with "?" in place of those characters: a wrong one, sent for nothing.
  if (!controls.textFitsCodePage(WindowId::Login, gbk(kPasswordBox))) {
    loginRunning = false;
    controls.messageBox(gbk(kPasswordOutsideCodePage));
    return;
  }
  Bytes body = loginRequestBody(controls.text(WindowId::Login, gbk(kUserNameBox)),
                                controls.text(WindowId::Login, gbk(kPasswordBox)));

  const bool started =
      backgroundThreads().start([&controls, &state, request = std::move(request), body = std::move(body)] {
        HttpResponse answer = request(body);
        controls.runOnInterfaceThread(
            [&controls, &state, answer = std::move(answer)] {
              if (!backgroundThreads().stopping()) finishLogin(controls, state, answer);
              loginRunning = false;
            },
            false);
      });
  if (!started) loginRunning = false;
}

LoginAnswer parseLoginAnswer(const HttpResponse& answer) {
  LoginAnswer account;
  // An error page, or an answer cut short, says nothing about the credentials.
  account.answered =
      answer.answered() && answer.error == TransferError::None && answer.status >= 200 && answer.status < 300;
  if (!account.answered) return account;
  JsonObject document;
  document.parse(utf8ToGbk(textUpToZero(answer.body)));
  account.adminId = textToInt32(document.getValue("admin_id", false));
  if (account.adminId < 1) return account;
  account.mainWords = splitText(document.getValue("keywords.keyword", false), ",");
  account.suffixes = splitText(document.getValue("keywords.ciwei", false), ",");
  account.companyName = document.getValue("company", false);
  return account;
}

void finishLogin(Controls& controls, AppState& state, const HttpResponse& answer) {
  LoginAnswer account = parseLoginAnswer(answer);
  state.adminId = account.adminId;
  // Refused, unreachable, timed out, an error status or a cut answer: the service gave no word.
  if (!account.answered) {
    controls.messageBox(gbk("无法连接服务器"));
    return;
  }
  if (!account.accepted()) {
    controls.messageBox(gbk("用户名或密码错误"));
    return;
  }
  state.mainWords = std::move(account.mainWords);
  state.suffixes = std::move(account.suffixes);
  state.companyName = std::move(account.companyName);

  controls.setWindowVisible(WindowId::Login, false);
  controls.loadWindow(WindowId::Keyword, false);
}

bool loginInProgress() {
  return loginRunning.load();
}

}  // namespace zv
