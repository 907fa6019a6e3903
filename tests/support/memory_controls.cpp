#include "support/memory_controls.h"

#include <algorithm>
#include <utility>

#include "app/window_design.h"

namespace zv {
namespace {

constexpr int kListColumns = 3;

bool isKind(int kind, ControlKind wanted) {
  return kind == static_cast<int>(wanted);
}

}  // namespace

MemoryControls::WindowState* MemoryControls::findWindow(WindowId window) {
  auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : &found->second;
}

MemoryControls::ControlState* MemoryControls::findControl(WindowId window, std::string_view control) {
  WindowState* state = findWindow(window);
  if (!state) return nullptr;
  auto found = state->controls.find(control);
  return found == state->controls.end() ? nullptr : &found->second;
}

bool MemoryControls::blockedLocked(WindowId window) const {
  for (const auto& [id, state] : windows_) {
    if (id != window && state.modal) return true;
  }
  return false;
}

EventHandler MemoryControls::handlerFor(WindowId window, std::string_view control, ControlEvent event) const {
  std::vector<EventHandler> handlers;
  for (const auto& binding : bindings_) {
    if (binding.window == window && binding.event == event && binding.control == control) {
      handlers.push_back(binding.handler);
    }
  }
  if (handlers.empty()) return {};
  return [handlers = std::move(handlers)] {
    for (const auto& handler : handlers) handler();
  };
}

void MemoryControls::bind(WindowId window, std::string_view control, ControlEvent event,
                          EventHandler handler) {
  std::lock_guard lock(mutex_);
  bindings_.push_back({window, std::string(control), event, std::move(handler)});
}

void MemoryControls::loadWindow(WindowId window, bool modal) {
  EventHandler created;
  {
    std::lock_guard lock(mutex_);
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
      state.controls.emplace(control.name, std::move(c));
    }
    windows_.emplace(window, std::move(state));
    ++loadCounts_[window];
    created = handlerFor(window, "", ControlEvent::Created);
  }
  if (created) created();
}

void MemoryControls::destroyWindow(WindowId window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
}

bool MemoryControls::windowExists(WindowId window) {
  std::lock_guard lock(mutex_);
  return findWindow(window) != nullptr;
}

void MemoryControls::setWindowVisible(WindowId window, bool visible) {
  std::lock_guard lock(mutex_);
  if (auto* state = findWindow(window)) state->visible = visible;
}

bool MemoryControls::windowVisible(WindowId window) {
  std::lock_guard lock(mutex_);
  auto* state = findWindow(window);
  return state && state->visible;
}

void MemoryControls::setCaption(WindowId window, const std::string& caption) {
  std::lock_guard lock(mutex_);
  if (auto* state = findWindow(window)) state->caption = caption;
}

std::string MemoryControls::caption(WindowId window) {
  std::lock_guard lock(mutex_);
  auto* state = findWindow(window);
  return state ? state->caption : std::string();
}

void MemoryControls::setMousePointer(WindowId window, int pointer) {
  std::lock_guard lock(mutex_);
  if (auto* state = findWindow(window)) state->pointer = pointer;
}

int MemoryControls::mousePointer(WindowId window) {
  std::lock_guard lock(mutex_);
  auto* state = findWindow(window);
  return state ? state->pointer : 0;
}

bool MemoryControls::controlExists(WindowId window, std::string_view control) {
  std::lock_guard lock(mutex_);
  return findControl(window, control) != nullptr;
}

std::string MemoryControls::text(WindowId window, std::string_view control) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, control);
  return state ? state->text : std::string();
}

void MemoryControls::setText(WindowId window, std::string_view control, const std::string& text) {
  std::lock_guard lock(mutex_);
  if (auto* state = findControl(window, control)) state->text = text;
}

bool MemoryControls::disabled(WindowId window, std::string_view control) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, control);
  return state && state->disabled;
}

void MemoryControls::setDisabled(WindowId window, std::string_view control, bool disabled) {
  std::lock_guard lock(mutex_);
  if (auto* state = findControl(window, control)) state->disabled = disabled;
}

bool MemoryControls::ticked(WindowId window, std::string_view control) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, control);
  return state && state->ticked;
}

void MemoryControls::setTicked(WindowId window, std::string_view control, bool ticked) {
  std::lock_guard lock(mutex_);
  if (auto* state = findControl(window, control)) state->ticked = ticked;
}

std::uint32_t MemoryControls::backgroundColour(WindowId window, std::string_view control) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, control);
  return state ? state->background : 0;
}

void MemoryControls::setBackgroundColour(WindowId window, std::string_view control, std::uint32_t rgb) {
  std::lock_guard lock(mutex_);
  if (auto* state = findControl(window, control)) state->background = rgb;
}

int MemoryControls::progressPosition(WindowId window, std::string_view control) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, control);
  return state ? state->progress : 0;
}

void MemoryControls::setProgressPosition(WindowId window, std::string_view control, int position) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, control);
  if (state && isKind(state->kind, ControlKind::ProgressBar)) state->progress = std::clamp(position, 0, 100);
}

int MemoryControls::appendRow(WindowId window, std::string_view list) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  if (!state || !isKind(state->kind, ControlKind::ResultList)) return -1;
  state->rows.emplace_back();
  return static_cast<int>(state->rows.size()) - 1;
}

void MemoryControls::setCellText(WindowId window, std::string_view list, int row, int column,
                                 const std::string& text) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  if (!state || row < 0 || row >= static_cast<int>(state->rows.size())) return;
  if (column < 0 || column >= kListColumns) return;
  state->rows[static_cast<std::size_t>(row)].cells[column] = text;
}

std::string MemoryControls::cellText(WindowId window, std::string_view list, int row, int column) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  if (!state || row < 0 || row >= static_cast<int>(state->rows.size())) return {};
  if (column < 0 || column >= kListColumns) return {};
  return state->rows[static_cast<std::size_t>(row)].cells[column];
}

int MemoryControls::rowCount(WindowId window, std::string_view list) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  return state ? static_cast<int>(state->rows.size()) : 0;
}

int MemoryControls::selectedRow(WindowId window, std::string_view list) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  return state ? state->selected : -1;
}

void MemoryControls::messageBox(const std::string& text) {
  std::lock_guard lock(mutex_);
  messages_.push_back(text);
}

bool MemoryControls::showFileDialog(WindowId window, std::string_view dialog,
                                    const FileDialogRequest& request) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, dialog);
  if (!state || !isKind(state->kind, ControlKind::FileDialog)) return false;
  fileDialogRequests_.push_back(request);
  if (fileDialogAnswers_.empty()) return false;
  FileDialogAnswer answer = std::move(fileDialogAnswers_.front());
  fileDialogAnswers_.pop_front();
  if (answer.confirmed) state->fileName = std::move(answer.fileName);
  return answer.confirmed;
}

std::string MemoryControls::dialogFileName(WindowId window, std::string_view dialog) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, dialog);
  return state ? state->fileName : std::string();
}

void MemoryControls::openInBrowser(const std::string& url) {
  std::lock_guard lock(mutex_);
  openedUrls_.push_back(url);
}

void MemoryControls::runOnInterfaceThread(std::function<void()> task, bool /*wait*/) {
  if (task) task();
}

bool MemoryControls::click(WindowId window, std::string_view control) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto* windowState = findWindow(window);
    auto* state = findControl(window, control);
    if (!state || !windowState->visible || state->disabled || blockedLocked(window)) return false;
    handler = handlerFor(window, control, ControlEvent::Clicked);
  }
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
    state->selected = row >= 0 && row < static_cast<int>(state->rows.size()) ? row : -1;
    handler = handlerFor(window, list, ControlEvent::ListClicked);
  }
  if (handler) handler();
  return true;
}

void MemoryControls::selectRow(WindowId window, std::string_view list, int row) {
  std::lock_guard lock(mutex_);
  auto* state = findControl(window, list);
  if (!state) return;
  state->selected = row >= 0 && row < static_cast<int>(state->rows.size()) ? row : -1;
}

bool MemoryControls::typeText(WindowId window, std::string_view control, const std::string& text) {
  std::lock_guard lock(mutex_);
  auto* windowState = findWindow(window);
  auto* state = findControl(window, control);
  if (!state || !windowState->visible || state->disabled || blockedLocked(window)) return false;
  if (!isKind(state->kind, ControlKind::EditBox) && !isKind(state->kind, ControlKind::MaskedEditBox))
    return false;
  state->text = text;
  return true;
}

bool MemoryControls::closeWindow(WindowId window) {
  std::lock_guard lock(mutex_);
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

void MemoryControls::clearMessages() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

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

int MemoryControls::loadCount(WindowId window) const {
  std::lock_guard lock(mutex_);
  auto found = loadCounts_.find(window);
  return found == loadCounts_.end() ? 0 : found->second;
}

}  // namespace zv
