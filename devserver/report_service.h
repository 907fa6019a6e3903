#pragma once
// The reporting service: login with a session cookie, report upload, and reading stored reports.
#include <httplib.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "accounts.h"
#include "report_store.h"

namespace zv::devserver {

class ReportService {
 public:
  ReportService(const AccountBook& accounts, ReportStore& store) : accounts_(accounts), store_(store) {}
  void install(httplib::Server& server);

 private:
  void login(const httplib::Request& request, httplib::Response& response);
  void upload(const httplib::Request& request, const std::string& body, httplib::Response& response);
  void listReports(const httplib::Request& request, httplib::Response& response);
  std::string openSession(int adminId);
  std::optional<int> sessionAdminId(const httplib::Request& request);

  const AccountBook& accounts_;
  ReportStore& store_;
  std::mutex sessionMutex_;
  std::unordered_map<std::string, int> sessions_;  // token -> admin id
  std::deque<std::string> sessionOrder_;           // oldest first, to bound the table
};

// Decodes an application/x-www-form-urlencoded body: '+' is a space, %XX a byte.
std::unordered_map<std::string, std::string> parseForm(const std::string& body);

}  // namespace zv::devserver
