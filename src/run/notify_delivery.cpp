/*
 * Sends a finished run's digest to each target in turn and collects the texts for those that could
 * not be told. notifyAfterRun() decides whether there is anything to tell, deliverDigest() makes
 * the tries, and judgeAnswer() turns each answer into delivered, try again or give up. Everything
 * happens on the calling thread, including the waits between tries, so one slow target delays
 * those after it.
 */
#include "run/notify_delivery.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "http/web_request.h"
#include "run/notify_messages.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using Json = nlohmann::json;

// The services' answers to too many messages at once: worth another try after a wait.
constexpr long long kWecomRateLimited = 45009;
constexpr long long kDingtalkRateLimited = 130101;
constexpr long long kFeishuRateLimited = 11232;

// How much of an answer a message quotes.
constexpr std::size_t kQuotedAnswerBytes = 200;

// The cut is made in UTF-8, before the conversion, and steps back to the start of a character. In
// text of three-byte characters, byte 200 is the last byte of the character that begins at 198, so
// 198 bytes are kept and the dots are added on top.
std::string quoted(std::string text) {
  if (text.size() > kQuotedAnswerBytes) {
    std::size_t end = kQuotedAnswerBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    text += "...";
  }
  return utf8ToGbk(text);
}

std::int64_t systemMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Goes from the outside in: the transfer, then the HTTP status, then the code in the body. The
// later checks rely on the earlier ones having passed.
AnswerVerdict judgeAnswer(NotifyKind kind, const HttpResponse& response) {
  AnswerVerdict verdict;
  // A transfer can report no error and still bring no answer; it is then described as
  // TransferError::Other.
  if (response.error != TransferError::None || !response.answered()) {
    verdict.tryAgain = true;
    verdict.problem =
        transferErrorText(response.error == TransferError::None ? TransferError::Other : response.error);
    return verdict;
  }
  if (response.status < 200 || response.status > 299) {
    // A 503 or 429 may pass with time, while a 404 would be the same on the next try and ends the
    // tries.
    verdict.tryAgain = response.status >= 500 || response.status == 429;
    verdict.problem = "HTTP " + std::to_string(response.status);
    return verdict;
  }
  if (kind == NotifyKind::webhook) {
    verdict.delivered = true;
    return verdict;
  }
  // With exceptions turned off, a body that is not JSON gives a discarded value. That is not an
  // object, so the code stays null and the answer is reported as unrecognisable, without another
  // try.
  const Json answer = Json::parse(response.body, nullptr, false);
  const char* codeName = kind == NotifyKind::feishu ? "code" : "errcode";
  const char* messageName = kind == NotifyKind::feishu ? "msg" : "errmsg";
  const Json* code = nullptr;
  if (answer.is_object()) {
    if (auto found = answer.find(codeName); found != answer.end() && found->is_number_integer()) {
      code = &*found;
    } else if (kind == NotifyKind::feishu) {
      // Feishu's older answers name it StatusCode.
      if (auto older = answer.find("StatusCode"); older != answer.end() && older->is_number_integer())
        code = &*older;
    }
  }
  if (code == nullptr) {
    verdict.problem = gbk("答复无法识别：") + quoted(response.body);
    return verdict;
  }
  const long long value = code->get<long long>();
  if (value == 0) {
    verdict.delivered = true;
    return verdict;
  }
  std::string said;
  if (auto message = answer.find(messageName); message != answer.end() && message->is_string())
    said = message->get<std::string>();
  // An errcode of 45009 with the message "limit" reads "errcode 45009 limit" and is tried again; a
  // code outside the three rate limits is final.
  verdict.problem =
      std::string(codeName) + " " + std::to_string(value) + (said.empty() ? "" : " " + quoted(said));
  verdict.tryAgain =
      value == kWecomRateLimited || value == kDingtalkRateLimited || value == kFeishuRateLimited;
  return verdict;
}

std::vector<Delivery> deliverDigest(const std::vector<NotifyTarget>& targets, const RunDigest& digest,
                                    const DeliveryTiming& timing) {
  const auto now = timing.nowMilliseconds ? timing.nowMilliseconds : systemMilliseconds;
  const auto send =
      timing.send ? timing.send : std::function<HttpResponse(HttpRequest)>([](HttpRequest request) {
        return systemInternet().perform(std::move(request));
      });
  const auto wait =
      timing.wait ? timing.wait : [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  std::vector<Delivery> deliveries;
  for (const NotifyTarget& target : targets) {
    Delivery delivery;
    delivery.target = redactedTarget(target);
    // Two waits of 1000 and 3000 ms give three tries; an empty back-off gives one.
    const std::size_t tries = timing.backOff.size() + 1;
    for (std::size_t attempt = 0; attempt < tries; ++attempt) {
      if (attempt > 0) {
        // Asked before the wait, so that an ending program does not sit through it, and again
        // after it, since the end may have begun meanwhile. The first try is made without asking.
        if (timing.stopping && timing.stopping()) break;
        wait(timing.backOff[attempt - 1]);
        if (timing.stopping && timing.stopping()) break;
      }
      // Each try is signed anew: the services refuse an old timestamp.
      NotifyPost post = notifyPost(target, digest, now());
      const HttpResponse response = send(jsonPostRequest(post.url, std::move(post.body)));
      ++delivery.tries;
      const AnswerVerdict verdict = judgeAnswer(target.kind, response);
      delivery.delivered = verdict.delivered;
      // The problem may quote the service's own words, so the target's secrets are taken out
      // before it is stored for display.
      delivery.problem = withoutSecretsOf(target, verdict.problem);
      if (verdict.delivered || !verdict.tryAgain) break;
    }
    deliveries.push_back(std::move(delivery));
  }
  return deliveries;
}

std::string undeliveredText(const Delivery& delivery) {
  return gbk("通知未送达：") + delivery.target + gbk("（试了 ") + std::to_string(delivery.tries) +
         gbk(" 次）：") + delivery.problem;
}

// Blocks until the last target is done: with the default back-off, two targets that keep failing
// cost 8 seconds of waiting besides the requests themselves. An empty result means either that all
// were told or that there was nothing to tell.
std::vector<std::string> notifyAfterRun(Journal& journal, RunId run, const NotifySetup& setup,
                                        const DeliveryTiming& timing) {
  if (setup.targets.empty() || run == 0) return {};
  const std::optional<RunDigest> digest = runDigest(journal, run, setup.target);
  if (!digest || !digest->finished || !worthTelling(*digest, setup.when)) return {};
  std::vector<std::string> problems;
  for (const Delivery& delivery : deliverDigest(setup.targets, *digest, timing)) {
    if (!delivery.delivered) problems.push_back(undeliveredText(delivery));
  }
  return problems;
}

}  // namespace zv
