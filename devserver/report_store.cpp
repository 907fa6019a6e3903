/*
 * Keeps uploaded reports in two SQLite tables, one row per upload and one per report element, and
 * reads them back as nested JSON. open must succeed before store or uploadsOf can reach any data.
 * The public calls share one connection and take mutex_ for their whole length, so a listing never
 * runs in the middle of a store. The order of kReportMembers ties the JSON members to the SQL
 * parameters and columns, so the array and both statements have to change together.
 */
#include "report_store.h"

#include <ctime>
#include <memory>

namespace zv::devserver {
namespace {

struct StatementFinalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalize>;

// Gives a null Statement when the SQL cannot be prepared, for instance because a table is missing;
// callers test for that before binding.
Statement prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return nullptr;
  return Statement(statement);
}

// SQLITE_TRANSIENT makes SQLite copy the text at once. Callers pass temporaries that are gone
// before the statement is stepped, so a static binding would leave a dangling pointer.
void bindText(sqlite3_stmt* statement, int index, const std::string& text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// The text is fetched before its byte count, the order SQLite asks for, since fetching may convert
// the value. NULL becomes an empty string.
std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  return text != nullptr ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)))
                         : std::string();
}

std::string utcNow() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// IF NOT EXISTS lets each start run this on a database that already holds reports. The two indexes
// serve the filter, join and ordering in uploadsOf.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS uploads ("
    " id INTEGER PRIMARY KEY, adminid INTEGER NOT NULL, received_at TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS report_elements ("
    " id INTEGER PRIMARY KEY, upload_id INTEGER NOT NULL REFERENCES uploads(id), position INTEGER NOT NULL,"
    " adminid INTEGER NOT NULL, baobiaoid TEXT, keyword TEXT, sousuo TEXT, paiming TEXT, kuaizhao TEXT,"
    " yuming TEXT, kehu TEXT, dailishang TEXT, shijian TEXT, page TEXT, title TEXT, url TEXT);"
    "CREATE INDEX IF NOT EXISTS report_elements_by_upload ON report_elements(upload_id, position);"
    "CREATE INDEX IF NOT EXISTS uploads_by_admin ON uploads(adminid, id);";

}  // namespace

ReportStore::~ReportStore() {
  close();
}

// Takes no lock itself; open and store call it with mutex_ held.
bool ReportStore::execute(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ReportStore::open(const std::filesystem::path& file, std::string& error) {
  std::lock_guard guard(mutex_);
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    error = "cannot open the report database " + file.string();
    // SQLite usually hands out a handle even when opening fails, so it has to be closed here too.
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // Another process holding the file locked is waited for up to 5000 ms before a statement fails.
  sqlite3_busy_timeout(db_, 5000);
  // WAL with full syncing: an answered upload survives a crash of the process or the machine.
  if (!execute("PRAGMA journal_mode=WAL;") || !execute("PRAGMA synchronous=FULL;") || !execute(kSchema)) {
    // The message is read before the close, because it belongs to the connection.
    error = "cannot prepare the report database " + file.string() + ": " + sqlite3_errmsg(db_);
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  return true;
}

// Elements must have passed the service's checks, since at and get throw on a missing or mistyped
// member. An empty list would leave an upload that uploadsOf does not show, because its join needs
// at least one element.
bool ReportStore::store(int adminId, const nlohmann::json& elements) {
  std::lock_guard guard(mutex_);
  // IMMEDIATE takes the write lock at the start, so a busy database is noticed before any row is
  // written.
  if (db_ == nullptr || !execute("BEGIN IMMEDIATE;")) return false;
  bool ok = false;
  {
    Statement upload = prepare(db_, "INSERT INTO uploads(adminid, received_at) VALUES(?1, ?2);");
    Statement element =
        prepare(db_,
                "INSERT INTO report_elements(upload_id, position, adminid, baobiaoid, keyword, sousuo,"
                " paiming, kuaizhao, yuming, kehu, dailishang, shijian, page, title, url)"
                " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15);");
    if (upload && element) {
      sqlite3_bind_int(upload.get(), 1, adminId);
      bindText(upload.get(), 2, utcNow());
      ok = sqlite3_step(upload.get()) == SQLITE_DONE;
      // Holds the id of the row just inserted, as mutex_ keeps other inserts off this connection.
      // After a failed insert the loop stops before using it.
      sqlite3_int64 uploadId = sqlite3_last_insert_rowid(db_);
      int position = 0;
      for (const auto& item : elements) {
        if (!ok) break;
        // A statement that has been stepped must be reset before it can be bound again.
        sqlite3_reset(element.get());
        sqlite3_bind_int64(element.get(), 1, uploadId);
        sqlite3_bind_int(element.get(), 2, position++);
        sqlite3_bind_int64(element.get(), 3, item.at("adminid").get<sqlite3_int64>());
        for (int member = 1; member < 13; ++member) {
          // Parameters 1 to 3 are taken, so member 1 (baobiaoid) goes to ?4 and member 12 (url) to
          // ?15.
          bindText(element.get(), member + 3, item.at(kReportMembers[member]).get<std::string>());
        }
        ok = sqlite3_step(element.get()) == SQLITE_DONE;
      }
    }
  }
  if (ok) ok = execute("COMMIT;");
  // Also reached when COMMIT itself fails, so the next BEGIN does not meet an open transaction.
  if (!ok) execute("ROLLBACK;");
  return ok;
}

// A closed database gives an empty list, not an error.
nlohmann::ordered_json ReportStore::uploadsOf(int adminId) {
  std::lock_guard guard(mutex_);
  nlohmann::ordered_json answer = {{"admin_id", adminId}, {"uploads", nlohmann::ordered_json::array()}};
  if (db_ == nullptr) return answer;
  Statement rows =
      prepare(db_,
              "SELECT u.id, u.received_at, e.adminid, e.baobiaoid, e.keyword, e.sousuo, e.paiming,"
              " e.kuaizhao, e.yuming, e.kehu, e.dailishang, e.shijian, e.page, e.title, e.url"
              " FROM uploads u JOIN report_elements e ON e.upload_id = u.id"
              " WHERE u.adminid = ?1 ORDER BY u.id, e.position;");
  if (!rows) return answer;
  sqlite3_bind_int(rows.get(), 1, adminId);
  auto& uploads = answer["uploads"];
  while (sqlite3_step(rows.get()) == SQLITE_ROW) {
    sqlite3_int64 id = sqlite3_column_int64(rows.get(), 0);
    // Rows come sorted by upload id, so a changed id means a new upload. Rows with ids 4, 4, 7
    // give two uploads, the first with two elements.
    if (uploads.empty() || uploads.back()["id"].get<sqlite3_int64>() != id) {
      uploads.push_back({{"id", id},
                         {"received_at", columnText(rows.get(), 1)},
                         {"baobiao", nlohmann::ordered_json::array()}});
    }
    nlohmann::ordered_json element = nlohmann::ordered_json::object();
    element["adminid"] = sqlite3_column_int64(rows.get(), 2);
    // Columns 0 to 2 are the upload id, the time and adminid, so member 1 is read from column 3
    // and member 12 from column 14.
    for (int member = 1; member < 13; ++member)
      element[kReportMembers[member]] = columnText(rows.get(), member + 2);
    uploads.back()["baobiao"].push_back(std::move(element));
  }
  return answer;
}

// May be called repeatedly: the null handle makes a second call, such as the destructor's, do
// nothing.
void ReportStore::close() {
  std::lock_guard guard(mutex_);
  if (db_ != nullptr) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

}  // namespace zv::devserver
