/*
 * Gives the rest of the program string- and id-based access to its Qt windows, whichever thread it
 * calls from. Nearly every method wraps its work in a lambda and passes it to onGui, which runs it
 * on the thread this object belongs to and waits for the result; the window table and the event
 * bindings are therefore reached there without a lock. Events come back the other way: a window
 * reports a control's event to deliver, which calls the handlers that bind recorded. Dialogs first
 * look in a mutex-guarded set of hooks for a ready answer and show a real dialog if there is none.
 * Once shutdown begins, waiting callers give up and get their default results.
 */
#include "app/gui/qt_controls.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "app/gui/designed_window.h"
#include "app/gui/position_chart.h"
#include "support/text_codec.h"

// The windows' artwork lives in the static library; this pulls it into every program that uses it.
static void initialiseArtwork() {
  // The macro declares a function that must be at global scope, so it cannot be expanded inside
  // namespace zv; hence this wrapper stands before the namespace opens.
  Q_INIT_RESOURCE(zelvoran);
}

namespace zv {
namespace {

struct DialogHooks {
  std::mutex mutex;
  std::function<void(const std::string&)> nextMessageBox;
  std::function<void(const std::string&)> everyMessageBox;
  std::function<bool(const std::string&)> nextYesNo;
  std::optional<std::pair<bool, std::string>> nextFileDialog;
  std::function<std::optional<DateRange>(const std::string&, const DateRange&)> nextDateRange;
  std::function<void(const std::string&)> browserOpener;
};

// Built on first use, which C++ makes thread-safe, and shared by every QtControls in the process.
DialogHooks& hooks() {
  static DialogHooks instance;
  return instance;
}

// A call handed to the GUI thread. The caller may give up waiting (shutdown); the GUI side then must not
// touch the caller's variables, so it runs the work only while holding the call's mutex and only if the
// caller is still there.
struct PendingCall {
  // Guards both flags and is held for the whole run of the work. A caller that wakes meanwhile
  // cannot get it back until the work has ended, so it sees either a finished call or one that has
  // not started.
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  bool abandoned = false;
};

// "desc|pattern|desc|pattern" -> "desc (pattern);;desc (pattern)"
QString qtFilter(const std::string& filter) {
  // For example "Text|*.txt;*.csv|All|*.*" becomes "Text (*.txt *.csv);;All (*.*)": Qt separates
  // patterns with spaces where the input uses semicolons.
  const QStringList parts = toQString(filter).split(QLatin1Char('|'));
  QStringList filters;
  // Steps by pairs; a last description without a pattern is dropped. With three parts, i = 0 makes
  // a pair and i = 2 fails the test, since 3 < 3 is false.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // The two-argument arg() fills both places in one pass, so a "%2" within a description is not
    // replaced in turn.
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace

QtControls::QtControls() {
  initialiseArtwork();
}

QtControls::~QtControls() {
  // Set before the windows go, so that threads waiting in onGui stop waiting. An entry whose
  // window is already gone holds null, which delete accepts.
  shuttingDown_ = true;
  for (auto& [id, window] : windows_) delete window.data();
}

// Returns true once the work has run, false if shutdown came first and it never will. On the
// object's own thread it runs the work directly: queueing it and waiting there would block the
// very event loop that has to run it.
bool QtControls::onGui(const std::function<void()>& work) {
  if (QThread::currentThread() == thread()) {
    work();
    return true;
  }
  if (shuttingDown_) return false;
  // Shared with the queued lambda, because that may run after this function has given up and
  // returned; the flags must outlive both sides.
  auto call = std::make_shared<PendingCall>();
  // Points at the caller's own function object, which lives only as long as the caller waits. The
  // lambda may follow it only after finding the call not abandoned.
  const std::function<void()>* job = &work;
  QMetaObject::invokeMethod(
      this,
      [call, job] {
        std::lock_guard lock(call->mutex);
        if (call->abandoned) return;
        (*job)();
        call->done = true;
        call->finished.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock lock(call->mutex);
  // The loop also covers spurious wake-ups, since only `done` ends it with success.
  while (!call->done) {
    if (shuttingDown_) {
      // Set with the mutex held, so the queued lambda, when it gets the mutex later, returns
      // before touching `job`.
      call->abandoned = true;
      return false;
    }
    // Waiting releases the mutex, which lets the GUI thread start the work. beginShutdown notifies
    // nobody, so the 20 ms limit is what makes the loop look at shuttingDown_ again.
    call->finished.wait_for(lock, std::chrono::milliseconds(20));
  }
  return true;
}

// Only raises the flag. Callers whose work has not started return within about 20 ms; one whose
// work is already running still waits for it to end.
void QtControls::beginShutdown() {
  shuttingDown_ = true;
}

// Null both for an id that was not loaded and for a window object that has since been deleted,
// because the table holds QPointers. Callers have to test the result each time.
DesignedWindow* QtControls::window(WindowId window) const {
  auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : found->second.data();
}

// Bindings add up: several handlers for the same window, control and event are all called, in the
// order they were bound. They belong to the id, not to a window object, so they may be made before
// the window is loaded and still apply when it is loaded again.
void QtControls::bind(WindowId window, std::string_view control, ControlEvent event, EventHandler handler) {
  std::string name(control);
  onGui([&] { bindings_.push_back({window, std::move(name), event, std::move(handler)}); });
}

void QtControls::deliver(WindowId window, const std::string& control, ControlEvent event) {
  // Copied before any is called, because a handler may call bind, and growing bindings_ during the
  // loop over it would invalidate the iteration.
  std::vector<EventHandler> handlers;
  for (const auto& binding : bindings_) {
    if (binding.window == window && binding.event == event && binding.control == control) {
      handlers.push_back(binding.handler);
    }
  }
  for (const auto& handler : handlers) {
    if (!this->window(window)) return;  // an earlier handler destroyed the window
    handler();
  }
}

void QtControls::loadWindow(WindowId window, bool modal) {
  onGui([&] {
    // Loading a window that is already there does nothing: no second Created event, and no wait
    // even if modal is asked for.
    if (this->window(window)) return;
    auto* made = new DesignedWindow(window, [this, window](const std::string& control, ControlEvent event) {
      deliver(window, control, event);
    });
    // Entered in the table before Created is delivered, so that the handlers can already reach the
    // window and its controls through this class.
    windows_[window] = made;
    connect(made, &DesignedWindow::closedByUser, this, [this, window] { destroyWindow(window); });
    // Has to come before show(), as Qt applies a change of modality to a visible window only after
    // it is hidden and shown again.
    if (modal) made->setWindowModality(Qt::ApplicationModal);
    // Window events go under an empty control name, so a handler for Created must be bound with an
    // empty control. It runs before the window is shown, so what it fills in is there from the
    // first paint.
    deliver(window, {}, ControlEvent::Created);
    if (this->window(window) != made) return;  // its creation destroyed it
    made->show();
    if (modal) {
      // A modal load returns when the window is gone.
      QEventLoop loop;
      connect(made, &QObject::destroyed, &loop, &QEventLoop::quit);
      // Hiding the last visible window ends the wait too, although the window object still exists.
      connect(this, &QtControls::lastVisibleWindowGone, &loop, &QEventLoop::quit);
      // The nested loop keeps handling events, including calls queued by other threads, while this
      // call has not yet returned.
      if (!shuttingDown_) loop.exec();
    }
  });
}

// Must run on the GUI thread. An unknown or already forgotten id is ignored.
void QtControls::forget(WindowId window) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return;
  QPointer<DesignedWindow> gone = found->second;
  // Erased before hiding, so anything that runs because of the hiding already finds the window
  // gone.
  windows_.erase(found);
  if (gone) {
    gone->hide();
    // Deleted later, not at once, because this is often reached from the window's own closedByUser
    // signal or a handler for one of its controls, and that code still has to return through the
    // object.
    gone->deleteLater();
  }
  checkVisibleWindowsLater();
}

void QtControls::destroyWindow(WindowId window) {
  onGui([&] { forget(window); });
}

// Waits for the event loop, so a handler that closes one window and then shows another does not
// count as having closed the last. Several requests before the timer fires make one check.
void QtControls::checkVisibleWindowsLater() {
  if (visibleCheckQueued_) return;
  visibleCheckQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the signal goes out, so that a slot which hides or destroys a window can
    // queue a new check.
    visibleCheckQueued_ = false;
    const bool anyVisible = std::any_of(windows_.begin(), windows_.end(), [](const auto& entry) {
      return entry.second && entry.second->isVisible();
    });
    if (!anyVisible) emit lastVisibleWindowGone();
  });
}

// True for a hidden window as well. As in the other getters, the result is preset to what the
// caller gets if the window is missing or shutdown cuts the call short.
bool QtControls::windowExists(WindowId window) {
  bool exists = false;
  onGui([&] { exists = this->window(window) != nullptr; });
  return exists;
}

void QtControls::setWindowVisible(WindowId window, bool visible) {
  onGui([&] {
    if (auto* w = this->window(window)) {
      w->setVisible(visible);
      // A hidden window stays loaded, unlike one given to destroyWindow, but may have been the
      // last one visible.
      if (!visible) checkVisibleWindowsLater();
    }
  });
}

bool QtControls::windowVisible(WindowId window) {
  bool visible = false;
  onGui([&] {
    if (auto* w = this->window(window)) visible = w->isVisible();
  });
  return visible;
}

void QtControls::setCaption(WindowId window, const std::string& caption) {
  onGui([&] {
    if (auto* w = this->window(window)) w->setWindowTitle(toQString(caption));
  });
}

std::string QtControls::caption(WindowId window) {
  std::string result;
  onGui([&] {
    if (auto* w = this->window(window)) result = fromQString(w->windowTitle());
  });
  return result;
}

void QtControls::setMousePointer(WindowId window, MousePointer pointer) {
  onGui([&] {
    if (auto* w = this->window(window)) w->setMousePointer(pointer);
  });
}

MousePointer QtControls::mousePointer(WindowId window) {
  MousePointer pointer = MousePointer::Arrow;
  onGui([&] {
    if (auto* w = this->window(window)) pointer = w->mousePointer();
  });
  return pointer;
}

bool QtControls::controlExists(WindowId window, std::string_view control) {
  bool exists = false;
  onGui([&] {
    // Asks for the control's design, not its widget, the same lookup showFileDialog uses for its
    // dialogs.
    if (auto* w = this->window(window)) exists = w->design(control) != nullptr;
  });
  return exists;
}

std::string QtControls::text(WindowId window, std::string_view control) {
  std::string result;
  onGui([&] {
    auto* w = this->window(window);
    QWidget* target = w ? w->widget(control) : nullptr;
    // The casts pick the kind of widget; QAbstractButton covers check boxes as well as push
    // buttons. Any other kind, or a missing control, gives an empty string.
    if (auto* label = qobject_cast<QLabel*>(target)) {
      result = fromQString(label->text());
    } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
      result = fromQString(edit->text());
    } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
      result = fromQString(button->text());
    }
  });
  return result;
}

bool QtControls::textFitsCodePage(WindowId window, std::string_view control) {
  // Only a line edit can fail the test; a missing window or another kind of control counts as
  // fitting.
  bool fits = true;
  onGui([&] {
    auto* w = this->window(window);
    QWidget* target = w ? w->widget(control) : nullptr;
    if (auto* edit = qobject_cast<QLineEdit*>(target)) {
      const QByteArray utf8 = edit->text().toUtf8();
      fits = fitsCodePage936(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
  });
  return fits;
}

void QtControls::setText(WindowId window, std::string_view control, const std::string& text) {
  onGui([&] {
    auto* w = this->window(window);
    QWidget* target = w ? w->widget(control) : nullptr;
    if (auto* label = qobject_cast<QLabel*>(target)) {
      // A label showing a picture is left alone, because QLabel drops its pixmap when it is given
      // text.
      if (label->pixmap().isNull()) {
        label->setText(toQString(text));
        w->fitLabel(control);
      }
    } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
      edit->setText(toQString(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
      button->setText(toQString(text));
    }
  });
}

bool QtControls::disabled(WindowId window, std::string_view control) {
  bool result = false;
  onGui([&] {
    auto* w = this->window(window);
    // Qt also reports a widget as not enabled when a parent is disabled, so this can be true for a
    // control that setDisabled never touched.
    if (QWidget* target = w ? w->widget(control) : nullptr) result = !target->isEnabled();
  });
  return result;
}

void QtControls::setDisabled(WindowId window, std::string_view control, bool disabled) {
  onGui([&] {
    auto* w = this->window(window);
    if (QWidget* target = w ? w->widget(control) : nullptr) target->setDisabled(disabled);
  });
}

std::string QtControls::toolTip(WindowId window, std::string_view control) {
  std::string result;
  onGui([&] {
    auto* w = this->window(window);
    if (QWidget* target = w ? w->widget(control) : nullptr) result = fromQString(target->toolTip());
  });
  return result;
}

void QtControls::setToolTip(WindowId window, std::string_view control, const std::string& text) {
  onGui([&] {
    auto* w = this->window(window);
    QWidget* target = w ? w->widget(control) : nullptr;
    // An unchanged tip is not set again, which spares the widget a change event when callers
    // refresh it repeatedly.
    if (target && fromQString(target->toolTip()) != text) target->setToolTip(toQString(text));
  });
}

bool QtControls::ticked(WindowId window, std::string_view control) {
  bool result = false;
  onGui([&] {
    auto* w = this->window(window);
    if (auto* box = qobject_cast<QCheckBox*>(w ? w->widget(control) : nullptr)) result = box->isChecked();
  });
  return result;
}

void QtControls::setTicked(WindowId window, std::string_view control, bool ticked) {
  onGui([&] {
    auto* w = this->window(window);
    if (auto* box = qobject_cast<QCheckBox*>(w ? w->widget(control) : nullptr)) box->setChecked(ticked);
  });
}

std::uint32_t QtControls::backgroundColour(WindowId window, std::string_view control) {
  std::uint32_t result = 0;
  onGui([&] {
    if (auto* w = this->window(window)) result = w->background(control);
  });
  return result;
}

void QtControls::setBackgroundColour(WindowId window, std::string_view control, std::uint32_t rgb) {
  onGui([&] {
    if (auto* w = this->window(window)) w->setBackground(control, rgb);
  });
}

int QtControls::progressPosition(WindowId window, std::string_view control) {
  int result = 0;
  onGui([&] {
    auto* w = this->window(window);
    if (auto* bar = qobject_cast<QProgressBar*>(w ? w->widget(control) : nullptr)) result = bar->value();
  });
  return result;
}

void QtControls::setProgressPosition(WindowId window, std::string_view control, int position) {
  onGui([&] {
    auto* w = this->window(window);
    if (auto* bar = qobject_cast<QProgressBar*>(w ? w->widget(control) : nullptr)) {
      // QProgressBar ignores a value outside its range, so with the default range an unclamped 130
      // would leave the bar where it was; clamped, it shows 100.
      bar->setValue(std::clamp(position, 0, 100));
    }
  });
}

void QtControls::setListRows(WindowId window, std::string_view list, const ListRowSource* rows) {
  onGui([&] {
    auto* w = this->window(window);
    if (auto* view = w ? w->list(list) : nullptr) view->resultModel()->setSource(rows);
  });
}

void QtControls::showNewListRows(WindowId window, std::string_view list) {
  onGui([&] {
    auto* w = this->window(window);
    if (auto* view = w ? w->list(list) : nullptr) view->resultModel()->showNewRows();
  });
}

int QtControls::selectedRow(WindowId window, std::string_view list) {
  // -1 stands for a missing window or list.
  int result = -1;
  onGui([&] {
    auto* w = this->window(window);
    if (auto* view = w ? w->list(list) : nullptr) result = view->selectedRow();
  });
  return result;
}

void QtControls::setSelectedRow(WindowId window, std::string_view list, int row) {
  onGui([&] {
    auto* w = this->window(window);
    if (auto* view = w ? w->list(list) : nullptr) view->setSelectedRow(row);
  });
}

void QtControls::setListColumns(WindowId window, std::string_view list, std::vector<ListColumn> columns) {
  onGui([&] {
    auto* w = this->window(window);
    if (auto* view = w ? w->list(list) : nullptr) view->setColumns(columns);
  });
}

void QtControls::setChartSeries(WindowId window, std::string_view chart, const std::string& title,
                                std::vector<ChartSeries> series) {
  onGui([&] {
    auto* w = this->window(window);
    if (auto* view = qobject_cast<PositionChart*>(w ? w->widget(chart) : nullptr)) {
      std::vector<PositionChart::Series> lines;
      // The points are moved out of `series`, which is this call's own copy; that is fine because
      // the lambda runs at most once.
      for (ChartSeries& one : series) lines.push_back({toQString(one.name), std::move(one.points)});
      view->setSeries(toQString(title), lines);
    }
  });
}

void QtControls::messageBox(const std::string& text) {
  onGui([&] {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(hooks().mutex);
      // A one-time handler goes first and is used up; the lasting one is left in place for later
      // boxes.
      hook = std::exchange(hooks().nextMessageBox, nullptr);
      if (!hook) hook = hooks().everyMessageBox;
    }
    if (hook) {
      hook(text);
      return;
    }
    QMessageBox box(QMessageBox::NoIcon, toQString(gbk("信息：")), toQString(text), QMessageBox::Ok);
    // exec() returns only when the box is closed, so the caller, on whatever thread, is held until
    // the person has answered.
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
  });
}

// False means No, but also that shutdown came before the question could be asked.
bool QtControls::askYesNo(const std::string& text) {
  bool yes = false;
  onGui([&] {
    std::function<bool(const std::string&)> hook;
    {
      std::lock_guard lock(hooks().mutex);
      hook = std::exchange(hooks().nextYesNo, nullptr);
    }
    if (hook) {
      yes = hook(text);
      return;
    }
    QMessageBox box(QMessageBox::NoIcon, toQString(gbk("信息：")), toQString(text),
                    QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(toQString(gbk("是")));
    box.button(QMessageBox::No)->setText(toQString(gbk("否")));
    // Enter and Escape both answer No, so Yes takes a deliberate choice.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    yes = box.exec() == QMessageBox::Yes;
  });
  return yes;
}

std::string QtControls::tabCaption(WindowId window, std::string_view tabControl, int page) {
  std::string caption;
  onGui([&] {
    auto* w = this->window(window);
    auto* tabs = qobject_cast<QTabWidget*>(w ? w->widget(tabControl) : nullptr);
    if (tabs && page >= 0 && page < tabs->count()) caption = fromQString(tabs->tabText(page));
  });
  return caption;
}

void QtControls::setTabCaption(WindowId window, std::string_view tabControl, int page,
                               const std::string& text) {
  onGui([&] {
    auto* w = this->window(window);
    auto* tabs = qobject_cast<QTabWidget*>(w ? w->widget(tabControl) : nullptr);
    if (tabs && page >= 0 && page < tabs->count()) tabs->setTabText(page, toQString(text));
  });
}

bool QtControls::showFileDialog(WindowId window, std::string_view dialog, const FileDialogRequest& request) {
  bool confirmed = false;
  onGui([&] {
    auto* w = this->window(window);
    const ControlDesign* design = w ? w->design(dialog) : nullptr;
    // Returns before the prepared answer is taken, so a call naming the wrong control leaves that
    // answer for the next valid one.
    if (!design || design->kind != ControlKind::FileDialog) return;
    std::optional<std::pair<bool, std::string>> answer;
    {
      std::lock_guard lock(hooks().mutex);
      answer = std::exchange(hooks().nextFileDialog, std::nullopt);
    }
    QString chosen;
    if (answer) {
      confirmed = answer->first;
      chosen = toQString(answer->second);
    } else {
      // The caption a person expects of the system's open and save dialogs, not the control's name.
      const bool save = request.type == FileDialogKind::Save;
      QFileDialog fileDialog(w, save ? QStringLiteral("另存为") : QStringLiteral("打开"));
      fileDialog.setNameFilter(qtFilter(request.filter));
      fileDialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
      fileDialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
      // Leading dots are dropped, so "csv" and ".csv" give the same suffix, which Qt adds to a
      // name typed without one.
      QString extension = toQString(request.defaultExtension);
      while (extension.startsWith(QLatin1Char('.'))) extension.remove(0, 1);
      fileDialog.setDefaultSuffix(extension);
      // Without a name in the request, the dialog offers the one the window remembers from the
      // last confirmed choice.
      const QString offered = request.setFileName ? toQString(request.fileName) : w->dialogFileName(dialog);
      if (!offered.isEmpty()) fileDialog.selectFile(offered);
      confirmed = fileDialog.exec() == QDialog::Accepted && !fileDialog.selectedFiles().isEmpty();
      if (confirmed) chosen = fileDialog.selectedFiles().first();
    }
    // The window may have gone while the dialog was open.
    if (confirmed && this->window(window) == w) w->setDialogFileName(dialog, chosen);
  });
  return confirmed;
}

std::string QtControls::dialogFileName(WindowId window, std::string_view dialog) {
  std::string result;
  onGui([&] {
    if (auto* w = this->window(window)) result = fromQString(w->dialogFileName(dialog));
  });
  return result;
}

// Empty when the person cancels or shutdown intervenes; otherwise both days as yyyy-MM-dd text,
// the form in which the offered ones are read.
std::optional<DateRange> QtControls::askDateRange(const std::string& caption, const DateRange& offered) {
  std::optional<DateRange> answer;
  onGui([&] {
    std::function<std::optional<DateRange>(const std::string&, const DateRange&)> hook;
    {
      std::lock_guard lock(hooks().mutex);
      hook = std::exchange(hooks().nextDateRange, nullptr);
    }
    if (hook) {
      answer = hook(caption, offered);
      return;
    }
    QDialog dialog;
    dialog.setWindowTitle(toQString(caption));
    dialog.setWindowModality(Qt::ApplicationModal);
    // The box is a child of the dialog, which deletes it. Text that is not a valid ISO date falls
    // back to today.
    const auto dateBox = [&dialog](const std::string& day) {
      auto* box = new QDateEdit(&dialog);
      box->setCalendarPopup(true);
      box->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
      const QDate date = QDate::fromString(QString::fromStdString(day), Qt::ISODate);
      box->setDate(date.isValid() ? date : QDate::currentDate());
      return box;
    };
    QDateEdit* from = dateBox(offered.from);
    QDateEdit* to = dateBox(offered.to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(toQString(gbk("确定")));
    buttons->button(QDialogButtonBox::Cancel)->setText(toQString(gbk("取消")));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QFormLayout(&dialog);
    layout->addRow(toQString(gbk("开始日期")), from);
    layout->addRow(toQString(gbk("结束日期")), to);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return;
    answer = DateRange{from->date().toString(Qt::ISODate).toStdString(),
                       to->date().toString(Qt::ISODate).toStdString()};
  });
  return answer;
}

void QtControls::openInBrowser(const std::string& url) {
  runOnInterfaceThread(
      [url] {
        std::function<void(const std::string&)> opener;
        {
          std::lock_guard lock(hooks().mutex);
          // Copied, not taken, so it serves every later call too.
          opener = hooks().browserOpener;
        }
        if (opener) {
          opener(url);
        } else {
          QDesktopServices::openUrl(QUrl(toQString(url)));
        }
      },
      false);
}

// On the interface thread the task runs at once, whatever `wait` says. From another thread it
// either blocks until done, through onGui, or is queued and forgotten. An empty task is ignored,
// as calling one would throw.
void QtControls::runOnInterfaceThread(std::function<void()> task, bool wait) {
  if (!task) return;
  if (QThread::currentThread() == thread()) {
    task();
  } else if (wait) {
    onGui(task);
  } else if (!shuttingDown_) {
    QMetaObject::invokeMethod(
        this,
        [this, task = std::move(task)] {
          // Tested again when the task's turn comes, since shutdown may have begun while it was
          // queued.
          if (!shuttingDown_) task();
        },
        Qt::QueuedConnection);
  }
}

// Handlers do not queue up: setting a second before the first is used replaces it, and an empty
// one withdraws it. The same holds for the other "next" setters.
void QtControls::setNextMessageBoxHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(hooks().mutex);
  hooks().nextMessageBox = std::move(handler);
}

void QtControls::setMessageBoxHandler(std::function<void(const std::string&)> handler) {
  std::lock_guard lock(hooks().mutex);
  hooks().everyMessageBox = std::move(handler);
}

void QtControls::setNextYesNoHandler(std::function<bool(const std::string&)> handler) {
  std::lock_guard lock(hooks().mutex);
  hooks().nextYesNo = std::move(handler);
}

// The name is remembered by the window only if `confirmed` is true, just as with a real dialog.
void QtControls::setNextFileDialogAnswer(bool confirmed, const std::string& fileName) {
  std::lock_guard lock(hooks().mutex);
  hooks().nextFileDialog = std::make_pair(confirmed, fileName);
}

void QtControls::setNextDateRangeHandler(
    std::function<std::optional<DateRange>(const std::string&, const DateRange&)> handler) {
  std::lock_guard lock(hooks().mutex);
  hooks().nextDateRange = std::move(handler);
}

// An empty opener brings back the system's browser.
void QtControls::setBrowserOpener(std::function<void(const std::string&)> opener) {
  std::lock_guard lock(hooks().mutex);
  hooks().browserOpener = std::move(opener);
}

}  // namespace zv
