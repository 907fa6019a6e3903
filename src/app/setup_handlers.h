#pragma once
// The events of the LoginWindow, KeywordWindow and PatternWindow: login, keyword builder, import and export.
#include <string>

#include "app/controls.h"
#include "setup/login.h"
#include "state/app_state.h"

namespace zv {

void bindSetupHandlers(Controls& controls, AppState& state);

// The LoginWindow's button. The request runs on a background thread so that the window keeps repainting;
// the answer is taken over on the interface thread. A click while a login is under way does nothing.
void login(Controls& controls, AppState& state, LoginService service = requestLogin);
// Takes over a login's result (interface thread): the service's admin id always, the account's fields
// on success, else the failure's message box.
void finishLogin(Controls& controls, AppState& state, const LoginResult& result);
// True from a click that starts a login until its answer has been taken over.
bool loginInProgress();

// PatternWindow confirm: stores the four choices, starts the generator on a thread of its own and
// destroys the PatternWindow.
void confirmPatterns(Controls& controls, AppState& state);
// Replaces the keyword list by the keywords of the ticked patterns, showing the wait cursor and keeping
// the four buttons disabled meanwhile. Runs on the generator thread; returns early, touching no control,
// once shutdown begins.
void generateKeywords(Controls& controls, AppState& state);

// KeywordWindow "导入TXT": the chosen file's CR LF lines become the keyword list, read on a background
// thread with the window busy as while generating. A cancelled dialog keeps the current list.
void importKeywords(Controls& controls, AppState& state);
// The import's reading step: the file's lines replace the keyword list, then the count is shown, the
// window made ready again, and each message of the reading shown. Nothing is shown once shutdown begins.
void loadKeywordFile(Controls& controls, AppState& state, const std::string& fileName);

// KeywordWindow "导出": writes the keyword list to the chosen file on a background thread, with the
// window busy as while generating. A cancelled dialog writes nothing and shows nothing.
void exportKeywords(Controls& controls, const AppState& state);
// The export's writing step: the list written by writeKeywordFile; "导出失败" when it cannot be written.
// Stops, showing nothing, once shutdown begins.
void saveKeywordFile(Controls& controls, const AppState& state, const std::string& fileName);

}  // namespace zv
