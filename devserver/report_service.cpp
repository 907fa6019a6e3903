/*
 * Answers login, report upload and report listing over HTTP. A login checks name and password,
 * opens a session and hands its token to the client in a cookie; upload and listing turn that
 * cookie back into an admin id before they do anything else. An upload is checked element by
 * element and reaches the store only as a whole. The session table and its age queue change
 * together under sessionMutex_. Sessions live in memory alone, so a restart ends them.
 */
#include "report_service.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>

namespace zv::devserver {
namespace {

constexpr const char* kSessionCookie = "zv_session";
// Opening one session more drops the oldest, so repeated logins cannot grow the table without end.
constexpr size_t kMaxSessions = 10000;
// 64 MiB, which is 67108864 bytes; a body of exactly this size still passes.
constexpr size_t kMaxReportBytes = 64u * 1024 * 1024;
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

// Gives -1 for a character that is no hex digit, which lets formDecode tell a broken escape from a
// real one.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" becomes 4 * 16 + 1 = 65, the letter A. A broken or cut-off escape such as "%4G" or a final
// "%4" is kept as written instead of failing the form.
std::string formDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
               hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Searches the pairs of each Cookie header and returns the first match. In "a=1; zv_session=ab"
// the second pair starts with a blank, which must go before the names are compared.
std::optional<std::string> cookieValue(const httplib::Request& request, std::string_view name) {
  for (size_t n = 0; n < request.get_header_value_count("Cookie"); ++n) {
    std::string header = request.get_header_value("Cookie", n);
    size_t start = 0;
    while (start < header.size()) {
      size_t end = header.find(';', start);
      if (end == std::string::npos) end = header.size();
      std::string_view pair = std::string_view(header).substr(start, end - start);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      size_t equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == name)
        return std::string(pair.substr(equals + 1));
      start = end + 1;
    }
  }
  return std::nullopt;
}

void fail(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content("上传失败：" + reason, kText);
}

// Every element needs the thirteen members: "adminid" a whole number, the others texts.
std::optional<std::string> elementProblem(const nlohmann::json& element) {
  // Must come first, because find below looks up members of an object. The first problem found is
  // the one reported.
  if (!element.is_object()) return "不是JSON对象";
  for (const char* member : kReportMembers) {
    auto found = element.find(member);
    if (found == element.end()) return std::string("缺少字段") + member;
    bool isAdminId = std::string_view(member) == "adminid";
    // A number with a fraction part, such as 7.0, is refused for "adminid", and so is the text
    // "7".
    if (isAdminId ? !found->is_number_integer() : !found->is_string())
      return std::string("字段") + member + "类型不对";
  }
  return std::nullopt;
}

}  // namespace

// Splits at & and = before decoding, so an escaped %26 or %3D stays part of its value. "a=1&&b"
// gives a = "1" and b = "": the empty piece is skipped, and a name without = gets an empty value.
std::unordered_map<std::string, std::string> parseForm(const std::string& body) {
  std::unordered_map<std::string, std::string> fields;
  size_t start = 0;
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string_view pair = std::string_view(body).substr(start, end - start);
    if (!pair.empty()) {
      size_t equals = pair.find('=');
      std::string key = formDecode(pair.substr(0, equals));
      std::string value =
          equals == std::string_view::npos ? std::string() : formDecode(pair.substr(equals + 1));
      fields.emplace(std::move(key), std::move(value));  // the first of repeated names counts
    }
    start = end + 1;
  }
  return fields;
}

// Returns an empty string when no random bytes can be had, which login treats as a refusal. The 32
// bytes become 64 hex digits, so the token needs no escaping in the cookie.
std::string ReportService::openSession(int adminId) {
  unsigned char random[32];
  if (RAND_bytes(random, sizeof random) != 1) return {};
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char c : random) {
    token += digits[c >> 4];
    token += digits[c & 15];
  }
  std::lock_guard guard(sessionMutex_);
  sessions_[token] = adminId;
  sessionOrder_.push_back(token);
  // Age counts from the login, not from the last use. A dropped token must leave both containers;
  // its holder gets 401 until the next login.
  while (sessionOrder_.size() > kMaxSessions) {
    sessions_.erase(sessionOrder_.front());
    sessionOrder_.pop_front();
  }
  return token;
}

std::optional<int> ReportService::sessionAdminId(const httplib::Request& request) {
  std::optional<std::string> token = cookieValue(request, kSessionCookie);
  if (!token) return std::nullopt;
  std::lock_guard guard(sessionMutex_);
  auto found = sessions_.find(*token);
  if (found == sessions_.end()) return std::nullopt;
  return found->second;
}

void ReportService::login(const httplib::Request& request, httplib::Response& response) {
  auto fields = parseForm(request.body);
  std::optional<Account> account;
  if (fields.count("username") != 0 && fields.count("password") != 0) {
    account = accounts_.authenticate(fields["username"], fields["password"]);
  }
  std::string token = account ? openSession(account->adminId) : std::string();
  if (!account || token.empty()) {
    // A refusal is told by admin_id 0 in the body; no error status is set.
    response.set_content(nlohmann::json{{"admin_id", 0}}.dump(), kJson);
    return;
  }
  nlohmann::ordered_json answer = {
      {"admin_id", account->adminId},
      {"keywords", {{"keyword", account->mainWords}, {"ciwei", account->suffixes}}},
      {"company", account->company}};
  response.set_header("Set-Cookie", std::string(kSessionCookie) + "=" + token + "; Path=/; HttpOnly");
  response.set_content(answer.dump(), kJson);
}

void ReportService::upload(const httplib::Request& request, const std::string& body,
                           httplib::Response& response) {
  std::optional<int> adminId = sessionAdminId(request);
  if (!adminId) return fail(response, 401, "未登录");
  // The client labels the raw JSON as a form body; the content type is not looked at.
  nlohmann::json report = nlohmann::json::parse(body, nullptr, false);
  if (report.is_discarded()) return fail(response, 400, "报表不是有效的JSON");
  // The order matters: operator[] on this non-const object would insert a missing member, so
  // contains has to be asked first.
  if (!report.is_object() || !report.contains("baobiao") || !report["baobiao"].is_array()) {
    return fail(response, 400, "报表缺少baobiao列表");
  }
  const nlohmann::json& elements = report["baobiao"];
  if (elements.empty()) return fail(response, 400, "报表没有内容");
  // The whole list is checked before anything is stored. Messages count from 1, so the element at
  // index 0 is reported as 第1条.
  for (size_t i = 0; i < elements.size(); ++i) {
    if (auto problem = elementProblem(elements[i])) {
      return fail(response, 400, "第" + std::to_string(i + 1) + "条" + *problem);
    }
    // Each element names an account itself, so it is held against the session's account.
    // elementProblem has already made sure that the member is a whole number.
    if (elements[i]["adminid"].get<int64_t>() != *adminId) {
      return fail(response, 403, "第" + std::to_string(i + 1) + "条的adminid与登录账号不符");
    }
  }
  if (!store_.store(*adminId, elements)) return fail(response, 500, "保存出错");
  response.set_content("上传成功，共" + std::to_string(elements.size()) + "条", kText);
}

void ReportService::listReports(const httplib::Request& request, httplib::Response& response) {
  std::optional<int> adminId = sessionAdminId(request);
  if (!adminId) {
    response.status = 401;
    response.set_content(nlohmann::json{{"error", "not logged in"}}.dump(), kJson);
    return;
  }
  std::string asked = request.get_param_value("admin_id");
  // Compared as text, so "07" does not match account 7. Without admin_id the client gets its own
  // reports.
  if (!asked.empty() && asked != std::to_string(*adminId)) {
    response.status = 403;
    response.set_content(nlohmann::json{{"error", "admin_id is not the logged-in account"}}.dump(), kJson);
    return;
  }
  response.set_content(store_.uploadsOf(*adminId).dump(), kJson);
}

// The handlers keep a pointer to this service, so it has to outlive the server's use of them.
void ReportService::install(httplib::Server& server) {
  server.Post("/admin/baobiaoapi/cxlogin", [this](const httplib::Request& request,
                                                  httplib::Response& response) { login(request, response); });
  // Reads the body itself: the library refuses form-labelled bodies over 8 KB, and the client labels
  // its JSON report as a form.
  server.Post("/admin/baobiaoapi/add", [this](const httplib::Request& request, httplib::Response& response,
                                              const httplib::ContentReader& reader) {
    std::string body;
    bool complete = reader([&body](const char* data, size_t length) {
      body.append(data, length);
      // Returning false stops the reading, so an oversized body and a broken-off one both end in
      // the 413 below.
      return body.size() <= kMaxReportBytes;
    });
    if (!complete) return fail(response, 413, "报表太大或未传完");
    upload(request, body, response);
  });
  server.Get("/admin/baobiaoapi/reports",
             [this](const httplib::Request& request, httplib::Response& response) {
               listReports(request, response);
             });
}

}  // namespace zv::devserver
