// The notifications after a run: the digest read from a small journal, each service's message and its
// limit, the signatures, and the delivery's retries and reports.
#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "journal/journal.h"
#include "platform/notify_targets.h"
#include "run/notify_delivery.h"
#include "run/notify_messages.h"
#include "run/run_digest.h"
#include "support/temp_dir.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using Json = nlohmann::json;

AttemptReport rankedAt(std::int32_t keyword, int position) {
  return {EngineKind::Pc, keyword, 1, {CheckOutcome::ranked, {position}, 200, ""}};
}
AttemptReport notRankedAt(std::int32_t keyword) {
  return {EngineKind::Pc, keyword, 1, {CheckOutcome::not_ranked, {}, 200, ""}};
}
// A failed attempt has no positions, and its reason is given in GBK like the other Chinese texts
// the journal gets.
AttemptReport failedAt(std::int32_t keyword) {
  return {EngineKind::Pc, keyword, 3, {CheckOutcome::failed, {}, 0, gbk("连接超时")}};
}

// A finished PC run of `keywords`: the best position of each (0 not ranked, -1 failed).
RunId finishedRun(Journal& journal, ListId list, const std::vector<int>& positions) {
  // The keyword count is taken from the positions, so a caller gives one entry for each keyword of
  // the list.
  const RunId run =
      journal.beginRun(EngineKind::Pc, gbk("某公司"), list, static_cast<std::int32_t>(positions.size()));
  for (std::size_t i = 0; i < positions.size(); ++i) {
    // Keywords are numbered from 1, while the vector starts at 0.
    const auto keyword = static_cast<std::int32_t>(i + 1);
    journal.record(run, positions[i] > 0    ? rankedAt(keyword, positions[i])
                        : positions[i] == 0 ? notRankedAt(keyword)
                                            : failedAt(keyword));
  }
  // The end state matters: a later run's digest is compared with a finished run, not with a
  // stopped one.
  journal.endRun(run, RunState::finished);
  return run;
}

// Gives each test a new journal with one stored list of eight keywords, 词1 to 词8. Runs started
// under the same list_ are the ones a digest compares, so a test that needs other keywords stores
// a list of its own.
class RunDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 8; ++i) keywords_.append(gbk("词") + std::to_string(i));
    list_ = journal_->storeList(keywords_);
  }
  // Members are destroyed in reverse order, so the journal goes before the folder it was opened
  // in. Keep the folder declared first.
  test::TempDir folder_;
  std::unique_ptr<Journal> journal_ = Journal::open(folder_.path().string());
  KeywordList keywords_;
  ListId list_ = 0;
};

TEST_F(RunDigestTest, ComparesWithThePreviousFinishedRunOfTheList) {
  //                         kw1 kw2 kw3 kw4 kw5 kw6 kw7 kw8
  finishedRun(*journal_, list_, {3, 12, 1, 0, 5, 20, 4, -1});
  // A stopped run in between is not the one compared with.
  const RunId stopped = journal_->beginRun(EngineKind::Pc, gbk("某公司"), list_, 8);
  // If this run were taken as the previous one, no keyword would have been on target before, and
  // the 4 expected below would be 0.
  journal_->record(stopped, notRankedAt(1));
  journal_->endRun(stopped, RunState::stopped);
  const RunId run = finishedRun(*journal_, list_, {1, 8, 0, 6, 5, 30, -1, 2});

  // The 10 sets the target: 词2 is off it at 12 and on it at 8, and 词6 is ranked at 30 without
  // being on target.
  const std::optional<RunDigest> digest = runDigest(*journal_, run, 10);
  ASSERT_TRUE(digest);
  EXPECT_TRUE(digest->finished);
  EXPECT_EQ(digest->keywords, 8);
  EXPECT_EQ(digest->ranked, 6);
  EXPECT_EQ(digest->notRanked, 1);
  EXPECT_EQ(digest->failed, 1);
  ASSERT_TRUE(digest->hasPrevious);
  // Now on target: kw1 kw2 kw4 kw5 kw8 of 7 finals; before kw1 kw3 kw5 kw7 of 7.
  EXPECT_EQ(digest->onTarget.onTarget, 5);
  // A failed check is no final result, so 词7 is left out now and 词8 was left out before, which
  // makes 7 of 8 both times.
  EXPECT_EQ(digest->onTarget.finals, 7);
  EXPECT_EQ(digest->previousOnTarget.onTarget, 4);

  const auto texts = [](const std::vector<Text>& list) {
    std::vector<std::string> out;
    for (const Text& text : list) out.push_back(gbkToUtf8(text));
    return out;
  };
  using Names = std::vector<std::string>;
  // Up: kw2 12->8 (4), kw1 3->1 (2); down: kw6 20->30 (10). kw8 has no final before, kw7 none now.
  ASSERT_EQ(digest->movedUp.size(), 2u);
  // The larger move comes first: four places for 词2, then two for 词1.
  EXPECT_EQ(gbkToUtf8(digest->movedUp[0].keyword), "词2");
  EXPECT_EQ(digest->movedUp[0].before, 12);
  EXPECT_EQ(digest->movedUp[0].now, 8);
  EXPECT_EQ(gbkToUtf8(digest->movedUp[1].keyword), "词1");
  ASSERT_EQ(digest->movedDown.size(), 1u);
  EXPECT_EQ(gbkToUtf8(digest->movedDown[0].keyword), "词6");
  // 词4 went from not ranked to 6, so it came on target and is a new ranking, but it is no move up
  // because it had no position to move from. 词8 is in none of these lists, since its earlier check
  // failed.
  EXPECT_EQ(texts(digest->cameOnTarget), (Names{"词2", "词4"}));
  EXPECT_EQ(texts(digest->fellOffTarget), (Names{"词3"}));
  EXPECT_EQ(texts(digest->newRankings), (Names{"词4"}));
  EXPECT_EQ(texts(digest->lostRankings), (Names{"词3"}));
  // No competitor has been named in this journal.
  EXPECT_TRUE(digest->overtakes.empty());
  EXPECT_TRUE(worthTelling(*digest, NotifyOn::changes));
  // The failed check of 词7 is enough for this setting.
  EXPECT_TRUE(worthTelling(*digest, NotifyOn::failures));
}

TEST_F(RunDigestTest, KeepsTheTenLargestMovesAndCountsAll) {
  std::vector<int> before, now;
  for (int i = 0; i < 8; ++i) {
    before.push_back(20 + i);
    now.push_back(1 + i);  // every keyword up by 19
  }
  finishedRun(*journal_, list_, before);
  const RunId run = finishedRun(*journal_, list_, now);
  // With a target of 50 every keyword is on target in both runs, so the moves are counted without
  // any keyword crossing the target.
  const std::optional<RunDigest> digest = runDigest(*journal_, run, 50);
  ASSERT_TRUE(digest);
  EXPECT_EQ(digest->movedUpCount, 8);
  EXPECT_EQ(digest->movedUp.size(), 8u);
  // With more than ten moves only the ten largest stay.
  KeywordList many;
  for (int i = 1; i <= 14; ++i) many.append("m" + std::to_string(i));
  const ListId manyList = journal_->storeList(many);
  std::vector<int> manyBefore(14, 40), manyNow;
  // Keyword i goes from 40 to 40 - i, a rise of i places. The ten largest rises are 14 down to 5,
  // so the kept list starts with m14 and ends with m5.
  for (int i = 1; i <= 14; ++i) manyNow.push_back(40 - i);  // m14 moved most
  finishedRun(*journal_, manyList, manyBefore);
  const std::optional<RunDigest> manyDigest =
      runDigest(*journal_, finishedRun(*journal_, manyList, manyNow), 10);
  ASSERT_TRUE(manyDigest);
  EXPECT_EQ(manyDigest->movedUpCount, 14);
  ASSERT_EQ(manyDigest->movedUp.size(), kMostMoves);
  EXPECT_EQ(manyDigest->movedUp.front().keyword, "m14");
  EXPECT_EQ(manyDigest->movedUp.back().keyword, "m5");
}

TEST_F(RunDigestTest, WhenARunIsWorthTelling) {
  const RunId first = finishedRun(*journal_, list_, {1, 2, 3, 0, 0, 0, 0, 0});
  const RunId same = finishedRun(*journal_, list_, {1, 2, 3, 0, 0, 0, 0, 0});
  const RunId failing = finishedRun(*journal_, list_, {1, 2, 3, 0, 0, 0, 0, -1});
  // The digests are read after all three runs have been stored, so each must be compared with the
  // run before it and not with the latest: the first run still has nothing to compare with. The
  // optional is dereferenced unchecked, which needs a digest for each of these runs.
  const auto digestOf = [&](RunId run) { return *runDigest(*journal_, run, 10); };
  struct Case {
    RunId run;
    NotifyOn when;
    bool told;
  };
  // The failing run differs from the one before it only in its last keyword, not ranked then and
  // failed now. That one failure makes it worth telling under both changes and failures.
  const Case cases[] = {
      {first, NotifyOn::changes, true},  // nothing to compare with: a list's first run is news
      {same, NotifyOn::changes, false},    {same, NotifyOn::always, true},
      {same, NotifyOn::failures, false},   {failing, NotifyOn::changes, true},
      {failing, NotifyOn::failures, true},
  };
  for (const Case& c : cases) EXPECT_EQ(worthTelling(digestOf(c.run), c.when), c.told) << c.run;
  EXPECT_EQ(notifyOnOf("changes"), NotifyOn::changes);
  // An unknown word gives an empty optional, not some default setting.
  EXPECT_FALSE(notifyOnOf("sometimes"));
}

// A named competitor overtakes us where it stands above us now and did not in the run before; a competitor
// named only after both runs counts too, read from the kept pages.
TEST_F(RunDigestTest, TellsANamedCompetitorThatOvertookUs) {
  // Each keyword's page: a.com and rival.com at the given places (0: not on the page), ours at `ours`.
  const auto runOf = [&](const std::vector<std::array<int, 2>>& rivalAndOurs) {
    const RunId run = journal_->beginRun(EngineKind::Pc, gbk("某公司"), list_, 8);
    for (std::size_t i = 0; i < rivalAndOurs.size(); ++i) {
      // Ten places are filled with a neutral host and then overwritten. Positions count from 1, so
      // place 1 is index 0.
      std::vector<std::string> hosts(10, "a.com");
      const auto [rival, ours] = rivalAndOurs[i];
      if (rival > 0) hosts[std::size_t(rival - 1)] = "rival.com";
      if (ours > 0) hosts[std::size_t(ours - 1)] = "ours.cn";
      AttemptReport report =
          ours > 0 ? rankedAt(std::int32_t(i + 1), ours) : notRankedAt(std::int32_t(i + 1));
      // The helpers above leave the page out of their reports. Without the hosts set here, the
      // journal would have nothing to tell it where the competitor stood.
      report.result.blocks = 10;
      report.result.blockHosts = std::move(hosts);
      journal_->record(run, report);
    }
    journal_->endRun(run, RunState::finished);
    return run;
  };
  //                 kw1: passes us   kw2: was above  kw3: we lost rank  kw4: stays below  kw5: not there
  runOf({{5, 3}, {1, 4}, {6, 2}, {8, 3}, {0, 1}, {0, 0}, {0, 0}, {0, 0}});
  // In kw1 the rival goes from 5 to 2 and passes our 3. In kw3 it is at 4 while we are no longer
  // ranked. In kw2 it stood above us before, so that is no news, and in kw4 it rises to 7 but
  // stays below our 3.
  const RunId run = runOf({{2, 3}, {1, 5}, {4, 0}, {7, 3}, {0, 1}, {0, 0}, {0, 0}, {0, 0}});
  EXPECT_TRUE(runDigest(*journal_, run, 10)->overtakes.empty()) << "no competitor named yet";

  ASSERT_TRUE(journal_->addCompetitor("rival.com"));
  const std::optional<RunDigest> digest = runDigest(*journal_, run, 10);
  ASSERT_TRUE(digest);
  ASSERT_EQ(digest->overtakes.size(), 2u);
  EXPECT_EQ(gbkToUtf8(digest->overtakes[0].keyword), "词1");
  EXPECT_EQ(digest->overtakes[0].competitorHost, "rival.com");
  EXPECT_EQ(digest->overtakes[0].theirPosition, 2);
  EXPECT_EQ(digest->overtakes[0].ourPosition, 3);
  EXPECT_EQ(gbkToUtf8(digest->overtakes[1].keyword), "词3");
  // Position 0 means not ranked, so the rival at 4 counts as above us although 4 is the larger
  // number.
  EXPECT_EQ(digest->overtakes[1].ourPosition, 0);
  EXPECT_TRUE(worthTelling(*digest, NotifyOn::changes));
}

// A digest with long lists, as a run of thousands of keywords gives.
RunDigest bigDigest(int keywords) {
  RunDigest digest;
  digest.company = gbk("某某科技有限公司");
  digest.keywords = keywords;
  // 3725 seconds are 1 hour, 2 minutes and 5 seconds, the "01时02分05秒" looked for below.
  digest.seconds = 3725;
  digest.ranked = keywords / 2;
  digest.notRanked = keywords / 2;
  // A quarter of the keywords is on target now and a fifth was before. For 3000 keywords that is
  // 750 and 600, so the message must say 25.0%, 20.0% and a rise of 5.0 points.
  digest.onTarget = {1, keywords / 4, keywords, 0};
  digest.hasPrevious = true;
  digest.previousOnTarget = {0, keywords / 5, keywords, 0};
  for (int i = 0; i < keywords; ++i) {
    const Text keyword = gbk("北京装修公司哪家好") + std::to_string(i);
    digest.cameOnTarget.push_back(keyword);
    digest.newRankings.push_back(keyword);
    // The list stops at kMostMoves while movedUpCount below gives them all, as in a digest read
    // from the journal. The messages need both to say how many moves they leave out.
    if (digest.movedUp.size() < kMostMoves) digest.movedUp.push_back({keyword, 30, 2});
  }
  digest.movedUpCount = keywords;
  return digest;
}

TEST(NotifyMessages, EachServiceGetsItsFormatWithinItsLimitAndCutListsSayHowManyMore) {
  const RunDigest digest = bigDigest(3000);
  const std::int64_t now = 1700000000000;
  const auto bodyOf = [&](NotifyKind kind) {
    // parse throws when the body is not JSON, which fails the test at once.
    return Json::parse(notifyPost({kind, "https://example.com/hook?key=K", ""}, digest, now).body);
  };

  const Json wecom = bodyOf(NotifyKind::wecom);
  EXPECT_EQ(wecom["msgtype"], "markdown");
  const std::string wecomText = wecom["markdown"]["content"];
  // size() counts bytes, and a Chinese character takes three of them in UTF-8, so the limit is
  // reached well before that many characters.
  EXPECT_LE(wecomText.size(), kWecomContentLimit);
  EXPECT_NE(wecomText.find("…及其他"), std::string::npos);
  EXPECT_NE(wecomText.find("上词率 25.0%（上次 20.0%，↑5.0 个百分点）"), std::string::npos) << wecomText;
  EXPECT_NE(wecomText.find("用时 01时02分05秒"), std::string::npos);

  const Json dingtalk = bodyOf(NotifyKind::dingtalk);
  EXPECT_EQ(dingtalk["msgtype"], "markdown");
  EXPECT_EQ(dingtalk["markdown"]["title"], "某某科技有限公司 · 百度PC 检测完成");
  const std::string dingtalkText = dingtalk["markdown"]["text"];
  EXPECT_LE(dingtalkText.size(), kDingtalkTextLimit);
  EXPECT_GT(dingtalkText.size(), kWecomContentLimit);  // the larger limit holds more
  EXPECT_NE(dingtalkText.find("…及其他"), std::string::npos);

  // Here the limit holds for the whole body and not for one text member, so the body is kept
  // unparsed to measure it.
  const std::string feishuBody =
      notifyPost({NotifyKind::feishu, "https://example.com/h", ""}, digest, now).body;
  EXPECT_LE(feishuBody.size(), kFeishuBodyLimit);
  const Json feishu = Json::parse(feishuBody);
  EXPECT_EQ(feishu["msg_type"], "post");
  // The target has no secret, so the message must carry no signature.
  EXPECT_FALSE(feishu.contains("sign"));
  const Json& paragraphs = feishu["content"]["post"]["zh_cn"]["content"];
  ASSERT_TRUE(paragraphs.is_array());
  EXPECT_EQ(paragraphs[0][0]["tag"], "text");

  // The plain webhook takes the whole digest, uncut.
  const Json webhook = bodyOf(NotifyKind::webhook);
  EXPECT_EQ(webhook["came_on_target"].size(), 3000u);
  EXPECT_EQ(webhook["moved_up_count"], 3000);
  EXPECT_EQ(webhook["engine"], "pc");
  // The digest has no overtakes, yet the member is still an array, so a receiver can loop over it
  // without a check.
  EXPECT_TRUE(webhook["competitor_overtakes"].is_array());
}

TEST(NotifyMessages, CutListsCountWhatTheyLeaveOut) {
  const RunDigest digest = bigDigest(400);
  const std::string text = digestMarkdown(digest, kWecomContentLimit);
  // The moves show their ten and count the rest of the 400 that moved.
  EXPECT_NE(text.find("…及其他390个"), std::string::npos) << text;
  // The keywords that came on target are cut: those shown and those counted make the 400.
  const std::size_t heading = text.find("#### 新达标（前10名）（400）");
  ASSERT_NE(heading, std::string::npos) << text;
  // The search starts at the heading because the list of moves has a "…及其他" of its own, whose 390
  // would give a wrong sum.
  const std::size_t more = text.find("…及其他", heading);
  ASSERT_NE(more, std::string::npos);
  // stoi stops at the first character that is no digit, so the text after the number does no harm.
  const int counted = std::stoi(text.substr(more + std::string("…及其他").size()));
  EXPECT_GT(counted, 0);
  std::size_t listed = 0;
  // Each listed keyword holds this text once. When find gives npos, the largest size_t, the
  // condition is false and the loop ends.
  for (std::size_t at = text.find("北京装修公司哪家好", heading); at < more;
       at = text.find("北京装修公司哪家好", at + 1))
    ++listed;
  EXPECT_GT(listed, 0u);
  EXPECT_EQ(static_cast<int>(listed) + counted, 400);

  // A small digest is not cut at all.
  const std::string small = digestMarkdown(bigDigest(3), kWecomContentLimit);
  EXPECT_EQ(small.find("…及其他"), std::string::npos);
  // The keywords are numbered from 0, so this is the last of the three.
  EXPECT_NE(small.find("北京装修公司哪家好2"), std::string::npos);
}

TEST(NotifyMessages, SignaturesAreThoseOfTheServices) {
  // Reference values computed apart from the program (Python's hmac and base64).
  EXPECT_EQ(dingtalkSignature("SEC0123", 1700000000000), "2lI0CLA9w0NryWAswdWUgPoOvPXo1wScAKa+6Qn+lxQ=");
  // This signature takes the time in seconds, while the one above takes milliseconds.
  EXPECT_EQ(feishuSignature("SEC0123", 1700000000), "qHciSveWC1yukCm6qZczwRMZA4/T30xADh2p9zCNYYY=");

  const RunDigest digest = bigDigest(2);
  const NotifyPost dingtalk =
      notifyPost({NotifyKind::dingtalk, "https://oapi.dingtalk.com/robot/send?access_token=T", "SEC0123"},
                 digest, 1700000000000);
  // The signature is base64, whose plus and equals signs have their own meaning in a query, so
  // they must arrive as %2B and %3D.
  EXPECT_EQ(dingtalk.url,
            "https://oapi.dingtalk.com/robot/send?access_token=T&timestamp=1700000000000&sign="
            "2lI0CLA9w0NryWAswdWUgPoOvPXo1wScAKa%2B6Qn%2BlxQ%3D");
  // The time ends in 999 milliseconds, so the expected 1700000000 shows that the seconds are cut
  // and not rounded up.
  const Json feishu = Json::parse(
      notifyPost({NotifyKind::feishu, "https://open.feishu.cn/open-apis/bot/v2/hook/T", "SEC0123"}, digest,
                 1700000000999)
          .body);
  EXPECT_EQ(feishu["timestamp"], "1700000000");
  EXPECT_EQ(feishu["sign"], "qHciSveWC1yukCm6qZczwRMZA4/T30xADh2p9zCNYYY=");
  // Without a secret nothing is added.
  EXPECT_EQ(
      notifyPost({NotifyKind::dingtalk, "https://d.example/robot/send?access_token=T", ""}, digest, 1).url,
      "https://d.example/robot/send?access_token=T");
}

// The transfer error keeps its default here, so a response made this way stands for an exchange
// that got an answer.
HttpResponse answer(int status, std::string body) {
  HttpResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

TEST(NotifyDelivery, JudgesEachServicesAnswer) {
  HttpResponse lost;
  lost.error = TransferError::TimedOut;
  struct Case {
    NotifyKind kind;
    HttpResponse response;
    bool delivered;
    bool tryAgain;
  };
  // The chat services answer with status 200 even when they refuse, so the code in the body
  // decides: 0 is delivered, a rate limit is tried again, and the other refusals are final.
  // Feishu's success comes in two shapes, with code or with StatusCode. The plain webhook is
  // judged by its status alone, where 500 and 429 are tried again and 404 is not.
  const Case cases[] = {
      {NotifyKind::wecom, answer(200, R"({"errcode":0,"errmsg":"ok"})"), true, false},
      {NotifyKind::wecom, answer(200, R"({"errcode":93000,"errmsg":"invalid webhook url"})"), false, false},
      {NotifyKind::wecom, answer(200, R"({"errcode":45009,"errmsg":"api freq out of limit"})"), false, true},
      {NotifyKind::dingtalk, answer(200, R"({"errcode":310000,"errmsg":"sign not match"})"), false, false},
      {NotifyKind::dingtalk, answer(200, R"({"errcode":130101,"errmsg":"send too fast"})"), false, true},
      {NotifyKind::feishu, answer(200, R"({"code":0,"msg":"success","data":{}})"), true, false},
      {NotifyKind::feishu, answer(200, R"({"StatusCode":0,"StatusMessage":"success"})"), true, false},
      {NotifyKind::feishu, answer(200, R"({"code":19021,"msg":"sign match fail"})"), false, false},
      {NotifyKind::feishu, answer(200, R"({"code":11232,"msg":"frequency limited"})"), false, true},
      {NotifyKind::feishu, answer(200, "<html>"), false, false},
      {NotifyKind::webhook, answer(204, ""), true, false},
      {NotifyKind::webhook, answer(500, ""), false, true},
      {NotifyKind::webhook, answer(429, ""), false, true},
      {NotifyKind::webhook, answer(404, ""), false, false},
      {NotifyKind::wecom, lost, false, true},
  };
  for (const Case& c : cases) {
    const AnswerVerdict verdict = judgeAnswer(c.kind, c.response);
    EXPECT_EQ(verdict.delivered, c.delivered) << c.response.body;
    EXPECT_EQ(verdict.tryAgain, c.tryAgain) << c.response.body;
    // The problem text is empty exactly when the message was delivered, so a failure has something
    // to report.
    EXPECT_EQ(verdict.problem.empty(), c.delivered) << c.response.body;
  }
}

TEST(NotifyDelivery, TriesThreeTimesWithTheBackOffThenReportsWithoutSecrets) {
  const NotifyTarget target{NotifyKind::dingtalk, "http://127.0.0.1:1/robot/send?access_token=TOKEN42",
                            "SECRET42"};
  std::vector<std::chrono::milliseconds> waits;
  std::vector<std::string> urls;
  DeliveryTiming timing;
  // Three tries have two pauses between them, and none follows the last try.
  timing.backOff = {std::chrono::milliseconds(10), std::chrono::milliseconds(30)};
  // The pause is only noted, so the test doesn't really wait.
  timing.wait = [&](std::chrono::milliseconds pause) { waits.push_back(pause); };
  std::int64_t clock = 1700000000000;
  // Each reading is a second later than the one before, which gives each try another timestamp and
  // so another signature and URL.
  timing.nowMilliseconds = [&] { return clock += 1000; };
  // This takes the place of the real transfer, so nothing is sent to the target's address.
  timing.send = [&](HttpRequest request) {
    urls.push_back(request.url);
    // The answer echoes the token, as a service may.
    return answer(503, "TOKEN42 SECRET42");
  };
  const std::vector<Delivery> deliveries = deliverDigest({target}, bigDigest(2), timing);
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_FALSE(deliveries[0].delivered);
  EXPECT_EQ(deliveries[0].tries, 3);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(10),
                                                           std::chrono::milliseconds(30)}));
  // Each try is signed at its own time.
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_NE(urls[0], urls[1]);
  const std::string shown = gbkToUtf8(undeliveredText(deliveries[0]));
  EXPECT_NE(shown.find("试了 3 次"), std::string::npos) << shown;
  EXPECT_NE(shown.find("HTTP 503"), std::string::npos) << shown;
  // The token is in the target's URL and the secret beside it, and the answer repeats both, so the
  // report must remove them from the service's text as well.
  EXPECT_EQ(shown.find("TOKEN42"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("SECRET42"), std::string::npos) << shown;
}

TEST(NotifyDelivery, ARefusalIsNotRetriedAndALaterSuccessEndsTheTries) {
  DeliveryTiming timing;
  timing.wait = [](std::chrono::milliseconds) {};
  int sent = 0;
  timing.send = [&](HttpRequest) {
    ++sent;
    return answer(200, R"({"errcode":93000,"errmsg":"invalid webhook url"})");
  };
  const NotifyTarget wecom{NotifyKind::wecom, "https://q.example/cgi-bin/webhook/send?key=K", ""};
  // The code 93000 is a final refusal, so the second and third tries are not made.
  EXPECT_EQ(deliverDigest({wecom}, bigDigest(1), timing)[0].tries, 1);
  EXPECT_EQ(sent, 1);

  sent = 0;
  timing.send = [&](HttpRequest) {
    // The first answer is a rate limit, which is tried again, and the second is a success, so a
    // third try must not follow.
    return ++sent < 2 ? answer(200, R"({"errcode":45009})") : answer(200, R"({"errcode":0})");
  };
  const Delivery delivery = deliverDigest({wecom}, bigDigest(1), timing)[0];
  EXPECT_TRUE(delivery.delivered);
  EXPECT_EQ(delivery.tries, 2);

  // A program that is ending makes no further try.
  sent = 0;
  // The first try is still made while the program is ending. An answer of 500 would otherwise be
  // tried again, so the single try below is due to this hook.
  timing.stopping = [] { return true; };
  timing.send = [&](HttpRequest) {
    ++sent;
    return answer(500, "");
  };
  EXPECT_EQ(deliverDigest({wecom}, bigDigest(1), timing)[0].tries, 1);
}

}  // namespace
}  // namespace zv
