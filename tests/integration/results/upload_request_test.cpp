// What the upload sends and how it reads the service's answer, against a scripted server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/result_handlers.h"
#include "app/window_controls.h"
#include "platform/settings.h"
#include "results/upload_report.h"
#include "state/app_state.h"
#include "state/background_threads.h"
#include "support/memory_controls.h"
#include "support/recording_http_server.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using test::RecordingHttpServer;
using test::ScriptedResponse;

// Used both to script the answer and to check the request target, so it must be the exact path the
// upload posts to.
const char* const kAddPath = "/admin/baobiaoapi/add";

// A fixed clock lets a test build the expected report a second time and get the same text as the
// upload.
DateTime fixedTime() {
  return DateTime{2021, 3, 5, 9, 7, 3, 0};
}

// Each test has its own scripted server, with the settings pointed at it, and starts with one hit
// in the PC list. The account id is set directly, as no login takes place.
class UploadRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = settings();
    Settings s = saved_;
    s.reportServiceOrigin = server_.origin();
    useSettings(s);
    controls_.loadWindow(WindowId::Rank, false);
    state_.adminId = 12;
    state_.pcRun.recordHit(gbk("北京 seo"), {1, 3});
  }
  void TearDown() override {
    // An assertion that ends a test early can leave an upload running. It is waited for before the
    // settings change back and before the controls and state it works on are destroyed.
    backgroundThreads().waitAll();
    useSettings(saved_);
  }

  std::vector<std::string> upload() {
    controls_.clearMessages();
    uploadReport(controls_, state_, EngineKind::Pc, fixedTime);
    backgroundThreads().waitAll();
    return controls_.messages();
  }

  RecordingHttpServer server_{RecordingHttpServer::Transport::Http};
  Settings saved_;
  MemoryControls controls_;
  AppState state_;
};

TEST_F(UploadRequest, PostsTheReportAsUtf8ToTheReportEndpoint) {
  // The answer is longer than the message expected below: the user sees a fixed text, not the
  // service's words.
  server_.answer(kAddPath, ScriptedResponse::text("上传成功，共1条"));
  EXPECT_EQ(upload(), std::vector<std::string>{gbk("上传成功")});

  ASSERT_EQ(server_.requestCount(), 1u);
  const auto request = server_.lastRequest();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, kAddPath);
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  // The report is built in GBK and converted for sending. The search for the UTF-8 keyword below
  // does not go through that conversion helper, so it would also catch a mistake in it.
  EXPECT_EQ(request.body, gbkToUtf8(buildReportText(state_, EngineKind::Pc, fixedTime)));
  EXPECT_NE(request.body.find("\"keyword\":\"北京 seo\""), std::string::npos) << request.body;
}

TEST_F(UploadRequest, AnHttpsOriginIsReachedAtItsOwnPort) {
  RecordingHttpServer secure(RecordingHttpServer::Transport::Https);
  secure.answer(kAddPath, ScriptedResponse::text("成功"));
  Settings s = settings();
  s.reportServiceOrigin = secure.origin();
  // The client needs the test server's CA to accept its certificate. TearDown puts the earlier
  // settings back.
  s.caFile = RecordingHttpServer::caFile();
  useSettings(s);
  EXPECT_EQ(upload(), std::vector<std::string>{gbk("上传成功")});
  EXPECT_EQ(secure.requestCount(), 1u);
}

TEST_F(UploadRequest, OnlyA2xxAnswerHoldingSuccessBeforeAnyZeroByteCounts) {
  // Status and text must both agree. The word in a 500 page fails while the same word with 201
  // passes, and with 200 a text lacking the word fails. The word may stand anywhere in the text,
  // as in the JSON of the first case.
  const struct {
    const char* name;
    int status;
    std::string body;
    const char* message;
  } cases[] = {
      {"success inside a longer text", 200, "{\"msg\":\"操作成功了\"}", "上传成功"},
      {"an error page that holds the word", 500, "成功", "上传失败"},
      {"another 2xx status", 201, "成功", "上传成功"},
      {"error text", 200, "上传失败：未登录", "上传失败"},
      {"error status", 500, "server error", "上传失败"},
      {"empty answer", 200, "", "上传失败"},
      {"success after a zero byte", 200, std::string("ok\0成功", 8), "上传失败"},
  };
  for (const auto& c : cases) {
    server_.answer(kAddPath, ScriptedResponse::text(c.body, c.status));
    EXPECT_EQ(upload(), std::vector<std::string>{gbk(c.message)}) << c.name;
  }
}

// The answer keeps the status and the transfer error beside the verdict.
TEST_F(UploadRequest, TheAnswerCarriesStatusAndTransferError) {
  // The text contains the success word, so it is the status alone that makes the verdict false.
  // The text is still kept, converted to GBK.
  server_.answer(kAddPath, ScriptedResponse::text("服务器错误，上传成功与否未知", 500));
  ReportAnswer answer = postReport("{}");
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.error, TransferError::None);
  EXPECT_FALSE(answer.accepted);
  EXPECT_EQ(answer.text, gbk("服务器错误，上传成功与否未知"));

  server_.answer(kAddPath, ScriptedResponse::text("上传成功"));
  answer = postReport("{}");
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.accepted);

  // With nobody listening there is no HTTP status, so it stays 0 and the transfer error tells what
  // happened.
  server_.stop();
  answer = postReport("{}");
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.error, TransferError::Refused);
  EXPECT_FALSE(answer.accepted);
  EXPECT_EQ(answer.text, "");
}

TEST_F(UploadRequest, EachPanelUploadsOnItsOwnAndShowsItsWait) {
  bindResultHandlers(controls_, state_);
  auto slow = ScriptedResponse::text("成功");
  // The delay keeps the uploads waiting while the buttons are checked; an immediate answer could
  // re-enable them first.
  slow.delay = std::chrono::milliseconds(400);
  server_.answer(kAddPath, slow);
  const std::string& pcButton = rankWindowControls().panel(EngineKind::Pc).uploadButton;
  const std::string& mobileButton = rankWindowControls().panel(EngineKind::Mobile).uploadButton;
  // Checks the three things that show a button's state together: whether it can be clicked, its
  // colour and its caption.
  const auto shows = [&](const std::string& button, bool enabled, const char* text) {
    EXPECT_EQ(controls_.disabled(WindowId::Rank, button), !enabled) << text;
    EXPECT_EQ(controls_.backgroundColour(WindowId::Rank, button), enabled ? kButtonBlue : kButtonGrey)
        << text;
    EXPECT_EQ(controls_.text(WindowId::Rank, button), gbk(text));
  };

  ASSERT_TRUE(controls_.click(WindowId::Rank, pcButton));
  shows(pcButton, false, "上传中…");
  // A second click cannot reach the waiting button; the other panel's button still uploads.
  EXPECT_FALSE(controls_.click(WindowId::Rank, pcButton));
  // The PC upload is still waiting here, yet the mobile button is untouched: each panel is held by
  // its own upload.
  shows(mobileButton, true, "上 传");
  ASSERT_TRUE(controls_.click(WindowId::Rank, mobileButton));
  shows(mobileButton, false, "上传中…");
  backgroundThreads().waitAll();

  // Two requests, not three: the refused second click sent nothing.
  EXPECT_EQ(server_.requestCount(), 2u);
  EXPECT_EQ(controls_.messages(), (std::vector<std::string>{gbk("上传成功"), gbk("上传成功")}));
  shows(pcButton, true, "上 传");
  shows(mobileButton, true, "上 传");

  // Once the answer is shown the button uploads again, the whole list anew.
  EXPECT_EQ(upload(), std::vector<std::string>{gbk("上传成功")});
  EXPECT_EQ(server_.requestCount(), 3u);
}

TEST_F(UploadRequest, AnUploadEndingDuringARunLeavesTheButtonToTheRun) {
  server_.answer(kAddPath, ScriptedResponse::text("成功"));
  state_.pcRun.scheduled = true;  // the panel's run holds its buttons
  EXPECT_EQ(upload(), std::vector<std::string>{gbk("上传成功")});
  const std::string& button = rankWindowControls().panel(EngineKind::Pc).uploadButton;
  // The upload takes back its caption and its flag, but leaves the button disabled and grey
  // because the run is still scheduled. Enabling it here would let the user upload in the middle
  // of a run.
  EXPECT_TRUE(controls_.disabled(WindowId::Rank, button));
  EXPECT_EQ(controls_.backgroundColour(WindowId::Rank, button), kButtonGrey);
  EXPECT_EQ(controls_.text(WindowId::Rank, button), gbk("上 传"));
  EXPECT_FALSE(state_.pcRun.uploading);
}

}  // namespace
}  // namespace zv
