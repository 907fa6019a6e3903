#pragma once
// The controls layer: handlers read and change the windows through (window, control name), never through
// a toolkit. Texts are code page 936. Any thread may call; a call from another thread is carried out on
// the interface thread and waited for. A call addressed to a window (or control) that does not exist
// does nothing and reads as empty text, 0, false or -1.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class WindowId { Login, Keyword, Pattern, Rank };

enum class ControlEvent {
  Clicked,            // a button was clicked (Enter in the password box clicks the login button)
  ListClicked,        // a left click in a result list's item area, after the selection updated
  ListDoubleClicked,  // a double click on a result list's row, after its ListClicked
  Created,            // the window was created (control name: empty)
};

// The window's mouse pointer, by the numbers the window designs use.
enum class MousePointer { Arrow = 1, Wait = 4 };

// RGB as the program stores colours: 0x00BBGGRR.
constexpr std::uint32_t rgbColour(int red, int green, int blue) {
  return static_cast<std::uint32_t>(red) | (static_cast<std::uint32_t>(green) << 8) |
         (static_cast<std::uint32_t>(blue) << 16);
}
constexpr std::uint32_t kButtonBlue = rgbColour(56, 181, 230);
constexpr std::uint32_t kButtonGrey = rgbColour(128, 128, 128);

enum class FileDialogKind { Open = 0, Save = 1 };

struct FileDialogRequest {
  FileDialogKind type = FileDialogKind::Open;
  std::string filter;            // description and pattern joined by "|", e.g. ".txt|*.txt"
  std::string defaultExtension;  // empty for none
  bool setFileName = false;      // true: offer `fileName`; false: offer the dialog's last name
  std::string fileName;
};

// A point of a chart of positions: where it sits along the time axis, and the position there; a point
// without a position leaves a gap in the line.
struct ChartPoint {
  std::int64_t time = 0;  // seconds since 1970 (UTC)
  std::optional<int> position;
};

// A line of a chart: its name in the legend and its points, oldest first.
struct ChartSeries {
  std::string name;
  std::vector<ChartPoint> points;
};

// A column of a report-style list: its heading and its width in pixels.
struct ListColumn {
  std::string title;
  int width = 0;
};

// Two calendar days, each "YYYY-MM-DD", both included.
struct DateRange {
  std::string from;
  std::string to;
};

using EventHandler = std::function<void()>;

// The rows a list shows. They live outside the window (in an engine's run). Most sources only ever grow,
// and a row once there never changes; a source whose rows change or leave says so by raising its
// rowsVersion. Any thread may read them.
class ListRowSource {
 public:
  virtual int rowCount() const = 0;
  // The text (code page 936) of a cell; empty outside the rows and columns.
  virtual std::string cellText(int row, int column) const = 0;
  // Rises whenever a row changed or left; stays 0 for a source that only grows.
  virtual std::uint64_t rowsVersion() const { return 0; }
  // What hovering over a row shows (code page 936); empty: nothing.
  virtual std::string toolTip(int /*row*/) const { return {}; }

 protected:
  ~ListRowSource() = default;
};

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
  virtual void setMousePointer(WindowId window, MousePointer pointer) = 0;
  virtual MousePointer mousePointer(WindowId window) = 0;  // Arrow when the window does not exist

  // Control properties.
  virtual bool controlExists(WindowId window, std::string_view control) = 0;
  virtual std::string text(WindowId window, std::string_view control) = 0;
  // False when the control's text holds a character that code page 936 lacks: text() gives it as "?".
  virtual bool textFitsCodePage(WindowId window, std::string_view control) = 0;
  virtual void setText(WindowId window, std::string_view control, const std::string& text) = 0;
  virtual bool disabled(WindowId window, std::string_view control) = 0;
  virtual void setDisabled(WindowId window, std::string_view control, bool disabled) = 0;
  // The text shown while the pointer rests on the control; empty shows none.
  virtual std::string toolTip(WindowId window, std::string_view control) = 0;
  virtual void setToolTip(WindowId window, std::string_view control, const std::string& text) = 0;
  virtual bool ticked(WindowId window, std::string_view control) = 0;
  virtual void setTicked(WindowId window, std::string_view control, bool ticked) = 0;
  virtual std::uint32_t backgroundColour(WindowId window, std::string_view control) = 0;
  virtual void setBackgroundColour(WindowId window, std::string_view control, std::uint32_t rgb) = 0;
  // A progress bar keeps its position within 0..100.
  virtual int progressPosition(WindowId window, std::string_view control) = 0;
  virtual void setProgressPosition(WindowId window, std::string_view control, int position) = 0;

  // Lists. A list shows the rows of its source, which must outlive the window; it starts with the rows the
  // source holds when it is set, and shows rows added later at the next showNewListRows, so a flood of
  // appends costs the screen one update. A source whose rowsVersion rose is shown afresh there.
  virtual void setListRows(WindowId window, std::string_view list, const ListRowSource* rows) = 0;
  virtual void showNewListRows(WindowId window, std::string_view list) = 0;
  virtual int selectedRow(WindowId window, std::string_view list) = 0;  // -1 when none
  // Selects `row` (outside the shown rows: none), as the keyboard would: no ListClicked event.
  virtual void setSelectedRow(WindowId window, std::string_view list, int row) = 0;
  // Gives the list these columns in place of the ones it has, each at least as wide as its heading; the
  // rows are shown afresh and nothing stays selected.
  virtual void setListColumns(WindowId window, std::string_view list, std::vector<ListColumn> columns) = 0;

  // A chart of positions over time, position 1 at the top: a line for each series, the first one ours,
  // and a legend with their names when there are several; no series clears it.
  virtual void setChartSeries(WindowId window, std::string_view chart, const std::string& title,
                              std::vector<ChartSeries> series) = 0;
  // One line without a name; no points clears the chart.
  void setChartPoints(WindowId window, std::string_view chart, const std::string& title,
                      std::vector<ChartPoint> points) {
    std::vector<ChartSeries> series;
    if (!points.empty()) series.push_back({{}, std::move(points)});
    setChartSeries(window, chart, title, std::move(series));
  }

  // The caption of page `page` (0-based) of a tab control.
  virtual std::string tabCaption(WindowId window, std::string_view tabControl, int page) = 0;
  virtual void setTabCaption(WindowId window, std::string_view tabControl, int page,
                             const std::string& text) = 0;

  // Dialogs. A message box shows `text` with an OK button and the caption "信息：", modal to the program.
  virtual void messageBox(const std::string& text) = 0;
  // Asks `text` with the buttons 是 and 否 and the caption "信息：", modal; true for 是. Closing the box
  // answers 否.
  virtual bool askYesNo(const std::string& text) = 0;
  // Shows the window's file dialog control; returns whether the user confirmed. The dialog keeps the
  // confirmed file name for its next use; a cancel leaves the name as it was.
  virtual bool showFileDialog(WindowId window, std::string_view dialog, const FileDialogRequest& request) = 0;
  virtual std::string dialogFileName(WindowId window, std::string_view dialog) = 0;
  // Asks for a range of days: a small dialog modal to the program, captioned `caption`, with a box for the
  // first and one for the last day, holding `offered` at first, and the buttons 确定 and 取消. The days
  // chosen, as they stand (a range may run backwards); empty when cancelled or closed.
  virtual std::optional<DateRange> askDateRange(const std::string& caption, const DateRange& offered) = 0;

  // Opens a URL in the default browser and returns at once (never through a shell).
  virtual void openInBrowser(const std::string& url) = 0;

  // Runs `task` on the interface thread: at once when called there, else handed to it. With `wait` the
  // caller blocks until the task has run; without, it returns at once. Lets a handler do slow work on a
  // background thread and finish on the interface thread, and lets another thread make many calls for
  // the price of one wait. A task handed over once shutdown has begun may be dropped.
  virtual void runOnInterfaceThread(std::function<void()> task, bool wait) = 0;
};

}  // namespace zv
