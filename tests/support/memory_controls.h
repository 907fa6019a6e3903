#pragma once
// The controls layer held in memory, for unit tests of the handlers: the four windows with their
// designed controls and no toolkit. Test hooks play the user (click, type, pick a row) and answer the
// dialogs. Thread-safe; handlers run outside the internal lock, on the thread that triggered them.
//
// Differences from the windowed layer, on purpose:
// - A modal loadWindow marks the window modal and returns at once instead of when the window is gone.
//   While it exists, clicks on every other window are ignored; the test then drives the modal window
//   and destroys it (or closes it with closeWindow).
// - runOnInterfaceThread runs the task at once on the calling thread: there is no interface thread.
// - showFileDialog answers from a queue (queueFileDialogAnswer); with the queue empty it is cancelled.
//   askYesNo likewise (queueYesNoAnswer); with the queue empty it answers 否, as closing the box does.
//   askDateRange likewise (queueDateRangeAnswer); with the queue empty it is cancelled.
// - It counts the calls each thread makes, so tests can see how often a thread would wait for the
//   interface thread (interfaceCalls).
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/controls.h"

namespace zv {

class MemoryControls : public Controls {
 public:
  MemoryControls() = default;

  void bind(WindowId window, std::string_view control, ControlEvent event, EventHandler handler) override;

  void loadWindow(WindowId window, bool modal) override;
  void destroyWindow(WindowId window) override;
  bool windowExists(WindowId window) override;
  void setWindowVisible(WindowId window, bool visible) override;
  bool windowVisible(WindowId window) override;
  void setCaption(WindowId window, const std::string& caption) override;
  std::string caption(WindowId window) override;
  void setMousePointer(WindowId window, MousePointer pointer) override;
  MousePointer mousePointer(WindowId window) override;

  bool controlExists(WindowId window, std::string_view control) override;
  std::string text(WindowId window, std::string_view control) override;
  bool textFitsCodePage(WindowId window, std::string_view control) override;
  void setText(WindowId window, std::string_view control, const std::string& text) override;
  bool disabled(WindowId window, std::string_view control) override;
  void setDisabled(WindowId window, std::string_view control, bool disabled) override;
  std::string toolTip(WindowId window, std::string_view control) override;
  void setToolTip(WindowId window, std::string_view control, const std::string& text) override;
  bool ticked(WindowId window, std::string_view control) override;
  void setTicked(WindowId window, std::string_view control, bool ticked) override;
  std::uint32_t backgroundColour(WindowId window, std::string_view control) override;
  void setBackgroundColour(WindowId window, std::string_view control, std::uint32_t rgb) override;
  int progressPosition(WindowId window, std::string_view control) override;
  void setProgressPosition(WindowId window, std::string_view control, int position) override;

  void setListRows(WindowId window, std::string_view list, const ListRowSource* rows) override;
  void showNewListRows(WindowId window, std::string_view list) override;
  int selectedRow(WindowId window, std::string_view list) override;
  void setSelectedRow(WindowId window, std::string_view list, int row) override;
  void setListColumns(WindowId window, std::string_view list, std::vector<ListColumn> columns) override;
  void setChartSeries(WindowId window, std::string_view chart, const std::string& title,
                      std::vector<ChartSeries> series) override;

  std::string tabCaption(WindowId window, std::string_view tabControl, int page) override;
  void setTabCaption(WindowId window, std::string_view tabControl, int page,
                     const std::string& text) override;

  void messageBox(const std::string& text) override;
  bool askYesNo(const std::string& text) override;
  bool showFileDialog(WindowId window, std::string_view dialog, const FileDialogRequest& request) override;
  std::string dialogFileName(WindowId window, std::string_view dialog) override;
  std::optional<DateRange> askDateRange(const std::string& caption, const DateRange& offered) override;
  void openInBrowser(const std::string& url) override;
  void runOnInterfaceThread(std::function<void()> task, bool wait) override;

  // Test hooks; they count as no call. Each action returns whether it reached the control.
  // Fires the control's Clicked handler; ignored when the control is disabled, its window hidden, or
  // another window is modal.
  bool click(WindowId window, std::string_view control);
  // Selects `row` (a row outside the list clears the selection, like a click below the last row) and
  // fires the list's ListClicked handler; ignored like click.
  bool clickList(WindowId window, std::string_view list, int row);
  // clickList, then, when `row` is one of the shown rows, the list's ListDoubleClicked handler.
  bool doubleClickList(WindowId window, std::string_view list, int row);
  // Selects `row` without a click (keyboard); fires nothing.
  void selectRow(WindowId window, std::string_view list, int row);
  // Replaces an edit box's text as typing would; ignored when the window takes no input.
  bool typeText(WindowId window, std::string_view control, const std::string& text);
  // typeText for UTF-8 as the keyboard gives it: the box holds it in code page 936, a character that code
  // page lacks as "?", and textFitsCodePage tells that it did.
  bool typeUtf8Text(WindowId window, std::string_view control, std::string_view utf8Text);
  // The user closes the window by its title bar: the window is destroyed, no handler runs.
  bool closeWindow(WindowId window);
  // True while another window is modal, so `window` takes no input.
  bool inputBlocked(WindowId window);
  bool windowModal(WindowId window);

  std::vector<std::string> messages() const;
  void clearMessages();
  void queueFileDialogAnswer(bool confirmed, std::string fileName = {});
  void queueYesNoAnswer(bool yes);
  // The questions askYesNo was asked, in order.
  std::vector<std::string> questions() const;
  std::vector<FileDialogRequest> fileDialogRequests() const;
  // The next askDateRange's answer; std::nullopt cancels.
  void queueDateRangeAnswer(std::optional<DateRange> answer);
  struct DateRangeRequest {
    std::string caption;
    DateRange offered;
  };
  std::vector<DateRangeRequest> dateRangeRequests() const;
  std::vector<std::string> openedUrls() const;
  // How often the window has been loaded, to tell a fresh load from a kept window.
  int loadCount(WindowId window) const;
  // How many rows the list shows (up to the last showNewListRows); -1 when it does not exist.
  int shownRows(WindowId window, std::string_view list);
  // The list's columns: as designed until setListColumns.
  std::vector<ListColumn> listColumns(WindowId window, std::string_view list);
  // What the chart was last given; chartPoints are the first series' points.
  std::string chartTitle(WindowId window, std::string_view chart);
  std::vector<ChartPoint> chartPoints(WindowId window, std::string_view chart);
  std::vector<ChartSeries> chartSeries(WindowId window, std::string_view chart);
  // The calls each thread has made through the Controls interface, a runOnInterfaceThread task with
  // every call it makes counting as one: the times each thread would have waited for the interface
  // thread.
  std::map<std::thread::id, int> interfaceCalls() const;
  int interfaceCalls(std::thread::id thread) const;

 private:
  struct ControlState {
    int kind = 0;  // ControlKind
    std::string text;
    bool textFits = true;  // false: `text` stands for characters code page 936 lacks
    bool disabled = false;
    std::string toolTip;
    bool ticked = false;
    std::uint32_t background = 0;
    int progress = 0;
    const ListRowSource* rows = nullptr;  // result lists
    int shownRows = 0;
    int selected = -1;
    std::string fileName;                  // file dialogs
    std::vector<std::string> tabCaptions;  // tab controls
    std::vector<ListColumn> columns;       // result lists
    std::string chartTitle;                // charts
    std::vector<ChartSeries> chartSeries;
  };
  struct WindowState {
    std::string caption;
    bool visible = true;
    bool modal = false;
    MousePointer pointer = MousePointer::Arrow;
    std::map<std::string, ControlState, std::less<>> controls;
  };
  struct Binding {
    WindowId window;
    std::string control;
    ControlEvent event;
    EventHandler handler;
  };
  struct FileDialogAnswer {
    bool confirmed;
    std::string fileName;
  };

  // Counts an interface call of the calling thread and locks mutex_.
  std::unique_lock<std::mutex> enter();

  // Callers hold mutex_.
  WindowState* findWindow(WindowId window);
  ControlState* findControl(WindowId window, std::string_view control);
  bool blockedLocked(WindowId window) const;
  EventHandler handlerFor(WindowId window, std::string_view control, ControlEvent event) const;

  mutable std::mutex mutex_;
  std::map<WindowId, WindowState> windows_;
  std::vector<Binding> bindings_;
  std::map<WindowId, int> loadCounts_;
  std::vector<std::string> messages_;
  std::deque<FileDialogAnswer> fileDialogAnswers_;
  std::deque<bool> yesNoAnswers_;
  std::vector<std::string> questions_;
  std::deque<std::optional<DateRange>> dateRangeAnswers_;
  std::vector<DateRangeRequest> dateRangeRequests_;
  std::vector<FileDialogRequest> fileDialogRequests_;
  std::vector<std::string> openedUrls_;
  std::map<std::thread::id, int> interfaceCalls_;
};

}  // namespace zv
