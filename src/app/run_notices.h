#pragma once
// The window's side of the notifications: once a run has finished, its digest goes to the notify targets
// on a thread of its own, so the window never waits for a chat service; what could not be delivered is
// told in one message box.
#include "app/controls.h"
#include "journal/journal.h"
#include "run/journal_run_keeper.h"
#include "run/notify_delivery.h"

namespace zv {

// The targets of the ZELVORAN_NOTIFY setting, told after each finished run with changes (the window's
// choice), on target as ZELVORAN_TARGET says. `message` is what the file's reading has to say; empty when
// nothing.
struct WindowNotify {
  NotifySetup setup;
  std::string message;  // code page 936
};
WindowNotify windowNotifySetup(const Settings& settings);

// Tells the targets after each run that `keeper` sees finish. `controls` and `journal` outlive the
// program's background threads.
void notifyAfterWindowRuns(Controls& controls, Journal& journal, JournalRunKeeper& keeper, NotifySetup setup,
                           DeliveryTiming timing = {});

}  // namespace zv
