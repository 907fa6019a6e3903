#pragma once
// A fresh controls layer per test, over the process's one QApplication (made in main).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <memory>

#include "app/gui/qt_controls.h"
#include "support/text_codec.h"

namespace zv {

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
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }

 private:
  std::unique_ptr<QtControls> controls_;
};

}  // namespace zv
