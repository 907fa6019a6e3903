#pragma once
// A fresh controls layer per test, over the process's one QApplication (made in main).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "app/gui/qt_controls.h"
#include "state/background_threads.h"
#include "support/text_codec.h"

namespace zv {

// Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
inline bool spinEventsUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Background threads may still hand work to the GUI thread: serve it while they finish, then wait for
// them, so that nothing they use is released under them, even after a failed assertion.
inline void finishBackgroundThreads() {
  EXPECT_TRUE(spinEventsUntil([] { return backgroundThreads().running() == 0; }, 120000))
      << "background threads still running after 120 s";
  backgroundThreads().waitAll();
}

// Calls finishBackgroundThreads() when it leaves scope; declare it after what the threads use.
struct BackgroundThreadsFinisher {
  BackgroundThreadsFinisher() = default;
  BackgroundThreadsFinisher(const BackgroundThreadsFinisher&) = delete;
  BackgroundThreadsFinisher& operator=(const BackgroundThreadsFinisher&) = delete;
  ~BackgroundThreadsFinisher() { finishBackgroundThreads(); }
};

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override { controls_ = std::make_unique<QtControls>(); }
  void TearDown() override {
    controls_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QtControls& controls() { return *controls_; }

  // Runs the event loop until `done` holds or `timeoutMs` passes; returns `done()`.
  static bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    return spinEventsUntil(done, timeoutMs);
  }

 private:
  std::unique_ptr<QtControls> controls_;
};

}  // namespace zv
