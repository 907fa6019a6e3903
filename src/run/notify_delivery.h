#pragma once
// Telling the notify targets of a finished run: one message each, a refused or lost one tried again
// (three tries in all, with a back-off between them), and what could not be delivered reported in a form
// that holds no key and no secret.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/internet.h"
#include "platform/notify_targets.h"
#include "run/run_digest.h"

namespace zv {

// The waits between tries and the clock; tests make them instant.
struct DeliveryTiming {
  // One wait before each try after the first: their count + 1 is the number of tries.
  std::vector<std::chrono::milliseconds> backOff{std::chrono::milliseconds(1000),
                                                 std::chrono::milliseconds(3000)};
  // Waits; empty: the thread sleeps.
  std::function<void(std::chrono::milliseconds)> wait;
  // Milliseconds since 1970 for the signatures; empty: the system clock.
  std::function<std::int64_t()> nowMilliseconds;
  // True when the program is ending: no further try is made.
  std::function<bool()> stopping;
  // Sends one request; empty: the process's internet.
  std::function<HttpResponse(HttpRequest)> send;
};

// What became of one answer.
struct AnswerVerdict {
  bool delivered = false;
  bool tryAgain = false;  // lost, the server's own failure, or a rate limit
  std::string problem;    // code page 936, what the service said; empty when delivered
};
// The service's answer judged as the service means it: WeCom and DingTalk answer {"errcode":0}, Feishu
// {"code":0}, a plain webhook any 2xx status.
AnswerVerdict judgeAnswer(NotifyKind kind, const HttpResponse& response);

// How a target was told.
struct Delivery {
  std::string target;  // redactedTarget()
  bool delivered = false;
  int tries = 0;
  std::string problem;  // code page 936, the last try's, without the target's secrets; empty when delivered
};
std::vector<Delivery> deliverDigest(const std::vector<NotifyTarget>& targets, const RunDigest& digest,
                                    const DeliveryTiming& timing = {});

// "通知未送达：<target>（3 次）：<problem>" (code page 936).
std::string undeliveredText(const Delivery& delivery);

// What a front end sets up for the notifications.
struct NotifySetup {
  std::vector<NotifyTarget> targets;
  NotifyOn when = NotifyOn::changes;
  int target = 10;  // the lowest position on target
};
// After `run` ended: when it finished, its digest, and when that is worth telling under `setup.when`, each
// target told. Gives the texts to show of the targets that could not be told (code page 936).
std::vector<std::string> notifyAfterRun(Journal& journal, RunId run, const NotifySetup& setup,
                                        const DeliveryTiming& timing = {});

}  // namespace zv
