#pragma once
// The program's start-up and shutdown.
#include <memory>

#include "rank/check_setup.h"
#include "rank/run_keeper.h"
#include "state/app_state.h"

namespace zv {

class QtControls;

// Brings the program up: the application object, the settings, the state with its locks, the handlers,
// the LoginWindow; runs the event loop until the last visible window is gone; then shuts down in order
// (see shutDown) and returns the exit code.
int startUp(int argc, char** argv);

// Binds every window event: the theme on the LoginWindow's creation, then the subsystems' handlers. The
// checks use `setup`; without one, what the settings give.
void bindAllHandlers(QtControls& controls, AppState& state, const CheckSetup& setup,
                     std::shared_ptr<RunKeeper> keeper = nullptr);
void bindAllHandlers(QtControls& controls, AppState& state);

// Shutdown, on the GUI thread once the event loop has ended: stop starting threads, stop the schedulers,
// abort the transfers in flight, stop waiting for the GUI from other threads, wait for every background
// thread. Only then may the state be released.
void shutDown(AppState& state, QtControls& controls);

// Releases the state: the lists and the company name, then the shared codec, then mobileRun.lock, then
// pcRun.lock. Leaves `state` empty.
void exitStep(std::unique_ptr<AppState>& state);

// The look of the standard controls, by the numbers the window designs use.
enum class ControlTheme { Unchanged = 0, Themed = 1 };

// Themed drawing of the standard controls; Unchanged leaves the look as it is.
void applyControlTheme(ControlTheme theme);

}  // namespace zv
