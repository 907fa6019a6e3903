#pragma once
// The chat robots' webhooks on the report port (plain HTTP on loopback), each checking a request as its
// service does and answering as it does:
//   WeCom     POST /cgi-bin/webhook/send?key=K            {"errcode":0,"errmsg":"ok"}
//   DingTalk  POST /robot/send?access_token=T[&timestamp=&sign=]   {"errcode":0,"errmsg":"ok"}
//   Feishu    POST /open-apis/bot/v2/hook/TOKEN           {"code":0,"msg":"success","data":{}}
//   webhook   POST /webhook                                200
// with each service's error answers for a wrong key, a bad signature or timestamp, a message over its
// size limit and a rate limit. What they received is kept: GET /robots/received. Tests make a robot
// answer 500, hang or be rate-limited with POST /robots/answer?robot=NAME&answer=ok|500|hang|rate-limit
// [&times=N] (N requests, then back to normal; without times until changed).
#include <httplib.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "shutdown_signal.h"

namespace zv::devserver {

// The robots' keys and secrets (--robots FILE, a JSON object):
//   {"wecom":{"key":"K"}, "dingtalk":{"token":"T","secret":"S"}, "feishu":{"token":"T","secret":"S"},
//    "per_minute": 20}
// An empty key or token takes any; an empty secret takes unsigned requests only.
struct RobotKeys {
  std::string wecomKey;
  std::string dingtalkToken;
  std::string dingtalkSecret;
  std::string feishuToken;
  std::string feishuSecret;
  int perMinute = 20;  // messages a robot takes a minute before its rate-limit answer
};
bool loadRobotKeys(const std::string& fileName, RobotKeys& keys, std::string& error);

class Robots {
 public:
  Robots(RobotKeys keys, ShutdownSignal& shutdown) : keys_(std::move(keys)), shutdown_(shutdown) {}
  void install(httplib::Server& server);

 private:
  enum class Answer { normal, serverError, hang, rateLimited };
  struct Behaviour {
    Answer answer = Answer::normal;
    int times = 0;  // 0: until changed
  };
  // The answer the robot gives this request, counting a limited one down.
  Answer takeAnswer(const std::string& robot);
  bool overRate(const std::string& robot);
  // Keeps the request with what was answered.
  void keep(const std::string& robot, const httplib::Request& request, int code);
  // Applies 500 and hang; true when the request was answered so.
  bool forced(const std::string& robot, Answer answer, const httplib::Request& request,
              httplib::Response& response);

  void wecom(const httplib::Request& request, httplib::Response& response);
  void dingtalk(const httplib::Request& request, httplib::Response& response);
  void feishu(const httplib::Request& request, httplib::Response& response);
  void webhook(const httplib::Request& request, httplib::Response& response);

  const RobotKeys keys_;
  ShutdownSignal& shutdown_;
  std::mutex mutex_;
  std::map<std::string, Behaviour> behaviours_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> recent_;
  std::string received_ = "[";  // JSON array text of every request, in order
  bool anyReceived_ = false;
};

}  // namespace zv::devserver
