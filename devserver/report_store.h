#pragma once
// Uploaded reports in SQLite: one transaction per upload, committed before the upload is answered.
#include <sqlite3.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace zv::devserver {

// The members of one report element, in the order the client writes them; "adminid" is a number,
// the others are texts.
inline constexpr const char* kReportMembers[] = {"adminid",  "baobiaoid", "keyword", "sousuo",     "paiming",
                                                 "kuaizhao", "yuming",    "kehu",    "dailishang", "shijian",
                                                 "page",     "title",     "url"};

class ReportStore {
 public:
  ReportStore() = default;
  ~ReportStore();
  ReportStore(const ReportStore&) = delete;
  ReportStore& operator=(const ReportStore&) = delete;

  bool open(const std::filesystem::path& file, std::string& error);
  // Stores the elements (already checked) as one upload; false when nothing was stored.
  bool store(int adminId, const nlohmann::json& elements);
  // {"admin_id": N, "uploads": [{"id", "received_at", "baobiao": [elements]}]}, oldest first.
  nlohmann::ordered_json uploadsOf(int adminId);
  // Waits for a store in progress, then closes the database; later calls fail.
  void close();

 private:
  bool execute(const char* sql);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

}  // namespace zv::devserver
