// What a person sees of the real file dialogs (no test hook answering them).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include "app/gui/qt_controls.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// Opens the open and the save dialog in turn and, from inside each dialog's own event loop, reads
// its window title and dismisses it.
TEST(FileDialog, CaptionSaysOpenOrSaveAsAndNotTheControlName) {
  QtControls controls;
  controls.loadWindow(WindowId::Keyword, false);
  struct Case {
    FileDialogKind type;
    const char* caption;
  };
  for (const Case c : {Case{FileDialogKind::Open, "打开"}, Case{FileDialogKind::Save, "另存为"}}) {
    QString seen;
    // Queued before the blocking call below: the timer fires once the modal dialog runs its event
    // loop, and reject() then lets showFileDialog return false.
    QTimer::singleShot(0, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        seen = dialog->windowTitle();
        dialog->reject();
      }
    });
    FileDialogRequest request;
    request.type = c.type;
    request.filter = ".txt|*.txt";
    EXPECT_FALSE(controls.showFileDialog(WindowId::Keyword, gbk("通用对话框1"), request));
    EXPECT_EQ(seen.toStdString(), c.caption);
  }
  controls.destroyWindow(WindowId::Keyword);
}

}  // namespace
}  // namespace zv
