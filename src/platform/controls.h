#pragma once
// The controls layer: handlers read and change the windows through (window, control name), never through
// a toolkit. Texts are code page 936. Any thread may call; a call from another thread is carried out on
// the interface thread and waited for. A call addressed to a window (or control) that does not exist
// does nothing and reads as empty text, 0, false or -1.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zv {

enum class WindowId { Login, Keyword, Pattern, Rank };

enum class ControlEvent {
  Clicked,      // a button was clicked (Enter in the password box clicks the login button)
  ListClicked,  // a left click in a result list's item area, after the selection updated
  Created,      // the window was created (control name: empty)
};

enum MousePointer : int { ArrowPointer = 1, WaitPointer = 4 };

// RGB as the program stores colours: 0x00BBGGRR.
constexpr std::uint32_t rgbColour(int red, int green, int blue) {
  return static_cast<std::uint32_t>(red) | (static_cast<std::uint32_t>(green) << 8) |
         (static_cast<std::uint32_t>(blue) << 16);
}
constexpr std::uint32_t kButtonBlue = rgbColour(56, 181, 230);
constexpr std::uint32_t kButtonGrey = rgbColour(128, 128, 128);

struct FileDialogRequest {
  int type = 0;                  // 0 open, 1 save
  std::string filter;            // description and pattern joined by "|", e.g. ".txt|*.txt"
  std::string defaultExtension;  // empty for none
  bool setFileName = false;      // true: offer `fileName`; false: offer the dialog's last name
  std::string fileName;
};

using EventHandler = std::function<void()>;

class Controls {
 public:
  virtual ~Controls() = default;

  // Handlers, bound once by start-up. Created fires inside loadWindow, before it returns. Several handlers
  // bound to one event run in the order they were bound.
  virtual void bind(WindowId window, std::string_view control, ControlEvent event, EventHandler handler) = 0;

  // Windows. A modal load returns when that window is gone; a window is loaded afresh with its designed
  // controls each time. Loading an already loaded window does nothing.
  virtual void loadWindow(WindowId window, bool modal) = 0;
  virtual void destroyWindow(WindowId window) = 0;
  virtual bool windowExists(WindowId window) = 0;
  virtual void setWindowVisible(WindowId window, bool visible) = 0;
  virtual bool windowVisible(WindowId window) = 0;
  virtual void setCaption(WindowId window, const std::string& caption) = 0;
  virtual std::string caption(WindowId window) = 0;
  virtual void setMousePointer(WindowId window, int pointer) = 0;
  virtual int mousePointer(WindowId window) = 0;

  // Control properties.
  virtual bool controlExists(WindowId window, std::string_view control) = 0;
  virtual std::string text(WindowId window, std::string_view control) = 0;
  virtual void setText(WindowId window, std::string_view control, const std::string& text) = 0;
  virtual bool disabled(WindowId window, std::string_view control) = 0;
  virtual void setDisabled(WindowId window, std::string_view control, bool disabled) = 0;
  virtual bool ticked(WindowId window, std::string_view control) = 0;
  virtual void setTicked(WindowId window, std::string_view control, bool ticked) = 0;
  virtual std::uint32_t backgroundColour(WindowId window, std::string_view control) = 0;
  virtual void setBackgroundColour(WindowId window, std::string_view control, std::uint32_t rgb) = 0;
  // A progress bar keeps its position within 0..100.
  virtual int progressPosition(WindowId window, std::string_view control) = 0;
  virtual void setProgressPosition(WindowId window, std::string_view control, int position) = 0;

  // Result lists. appendRow returns the new row's 0-based index, or -1 when the list does not exist.
  virtual int appendRow(WindowId window, std::string_view list) = 0;
  virtual void setCellText(WindowId window, std::string_view list, int row, int column,
                           const std::string& text) = 0;
  virtual std::string cellText(WindowId window, std::string_view list, int row, int column) = 0;
  virtual int rowCount(WindowId window, std::string_view list) = 0;
  virtual int selectedRow(WindowId window, std::string_view list) = 0;  // -1 when none

  // Dialogs. A message box shows `text` with an OK button and the caption "信息：", modal to the program.
  virtual void messageBox(const std::string& text) = 0;
  // Shows the window's file dialog control; returns whether the user confirmed. The dialog keeps the
  // confirmed file name for its next use; a cancel leaves the name as it was.
  virtual bool showFileDialog(WindowId window, std::string_view dialog, const FileDialogRequest& request) = 0;
  virtual std::string dialogFileName(WindowId window, std::string_view dialog) = 0;

  // Opens a URL in the default browser and returns at once (never through a shell).
  virtual void openInBrowser(const std::string& url) = 0;

  // Runs `task` on the interface thread: at once when called there, else handed to it. With `wait` the
  // caller blocks until the task has run; without, it returns at once. Lets a handler do slow work on a
  // background thread and finish on the interface thread. A task handed over once shutdown has begun
  // may be dropped.
  virtual void runOnInterfaceThread(std::function<void()> task, bool wait) = 0;
};

}  // namespace zv
