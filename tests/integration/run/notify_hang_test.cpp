// A notify target that never answers holds the delivery only as long as the request time-outs allow.
#include <gtest/gtest.h>

#include "run/notify_delivery.h"
#include "support/devserver_process.h"
#include "support/text_codec.h"

namespace zv {
namespace {

TEST(NotifyHang, ATargetThatNeverAnswersIsBoundedByTheTimeOutsAndReported) {
  test::DevserverProcess server;
  HttpRequest hang;
  hang.url = server.reportOrigin() + "/robots/answer?robot=webhook&answer=hang";
  hang.verb = "POST";
  ASSERT_EQ(systemInternet().perform(hang).status, 200);

  // Short time-outs stand in for the real ones (15 s without data, 60 s in all).
  const InternetLimits before = internetLimits();
  InternetLimits limits = before;
  limits.stallTimeout = std::chrono::seconds(1);
  limits.transferDeadline = std::chrono::seconds(2);
  setInternetLimits(limits);
  DeliveryTiming timing;
  timing.wait = [](std::chrono::milliseconds) {};
  RunDigest digest;
  digest.company = gbk("某公司");
  const std::vector<Delivery> deliveries =
      deliverDigest({{NotifyKind::webhook, server.reportOrigin() + "/webhook", ""}}, digest, timing);
  setInternetLimits(before);

  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_FALSE(deliveries[0].delivered);
  EXPECT_EQ(deliveries[0].tries, 3);
  EXPECT_FALSE(deliveries[0].problem.empty());
}

}  // namespace
}  // namespace zv
