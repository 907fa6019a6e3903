#include "app_driver.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include "app/gui/application.h"
#include "app/gui/designed_window.h"
#include "platform/settings.h"
#include "state/background_threads.h"
#include "support/text_codec.h"

namespace zv::test {

void AppDriver::SetUp() {
  DevserverOptions options;
  // Slow enough answers that a run with a few threads can be watched while it goes on.
  options.latencyMs = 300;
  server_ = std::make_unique<DevserverProcess>(options);
  server_->applyToSettings();
  state_ = std::make_unique<AppState>();
  controls_ = std::make_unique<QtControls>();
  QtControls::setMessageBoxHandler([this](const std::string& text) { messages.push_back(gbkToUtf8(text)); });
  bindAllHandlers(*controls_, *state_);
  controls_->loadWindow(WindowId::Login, false);
  ASSERT_TRUE(controls_->windowVisible(WindowId::Login));
}

void AppDriver::TearDown() {
  for (WindowId window : {WindowId::Pattern, WindowId::Rank, WindowId::Keyword, WindowId::Login}) {
    controls_->destroyWindow(window);
  }
  // Background threads may still hand work to the GUI thread: keep serving it while they finish, and
  // wait for them even when that takes too long, since the state below goes next.
  EXPECT_TRUE(spinUntil([] { return backgroundThreads().running() == 0; }, 120000));
  backgroundThreads().waitAll();
  QtControls::setMessageBoxHandler({});
  controls_.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  state_.reset();
  server_.reset();
  useSettings(readSettings());
}

QWidget* AppDriver::widget(WindowId window, const char* utf8Name) {
  DesignedWindow* designed = controls_->window(window);
  QWidget* found = designed ? designed->findChild<QWidget*>(QString::fromUtf8(utf8Name)) : nullptr;
  EXPECT_TRUE(found) << utf8Name;
  return found;
}

void AppDriver::click(WindowId window, const char* utf8Name) {
  QWidget* target = widget(window, utf8Name);
  ASSERT_TRUE(target);
  ASSERT_TRUE(qobject_cast<QAbstractButton*>(target)) << utf8Name << " is no button";
  if (auto* box = qobject_cast<QCheckBox*>(target)) {
    // A check box takes clicks on its indicator and its text only, not on the empty rest of its width.
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
    return;
  }
  QTest::mouseClick(target, Qt::LeftButton);
}

void AppDriver::type(WindowId window, const char* utf8Name, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(widget(window, utf8Name));
  ASSERT_TRUE(edit) << utf8Name << " is no edit box";
  edit->clear();
  // Key events exist for ASCII only; other characters arrive as committed input-method text.
  for (const QChar ch : text) {
    if (ch.unicode() < 0x80) {
      QTest::keyClick(edit, ch.toLatin1());
    } else {
      edit->insert(QString(ch));
    }
  }
}

std::string AppDriver::textOf(WindowId window, const char* utf8Name) {
  return gbkToUtf8(controls_->text(window, gbk(utf8Name)));
}

std::vector<std::string> AppDriver::logIn(const QString& userName, const QString& password) {
  messages.clear();
  type(WindowId::Login, "编辑框_用户名", userName);
  type(WindowId::Login, "编辑框_密码", password);
  click(WindowId::Login, "超级按钮1");
  EXPECT_TRUE(spinUntil([this] { return !messages.empty() || controls_->windowExists(WindowId::Keyword); }));
  return messages;
}

bool AppDriver::spinUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

}  // namespace zv::test
