// The search site stand-in: its pages, cut the way the rank check cuts them, give exactly what
// /expected says; compressed answers decode to the same page; faults and the rate limit behave as
// named.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "rank/extract.h"
#include "support/devserver_process.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv::test {
namespace {

// Checks the search server by fetching its pages over TLS and cutting them with the program's own
// extraction code. An engine case holds what differs between desktop and mobile results: how the
// address is built and which markers enclose a block. Most tests compare the positions found in a
// page with those the server reports under /expected. Further tests start servers with faults, a
// rate limit or a delay and check what the client sees. Keywords must be percent-encoded before
// they go into a path.
struct EngineCase {
  const char* name;
  std::string (*path)(const std::string& encodedKeyword);
  const char* startMarker;
  const char* endMarker;
};

const EngineCase kPc = {"pc", [](const std::string& k) { return "/s?wd=" + k; }, "result c-container",
                        "</a>"};
const EngineCase kMobile = {"mobile", [](const std::string& k) { return "/from=844b/s?word=" + k + "&ms=1"; },
                            "<h3 class=\"c-title", "</h3>"};

std::string encode(const std::string& utf8) {
  return TextCodec().urlEncode(utf8);
}

// Trusts only the server's own CA file and verifies the certificate, so each request made through
// this client also checks the TLS setup. The host has to be a name or address the certificate
// covers.
std::unique_ptr<httplib::SSLClient> searchClient(const DevserverProcess& server,
                                                 const std::string& host = "127.0.0.1") {
  auto client = std::make_unique<httplib::SSLClient>(host, server.searchPort());
  client->set_ca_cert_path(server.caFile().c_str());
  client->enable_server_certificate_verification(true);
  client->set_read_timeout(60, 0);
  return client;
}

std::string expected(const DevserverProcess& server, const EngineCase& engine, const std::string& keyword) {
  auto result =
      searchClient(server)->Get("/expected?engine=" + std::string(engine.name) + "&kw=" + encode(keyword));
  EXPECT_TRUE(result && result->status == 200);
  // An empty body is a valid answer meaning "no hits", so a missing answer returns a text that no
  // position list can equal.
  return result ? result->body : "<no answer>";
}

// What the rank check does with a page: to code page 936, cut into blocks, find the company.
std::string positionsFoundByTheCheck(const std::string& utf8Page, const EngineCase& engine,
                                     const std::string& utf8Company, size_t* blockCount = nullptr) {
  TextList blocks;
  // The markers are plain ASCII, which has the same bytes in code page 936, so they need no
  // conversion; the page and the company must both be converted to be comparable.
  extractAllBetween(utf8ToGbk(utf8Page), engine.startMarker, engine.endMarker, blocks);
  if (blockCount != nullptr) *blockCount = blocks.size();
  const std::string company = utf8ToGbk(utf8Company);
  std::string positions;
  // Positions count from 1 and are joined by commas: hits in the first and third of ten blocks
  // give "1,3", no hit gives an empty string. A match at offset 0 counts too, hence the comparison
  // with -1.
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (findText(blocks[i], company) > -1)
      positions += (positions.empty() ? "" : ",") + std::to_string(i + 1);
  }
  return positions;
}

std::vector<std::string> sampleKeywords() {
  // The list includes spaces, quotes, an ampersand, angle brackets and a percent sign, which go
  // wrong when the address or the page is not escaped properly.
  std::vector<std::string> keywords = {"装修公司", "青岛装修公司哪家好", "济南家装价格",
                                       "abc",      "ABC 装饰",           "a&b<c>\"d'",
                                       "100%",     "装修 公司",          "网站建设公司"};
  const char* regions[] = {"北京", "上海", "青岛", "烟台", "潍坊", "杭州", "成都", "深圳"};
  const char* words[] = {"装修公司", "装饰公司", "家装", "网站建设"};
  const char* suffixes[] = {"哪家好", "价格", "排名"};
  // Adds 8 x 4 = 32 keywords to the 9 above. The suffix is chosen by the list's length before the
  // insertion: 9 % 3 = 0 takes the first suffix for the first pair, 10 % 3 = 1 the second for the
  // next.
  for (const char* region : regions) {
    for (const char* word : words)
      keywords.push_back(std::string(region) + word + suffixes[keywords.size() % 3]);
  }
  return keywords;
}

// The parameter is the company the server is given. No value leaves the server its default name,
// which is not the same as an empty string passed on purpose.
class SearchPagesTest : public ::testing::TestWithParam<std::optional<std::string>> {};

TEST_P(SearchPagesTest, BlocksCutByTheCheckGiveExactlyTheExpectedPositions) {
  DevserverProcess server({.company = GetParam()});
  // The fallback has to equal the server's default company, otherwise the positions found here
  // would not match /expected.
  const std::string company = GetParam().value_or("青岛海蓝装饰工程有限公司");
  for (const EngineCase* engine : {&kPc, &kMobile}) {
    std::set<size_t> hitCounts;
    for (const std::string& keyword : sampleKeywords()) {
      SCOPED_TRACE(std::string(engine->name) + " " + keyword);
      auto page = searchClient(server)->Get(engine->path(encode(keyword)));
      ASSERT_TRUE(page);
      ASSERT_EQ(page->status, 200);
      // Sizes are in bytes: at least 307200 and at most 512000.
      EXPECT_GE(page->body.size(), 300u * 1024);
      EXPECT_LE(page->body.size(), 500u * 1024);
      size_t blocks = 0;
      std::string found = positionsFoundByTheCheck(page->body, *engine, company, &blocks);
      EXPECT_EQ(blocks, 10u);
      EXPECT_EQ(found, expected(server, *engine, keyword));
      // Collects the distinct numbers of hits per page: "1,3" adds 2, an empty result adds 0
      // without being split.
      hitCounts.insert(found.empty() ? 0 : splitText(found, ",").size());
    }
    if (company.empty()) {
      // An empty name is found in every block.
      EXPECT_EQ(hitCounts, std::set<size_t>{10}) << engine->name;
    } else {
      // The sample meets pages without hits and pages with several.
      EXPECT_TRUE(hitCounts.count(0) == 1 && *hitCounts.rbegin() >= 2) << engine->name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Companies, SearchPagesTest,
                         ::testing::Values(std::nullopt,
                                           std::optional<std::string>("杭州ABC网络科技有限公司"),
                                           std::optional<std::string>("")),
                         [](const auto& info) {
                           // The missing value is tested first because calling empty() through an
                           // optional without a value is undefined. The names consist of letters
                           // only, as gtest allows no spaces or punctuation in them.
                           return !info.param           ? std::string("DemoCompany")
                                  : info.param->empty() ? std::string("EmptyCompany")
                                                        : std::string("LatinLetters");
                         });

class SearchSiteTest : public ::testing::Test {
 protected:
  // This company name contains Latin letters, without which a copy in other letter case could not
  // exist in the page.
  static void SetUpTestSuite() { server_ = new DevserverProcess({.company = "杭州ABC网络科技有限公司"}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static inline DevserverProcess* server_ = nullptr;
};

// Pages hold what trips a careless check: markers in upper case, a block of spaces only, the
// company outside the blocks, and in other letter case inside one; none of them may count.
TEST_F(SearchSiteTest, PagesHoldTheTrapsAndTheyDoNotCount) {
  // Each flag is set once any page shows its trap and stays set, so not every page needs to hold
  // all four.
  bool upperMarker = false, emptyBlock = false, companyOutside = false, otherCase = false;
  for (const EngineCase* engine : {&kPc, &kMobile}) {
    for (const std::string& keyword : sampleKeywords()) {
      std::string page = searchClient(*server_)->Get(engine->path(encode(keyword)))->body;
      std::string upperStart = upperText(engine->startMarker);
      upperMarker |= page.find(upperStart) != std::string::npos;
      // Looks for a start marker followed directly by blanks up to a closing tag, either plain
      // spaces or two spaces and the three UTF-8 bytes of the ideographic space U+3000.
      emptyBlock |= page.find(std::string(engine->startMarker) + "   </") != std::string::npos ||
                    page.find(std::string(engine->startMarker) + "  \xE3\x80\x80 </") != std::string::npos;
      size_t occurrences = 0;
      for (size_t at = page.find("杭州ABC网络科技有限公司"); at != std::string::npos;
           at = page.find("杭州ABC网络科技有限公司", at + 1)) {
        ++occurrences;
      }
      std::string found = expected(*server_, *engine, keyword);
      // Compares how often the name occurs with how many blocks count as hits: three occurrences
      // against an expected "1,3" set the flag, since one of them brought no position.
      companyOutside |= occurrences > (found.empty() ? 0 : splitText(found, ",").size());
      otherCase |= page.find("杭州abc网络科技有限公司") != std::string::npos;
    }
  }
  EXPECT_TRUE(upperMarker);
  EXPECT_TRUE(emptyBlock);
  EXPECT_TRUE(companyOutside);
  EXPECT_TRUE(otherCase);
}

TEST_F(SearchSiteTest, PagesAreTheSameOnEveryRequestAndDifferByEngine) {
  // Both engines are asked through one client, so repeated requests on it must not change the page
  // either.
  auto client = searchClient(*server_);
  std::string first = client->Get(kPc.path(encode("青岛装修公司")))->body;
  EXPECT_EQ(client->Get(kPc.path(encode("青岛装修公司")))->body, first);
  EXPECT_NE(client->Get(kMobile.path(encode("青岛装修公司")))->body, first);
  // The page a browser opens from a mobile result row is the mobile results page.
  EXPECT_EQ(client->Get("/s?word=" + encode("青岛装修公司"))->body,
            client->Get(kMobile.path(encode("青岛装修公司")))->body);
}

TEST_F(SearchSiteTest, CompressedAnswersDecodeToTheSamePage) {
  auto client = searchClient(*server_);  // decodes gzip and br itself
  for (const EngineCase* engine : {&kPc, &kMobile}) {
    const std::string path = engine->path(encode("烟台家装价格"));
    // The uncompressed page is the reference: every compressed answer below must decode to these
    // same bytes.
    auto plain = client->Get(path, httplib::Headers{{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->has_header("Content-Encoding"));
    struct Case {
      const char* offered;
      const char* chosen;
    } cases[] = {{"gzip, deflate", "gzip"},
                 {"gzip, deflate, sdch, br", "br"},
                 {"br", "br"},
                 {"br;q=0, gzip", "gzip"},
                 {"deflate", ""}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(engine->name) + " " + c.offered);
      auto answer = client->Get(path, httplib::Headers{{"Accept-Encoding", c.offered}});
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->get_header_value("Content-Encoding"), c.chosen);
      EXPECT_EQ(answer->body, plain->body);
    }
  }
}

TEST_F(SearchSiteTest, CertificateNamesLoopbackAndLocalhost) {
  EXPECT_EQ(searchClient(*server_, "localhost")->Get("/expected?engine=pc&kw=x")->status, 200);
  // The counterpart to the trusted client: verification is on but the CA file does not exist, so
  // the request must fail. This shows that the other tests pass because of the CA and not because
  // verification is skipped.
  httplib::SSLClient untrusting("127.0.0.1", server_->searchPort());
  untrusting.enable_server_certificate_verification(true);
  untrusting.set_ca_cert_path("/nonexistent.pem");
  EXPECT_FALSE(untrusting.Get("/expected?engine=pc&kw=x"));
}

TEST_F(SearchSiteTest, ExpectedNeedsEngineAndKeyword) {
  auto client = searchClient(*server_);
  EXPECT_EQ(client->Get("/expected?engine=tablet&kw=x")->status, 400);
  EXPECT_EQ(client->Get("/expected?engine=pc")->status, 400);
}

// One fault kind on every search request.
class FaultTest : public ::testing::Test {
 protected:
  // The text lists fault kinds with their share of requests, so "reset=1" hits every search. The
  // caller owns the server and must keep it alive while requesting.
  static std::unique_ptr<DevserverProcess> serverWith(const std::string& faults) {
    return std::make_unique<DevserverProcess>(DevserverOptions{.faults = faults});
  }
};

TEST_F(FaultTest, ResetTruncateAndErrorFailTheRequest) {
  auto reset = serverWith("reset=1");
  auto answer = searchClient(*reset)->Get(kPc.path("abc"));
  EXPECT_FALSE(answer);

  auto truncated = serverWith("truncate=1");
  // A cut answer must fail as a request in both forms, plain and compressed, and must not arrive
  // as a shorter page that could be searched.
  for (const char* encoding : {"identity", "gzip"}) {
    auto cut =
        searchClient(*truncated)->Get(kPc.path("abc"), httplib::Headers{{"Accept-Encoding", encoding}});
    EXPECT_FALSE(cut) << encoding;
  }

  auto failing = serverWith("error500=1");
  auto error = searchClient(*failing)->Get(kMobile.path("abc"));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->status, 500);
  // An empty company is found in any block, so an empty result here proves that the error page has
  // no blocks at all.
  EXPECT_EQ(positionsFoundByTheCheck(error->body, kMobile, ""), "");
}

// The answers a client must tell apart from a results page. The verification page carries a
// block-like fragment, so a check that only cuts blocks would take it for a page without the company.
TEST_F(FaultTest, RefusalsAndOddPagesLookLikeTheRealOnes) {
  struct Case {
    const char* faults;
    int status;
    std::vector<std::string> holds;
    std::vector<std::string> lacks;
    size_t blocksACutterFinds;
    size_t minimumSize;
  };
  // Each row lists texts the page must and must not contain, the number of blocks the extraction
  // finds and a minimum size. The layout row is the hard one: a full-sized page of at least 300
  // KiB with the keyword in it, yet no block, so neither size nor status gives it away.
  const Case cases[] = {
      {"verify=1",
       200,
       {"<title>百度安全验证</title>", "class=\"passMod_",
        "action=\"https://wappass.baidu.com/static/captcha/verify\"", "method=\"post\""},
       {"抱歉，没有找到"},
       1,
       0},
      {"redirect=1", 302, {}, {"百度安全验证", "抱歉，没有找到"}, 0, 0},
      {"noresults=1", 200, {"抱歉，没有找到", "abc"}, {"百度安全验证", "passMod_"}, 0, 0},
      {"layout=1", 200, {"abc"}, {"抱歉，没有找到", "百度安全验证", "passMod_"}, 0, 300 * 1024},
  };
  for (const Case& c : cases) {
    auto server = serverWith(c.faults);
    for (const EngineCase* engine : {&kPc, &kMobile}) {
      SCOPED_TRACE(std::string(c.faults) + " " + engine->name);
      auto answer = searchClient(*server)->Get(engine->path("abc"));
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, c.status);
      for (const std::string& text : c.holds) EXPECT_NE(answer->body.find(text), std::string::npos) << text;
      for (const std::string& text : c.lacks) EXPECT_EQ(answer->body.find(text), std::string::npos) << text;
      // Starts at a number no case expects, so the check below fails if the count is not filled
      // in.
      size_t blocks = 99;
      // Only the block count matters here; the positions are dropped and the company is left
      // empty.
      positionsFoundByTheCheck(answer->body, *engine, "", &blocks);
      EXPECT_EQ(blocks, c.blocksACutterFinds);
      EXPECT_GE(answer->body.size(), c.minimumSize);
      if (c.status == 302) {
        // Off to a captcha host, with the way back to the page asked for.
        const std::string location = answer->get_header_value("Location");
        EXPECT_EQ(location.rfind("https://wappass.baidu.com/static/captcha/", 0), 0u) << location;
        // (the client library hands the Location on decoded)
        EXPECT_NE(location.find("backurl=https://127.0.0.1:" + std::to_string(server->searchPort()) +
                                engine->path("abc")),
                  std::string::npos)
            << location;
      }
    }
  }
}

// More than N search requests within a second get the verification page; refused ones take no place
// in the window, and /stats counts both.
TEST_F(FaultTest, RateLimitRefusesWhatGoesOverTheWindow) {
  constexpr int kLimit = 5;
  constexpr int kOver = 3;
  DevserverProcess server({.rateLimit = kLimit});
  auto client = searchClient(server);
  // Small compressed answers on one kept-alive connection: the burst takes a fraction of the second.
  const httplib::Headers brotli{{"Accept-Encoding", "br"}};
  ASSERT_TRUE(client->Get(kPc.path("abc"), brotli));  // builds and caches the page
  // Waits until the first request has left the one-second window, so that the burst starts with
  // all five places free.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));

  const auto burstStart = std::chrono::steady_clock::now();
  int refused = 0;
  // Sends 5 + 3 = 8 requests, alternating between the engines, so both must draw on the same
  // limit. The first five have to be results pages, and together with the total of three refusals
  // this pins the refusals to the last three.
  for (int i = 0; i < kLimit + kOver; ++i) {
    auto answer = client->Get(i % 2 ? kMobile.path("abc") : kPc.path("abc"), brotli);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const bool verification = answer->body.find("百度安全验证") != std::string::npos;
    if (i < kLimit) {
      EXPECT_FALSE(verification) << "request " << i;
    }
    refused += verification ? 1 : 0;
  }
  // A slower burst would spill into the next window, where requests are accepted again, so the
  // test stops here before it draws a conclusion from the count.
  ASSERT_LT(std::chrono::steady_clock::now() - burstStart, std::chrono::milliseconds(900))
      << "the burst must fit in the one-second window for the count to mean anything";
  EXPECT_EQ(refused, kOver);

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  auto later = client->Get(kPc.path("abc"), brotli);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->body.find("百度安全验证"), std::string::npos) << "the window slid on";

  auto stats = client->Get("/stats");
  ASSERT_TRUE(stats);
  auto json = nlohmann::json::parse(stats->body);
  // Adds up to 10: the request that built the page, five accepted and three refused in the burst,
  // and the later one. The /stats request itself is not counted.
  EXPECT_EQ(json["requests"], 1 + kLimit + kOver + 1);
  EXPECT_EQ(json["refused_by_rate_limit"], kOver);
  EXPECT_EQ(json["faults"]["verify"], 0) << "a refusal by the rate limit is not a drawn fault";
}

// A limit that changes while the server runs: each step holds from its second on, and /stats tells the
// limit in force.
TEST_F(FaultTest, RateLimitFollowsItsPlan) {
  constexpr int kBurst = 8;
  constexpr int kLaterLimit = 3;
  // The plan reads "50/3:3": 50 requests a second at first, and 3 a second from the third second
  // on.
  DevserverProcess server({.extraArgs = {"--rate-limit", "50/3:" + std::to_string(kLaterLimit)}});
  const auto started = std::chrono::steady_clock::now();  // the server's plan began before this
  auto client = searchClient(server);
  const httplib::Headers brotli{{"Accept-Encoding", "br"}};
  ASSERT_TRUE(client->Get(kPc.path("abc"), brotli));  // builds and caches the page
  // Counts only verification pages. A request without any answer is not taken for a refusal.
  const auto refusedInBurst = [&] {
    int refused = 0;
    for (int i = 0; i < kBurst; ++i) {
      auto answer = client->Get(kPc.path("abc"), brotli);
      if (answer && answer->body.find("百度安全验证") != std::string::npos) ++refused;
    }
    return refused;
  };
  const auto limitNow = [&] {
    auto stats = client->Get("/stats");
    return stats ? nlohmann::json::parse(stats->body)["rate_limit"].get<int>() : -1;
  };
  EXPECT_EQ(refusedInBurst(), 0) << "50 a second at first";
  EXPECT_EQ(limitNow(), 50);
  ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500))
      << "the first burst must fall in the first step for the count to mean anything";

  // Past the third second of the plan and a whole window later.
  std::this_thread::sleep_until(started + std::chrono::milliseconds(4200));
  EXPECT_EQ(limitNow(), kLaterLimit);
  EXPECT_EQ(refusedInBurst(), kBurst - kLaterLimit);
}

TEST(DevserverRateLimit, RefusesAPlanThatIsNotOne) {
  // Covers missing numbers and separators, a step at second 0, a limit of 0, and steps whose
  // seconds repeat (4 then 4) or go backwards (4 then 3). The server must refuse to start, which
  // its constructor reports as an exception.
  for (const char* plan : {"x", "5/", "5/3", "5/0:3", "5/3:0", "5/4:2/4:6", "5/4:2/3:6", "/3:4", "5:3"}) {
    EXPECT_THROW(DevserverProcess({.extraArgs = {"--rate-limit", plan}}), std::runtime_error) << plan;
  }
}

// Whatever the faults, /expected gives the positions of the page without them, and is never refused.
TEST_F(FaultTest, ExpectedIsTheTruthWithoutFaults) {
  DevserverProcess clean;
  // The five shares of 0.2 add up to 1, and a rate limit comes on top, so the searches sent
  // between the /expected requests meet plenty of trouble.
  auto faulty = serverWith("verify=0.2,redirect=0.2,noresults=0.2,layout=0.2,truncate=0.2,ratelimit=1");
  size_t withHits = 0;
  for (const EngineCase* engine : {&kPc, &kMobile}) {
    for (const std::string& keyword : sampleKeywords()) {
      SCOPED_TRACE(std::string(engine->name) + " " + keyword);
      const std::string truth = expected(clean, *engine, keyword);
      EXPECT_EQ(expected(*faulty, *engine, keyword), truth);
      // Guards against an empty success: if no keyword had hits, both servers would agree on empty
      // strings and the comparison would show nothing.
      withHits += truth.empty() ? 0 : 1;
      searchClient(*faulty)->Get(engine->path(encode(keyword)));  // faults and refusals in between
    }
  }
  EXPECT_GT(withHits, 0u);
}

TEST_F(FaultTest, HugeAndBrokenPagesKeepTheirBlocks) {
  auto huge = serverWith("huge=1");
  auto broken = serverWith("badutf8=1");
  for (const EngineCase* engine : {&kPc, &kMobile}) {
    for (const std::string keyword : {"h", "e", "济南家装价格"}) {
      SCOPED_TRACE(std::string(engine->name) + " " + keyword);
      auto big = searchClient(*huge)->Get(engine->path(encode(keyword)));
      ASSERT_TRUE(big);
      EXPECT_GE(big->body.size(), 5u * 1024 * 1024);
      EXPECT_EQ(positionsFoundByTheCheck(big->body, *engine, "青岛海蓝装饰工程有限公司"),
                expected(*huge, *engine, keyword));
      auto bad = searchClient(*broken)->Get(engine->path(encode(keyword)));
      ASSERT_TRUE(bad);
      // The bytes FF and FE never occur in valid UTF-8, so this confirms that the page really is
      // broken. The conversion to code page 936 must get past them without losing or shifting a
      // block.
      EXPECT_NE(bad->body.find("\xff\xfe"), std::string::npos);
      EXPECT_EQ(positionsFoundByTheCheck(bad->body, *engine, "青岛海蓝装饰工程有限公司"),
                expected(*broken, *engine, keyword));
    }
  }
}

TEST_F(FaultTest, StallSendsNothingAndEndsWithTheServer) {
  auto server = serverWith("stall=1");
  auto client = searchClient(*server);
  // Shortens the client's 60 seconds to one, as the stalled answer sends nothing and the request
  // can end only by this timeout.
  client->set_read_timeout(1, 0);
  EXPECT_FALSE(client->Get(kPc.path("abc")));
  // The stalled answer must not keep the server from stopping (it would wait 40 s).
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(server->stop(), 0);
  // The bound lies well below the 40 seconds of the stall, so a server that waited for the stalled
  // answer would fail here, while a slow machine still has room.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
}

TEST(DevserverLatency, SearchAnswersWaitTheGivenTime) {
  DevserverProcess server({.latencyMs = 300});
  auto client = searchClient(server);
  // The time is taken after the server has started, so only the request is measured. There is a
  // lower bound alone, since building the page and the TLS handshake may add to the 300 ms.
  auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(client->Get(kPc.path("abc")));
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(300));
}

}  // namespace
}  // namespace zv::test
