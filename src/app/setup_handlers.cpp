#include "app/setup_handlers.h"

#include <atomic>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>

#include "app/window_controls.h"
#include "setup/keyword_builder.h"
#include "setup/region_table.h"
#include "state/background_threads.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

constexpr std::string_view kPasswordOutsideCodePage = "密码含有GBK编码无法表示的字符，未发送登录请求";
constexpr std::string_view kKeywordFileFilter = ".txt|*.txt";

std::atomic<bool> loginRunning{false};

bool stopping() {
  return backgroundThreads().stopping();
}

// Wait cursor and the four buttons disabled, in this order; undone in the same order.
void showBusy(Controls& controls, bool busy) {
  if (busy) controls.setMousePointer(WindowId::Keyword, MousePointer::Wait);
  for (const std::string* button : keywordWindowControls().buttons()) {
    controls.setDisabled(WindowId::Keyword, *button, busy);
  }
  if (!busy) controls.setMousePointer(WindowId::Keyword, MousePointer::Arrow);
}

// Runs `work`, which makes the window ready again when done, on a thread of its own so that the
// interface thread keeps painting (here when no thread can be made). The window goes busy first, so
// that no click can reach the list before the thread's first step.
void runWhileBusy(Controls& controls, const std::function<void()>& work) {
  showBusy(controls, true);
  if (!backgroundThreads().start(work) && !stopping()) work();
}

void showKeywordCount(Controls& controls, const AppState& state) {
  controls.setText(WindowId::Keyword, keywordWindowControls().countBox,
                   integerText(static_cast<std::int64_t>(state.keywordList.size())));
}

}  // namespace

void bindSetupHandlers(Controls& controls, AppState& state) {
  Controls* const c = &controls;
  AppState* const s = &state;
  const KeywordWindowControls& keywordWindow = keywordWindowControls();

  controls.bind(WindowId::Login, "", ControlEvent::Created, [s] { s->regions = regionTable(); });
  controls.bind(WindowId::Login, loginWindowControls().loginButton, ControlEvent::Clicked,
                [c, s] { login(*c, *s); });

  controls.bind(WindowId::Keyword, keywordWindow.exportButton, ControlEvent::Clicked,
                [c, s] { exportKeywords(*c, *s); });
  controls.bind(WindowId::Keyword, keywordWindow.patternButton, ControlEvent::Clicked,
                [c] { c->loadWindow(WindowId::Pattern, true); });
  controls.bind(WindowId::Keyword, keywordWindow.importButton, ControlEvent::Clicked,
                [c, s] { importKeywords(*c, *s); });
  controls.bind(WindowId::Keyword, keywordWindow.confirmButton, ControlEvent::Clicked,
                [c] { c->loadWindow(WindowId::Rank, false); });

  controls.bind(WindowId::Pattern, patternWindowControls().confirmButton, ControlEvent::Clicked,
                [c, s] { confirmPatterns(*c, *s); });
}

void login(Controls& controls, AppState& state, LoginService service) {
  // The flag, not a disabled button, keeps a second click (or Enter) out while the answer is awaited:
  // the button keeps its designed look.
  if (loginRunning.exchange(true)) return;
  const LoginWindowControls& window = loginWindowControls();
  // Such a password would go out with "?" in place of those characters: a wrong one, sent for nothing.
  if (!controls.textFitsCodePage(WindowId::Login, window.passwordBox)) {
    loginRunning = false;
    controls.messageBox(gbk(kPasswordOutsideCodePage));
    return;
  }
  LoginCredentials credentials{controls.text(WindowId::Login, window.userNameBox),
                               controls.text(WindowId::Login, window.passwordBox)};

  const bool started = backgroundThreads().start(
      [&controls, &state, service = std::move(service), credentials = std::move(credentials)] {
        LoginResult result = service(credentials);
        controls.runOnInterfaceThread(
            [&controls, &state, result = std::move(result)] {
              if (!stopping()) finishLogin(controls, state, result);
              loginRunning = false;
            },
            false);
      });
  if (!started) loginRunning = false;
}

void finishLogin(Controls& controls, AppState& state, const LoginResult& result) {
  state.adminId = result.adminId;
  if (!result.accepted()) {
    controls.messageBox(loginFailureText(result.failure));
    return;
  }
  state.mainWords = result.mainWords;
  state.suffixes = result.suffixes;
  state.companyName = result.companyName;

  controls.setWindowVisible(WindowId::Login, false);
  controls.loadWindow(WindowId::Keyword, false);
}

bool loginInProgress() {
  return loginRunning.load();
}

void confirmPatterns(Controls& controls, AppState& state) {
  const PatternWindowControls& window = patternWindowControls();
  state.patternMain = controls.ticked(WindowId::Pattern, window.mainBox);
  state.patternRegionMain = controls.ticked(WindowId::Pattern, window.regionMainBox);
  state.patternMainSuffix = controls.ticked(WindowId::Pattern, window.mainSuffixBox);
  state.patternRegionMainSuffix = controls.ticked(WindowId::Pattern, window.regionMainSuffixBox);

  runWhileBusy(controls, [&controls, &state] { generateKeywords(controls, state); });
  controls.destroyWindow(WindowId::Pattern);
}

void generateKeywords(Controls& controls, AppState& state) {
  if (stopping()) return;
  showBusy(controls, true);

  bool outOfMemory = false;
  try {
    // On shutdown the list is left as far as it got; nobody shows it any more.
    if (!buildKeywordList(keywordPatterns(state), state.keywordList, stopping)) return;
  } catch (const std::exception&) {  // the list would not fit in memory
    state.keywordList.clear();
    outOfMemory = true;
  }

  showKeywordCount(controls, state);
  showBusy(controls, false);
  if (outOfMemory) controls.messageBox(gbk("关键词太多，内存不足"));
}

void importKeywords(Controls& controls, AppState& state) {
  const std::string& dialog = keywordWindowControls().fileDialog;
  FileDialogRequest request;
  request.type = FileDialogKind::Open;
  request.filter = kKeywordFileFilter;
  if (!controls.showFileDialog(WindowId::Keyword, dialog, request)) return;

  const std::string fileName = controls.dialogFileName(WindowId::Keyword, dialog);
  runWhileBusy(controls, [&controls, &state, fileName] { loadKeywordFile(controls, state, fileName); });
}

void loadKeywordFile(Controls& controls, AppState& state, const std::string& fileName) {
  // The old list makes way first, so that a huge file never has two lists in memory at once.
  state.keywordList = KeywordList();
  KeywordFileContents contents = readKeywordFile(fileName, stopping);
  if (contents.error != KeywordFileError::None) return;
  state.keywordList = std::move(contents.list);
  showKeywordCount(controls, state);
  showBusy(controls, false);
  for (const std::string& message : contents.messages) controls.messageBox(message);
}

void exportKeywords(Controls& controls, const AppState& state) {
  const std::string& dialog = keywordWindowControls().fileDialog;
  FileDialogRequest request;
  request.type = FileDialogKind::Save;
  request.filter = kKeywordFileFilter;
  request.defaultExtension = ".txt";
  request.setFileName = true;
  request.fileName = "keywords";
  if (!controls.showFileDialog(WindowId::Keyword, dialog, request)) return;

  const std::string fileName = controls.dialogFileName(WindowId::Keyword, dialog);
  runWhileBusy(controls, [&controls, &state, fileName] { saveKeywordFile(controls, state, fileName); });
}

void saveKeywordFile(Controls& controls, const AppState& state, const std::string& fileName) {
  const KeywordFileError error = writeKeywordFile(fileName, state.keywordList, stopping);
  if (error == KeywordFileError::Stopped) return;
  showBusy(controls, false);
  if (error == KeywordFileError::NotWritten) controls.messageBox(gbk("导出失败"));
}

}  // namespace zv
