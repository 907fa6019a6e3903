/*
 * Imitates the message robots of WeCom, DingTalk and Feishu, plus a plain webhook, so that a
 * client can be tested without the real services. A request first takes the answer set for its
 * robot through /robots/answer, which may force an error or a hang. The three chat robots then
 * check key, signature where they use one, message and rate, in an order of their own, and reply
 * with a code in the JSON body. Handled requests are recorded with their code for
 * /robots/received, except those left hanging. The set answers, send times and record are shared
 * under mutex_, which is not held during a hang.
 */
#include "robots.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace zv::devserver {
namespace {

using Json = nlohmann::json;
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr std::size_t kWecomContentLimit = 4096;
constexpr std::size_t kDingtalkTextLimit = 20000;
constexpr std::size_t kFeishuBodyLimit = 20 * 1024;
// How far a signature's timestamp may be from the server's clock.
constexpr long long kTimestampWindowSeconds = 3600;
// A hung answer waits this long at most, or until the server stops.
constexpr std::chrono::minutes kLongestHang{10};

// For the 32 bytes of an HMAC-SHA256 the buffer is 4 * ((32 + 2) / 3) + 1 = 45 bytes: 44
// characters and the zero byte that EVP_EncodeBlock adds. The returned length leaves that byte
// out, so resize cuts it off.
std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// Returns the raw code bytes, not hex; the robots' signatures are the base64 form of them.
std::string hmacSha256(const std::string& key, const std::string& message) {
  unsigned char code[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  static const unsigned char kNoKey = 0;
  HMAC(EVP_sha256(), key.empty() ? static_cast<const void*>(&kNoKey) : key.data(),
       static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
       code, &length);
  return std::string(reinterpret_cast<const char*>(code), length);
}

long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The whole text has to be used up: "12x" stops after two characters and is refused. Empty text
// and numbers beyond long long make stoll throw, which also gives false. Use value only when the
// result is true.
bool parseWhole(const std::string& text, long long& value) {
  try {
    std::size_t used = 0;
    value = std::stoll(text, &used);
    return used == text.size() && !text.empty();
  } catch (const std::exception&) {
    return false;
  }
}

// The HTTP status is 200 even for a refusal; the chat robots tell the client of it through the
// code in the body.
void answer(httplib::Response& response, const Json& body) {
  response.status = 200;
  response.set_content(body.dump(), kJson);
}

void errcode(httplib::Response& response, int code, const std::string& message) {
  answer(response, {{"errcode", code}, {"errmsg", message}});
}

void feishuCode(httplib::Response& response, int code, const std::string& message) {
  answer(response, {{"code", code}, {"msg", message}, {"data", Json::object()}});
}

}  // namespace

// Returns false only for a file that cannot be read or is not a JSON object. A missing or mistyped
// key is left empty, which turns the matching check off, and perMinute keeps its former value
// unless the file gives a whole number.
bool loadRobotKeys(const std::string& fileName, RobotKeys& keys, std::string& error) {
  std::ifstream file(fileName, std::ios::binary);
  if (!file) {
    error = "cannot read the robots file " + fileName;
    return false;
  }
  const Json document = Json::parse(file, nullptr, false);
  if (!document.is_object()) {
    error = "the robots file " + fileName + " is not a JSON object";
    return false;
  }
  const auto text = [&document](const char* robot, const char* name) {
    // The const operator[] must not be used on a missing member, so contains is asked first.
    if (!document.contains(robot) || !document[robot].is_object()) return std::string();
    const Json& value = document[robot].value(name, Json());
    return value.is_string() ? value.get<std::string>() : std::string();
  };
  keys.wecomKey = text("wecom", "key");
  keys.dingtalkToken = text("dingtalk", "token");
  keys.dingtalkSecret = text("dingtalk", "secret");
  keys.feishuToken = text("feishu", "token");
  keys.feishuSecret = text("feishu", "secret");
  if (document.contains("per_minute") && document["per_minute"].is_number_integer())
    keys.perMinute = document["per_minute"].get<int>();
  return true;
}

// Uses up one of the set answers. With times 2 the next two requests get it and the third is
// normal; times 0 keeps it until another is set. This happens before any check of the request, so
// one with a wrong key counts as well.
Robots::Answer Robots::takeAnswer(const std::string& robot) {
  std::lock_guard guard(mutex_);
  auto found = behaviours_.find(robot);
  if (found == behaviours_.end()) return Answer::normal;
  // Copied first, because erase would invalidate found.
  const Answer given = found->second.answer;
  if (found->second.times > 0 && --found->second.times == 0) behaviours_.erase(found);
  return given;
}

// Keeps the send times of the last minute, oldest first. With perMinute 20, the 21st message
// within a minute is refused. A refused message is not added, so retrying does not lengthen the
// wait.
bool Robots::overRate(const std::string& robot) {
  std::lock_guard guard(mutex_);
  auto& times = recent_[robot];
  const auto now = std::chrono::steady_clock::now();
  while (!times.empty() && now - times.front() >= std::chrono::minutes(1)) times.pop_front();
  if (static_cast<int>(times.size()) >= keys_.perMinute) return true;
  times.push_back(now);
  return false;
}

// Appends one entry to the text of a JSON array. received_ stays without its closing bracket,
// which /robots/received adds when it is read.
void Robots::keep(const std::string& robot, const httplib::Request& request, int code) {
  Json entry = {{"robot", robot}, {"target", request.target}, {"code", code}};
  Json body = Json::parse(request.body, nullptr, false);
  // A body that is not JSON is kept as a plain string, so the record still shows what was sent.
  entry["body"] = body.is_discarded() ? Json(request.body) : body;
  std::lock_guard guard(mutex_);
  // The replace handler puts a substitute character for bytes that are not UTF-8; with the default
  // handler dump would throw on them.
  received_ += (anyReceived_ ? "," : "") + entry.dump(-1, ' ', false, Json::error_handler_t::replace);
  anyReceived_ = true;
}

// Returns true when the response is complete and the caller must stop. rateLimited gives false
// here, because each robot words that refusal in its own way.
bool Robots::forced(const std::string& robot, Answer given, const httplib::Request& request,
                    httplib::Response& response) {
  if (given == Answer::serverError) {
    keep(robot, request, 500);
    response.status = 500;
    response.set_content("internal error", "text/plain");
    return true;
  }
  if (given == Answer::hang) {
    // Holds the request's thread while it waits, and the request is not recorded.
    shutdown_.sleepFor(kLongestHang);
    response.status = 504;
    return true;
  }
  return false;
}

// Checks key, message form, length and rate in that order, so a message refused earlier does not
// use up the rate.
void Robots::wecom(const httplib::Request& request, httplib::Response& response) {
  const Answer given = takeAnswer("wecom");
  if (forced("wecom", given, request, response)) return;
  const std::string key = request.get_param_value("key");
  // Without a configured key, any key that is not empty is accepted.
  if (key.empty() || (!keys_.wecomKey.empty() && key != keys_.wecomKey)) {
    keep("wecom", request, 93000);
    return errcode(response, 93000, "invalid webhook url, hint: [devserver]");
  }
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object() || body.value("msgtype", "") != "markdown" || !body.contains("markdown") ||
      !body["markdown"].is_object() || !body["markdown"].value("content", Json()).is_string()) {
    keep("wecom", request, 40008);
    return errcode(response, 40008, "invalid message type");
  }
  // The limit counts bytes, not characters. At three bytes per Chinese character in UTF-8, 1365 of
  // them (4095 bytes) pass and 1366 (4098 bytes) do not.
  if (body["markdown"]["content"].get<std::string>().size() > kWecomContentLimit) {
    keep("wecom", request, 40058);
    return errcode(response, 40058, "markdown.content exceed max length 4096");
  }
  // A forced refusal skips overRate, so it is not counted as a sent message.
  if (given == Answer::rateLimited || overRate("wecom")) {
    keep("wecom", request, 45009);
    return errcode(response, 45009, "api freq out of limit");
  }
  keep("wecom", request, 0);
  errcode(response, 0, "ok");
}

void Robots::dingtalk(const httplib::Request& request, httplib::Response& response) {
  const Answer given = takeAnswer("dingtalk");
  if (forced("dingtalk", given, request, response)) return;
  const std::string token = request.get_param_value("access_token");
  if (token.empty() || (!keys_.dingtalkToken.empty() && token != keys_.dingtalkToken)) {
    keep("dingtalk", request, 300001);
    return errcode(response, 300001, "token is not exist");
  }
  // Without a configured secret, timestamp and sign are not looked at.
  if (!keys_.dingtalkSecret.empty()) {
    const std::string timestamp = request.get_param_value("timestamp");
    const std::string sign = request.get_param_value("sign");
    long long milliseconds = 0;
    // The timestamp is in milliseconds, hence the division. An age of 3600 seconds still passes,
    // 3601 does not; a clock running ahead is treated alike.
    if (!parseWhole(timestamp, milliseconds) ||
        std::llabs(milliseconds / 1000 - nowSeconds()) > kTimestampWindowSeconds) {
      keep("dingtalk", request, 310000);
      return errcode(response, 310000, "invalid timestamp");
    }
    // The secret is the key and also the second line of the signed message. The timestamp is
    // signed as the text received, so it must match what the client signed character for
    // character.
    const std::string expected =
        base64(hmacSha256(keys_.dingtalkSecret, timestamp + "\n" + keys_.dingtalkSecret));
    if (sign != expected) {
      keep("dingtalk", request, 310000);
      return errcode(response, 310000, "sign not match");
    }
  }
  const Json body = Json::parse(request.body, nullptr, false);
  // Unlike the WeCom check, this one needs a title beside the text.
  if (!body.is_object() || body.value("msgtype", "") != "markdown" || !body.contains("markdown") ||
      !body["markdown"].is_object() || !body["markdown"].value("text", Json()).is_string() ||
      !body["markdown"].value("title", Json()).is_string()) {
    keep("dingtalk", request, 40035);
    return errcode(response, 40035, "missing parameter msgtype or markdown");
  }
  if (body["markdown"]["text"].get<std::string>().size() > kDingtalkTextLimit) {
    keep("dingtalk", request, 460101);
    return errcode(response, 460101, "message too long");
  }
  if (given == Answer::rateLimited || overRate("dingtalk")) {
    keep("dingtalk", request, 130101);
    return errcode(response, 130101, "send too fast, exceed 20 times per minute");
  }
  keep("dingtalk", request, 0);
  errcode(response, 0, "ok");
}

void Robots::feishu(const httplib::Request& request, httplib::Response& response) {
  const Answer given = takeAnswer("feishu");
  if (forced("feishu", given, request, response)) return;
  // The token is the last part of the path, caught by the route's pattern. The pattern also
  // matches an empty one, which is refused below.
  const std::string token = request.matches.size() > 1 ? request.matches[1].str() : std::string();
  if (token.empty() || (!keys_.feishuToken.empty() && token != keys_.feishuToken)) {
    keep("feishu", request, 19001);
    return feishuCode(response, 19001, "param invalid: incoming webhook access token invalid");
  }
  // Here the limit is on the whole body, 20 * 1024 = 20480 bytes, and is tested before parsing.
  if (request.body.size() > kFeishuBodyLimit) {
    keep("feishu", request, 9499);
    return feishuCode(response, 9499, "request body too large");
  }
  const Json body = Json::parse(request.body, nullptr, false);
  if (!body.is_object()) {
    keep("feishu", request, 9499);
    return feishuCode(response, 9499, "Bad Request");
  }
  if (!keys_.feishuSecret.empty()) {
    // The timestamp may come as a text or a whole number; both end up as text for signing.
    // Anything else becomes empty, which parseWhole refuses.
    const Json timestampField = body.value("timestamp", Json());
    const std::string timestamp = timestampField.is_string() ? timestampField.get<std::string>()
                                  : timestampField.is_number_integer()
                                      ? std::to_string(timestampField.get<long long>())
                                      : std::string();
    const Json signField = body.value("sign", Json());
    long long seconds = 0;
    // The roles differ from DingTalk's: timestamp, line break and secret together form the key,
    // and the message is empty. The timestamp is in seconds, so it is not divided.
    const std::string expected = base64(hmacSha256(timestamp + "\n" + keys_.feishuSecret, ""));
    if (!parseWhole(timestamp, seconds) || std::llabs(seconds - nowSeconds()) > kTimestampWindowSeconds ||
        !signField.is_string() || signField.get<std::string>() != expected) {
      keep("feishu", request, 19021);
      return feishuCode(response, 19021,
                        "sign match fail or timestamp is not within one hour from current time");
    }
  }
  const std::string type = body.value("msg_type", "");
  if (type != "post" && type != "text") {
    keep("feishu", request, 19002);
    return feishuCode(response, 19002, "params error, msg_type need");
  }
  if (given == Answer::rateLimited || overRate("feishu")) {
    keep("feishu", request, 11232);
    return feishuCode(response, 11232, "frequency limited");
  }
  keep("feishu", request, 0);
  feishuCode(response, 0, "success");
}

// Has no key, message check or rate count. Its refusal is a real HTTP status, 429, where the chat
// robots send 200 with a code.
void Robots::webhook(const httplib::Request& request, httplib::Response& response) {
  const Answer given = takeAnswer("webhook");
  if (forced("webhook", given, request, response)) return;
  if (given == Answer::rateLimited) {
    keep("webhook", request, 429);
    response.status = 429;
    return;
  }
  keep("webhook", request, 200);
  response.status = 200;
  response.set_content("{}", kJson);
}

// The handlers keep a pointer to this object, so it has to outlive the server's use of them.
void Robots::install(httplib::Server& server) {
  server.Post("/cgi-bin/webhook/send", [this](const httplib::Request& request, httplib::Response& response) {
    wecom(request, response);
  });
  server.Post("/robot/send", [this](const httplib::Request& request, httplib::Response& response) {
    dingtalk(request, response);
  });
  server.Post(
      R"(/open-apis/bot/v2/hook/([^/]*))",
      [this](const httplib::Request& request, httplib::Response& response) { feishu(request, response); });
  server.Post("/webhook", [this](const httplib::Request& request, httplib::Response& response) {
    webhook(request, response);
  });
  server.Get("/robots/received", [this](const httplib::Request&, httplib::Response& response) {
    // The lock keeps an entry from being appended while the text is copied.
    std::lock_guard guard(mutex_);
    response.set_content(received_ + "]", kJson);
  });
  server.Post("/robots/answer", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string robot = request.get_param_value("robot");
    const std::string given = request.get_param_value("answer");
    long long times = 0;
    const std::string timesText = request.get_param_value("times");
    const bool known = robot == "wecom" || robot == "dingtalk" || robot == "feishu" || robot == "webhook";
    Behaviour behaviour;
    if (given == "ok") {
      behaviour.answer = Answer::normal;
    } else if (given == "500") {
      behaviour.answer = Answer::serverError;
    } else if (given == "hang") {
      behaviour.answer = Answer::hang;
    } else if (given == "rate-limit") {
      behaviour.answer = Answer::rateLimited;
    } else {
      response.status = 400;
      return response.set_content("answer: ok, 500, hang or rate-limit\n", "text/plain");
    }
    // A missing times leaves 0, which means until changed. Nothing has been altered up to here, so
    // a refused call leaves the former answer in force.
    if (!known || (!timesText.empty() && (!parseWhole(timesText, times) || times < 0))) {
      response.status = 400;
      return response.set_content("robot: wecom, dingtalk, feishu or webhook; times: a count\n",
                                  "text/plain");
    }
    behaviour.times = static_cast<int>(times);
    std::lock_guard guard(mutex_);
    // "ok" removes the entry, since takeAnswer reads a missing one as normal. Any other answer
    // replaces the former one together with its remaining count.
    if (behaviour.answer == Answer::normal) {
      behaviours_.erase(robot);
    } else {
      behaviours_[robot] = behaviour;
    }
    response.set_content("ok\n", "text/plain");
  });
}

}  // namespace zv::devserver
