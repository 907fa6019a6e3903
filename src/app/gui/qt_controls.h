#pragma once
// The controls layer over Qt Widgets. Every call may come from any thread: on the GUI thread it runs at
// once; from another thread it is carried out on the GUI thread while the caller waits. After
// beginShutdown() calls from other threads return at once with empty values, so the GUI thread can wait
// for those threads without either waiting for the other.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/controls.h"

namespace zv {

class DesignedWindow;

class QtControls : public QObject, public Controls {
  Q_OBJECT
 public:
  // Create on the GUI thread, after the QApplication.
  QtControls();
  ~QtControls() override;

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

  // From now on calls from other threads return at once with empty values, and tasks handed over are
  // dropped. Call on the GUI thread before waiting for the background threads.
  void beginShutdown();
  bool shuttingDown() const { return shuttingDown_.load(); }

  // The window's widget (GUI thread only; tests and screenshots), or nullptr.
  DesignedWindow* window(WindowId window) const;

  // Test hooks, so that no dialog blocks a test. The next message box calls `handler` with its text
  // instead of showing; a persistent handler answers every message box until cleared.
  static void setNextMessageBoxHandler(std::function<void(const std::string&)> handler);
  static void setMessageBoxHandler(std::function<void(const std::string&)> handler);
  // The next yes/no question calls `handler` with its text and takes its answer instead of showing.
  static void setNextYesNoHandler(std::function<bool(const std::string&)> handler);
  // The next file dialog is answered with (confirmed, fileName) instead of showing.
  static void setNextFileDialogAnswer(bool confirmed, const std::string& fileName);
  // The next date range question calls `handler` with its caption and the range offered, and takes its
  // answer instead of showing.
  static void setNextDateRangeHandler(
      std::function<std::optional<DateRange>(const std::string&, const DateRange&)> handler);
  // Replaces opening the browser (e.g. to record the URLs); an empty function restores it.
  static void setBrowserOpener(std::function<void(const std::string&)> opener);

 signals:
  // No visible window is left: the program should end.
  void lastVisibleWindowGone();

 private:
  // Runs `work` on the GUI thread and waits; false when it could not run (shutdown).
  bool onGui(const std::function<void()>& work);
  void deliver(WindowId window, const std::string& control, ControlEvent event);
  void forget(WindowId window);
  void checkVisibleWindowsLater();

  struct Binding {
    WindowId window;
    std::string control;
    ControlEvent event;
    EventHandler handler;
  };
  std::vector<Binding> bindings_;                         // GUI thread only
  std::map<WindowId, QPointer<DesignedWindow>> windows_;  // GUI thread only
  std::atomic<bool> shuttingDown_{false};
  bool visibleCheckQueued_ = false;
};

}  // namespace zv
