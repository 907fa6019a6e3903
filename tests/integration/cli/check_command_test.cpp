// The real zelvoran-check executable against zelvoran-devserver: the bytes of each format, the exit
// statuses, a run with faults, a stop by signal and its resumption, shards, the login and the upload.
//
// The test process itself speaks HTTPS only to one devserver (a process trusts the CA of the first site
// it met); the other servers are reached by the executable alone.
#include <gtest/gtest.h>

#include <csignal>
#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/rank_handlers.h"
#include "app/rank_panel.h"
#include "app/result_handlers.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "rank/check.h"
#include "rank/scheduler.h"
#include "results/export_results.h"
#include "setup/login.h"
#include "state/background_threads.h"
#include "support/child_process.h"
#include "support/devserver_process.h"
#include "support/http_get.h"
#include "support/memory_controls.h"
#include "support/recording_http_server.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

const char* const kCompanyUtf8 = "杭州ABC网络科技有限公司";  // the company of the account 张三
const char* const kUser = "张三";
const char* const kPassword = "zhangsan-test";
constexpr int kUserAdminId = 12;

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// The site every test may ask for its expected positions and its counters; with a proxy, and a latency
// that lets a signal land in the middle of a run.
test::DevserverProcess& sharedServer() {
  static test::DevserverProcess* server = [] {
    test::DevserverOptions options;
    options.company = kCompanyUtf8;
    options.latencyMs = 30;
    options.proxies = {test::DevserverProxy{}};
    auto* started = new test::DevserverProcess(options);
    started->applyToSettings();
    return started;
  }();
  return *server;
}

nlohmann::json siteStats() {
  return nlohmann::json::parse(test::httpGetBody("https://" + sharedServer().searchHost() + "/stats"));
}

std::int64_t searchRequests() {
  return siteStats()["requests"].get<std::int64_t>();
}

// The keywords of the small list, code page 936: Chinese, the empty keyword, characters CSV and JSON
// escape, and bytes that are not code page 936.
std::vector<std::string> smallList() {
  return {gbk("北京网站建设"),   gbk("上海网站优化"),     "",
          "abc \"q\",x",         gbk("杭州 seo"),         "\xFF\xFE bad",
          gbk("深圳网络推广"),   gbk("广州网站建设公司"), gbk("成都seo优化"),
          gbk("网站建设 多少钱")};
}

std::string fileText(const std::vector<std::string>& keywords) {
  std::string text;
  for (const std::string& keyword : keywords) text += keyword + "\r\n";
  return text;
}

std::vector<std::string> numberedList(int count) {
  std::vector<std::string> keywords;
  for (int i = 0; i < count; ++i) keywords.push_back(gbk("北京网站优化") + " " + std::to_string(i));
  return keywords;
}

// The time texts a record checked between `from` and `to` may carry (the child runs in UTC).
std::set<std::string> timeTextsBetween(std::time_t from, std::time_t to) {
  std::set<std::string> texts;
  for (std::time_t t = from - 1; t <= to + 1; ++t) {
    const std::tm utc = *std::gmtime(&t);  // the test's one thread
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S+00:00", &utc);
    texts.insert(text);
  }
  return texts;
}

std::vector<std::string> linesOf(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  for (std::size_t from = 0; from < text.size();) {
    const std::size_t at = text.find(end, from);
    if (at == std::string::npos) {
      lines.push_back(text.substr(from));
      break;
    }
    lines.push_back(text.substr(from, at - from));
    from = at + end.size();
  }
  return lines;
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> records;
  for (const std::string& line : linesOf(text)) records.push_back(nlohmann::json::parse(line));
  return records;
}

class CheckCommand : public ::testing::Test {
 protected:
  void SetUp() override { sharedServer(); }

  std::string writeList(const std::vector<std::string>& keywords, const std::string& name = "list.txt") {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << fileText(keywords);
    return path;
  }

  // The executable with `arguments`, pointed at `server` (the shared one by default), the journal in this
  // test's folder, and no password or retry setting of the test's own environment.
  test::ChildResult check(std::vector<std::string> arguments, test::ChildOptions options = {},
                          const test::DevserverProcess* server = nullptr) {
    if (server == nullptr) server = &sharedServer();
    options.arguments = {ZELVORAN_CHECK_PATH};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    std::vector<std::pair<std::string, std::string>> environment = {
        {"ZELVORAN_REPORT_ORIGIN", server->reportOrigin()},
        {"ZELVORAN_PC_SEARCH_HOST", server->searchHost()},
        {"ZELVORAN_MOBILE_SEARCH_HOST", server->searchHost()},
        {"ZELVORAN_CA_FILE", server->caFile()},
        {"ZELVORAN_DATA_DIR", dir_.file("data")},
        {"ZELVORAN_PASSWORD", ""},
        {"ZELVORAN_PROXIES", ""},
        {"ZELVORAN_RETRIES", ""},
        {"ZELVORAN_TARGET", ""},
        {"ZELVORAN_PAGES", ""},
        {"TZ", "UTC0"},
    };
    // The test's own changes come last and win.
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    options.environment = std::move(environment);
    return test::runChild(options);
  }

  test::TempDir dir_;
};

// Each format's bytes for a small list, checked one keyword at a time so that the order is the list's.
TEST_F(CheckCommand, EachFormatWritesExactlyWhatTheSiteHolds) {
  const std::vector<std::string> keywords = smallList();
  const std::string list = writeList(keywords);
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    const std::string engineName = engine == EngineKind::Pc ? "pc" : "mobile";
    for (const std::string format : {"jsonl", "csv"}) {
      SCOPED_TRACE(engineName + " " + format);
      const std::time_t from = std::time(nullptr);
      const test::ChildResult run =
          check({"-e", engineName, "-t", "1", "-f", format, "-c", kCompanyUtf8, list});
      const std::time_t to = std::time(nullptr);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      const std::set<std::string> times = timeTextsBetween(from, to);

      std::string expected = format == "csv" ? "\xEF\xBB\xBF"
                                               "engine,keyword,outcome,positions,attempts,status,reason,"
                                               "checked_at,keyword_hex,on_target,hits\r\n"
                                             : "";
      // The records' times are read back from the output and must lie within the run.
      const std::vector<std::string> lines = linesOf(run.out, format == "csv" ? "\r\n" : "\n");
      ASSERT_EQ(lines.size(), keywords.size() + (format == "csv" ? 1 : 0)) << run.out;
      for (std::size_t i = 0; i < keywords.size(); ++i) {
        const std::string& line = lines[i + (format == "csv" ? 1 : 0)];
        std::string checkedAt;
        for (const std::string& time : times) {
          if (line.find(time) != std::string::npos) checkedAt = time;
        }
        ASSERT_FALSE(checkedAt.empty()) << "no time of the run in " << line;

        const std::string positions = sharedServer().expectedPositions(engine, keywords[i]);
        const bool valid = keywords[i] != "\xFF\xFE bad";
        const std::string keyword = valid ? gbkToUtf8(keywords[i]) : "\xEF\xBF\xBD\xEF\xBF\xBD bad";
        const std::string outcome = positions.empty() ? "not_ranked" : "ranked";
        // On target at the default target of 10; every hit on page 1 where the site says, as it says.
        const bool onTarget = !positions.empty() && std::stoi(positions) <= 10;
        nlohmann::ordered_json hits = nlohmann::ordered_json::array();
        std::string hitLines;
        for (const auto& hit : sharedServer().expectedHits(engine, keywords[i])) {
          hits.push_back({{"position", hit.position},
                          {"page", 1},
                          {"page_position", hit.position},
                          {"url", hit.url},
                          {"title", hit.title}});
          hitLines += (hitLines.empty() ? "" : "\n") + std::to_string(hit.position) + "|1-" +
                      std::to_string(hit.position) + "|" + hit.url + "|" + hit.title;
        }
        if (format == "jsonl") {
          std::string quoted = keyword;
          for (std::size_t at = 0; (at = quoted.find('"', at)) != std::string::npos; at += 2) {
            quoted.insert(at, "\\");
          }
          expected += "{\"engine\":\"" + engineName + "\",\"keyword\":\"" + quoted + "\",\"outcome\":\"" +
                      outcome + "\",\"positions\":[" + positions +
                      "],\"attempts\":1,\"status\":200,\"reason\":\"\"," + "\"checked_at\":\"" + checkedAt +
                      "\"" + (valid ? "" : ",\"keyword_hex\":\"fffe20626164\"") +
                      ",\"on_target\":" + (onTarget ? "true" : "false") + ",\"hits\":" + hits.dump() + "}\n";
        } else {
          const std::string field = keyword == "abc \"q\",x" ? "\"abc \"\"q\"\",x\"" : keyword;
          const std::string positionField =
              positions.find(',') == std::string::npos ? positions : "\"" + positions + "\"";
          std::string hitField = hitLines;
          if (hitField.find_first_of(",\"\n") != std::string::npos) {
            for (std::size_t at = 0; (at = hitField.find('"', at)) != std::string::npos; at += 2) {
              hitField.insert(at, "\"");
            }
            hitField = "\"" + hitField + "\"";
          }
          expected += engineName + "," + field + "," + outcome + "," + positionField + ",1,200,," +
                      checkedAt + "," + (valid ? "" : "fffe20626164") + "," + (onTarget ? "true" : "false") +
                      "," + hitField + "\r\n";
        }
      }
      EXPECT_EQ(run.out, expected);
    }
  }
}

// With --pages 3 a keyword without a hit on a page is looked for on the next, until a page holds one: its
// positions count on over the ten results of each page before, each hit tells its page and its place there
// as the site holds them, and every page looked at is an attempt. A keyword on none of the pages is not
// ranked after all three; one on page 1 takes one request as ever.
TEST_F(CheckCommand, DeeperPagesAreLookedAtUntilOneHoldsAHit) {
  constexpr int kPages = 3;
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    const std::string engineName = engine == EngineKind::Pc ? "pc" : "mobile";
    SCOPED_TRACE(engineName);
    // Keywords whose first hit is on page 1, 2 and 3, and one on none, as the site tells.
    std::map<int, std::string> firstHitPage;  // page (0: none) -> keyword
    for (int i = 0; i < 200 && firstHitPage.size() < 4; ++i) {
      const std::string keyword = gbk("深度查询") + " " + std::to_string(i);
      int page = 1;
      while (page <= kPages && sharedServer().expectedPositions(engine, keyword, page).empty()) ++page;
      firstHitPage.emplace(page > kPages ? 0 : page, keyword);
    }
    ASSERT_EQ(firstHitPage.size(), 4u);
    std::vector<std::string> keywords;
    for (const auto& [page, keyword] : firstHitPage) keywords.push_back(keyword);

    const std::int64_t requestsBefore = searchRequests();
    const test::ChildResult run = check({"-e", engineName, "-t", "1", "--pages", std::to_string(kPages), "-f",
                                         "jsonl", "-c", kCompanyUtf8, writeList(keywords)});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(searchRequests() - requestsBefore, 0 + 1 + 2 + 3 + 3);  // none, page 1, 2, 3

    const std::vector<nlohmann::json> records = jsonLines(run.out);
    ASSERT_EQ(records.size(), keywords.size()) << run.out;
    for (const nlohmann::json& record : records) {
      const std::string keyword = utf8ToGbk(record["keyword"].get<std::string>());
      const auto found = std::find_if(firstHitPage.begin(), firstHitPage.end(),
                                      [&](const auto& entry) { return entry.second == keyword; });
      ASSERT_NE(found, firstHitPage.end()) << record.dump();
      const int page = found->first;
      SCOPED_TRACE("first hit on page " + std::to_string(page));
      EXPECT_EQ(record["attempts"], page == 0 ? kPages : page);
      if (page == 0) {
        EXPECT_EQ(record["outcome"], "not_ranked");
        EXPECT_EQ(record["hits"], nlohmann::json::array());
        continue;
      }
      EXPECT_EQ(record["outcome"], "ranked");
      const auto expected = sharedServer().expectedHits(engine, keyword, page);
      ASSERT_EQ(record["hits"].size(), expected.size());
      ASSERT_EQ(record["positions"].size(), expected.size());
      for (std::size_t h = 0; h < expected.size(); ++h) {
        const nlohmann::json& hit = record["hits"][h];
        EXPECT_EQ(record["positions"][h], (page - 1) * 10 + expected[h].position);
        EXPECT_EQ(hit["position"], (page - 1) * 10 + expected[h].position);
        EXPECT_EQ(hit["page"], page);
        EXPECT_EQ(hit["page_position"], expected[h].position);
        EXPECT_EQ(hit["url"], expected[h].url);
        EXPECT_EQ(hit["title"], expected[h].title);
      }
      EXPECT_EQ(record["on_target"], (page - 1) * 10 + expected.front().position <= 10);
    }
  }
}

// The page's hosts reach the journal: a competitor named on the command line finds its positions there,
// and one written with a scheme is told about while the run goes on.
TEST_F(CheckCommand, NamedCompetitorsAreKeptAndABadOneIsToldWithoutFailingTheRun) {
  const std::vector<std::string> keywords = numberedList(6);
  std::string host;
  std::size_t keywordIndex = 0;
  int position = 0;
  for (std::size_t i = 0; i < keywords.size() && host.empty(); ++i) {
    const auto hits = sharedServer().expectedHits(EngineKind::Pc, keywords[i]);
    if (hits.empty()) continue;
    const std::string url = hits.front().url;
    const std::size_t start = url.find("://") + 3;
    host = url.substr(start, url.find_first_of(":/", start) - start);
    keywordIndex = i;
    position = hits.front().position;
  }
  ASSERT_FALSE(host.empty()) << "the site ranks none of the keywords";
  std::string upper = host;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));

  const test::ChildResult run = check({"-e", "pc", "-t", "2", "-c", kCompanyUtf8, "--competitor",
                                       "https://bad.example/x", "--competitor", upper, writeList(keywords)});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(
      run.err.find("--competitor 'https://bad.example/x' left out: give the host alone, without a scheme"),
      std::string::npos)
      << run.err;

  auto journal = Journal::open(dir_.file("data"));
  EXPECT_EQ(journal->competitors(), std::vector<std::string>{host});
  const RunId id = journal->runs().front().run;
  const std::vector<int> positions = journal->competitorPositions(id, host);
  ASSERT_EQ(positions.size(), keywords.size());
  EXPECT_LE(positions[keywordIndex], position);  // its best: this hit, or another block on the same host
  EXPECT_GE(positions[keywordIndex], 1);
  const std::optional<CompetitorTable> table = journal->competitorTable(id);
  ASSERT_TRUE(table);
  const auto row = std::find_if(table->rows.begin(), table->rows.end(),
                                [&](const CompetitorRow& r) { return r.host == host; });
  ASSERT_NE(row, table->rows.end());
  EXPECT_TRUE(row->named);
  EXPECT_TRUE(row->ours);
}

// tsv is the window's result export of the same run, byte for byte.
TEST_F(CheckCommand, TsvIsTheWindowsExportOfTheSameRun) {
  const std::vector<std::string> keywords = smallList();
  const std::string list = writeList(keywords);
  // The window: both panels with one worker each, then each panel's export button.
  MemoryControls controls;
  AppState state;
  state.companyName = gbk(kCompanyUtf8);
  for (const std::string& keyword : keywords) state.keywordList.append(keyword);
  bindRankHandlers(controls, state, rankRuns(controls, state, {}));
  controls.loadWindow(WindowId::Rank, false);
  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    controls.setText(WindowId::Rank, rankPanel(engine).threadBox, "1");
    ASSERT_TRUE(controls.click(WindowId::Rank, rankPanel(engine).startButton));
  }
  backgroundThreads().waitAll();
  ASSERT_EQ(state.failedChecks.total(), 0);

  for (EngineKind engine : {EngineKind::Pc, EngineKind::Mobile}) {
    const std::string engineName = engine == EngineKind::Pc ? "pc" : "mobile";
    SCOPED_TRACE(engineName);
    const std::string exported = dir_.file("window-" + engineName + ".txt");
    controls.queueFileDialogAnswer(true, exported);
    exportResults(controls, state, engine);
    ASSERT_GT(state.run(engine).results.rowCount(), 1);

    const test::ChildResult run = check({"-e", engineName, "-t", "1", "-f", "tsv", "-c", kCompanyUtf8, list});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, readWholeFile(exported));
  }
}

TEST_F(CheckCommand, BadOptionsAndFilesExitOneWithAMessage) {
  const std::string list = writeList(smallList());
  const std::string empty = writeList({}, "empty.txt");
  const std::string utf8 = dir_.file("utf8.txt");
  std::ofstream(utf8, std::ios::binary) << "fine\nsmile \xF0\x9F\x98\x80\n";
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  std::vector<Case> cases = {
      {{}, "no keyword file given"},
      {{"--bogus", list}, "unknown option '--bogus'"},
      {{"-t", "0", "-c", "x", list}, "--threads"},
      {{"-c", "x", dir_.file("missing.txt")}, "cannot open"},
      // Windows refuses to open a folder as a file; Linux opens it and refuses to read it.
      {{"-c", "x", dir_.path().string()}, kOnWindows ? "cannot open" : "cannot read"},
      {{"-c", "x", empty}, "holds no keyword"},
      {{list}, "no company given"},
      {{"-f", "tsv", "-c", "x", list}, "no engine column"},
      {{"--upload", "-c", "x", list}, "--upload needs --user"},
      {{"--resume", "--no-journal", "-c", "x", list}, "--resume needs the journal"},
      {{"-u", kUser, list}, "no password"},
      {{"-c", "x", "-o", dir_.file("no/such/folder/out.jsonl"), list}, "cannot open"},
      {{"-c", "x", "--encoding", "utf-8", utf8}, "line 2"},
  };
#ifdef __linux__
  cases.push_back({{"-c", "x", "-e", "pc", "-o", "/dev/full", list}, "cannot write '/dev/full'"});
#endif
  for (const auto& c : cases) {
    const test::ChildResult run = check(c.arguments);
    EXPECT_EQ(run.exitStatus, 1) << c.said << "\n" << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  }
  const test::ChildResult help = check({"--help"});
  EXPECT_EQ(help.exitStatus, 0);
  EXPECT_EQ(help.out.rfind("Usage: zelvoran-check [options] KEYWORD-FILE\n", 0), 0u);
  const test::ChildResult version = check({"--version"});
  EXPECT_EQ(version.exitStatus, 0);
  EXPECT_EQ(version.out.rfind("zelvoran-check ", 0), 0u);
}

TEST_F(CheckCommand, LoginTakesTheAccountsCompanyAndAFailedLoginExitsTwo) {
  const std::string list = writeList(smallList());
  const test::ChildResult wrong =
      check({"-u", kUser, list}, {.environment = {{"ZELVORAN_PASSWORD", "wrong"}}});
  EXPECT_EQ(wrong.exitStatus, 2);
  EXPECT_NE(wrong.err.find("refused the user name or password"), std::string::npos) << wrong.err;
  EXPECT_EQ(wrong.out, "");

  const test::ChildResult unreachable = check(
      {"-u", kUser, list},
      {.environment = {{"ZELVORAN_PASSWORD", kPassword}, {"ZELVORAN_REPORT_ORIGIN", "http://127.0.0.1:1"}}});
  EXPECT_EQ(unreachable.exitStatus, 2);
  EXPECT_NE(unreachable.err.find("cannot reach the reporting service"), std::string::npos) << unreachable.err;

  // No --company: the account's company is looked for, and found where the site has it.
  const test::ChildResult run =
      check({"-u", kUser, "-e", "pc", list}, {.environment = {{"ZELVORAN_PASSWORD", kPassword}}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  int ranked = 0;
  for (const nlohmann::json& record : jsonLines(run.out)) {
    ranked += record["outcome"] == "ranked";
  }
  EXPECT_GT(ranked, 0);
}

// A password code page 936 cannot write is refused before anything is sent; an error page is no refusal.
TEST_F(CheckCommand, AnUnwritablePasswordIsNotSentAndAnErrorPageIsNoRefusal) {
  test::RecordingHttpServer service(test::RecordingHttpServer::Transport::Http);
  service.answer("/admin/baobiaoapi/cxlogin", test::ScriptedResponse::text("<html>busy</html>", 503));
  const std::string list = writeList(smallList());
  const test::ChildResult emoji =
      check({"-u", kUser, list}, {.environment = {{"ZELVORAN_PASSWORD", "pass\xF0\x9F\x98\x80"},
                                                  {"ZELVORAN_REPORT_ORIGIN", service.origin()}}});
  EXPECT_EQ(emoji.exitStatus, 1);
  EXPECT_NE(emoji.err.find("the password has characters that code page 936 lacks"), std::string::npos)
      << emoji.err;
  EXPECT_EQ(service.requestCount(), 0u);

  const test::ChildResult busy = check(
      {"-u", kUser, list},
      {.environment = {{"ZELVORAN_PASSWORD", kPassword}, {"ZELVORAN_REPORT_ORIGIN", service.origin()}}});
  EXPECT_EQ(busy.exitStatus, 2);
  EXPECT_NE(busy.err.find("cannot reach the reporting service at " + service.origin() + ": HTTP status 503"),
            std::string::npos)
      << busy.err;
  EXPECT_EQ(service.requestCount(), 1u);
}

// The report of each engine holds exactly the ranked keywords of the run.
TEST_F(CheckCommand, UploadSendsEachEnginesHits) {
  // The account's stored reports, as the service lists them to its own session.
  const Settings saved = settings();
  Settings service = saved;
  service.reportServiceOrigin = sharedServer().reportOrigin();
  useSettings(service);
  const bool loggedIn = requestLogin({gbk(kUser), kPassword}).accepted();
  useSettings(saved);
  ASSERT_TRUE(loggedIn);
  const auto storedUploads = [] {
    return nlohmann::json::parse(
               test::httpGetBody(sharedServer().reportOrigin() +
                                 "/admin/baobiaoapi/reports?admin_id=" + std::to_string(kUserAdminId)))
        .at("uploads");
  };
  const std::size_t before = storedUploads().size();

  const std::string list = writeList(smallList());
  const test::ChildResult run =
      check({"-u", kUser, "--upload", list}, {.environment = {{"ZELVORAN_PASSWORD", kPassword}}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::map<std::string, std::multiset<std::string>> hits;
  for (const nlohmann::json& record : jsonLines(run.out)) {
    if (record["outcome"] == "ranked") {
      std::string positions;
      for (const auto& position : record["positions"]) {
        positions += (positions.empty() ? "" : ",") + std::to_string(position.get<int>());
      }
      hits[record["engine"]].insert(record["keyword"].get<std::string>() + "\t" + positions);
    }
  }

  const nlohmann::json uploads = storedUploads();
  ASSERT_EQ(uploads.size(), before + 2) << uploads.dump();
  std::map<std::string, std::multiset<std::string>> reported;
  for (std::size_t upload = before; upload < uploads.size(); ++upload) {
    // Every element is a row; the last, closing one names the site bare instead of the row's page.
    for (const auto& element : uploads[upload]["baobiao"]) {
      const std::string engine = element["sousuo"] == "百度pc" ? "pc" : "mobile";
      reported[engine].insert(element["keyword"].get<std::string>() + "\t" +
                              element["paiming"].get<std::string>());
    }
  }
  // The one keyword that is not code page 936 goes to the report as "?" in place of each stray byte.
  for (auto& [engine, keywords] : hits) {
    std::multiset<std::string> asReported;
    for (std::string keyword : keywords) {
      for (std::size_t at; (at = keyword.find("\xEF\xBF\xBD")) != std::string::npos;)
        keyword.replace(at, 3, "?");
      asReported.insert(keyword);
    }
    EXPECT_EQ(reported[engine], asReported) << engine;
  }
}

TEST_F(CheckCommand, AFailedUploadExitsTwo) {
  // A reporting service that takes the login and refuses the report.
  test::RecordingHttpServer service(test::RecordingHttpServer::Transport::Http);
  service.answer(
      "/admin/baobiaoapi/cxlogin",
      test::ScriptedResponse::text(
          R"({"admin_id":12,"keywords":{"keyword":"a","ciwei":"b"},"company":"杭州ABC网络科技有限公司"})"));
  service.answer("/admin/baobiaoapi/add", test::ScriptedResponse::text("上传失败：测试", 400));
  const std::string list = writeList(smallList());
  const test::ChildResult run = check(
      {"-u", kUser, "--upload", "-e", "mobile", list},
      {.environment = {{"ZELVORAN_PASSWORD", kPassword}, {"ZELVORAN_REPORT_ORIGIN", service.origin()}}});
  EXPECT_EQ(run.exitStatus, 2) << run.err;
  EXPECT_NE(run.err.find("mobile: the upload failed: 上传失败：测试"), std::string::npos) << run.err;
  EXPECT_EQ(jsonLines(run.out).size(), smallList().size());
}

// Keywords that never get a usable answer stay failed, blocked or unparsed: each is written with that
// outcome and listed, and the run exits 3.
TEST_F(CheckCommand, AFaultRunExitsThreeAndListsItsFailedKeywords) {
  const std::vector<std::string> keywords = {gbk("北京网站建设"), gbk("上海网站优化"), "abc"};
  const std::string list = writeList(keywords);
  const struct {
    std::string faults;
    std::string outcome;
    int status;
    std::string retries;
  } cases[] = {
      {"error500=1", "failed", 500, "1"},  // with a retry
      {"reset=1", "failed", 0, "0"},       // no answer at all
      {"verify=1", "blocked", 200, "0"},
      {"layout=1", "unparsed", 200, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faults);
    test::DevserverOptions options;
    options.company = kCompanyUtf8;
    options.faults = c.faults;
    const test::DevserverProcess faulty(options);
    const test::ChildResult run =
        check({"-e", "pc", "--retries", c.retries, "-c", kCompanyUtf8, list}, {}, &faulty);
    EXPECT_EQ(run.exitStatus, 3) << run.err;
    const std::vector<nlohmann::json> records = jsonLines(run.out);
    ASSERT_EQ(records.size(), keywords.size()) << run.out;
    for (const nlohmann::json& record : records) {
      EXPECT_EQ(record["outcome"], c.outcome);
      EXPECT_EQ(record["status"], c.status);
      EXPECT_EQ(record["attempts"], std::stoi(c.retries) + 1);
      EXPECT_NE(record["reason"], "");
    }
    EXPECT_NE(run.err.find("3 keywords stayed failed, blocked or unparsed:"), std::string::npos) << run.err;
    for (const std::string& keyword : keywords) {
      EXPECT_NE(run.err.find("  pc\t" + gbkToUtf8(keyword) + "\t"), std::string::npos) << run.err;
    }
  }
}

// A signal stops the run cleanly: the output is complete up to there, the journal keeps it, and
// --resume checks the rest, fetching no keyword a second time.
TEST_F(CheckCommand, ASignalStopsAndResumeCompletesWithoutFetchingTwice) {
  const std::vector<std::string> keywords = numberedList(300);
  const std::string list = writeList(keywords);
  std::vector<int> signals = {SIGINT};
  if (!test::runningUnderWine()) signals.push_back(SIGTERM);
  for (const int signal : signals) {
    SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
    const std::string out = dir_.file("out-" + std::to_string(signal) + ".jsonl");
    std::filesystem::remove_all(dir_.file("data"));
    const std::vector<std::string> arguments = {"-t", "4", "-o", out, "-c", kCompanyUtf8, list};

    const std::int64_t before = searchRequests();
    bool sent = false;
    test::ChildOptions options;
    // Stops once the first records are in the output file.
    options.watch = [&](const std::string&, const std::string&, pid_t) {
      if (sent || linesOf(readWholeFile(out)).size() < 40) return 0;
      sent = true;
      return signal;
    };
    const test::ChildResult stopped = check(arguments, options);
    EXPECT_EQ(stopped.exitStatus, 128 + signal) << stopped.err;
    EXPECT_NE(stopped.err.find("to go on: zelvoran-check --resume -t 4 -o"), std::string::npos)
        << stopped.err;
    const std::string first = readWholeFile(out);
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(first.back(), '\n');  // whole records only
    const std::size_t firstCount = jsonLines(first).size();
    EXPECT_LT(firstCount, 2 * keywords.size());
    // Every keyword fetched was written: checks in flight finished within the grace.
    EXPECT_EQ(searchRequests() - before, static_cast<std::int64_t>(firstCount));

    std::vector<std::string> resumed = arguments;
    resumed.insert(resumed.begin(), "--resume");
    const std::int64_t between = searchRequests();
    const test::ChildResult rest = check(resumed);
    ASSERT_EQ(rest.exitStatus, 0) << rest.err;
    EXPECT_NE(rest.err.find("going on with the unfinished run"), std::string::npos) << rest.err;

    // The file holds each keyword of each engine once; the second run fetched only what it wrote.
    const std::vector<nlohmann::json> records = jsonLines(readWholeFile(out));
    EXPECT_EQ(searchRequests() - between, static_cast<std::int64_t>(records.size() - firstCount));
    std::map<std::pair<std::string, std::string>, int> seen;
    for (const nlohmann::json& record : records) ++seen[{record["engine"], record["keyword"]}];
    EXPECT_EQ(seen.size(), 2 * keywords.size());
    for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key.first << " " << key.second;
  }
}

#ifndef _WIN32
// An output that cannot be written (a full disk) stops the run with status 1 and the file's name, and
// no keyword counts as done: the run taken up again into a file that can be written holds every one.
TEST_F(CheckCommand, AnOutputThatCannotBeWrittenCountsNoKeywordDone) {
  const std::vector<std::string> keywords = numberedList(60);
  const std::string list = writeList(keywords);
  const test::ChildResult full = check({"-t", "4", "-o", "/dev/full", "-c", kCompanyUtf8, list});
  EXPECT_EQ(full.exitStatus, 1) << full.err;
  EXPECT_NE(full.err.find("cannot write '/dev/full'"), std::string::npos) << full.err;

  const std::string out = dir_.file("out.jsonl");
  const test::ChildResult rest = check({"--resume", "-t", "4", "-o", out, "-c", kCompanyUtf8, list});
  ASSERT_EQ(rest.exitStatus, 0) << rest.err;
  EXPECT_NE(rest.err.find(", 0 of 60 keywords checked before"), std::string::npos) << rest.err;
  std::set<std::pair<std::string, std::string>> seen;
  for (const nlohmann::json& record : jsonLines(readWholeFile(out))) {
    seen.insert({record["engine"].get<std::string>(), record["keyword"].get<std::string>()});
  }
  EXPECT_EQ(seen.size(), 2 * keywords.size());
}

// A reader of standard output that stalls holds the workers in their writes. A run ended meanwhile, by
// SIGKILL or by a second SIGTERM, may leave a record to be written again but never loses one: the outputs
// of the ended run and of the run that takes it up hold every keyword of each engine between them.
TEST_F(CheckCommand, ARunEndedWhileItsOutputStallsLosesNoRecord) {
  const std::vector<std::string> keywords = numberedList(600);  // far more records than a pipe holds
  const std::string list = writeList(keywords);
  const std::vector<std::string> arguments = {"-t", "6", "-c", kCompanyUtf8, list};
  const struct {
    const char* name;
    std::vector<int> signals;
  } cases[] = {{"SIGKILL", {SIGKILL}}, {"SIGTERM twice", {SIGTERM, SIGTERM}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.file("data"));
    // Once the site has had no request for a second, every worker waits on the full pipe, and the
    // journal has committed whatever it was handed: the run is ended then. A second signal follows once
    // the first has been taken as a stop.
    const std::int64_t before = searchRequests();
    std::int64_t requests = before;
    auto quietSince = std::chrono::steady_clock::now();
    std::size_t sent = 0;
    test::ChildOptions options;
    options.outputReadAtEnd = true;
    options.limit = std::chrono::seconds(120);
    options.watch = [&](const std::string&, const std::string& err, pid_t) {
      if (sent == c.signals.size()) return 0;
      if (sent > 0) return err.find("stopping:") != std::string::npos ? c.signals[sent++] : 0;
      const auto now = std::chrono::steady_clock::now();
      if (const std::int64_t seen = searchRequests(); seen != requests) {
        requests = seen;
        quietSince = now;
        return 0;
      }
      return requests > before && now - quietSince >= std::chrono::seconds(1) ? c.signals[sent++] : 0;
    };
    const test::ChildResult ended = check(arguments, options);
    ASSERT_FALSE(ended.killedForTime) << ended.err;
    EXPECT_EQ(ended.exitStatus, 128 + c.signals.back()) << ended.err;
    ASSERT_FALSE(ended.out.empty());
    ASSERT_EQ(ended.out.back(), '\n');
    EXPECT_LT(jsonLines(ended.out).size(), 2 * keywords.size()) << "the run was not held by its output";

    std::vector<std::string> resumed = arguments;
    resumed.insert(resumed.begin(), "--resume");
    const test::ChildResult rest = check(resumed);
    ASSERT_EQ(rest.exitStatus, 0) << rest.err;
    EXPECT_NE(rest.err.find("going on with the unfinished run"), std::string::npos) << rest.err;

    std::set<std::pair<std::string, std::string>> seen;
    for (const std::string* out : {&ended.out, &rest.out}) {
      for (const nlohmann::json& record : jsonLines(*out))
        seen.insert({record["engine"].get<std::string>(), record["keyword"].get<std::string>()});
    }
    EXPECT_EQ(seen.size(), 2 * keywords.size());
  }
}
#endif

// Checks that hang are abandoned within the grace after a signal; the journal keeps them open, and a
// resumed run against a working site checks them.
TEST_F(CheckCommand, HangingChecksAreAbandonedSoonAfterASignal) {
  test::DevserverOptions options;
  options.company = kCompanyUtf8;
  options.faults = "stall=1";
  const test::DevserverProcess stalling(options);
  const std::vector<std::string> keywords = numberedList(6);
  const std::string list = writeList(keywords);

  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point signalled{};
  test::ChildOptions watched;
  watched.watch = [&](const std::string&, const std::string&, pid_t) {
    if (signalled != std::chrono::steady_clock::time_point{} ||
        std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
      return 0;
    }
    signalled = std::chrono::steady_clock::now();
    return SIGINT;
  };
  const test::ChildResult stopped =
      check({"-e", "pc", "-t", "3", "-c", kCompanyUtf8, list}, watched, &stalling);
  const double afterSignal =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
  EXPECT_EQ(stopped.exitStatus, 130) << stopped.err;
  EXPECT_EQ(stopped.out, "");  // nothing was checked
  // The stall lasts 40 s; the grace is 2 s.
  EXPECT_LT(afterSignal, 15.0);

  // A second signal during the grace ends the command at once; its run can still be taken up.
  const auto again = std::chrono::steady_clock::now();
  bool first = false;
  watched.watch = [&](const std::string&, const std::string& err, pid_t) {
    if (!first && std::chrono::steady_clock::now() - again > std::chrono::milliseconds(1500)) {
      first = true;
      return SIGINT;
    }
    return first && err.find("stopping:") != std::string::npos ? SIGINT : 0;
  };
  const test::ChildResult ended =
      check({"-e", "pc", "-t", "3", "-c", kCompanyUtf8, list}, watched, &stalling);
  EXPECT_EQ(ended.exitStatus, 130) << ended.err;
  EXPECT_NE(ended.err.find("stopped at once"), std::string::npos) << ended.err;

  const test::ChildResult rest = check({"--resume", "-e", "pc", "-t", "3", "-c", kCompanyUtf8, list});
  ASSERT_EQ(rest.exitStatus, 0) << rest.err;
  EXPECT_EQ(jsonLines(rest.out).size(), keywords.size());
}

// N machines split one list: the shards' outputs never share a keyword and together hold the list.
// The keyword file, the output and the journal's folder all under a folder with a space and Chinese
// characters in its name.
TEST_F(CheckCommand, ChinesePathsWorkForTheListTheOutputAndTheJournal) {
  const std::filesystem::path folder = dir_.path() / std::filesystem::path(u8"排名 结果");
  std::filesystem::create_directory(folder);
  const std::string list = writeList(smallList(), "排名 结果/关键词列表.txt");
  const std::string out = dir_.file("排名 结果/结果.jsonl");
  const std::string data = dir_.file("排名 结果/历史");
  test::ChildOptions options;
  options.environment = {{"ZELVORAN_DATA_DIR", data}};
  const test::ChildResult run = check({"-e", "pc", "-c", kCompanyUtf8, "-o", out, list}, options);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::ifstream written(out, std::ios::binary);
  const std::string records((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(jsonLines(records).size(), smallList().size());
  EXPECT_TRUE(std::filesystem::exists(folder / std::filesystem::path(u8"历史") / "zelvoran.sqlite"));
}

// Paths past Windows' old limit of 260 characters work for the list and the output; a data folder that
// cannot be made is named, and the run goes on without the journal.
TEST_F(CheckCommand, LongPathsWorkAndADataFolderThatCannotBeMadeIsNamed) {
  std::string deep;
  for (int level = 0; level < 32; ++level) deep += "排名结果目录" + std::to_string(level) + "/";
  std::filesystem::create_directories(pathOfUtf8(dir_.file(deep)));
  const std::string list = writeList(smallList(), deep + "关键词列表.txt");
  const std::string out = dir_.file(deep + "结果.jsonl");
  ASSERT_GT(pathOfUtf8(out).u16string().size(), 260u);
  const std::string notAFolder = writeList({}, "data-is-a-file");

  const test::ChildResult run = check({"-e", "pc", "-c", kCompanyUtf8, "-o", out, list},
                                      {.environment = {{"ZELVORAN_DATA_DIR", notAFolder}}});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_NE(run.err.find("历史记录无法保存：无法创建文件夹"), std::string::npos) << run.err;
  std::ifstream written(pathOfUtf8(out), std::ios::binary);
  const std::string records((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(jsonLines(records).size(), smallList().size());
}

TEST_F(CheckCommand, ShardsSplitTheListWithoutOverlap) {
  const std::vector<std::string> keywords = numberedList(20);
  const std::string list = writeList(keywords);
  std::multiset<std::string> merged;
  for (const std::string shard : {"1/3", "2/3", "3/3"}) {
    const test::ChildResult run = check({"-e", "pc", "--shard", shard, "-c", kCompanyUtf8, list});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    for (const nlohmann::json& record : jsonLines(run.out))
      merged.insert(record["keyword"].get<std::string>());
  }
  std::multiset<std::string> whole;
  for (const std::string& keyword : keywords) whole.insert(gbkToUtf8(keyword));
  EXPECT_EQ(merged, whole);

  // A shard beyond the list's end has nothing to do, and that is no error.
  const std::string shortList = writeList(numberedList(2), "short.txt");
  const test::ChildResult empty = check({"-e", "pc", "--shard", "3/4", "-c", kCompanyUtf8, shortList});
  EXPECT_EQ(empty.exitStatus, 0) << empty.err;
  EXPECT_EQ(empty.out, "");
}

TEST_F(CheckCommand, ReadsUtf8FromStandardInputAndGoesThroughTheProxies) {
  const std::vector<std::string> keywords = smallList();
  std::string utf8;
  for (std::size_t i = 0; i < keywords.size(); ++i) {
    if (keywords[i] != "\xFF\xFE bad") utf8 += gbkToUtf8(keywords[i]) + "\n";
  }
  const std::string proxies = dir_.file("proxies.txt");
  // Lines end in CR LF, as a file written on Windows has them.
  std::ofstream(proxies, std::ios::binary) << "http://" << sharedServer().proxyHosts().at(0) << "\r\n\r\n";
  const auto proxyRequests = [] { return siteStats()["proxies"][0]["requests"].get<std::int64_t>(); };
  const std::int64_t before = proxyRequests();
  const test::ChildResult run = check(
      {"-e", "mobile", "--encoding", "utf-8", "--proxies", proxies, "-c", kCompanyUtf8, "--no-journal", "-"},
      {.input = "\xEF\xBB\xBF" + utf8});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::multiset<std::string> written;
  for (const nlohmann::json& record : jsonLines(run.out)) {
    written.insert(record["keyword"].get<std::string>());
    EXPECT_EQ(record["positions"].size() > 0, record["outcome"] == "ranked");
  }
  std::multiset<std::string> given;
  for (const std::string& line : linesOf(utf8)) given.insert(line);
  EXPECT_EQ(written, given);
  EXPECT_EQ(proxyRequests() - before, static_cast<std::int64_t>(given.size()));
  // --no-journal keeps nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("data/zelvoran.sqlite")));

  // A proxies file named on the command line that cannot be used stops the run before it starts.
  const test::ChildResult missing =
      check({"-e", "pc", "--proxies", dir_.file("none.txt"), "-c", kCompanyUtf8, "-"}, {.input = utf8});
  EXPECT_EQ(missing.exitStatus, 1);
  EXPECT_NE(missing.err.find("找不到代理列表文件"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");
}

// On a terminal the password is asked without echo, and the progress line is redrawn in place.
#ifndef _WIN32
// (On Windows the prompt reads the console, which a test cannot type into.)
TEST_F(CheckCommand, AsksThePasswordOnTheTerminalWithoutEcho) {
  const std::string list = writeList(smallList());
  int terminal = -1;
  std::vector<std::string> environment = {"ZELVORAN_REPORT_ORIGIN=" + sharedServer().reportOrigin(),
                                          "ZELVORAN_PC_SEARCH_HOST=" + sharedServer().searchHost(),
                                          "ZELVORAN_MOBILE_SEARCH_HOST=" + sharedServer().searchHost(),
                                          "ZELVORAN_CA_FILE=" + sharedServer().caFile(),
                                          "ZELVORAN_DATA_DIR=" + dir_.file("data"),
                                          "TERM=dumb"};
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = {ZELVORAN_CHECK_PATH, "-e", "pc", "-u", kUser, list};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  std::string transcript;
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{terminal, POLLIN, 0};
    if (poll(&ready, 1, 100) == 0) continue;
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // the child ended (EIO)
    transcript.append(buffer, static_cast<std::size_t>(got));
    if (!answered && transcript.find("Password for 张三: ") != std::string::npos) {
      const std::string typed = std::string(kPassword) + "\n";
      ASSERT_EQ(write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
      answered = true;
    }
  }
  if (std::chrono::steady_clock::now() >= deadline) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(terminal);
  EXPECT_TRUE(answered) << transcript;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << transcript;
  EXPECT_EQ(transcript.find(kPassword), std::string::npos) << "the password was echoed";
  EXPECT_NE(transcript.find("\"engine\":\"pc\""), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("\r\033[K"), std::string::npos) << "no progress line redrawn";
}

#endif

}  // namespace
}  // namespace zv
