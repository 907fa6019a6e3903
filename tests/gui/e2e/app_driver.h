#pragma once
// Drives the real windows of the whole program as a person would: types into the edit boxes and clicks
// the buttons of the Qt widgets, with every handler of the program bound, against zelvoran-devserver.
// Message boxes and file dialogs are answered through the controls layer's test hooks.
#include <gtest/gtest.h>

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/gui/qt_controls.h"
#include "state/app_state.h"
#include "support/devserver_process.h"

namespace zv::test {

class AppDriver : public ::testing::Test {
 protected:
  // Starts a devserver, points the settings at it, binds every handler and loads the LoginWindow.
  void SetUp() override;
  // Closes what is left of the windows and waits for the program's background threads.
  void TearDown() override;

  QtControls& controls() { return *controls_; }
  AppState& state() { return *state_; }
  DevserverProcess& server() { return *server_; }

  // The widget of a control, found by its design name (UTF-8); fails the test when missing.
  QWidget* widget(WindowId window, const char* utf8Name);
  // Mouse click on a button or check box of a window.
  void click(WindowId window, const char* utf8Name);
  // Clears an edit box and types `text` (UTF-8) into it key by key.
  void type(WindowId window, const char* utf8Name, const QString& text);
  // The text of a control, as UTF-8.
  std::string textOf(WindowId window, const char* utf8Name);

  // Types the credentials and clicks the login button; returns the messages shown once the login has
  // either opened the KeywordWindow or shown a message.
  std::vector<std::string> logIn(const QString& userName, const QString& password);

  // Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
  static bool spinUntil(const std::function<bool()>& done, int timeoutMs = 20000);

  // Every message box shown, in order, as UTF-8.
  std::vector<std::string> messages;

 private:
  std::unique_ptr<DevserverProcess> server_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<QtControls> controls_;
};

}  // namespace zv::test
