#include "app/gui/application.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>
#include <atomic>

#include "app/gui/qt_controls.h"
#include "app/handlers.h"
#include "app/history_handlers.h"
#include "app/run_notices.h"
#include "http/web_request.h"
#include "platform/process_memory.h"
#include "platform/settings.h"
#include "run/journal_run_keeper.h"
#include "state/background_threads.h"
#include "support/text_codec.h"

namespace zv {

void applyControlTheme(ControlTheme theme) {
  static bool applied = false;
  if (theme != ControlTheme::Themed || applied) return;
  applied = true;
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
}

void bindAllHandlers(QtControls& controls, AppState& state, const CheckSetup& setup,
                     std::shared_ptr<RunKeeper> keeper) {
  // The LoginWindow's creation applies the theme before the setup handlers fill the regions.
  controls.bind(WindowId::Login, "", ControlEvent::Created, [] { applyControlTheme(ControlTheme::Themed); });
  bindFeatureHandlers(controls, state, setup, std::move(keeper));
}

void bindAllHandlers(QtControls& controls, AppState& state) {
  bindAllHandlers(controls, state, checkSetup(settings()));
}

void shutDown(AppState& state, QtControls& controls) {
  backgroundThreads().beginStopping();
  state.pcRun.running = false;
  state.mobileRun.running = false;
  abortAllTransfers();
  // From here on no background thread waits for the GUI thread, so waiting for them cannot deadlock.
  controls.beginShutdown();
  backgroundThreads().waitAll();
}

void exitStep(std::unique_ptr<AppState>& state) {
  if (!state) return;
  // The lists and the company name first, each released with its storage.
  TextList().swap(state->regions);
  TextList().swap(state->mainWords);
  TextList().swap(state->suffixes);
  std::string().swap(state->companyName);
  state->keywordList = KeywordList();
  // The shared codec holds no resources of its own; it lives until the process ends.
  // Destroying the state destroys mobileRun.lock before pcRun.lock (members go in reverse order).
  state.reset();
}

int startUp(int argc, char** argv) {
  keepFreedMemoryForReuse();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zelvoran"));
  // The hidden LoginWindow must not keep the program alive: the controls layer reports when no visible
  // window is left, and that ends the event loop.
  QApplication::setQuitOnLastWindowClosed(false);

  settings();  // read once, before any thread starts
  auto state = std::make_unique<AppState>();
  textCodec();

  QtControls controls;
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/zelvoran/app_icon.png")));
  QObject::connect(&controls, &QtControls::lastVisibleWindowGone, &application, &QApplication::quit);

  CheckSetup setup = checkSetup(settings());
  // The journal keeps every run; a problem with it is told once and the checks go on without it.
  // What opening finds is told with the other start-up notices; later problems as they come.
  auto journalOpened = std::make_shared<std::atomic<bool>>(false);
  JournalOptions journalOptions;
  journalOptions.onMessage = [&controls, journalOpened](const Text& message) {
    if (!journalOpened->load()) return;
    controls.runOnInterfaceThread([&controls, message] { controls.messageBox(message); }, false);
  };
  const std::unique_ptr<Journal> journal = Journal::open(settings().dataDir, std::move(journalOptions));
  *journalOpened = true;
  if (!journal->message().empty()) setup.notices.push_back(journal->message());
  const std::shared_ptr<HistoryPage> history = bindHistoryHandlers(controls, *journal);
  auto keeper = std::make_shared<JournalRunKeeper>(*journal, *state, [history] { refreshHistory(*history); });
  // The notify targets hear of each finished run; a file that cannot be used is told with the notices.
  WindowNotify notify = windowNotifySetup(settings());
  if (!notify.message.empty()) setup.notices.push_back(notify.message);
  notifyAfterWindowRuns(controls, *journal, *keeper, std::move(notify.setup));
  bindAllHandlers(controls, *state, setup, keeper);

  controls.loadWindow(WindowId::Login, false);
  // Settings that could not be used as given are explained once the first window shows.
  for (const std::string& notice : setup.notices) controls.messageBox(notice);
  int exitCode = 0;
  if (controls.windowExists(WindowId::Login)) exitCode = QApplication::exec();

  shutDown(*state, controls);
  exitStep(state);
  return exitCode;
}

}  // namespace zv
