/*
 * Keeps windows, controls and handler bindings under one mutex, so that handler code can run
 * without a toolkit. Calls through the Controls interface start with enter(), which locks and
 * counts the calling thread; the test hooks lock mutex_ directly and leave the counts alone.
 * Lookups give pointers into the maps, good only while the lock is held. Whatever fires an event
 * gathers its handlers under the lock, releases it and then calls them, because a handler calls
 * back into this object and the mutex is not recursive. Dialog answers are queued beforehand and
 * taken from the front.
 */
#include "support/memory_controls.h"

#include <algorithm>
#include <utility>

#include "app/window_design.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// Inside a runOnInterfaceThread task the calls it makes are part of one call.
thread_local int batchDepth = 0;

// ControlState holds the kind as an int, so the cast is made here once and callers compare with
// enumerators.
bool isKind(int kind, ControlKind wanted) {
  return kind == static_cast<int>(wanted);
}

}  // namespace

// The lock is handed to the caller, who holds it until its own variable goes out of scope;
// dropping the result would unlock at once.
std::unique_lock<std::mutex> MemoryControls::enter() {
  std::unique_lock lock(mutex_);
  // Inside a task the depth is above 0 and nothing is added: runOnInterfaceThread has already
  // counted the task as one call.
  if (batchDepth == 0) ++interfaceCalls_[std::this_thread::get_id()];
  return lock;
}

// The pointer leads into windows_. Adding other windows does not move the entry, but destroyWindow
// and closeWindow end it, so it must not be used after the lock is released.
MemoryControls::WindowState* MemoryControls::findWindow(WindowId window) {
  auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : &found->second;
}

// Null for an unknown window as well as for an unknown control, so callers need to test just one
// pointer.
MemoryControls::ControlState* MemoryControls::findControl(WindowId window, std::string_view control) {
  WindowState* state = findWindow(window);
  if (!state) return nullptr;
  // The map compares with std::less<>, which lets a string_view be looked up without building a
  // string.
  auto found = state->controls.find(control);
  return found == state->controls.end() ? nullptr : &found->second;
}

// A modal window does not block itself, but two modal windows block each other. Visibility plays
// no part: a hidden modal window still blocks the rest.
bool MemoryControls::blockedLocked(WindowId window) const {
  for (const auto& [id, state] : windows_) {
    if (id != window && state.modal) return true;
  }
  return false;
}

// Copies the matching handlers into one callable that runs them in the order they were bound.
// Being copies, they can run after the lock is released, and a bind made from inside a handler
// does not disturb the loop.
EventHandler MemoryControls::handlerFor(WindowId window, std::string_view control, ControlEvent event) const {
  std::vector<EventHandler> handlers;
  for (const auto& binding : bindings_) {
    if (binding.window == window && binding.event == event && binding.control == control) {
      handlers.push_back(binding.handler);
    }
  }
  // An empty function, not one that loops over nothing, so callers can test it before calling.
  if (handlers.empty()) return {};
  return [handlers = std::move(handlers)] {
    for (const auto& handler : handlers) handler();
  };
}

// Bindings are not checked against the designs. One may be made before its window is loaded, and
// it stays when the window goes, so a reloaded window answers again. Binding the same event twice
// adds a second handler and keeps the first.
void MemoryControls::bind(WindowId window, std::string_view control, ControlEvent event,
                          EventHandler handler) {
  auto lock = enter();
  bindings_.push_back({window, std::string(control), event, std::move(handler)});
}

void MemoryControls::loadWindow(WindowId window, bool modal) {
  EventHandler created;
  {
    auto lock = enter();
    // Loading an existing window changes nothing: its state and modal flag stay, the load is not
    // counted and Created does not fire.
    if (windows_.count(window)) return;
    const WindowDesign& design = windowDesign(window);
    WindowState state;
    state.caption = design.caption;
    state.modal = modal;
    for (const auto& control : design.controls) {
      ControlState c;
      c.kind = static_cast<int>(control.kind);
      c.text = control.text;
      c.ticked = control.ticked;
      c.background = control.background;
      if (control.kind == ControlKind::TabControl) c.tabCaptions = design.tabPages;
      // A design that names no columns for its list falls back to the common set; other kinds of
      // control keep an empty column list.
      if (control.kind == ControlKind::ResultList)
        c.columns = control.columns.empty() ? resultListColumns() : control.columns;
      state.controls.emplace(control.name, std::move(c));
    }
    windows_.emplace(window, std::move(state));
    ++loadCounts_[window];
    // Created belongs to the window itself and is therefore looked up under an empty control name.
    created = handlerFor(window, "", ControlEvent::Created);
  }
  // The window is in the map by now, so the handler can work on its controls, and the scope above
  // has released the lock that those calls need.
  if (created) created();
}

// Drops the window with all its control states, so the next load starts from the design again.
// Bindings and load counts are kept, and an unknown window is no error.
void MemoryControls::destroyWindow(WindowId window) {
  auto lock = enter();
  windows_.erase(window);
}

bool MemoryControls::windowExists(WindowId window) {
  auto lock = enter();
  return findWindow(window) != nullptr;
}

// As with the other setters here, a write to a window or control that is not loaded is dropped and
// creates nothing.
void MemoryControls::setWindowVisible(WindowId window, bool visible) {
  auto lock = enter();
  if (auto* state = findWindow(window)) state->visible = visible;
}

bool MemoryControls::windowVisible(WindowId window) {
  auto lock = enter();
  auto* state = findWindow(window);
  return state && state->visible;
}

void MemoryControls::setCaption(WindowId window, const std::string& caption) {
  auto lock = enter();
  if (auto* state = findWindow(window)) state->caption = caption;
}

// A copy is returned, as here and in text(), because another thread may change the string once the
// lock is gone.
std::string MemoryControls::caption(WindowId window) {
  auto lock = enter();
  auto* state = findWindow(window);
  return state ? state->caption : std::string();
}

void MemoryControls::setMousePointer(WindowId window, MousePointer pointer) {
  auto lock = enter();
  if (auto* state = findWindow(window)) state->pointer = pointer;
}

MousePointer MemoryControls::mousePointer(WindowId window) {
  auto lock = enter();
  auto* state = findWindow(window);
  return state ? state->pointer : MousePointer::Arrow;
}

bool MemoryControls::controlExists(WindowId window, std::string_view control) {
  auto lock = enter();
  return findControl(window, control) != nullptr;
}

std::string MemoryControls::text(WindowId window, std::string_view control) {
  auto lock = enter();
  auto* state = findControl(window, control);
  return state ? state->text : std::string();
}

// A missing control counts as fitting, so it is not mistaken for a box that lost characters.
bool MemoryControls::textFitsCodePage(WindowId window, std::string_view control) {
  auto lock = enter();
  auto* state = findControl(window, control);
  return state ? state->textFits : true;
}

void MemoryControls::setText(WindowId window, std::string_view control, const std::string& text) {
  auto lock = enter();
  if (auto* state = findControl(window, control)) {
    state->text = text;
    // The flag describes the current text and must be reset with it; a false left by typeUtf8Text
    // would speak of characters that are no longer there.
    state->textFits = true;
  }
}

// False for a missing control too; controlExists tells an enabled control from an absent one.
bool MemoryControls::disabled(WindowId window, std::string_view control) {
  auto lock = enter();
  auto* state = findControl(window, control);
  return state && state->disabled;
}

void MemoryControls::setDisabled(WindowId window, std::string_view control, bool disabled) {
  auto lock = enter();
  if (auto* state = findControl(window, control)) state->disabled = disabled;
}

std::string MemoryControls::toolTip(WindowId window, std::string_view control) {
  auto lock = enter();
  auto* state = findControl(window, control);
  return state ? state->toolTip : std::string();
}

void MemoryControls::setToolTip(WindowId window, std::string_view control, const std::string& text) {
  auto lock = enter();
  if (auto* state = findControl(window, control)) state->toolTip = text;
}

bool MemoryControls::ticked(WindowId window, std::string_view control) {
  auto lock = enter();
  auto* state = findControl(window, control);
  return state && state->ticked;
}

// Setting the tick runs no handler. Handlers are fired by loadWindow and the click hooks only.
void MemoryControls::setTicked(WindowId window, std::string_view control, bool ticked) {
  auto lock = enter();
  if (auto* state = findControl(window, control)) state->ticked = ticked;
}

std::uint32_t MemoryControls::backgroundColour(WindowId window, std::string_view control) {
  auto lock = enter();
  auto* state = findControl(window, control);
  return state ? state->background : 0;
}

void MemoryControls::setBackgroundColour(WindowId window, std::string_view control, std::uint32_t rgb) {
  auto lock = enter();
  if (auto* state = findControl(window, control)) state->background = rgb;
}

int MemoryControls::progressPosition(WindowId window, std::string_view control) {
  auto lock = enter();
  auto* state = findControl(window, control);
  return state ? state->progress : 0;
}

void MemoryControls::setProgressPosition(WindowId window, std::string_view control, int position) {
  auto lock = enter();
  auto* state = findControl(window, control);
  // Kept within 0 to 100: 130 becomes 100 and -5 becomes 0. Other kinds of control ignore the call
  // and stay at 0.
  if (state && isKind(state->kind, ControlKind::ProgressBar)) state->progress = std::clamp(position, 0, 100);
}

// The source is kept by pointer and not owned. It has to outlive the list or be replaced first,
// with nullptr to let go of it, because showNewListRows and setListColumns ask it again.
void MemoryControls::setListRows(WindowId window, std::string_view list, const ListRowSource* rows) {
  auto lock = enter();
  auto* state = findControl(window, list);
  if (!state || !isKind(state->kind, ControlKind::ResultList)) return;
  state->rows = rows;
  // The count is a snapshot, and row checks go by it, not by the source: with 3 rows shown and 5
  // in the source, row 4 cannot be selected until showNewListRows runs. rowCount is called with
  // mutex_ held, so a source must not call back into these controls.
  state->shownRows = rows ? rows->rowCount() : 0;
  state->selected = -1;
}

void MemoryControls::showNewListRows(WindowId window, std::string_view list) {
  auto lock = enter();
  auto* state = findControl(window, list);
  // The selection stays, unlike in setListRows; without a source the count is left as it is.
  if (state && state->rows) state->shownRows = state->rows->rowCount();
}

std::string MemoryControls::tabCaption(WindowId window, std::string_view tabControl, int page) {
  auto lock = enter();
  auto* state = findControl(window, tabControl);
  // Pages count from 0. The sign is tested before the cast, since -1 would turn into a huge
  // std::size_t. A control of another kind has no captions, so each page is out of range for it.
  if (!state || page < 0 || std::size_t(page) >= state->tabCaptions.size()) return {};
  return state->tabCaptions[std::size_t(page)];
}

void MemoryControls::setTabCaption(WindowId window, std::string_view tabControl, int page,
                                   const std::string& text) {
  auto lock = enter();
  auto* state = findControl(window, tabControl);
  // Only pages the design gave can be renamed; a number past the end adds no page.
  if (!state || page < 0 || std::size_t(page) >= state->tabCaptions.size()) return;
  state->tabCaptions[std::size_t(page)] = text;
}

int MemoryControls::selectedRow(WindowId window, std::string_view list) {
  auto lock = enter();
  auto* state = findControl(window, list);
  return state ? state->selected : -1;
}

void MemoryControls::setSelectedRow(WindowId window, std::string_view list, int row) {
  auto lock = enter();
  auto* state = findControl(window, list);
  if (state && isKind(state->kind, ControlKind::ResultList)) {
    // A row outside the shown ones clears the selection: with 3 rows shown, 2 is kept, while 3 and
    // -1 both give -1.
    state->selected = row >= 0 && row < state->shownRows ? row : -1;
  }
}

void MemoryControls::setListColumns(WindowId window, std::string_view list, std::vector<ListColumn> columns) {
  auto lock = enter();
  auto* state = findControl(window, list);
  if (!state || !isKind(state->kind, ControlKind::ResultList)) return;
  state->columns = std::move(columns);
  // New columns keep the row source but start the view afresh, with the count read again and
  // nothing selected.
  state->shownRows = state->rows ? state->rows->rowCount() : 0;
  state->selected = -1;
}

void MemoryControls::setChartSeries(WindowId window, std::string_view chart, const std::string& title,
                                    std::vector<ChartSeries> series) {
  auto lock = enter();
  auto* state = findControl(window, chart);
  if (!state || !isKind(state->kind, ControlKind::Chart)) return;
  // Title and series replace what the chart had; nothing is added to earlier series.
  state->chartTitle = title;
  state->chartSeries = std::move(series);
}

// Returns at once and needs no queued answer, so the calling handler goes straight on.
void MemoryControls::messageBox(const std::string& text) {
  auto lock = enter();
  messages_.push_back(text);
}

bool MemoryControls::askYesNo(const std::string& text) {
  auto lock = enter();
  // Recorded before the queue is looked at, so questions() shows the question even when no answer
  // was waiting.
  questions_.push_back(text);
  if (yesNoAnswers_.empty()) return false;
  const bool yes = yesNoAnswers_.front();
  yesNoAnswers_.pop_front();
  return yes;
}

std::optional<DateRange> MemoryControls::askDateRange(const std::string& caption, const DateRange& offered) {
  auto lock = enter();
  dateRangeRequests_.push_back({caption, offered});
  // An empty queue and a queued std::nullopt both come back as cancelled, but only the second uses
  // up an entry.
  if (dateRangeAnswers_.empty()) return std::nullopt;
  // Taken out first, because pop_front destroys the element.
  std::optional<DateRange> answer = std::move(dateRangeAnswers_.front());
  dateRangeAnswers_.pop_front();
  return answer;
}

void MemoryControls::queueDateRangeAnswer(std::optional<DateRange> answer) {
  std::lock_guard lock(mutex_);
  dateRangeAnswers_.push_back(std::move(answer));
}

std::vector<MemoryControls::DateRangeRequest> MemoryControls::dateRangeRequests() const {
  std::lock_guard lock(mutex_);
  return dateRangeRequests_;
}

// Answers go out in the order they were queued: after true and false, the first question gets
// true, the second false, and a third finds the queue empty and gets false.
void MemoryControls::queueYesNoAnswer(bool yes) {
  std::lock_guard lock(mutex_);
  yesNoAnswers_.push_back(yes);
}

std::vector<std::string> MemoryControls::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

bool MemoryControls::showFileDialog(WindowId window, std::string_view dialog,
                                    const FileDialogRequest& request) {
  auto lock = enter();
  auto* state = findControl(window, dialog);
  // A name that is unknown or belongs to another kind of control records no request and uses no
  // answer; the queued one waits for the next call that reaches a dialog.
  if (!state || !isKind(state->kind, ControlKind::FileDialog)) return false;
  fileDialogRequests_.push_back(request);
  if (fileDialogAnswers_.empty()) return false;
  FileDialogAnswer answer = std::move(fileDialogAnswers_.front());
  fileDialogAnswers_.pop_front();
  // A cancelled dialog leaves the name of the last confirmed one, so dialogFileName can still give
  // an earlier choice after a false result.
  if (answer.confirmed) state->fileName = std::move(answer.fileName);
  return answer.confirmed;
}

std::string MemoryControls::dialogFileName(WindowId window, std::string_view dialog) {
  auto lock = enter();
  auto* state = findControl(window, dialog);
  return state ? state->fileName : std::string();
}

void MemoryControls::openInBrowser(const std::string& url) {
  auto lock = enter();
  openedUrls_.push_back(url);
}

void MemoryControls::runOnInterfaceThread(std::function<void()> task, bool /*wait*/) {
  // Counts the call while batchDepth still has its outer value, then unlocks at once, since the
  // task will lock mutex_ itself. A task that calls setText three times thus adds 1, and a nested
  // runOnInterfaceThread adds nothing. An empty task is counted too.
  enter().unlock();
  if (!task) return;
  // The depth is per thread, so calls other threads make during the task are counted as usual.
  ++batchDepth;
  // Lowering the depth in a destructor covers a task that throws; otherwise this thread's later
  // calls would go uncounted.
  struct Leave {
    ~Leave() { --batchDepth; }
  } leave;
  task();
}

bool MemoryControls::click(WindowId window, std::string_view control) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto* windowState = findWindow(window);
    auto* state = findControl(window, control);
    // Testing `state` covers the window too: findControl finds a control only in a window that
    // exists.
    if (!state || !windowState->visible || state->disabled || blockedLocked(window)) return false;
    handler = handlerFor(window, control, ControlEvent::Clicked);
  }
  // The result says that the click arrived, even when no handler is bound.
  if (handler) handler();
  return true;
}

bool MemoryControls::clickList(WindowId window, std::string_view list, int row) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto* windowState = findWindow(window);
    auto* state = findControl(window, list);
    if (!state || !isKind(state->kind, ControlKind::ResultList)) return false;
    if (!windowState->visible || state->disabled || blockedLocked(window)) return false;
    // Set before the handler runs, so the handler reads the new row through selectedRow.
    state->selected = row >= 0 && row < state->shownRows ? row : -1;
    handler = handlerFor(window, list, ControlEvent::ListClicked);
  }
  if (handler) handler();
  return true;
}

bool MemoryControls::doubleClickList(WindowId window, std::string_view list, int row) {
  // The single click comes first, with its own handler; when it is refused, so is the double
  // click.
  if (!clickList(window, list, row)) return false;
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Looked up afresh, because the ListClicked handler ran without the lock and may have
    // destroyed the window or changed the selection.
    auto* state = findControl(window, list);
    if (!state || state->selected < 0) return true;  // below the rows: nothing was double-clicked
    handler = handlerFor(window, list, ControlEvent::ListDoubleClicked);
  }
  if (handler) handler();
  return true;
}

// Asks only that the control exists, so it also works on a hidden, disabled or blocked list.
void MemoryControls::selectRow(WindowId window, std::string_view list, int row) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  if (!state) return;
  state->selected = row >= 0 && row < state->shownRows ? row : -1;
}

bool MemoryControls::typeText(WindowId window, std::string_view control, const std::string& text) {
  std::lock_guard lock(mutex_);
  auto* windowState = findWindow(window);
  auto* state = findControl(window, control);
  if (!state || !windowState->visible || state->disabled || blockedLocked(window)) return false;
  // Only the two kinds of edit box take typing. The text replaces the old one as a whole, and no
  // handler is fired.
  if (!isKind(state->kind, ControlKind::EditBox) && !isKind(state->kind, ControlKind::MaskedEditBox))
    return false;
  state->text = text;
  state->textFits = true;
  return true;
}

// The fit is judged on the UTF-8 original, since the converted text no longer shows what was lost.
// It is stored after typeText, which sets the flag to true.
bool MemoryControls::typeUtf8Text(WindowId window, std::string_view control, std::string_view utf8Text) {
  if (!typeText(window, control, utf8ToGbk(utf8Text))) return false;
  std::lock_guard lock(mutex_);
  findControl(window, control)->textFits = fitsCodePage936(utf8Text);
  return true;
}

bool MemoryControls::closeWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  // Refused while another window is modal, whereas destroyWindow is not. A modal window can be
  // closed this way, as it does not block itself.
  if (!findWindow(window) || blockedLocked(window)) return false;
  windows_.erase(window);
  return true;
}

bool MemoryControls::inputBlocked(WindowId window) {
  std::lock_guard lock(mutex_);
  return blockedLocked(window);
}

bool MemoryControls::windowModal(WindowId window) {
  std::lock_guard lock(mutex_);
  auto* state = findWindow(window);
  return state && state->modal;
}

std::vector<std::string> MemoryControls::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

// Clears the message boxes only; questions, dialog requests and opened addresses stay recorded.
void MemoryControls::clearMessages() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

// The name is used only when the answer confirms; with a cancelled one it is thrown away.
void MemoryControls::queueFileDialogAnswer(bool confirmed, std::string fileName) {
  std::lock_guard lock(mutex_);
  fileDialogAnswers_.push_back({confirmed, std::move(fileName)});
}

std::vector<FileDialogRequest> MemoryControls::fileDialogRequests() const {
  std::lock_guard lock(mutex_);
  return fileDialogRequests_;
}

std::vector<std::string> MemoryControls::openedUrls() const {
  std::lock_guard lock(mutex_);
  return openedUrls_;
}

// Counts outlive the window: load, destroy and load again gives 2, while two loads in a row give
// 1.
int MemoryControls::loadCount(WindowId window) const {
  std::lock_guard lock(mutex_);
  auto found = loadCounts_.find(window);
  return found == loadCounts_.end() ? 0 : found->second;
}

int MemoryControls::shownRows(WindowId window, std::string_view list) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  // A control of another kind gives -1 as well, so 0 means a list that exists and shows nothing.
  return state && isKind(state->kind, ControlKind::ResultList) ? state->shownRows : -1;
}

std::string MemoryControls::chartTitle(WindowId window, std::string_view chart) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, chart);
  return state ? state->chartTitle : std::string();
}

std::vector<ChartPoint> MemoryControls::chartPoints(WindowId window, std::string_view chart) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, chart);
  // The emptiness test must come first, as front() needs at least one series.
  return state && !state->chartSeries.empty() ? state->chartSeries.front().points : std::vector<ChartPoint>();
}

std::vector<ChartSeries> MemoryControls::chartSeries(WindowId window, std::string_view chart) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, chart);
  return state ? state->chartSeries : std::vector<ChartSeries>();
}

std::vector<ListColumn> MemoryControls::listColumns(WindowId window, std::string_view list) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  return state ? state->columns : std::vector<ListColumn>();
}

std::map<std::thread::id, int> MemoryControls::interfaceCalls() const {
  std::lock_guard lock(mutex_);
  return interfaceCalls_;
}

// A thread that has made no counted call has no entry and gives 0.
int MemoryControls::interfaceCalls(std::thread::id thread) const {
  std::lock_guard lock(mutex_);
  auto found = interfaceCalls_.find(thread);
  return found == interfaceCalls_.end() ? 0 : found->second;
}

}  // namespace zv
