// The per-page work of a PC check after the fetch. As the check runs it: cut the result blocks out of the
// UTF-8 page, convert only them to code page 936 and look for the company name in each; and the whole
// classification of the answer around that (is it the verification page, has it blocks). Beside it, the
// steps of converting the whole page first and cutting that; and the blocks matched with each hit's address
// and title taken beside the same without, in alternating pairs of rounds. Prints MB/s for each on one core.
//
//   bench_page_processing [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "rank/check.h"
#include "rank/extract.h"
#include "rank/hit_details.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace {

using Clock = std::chrono::steady_clock;

// A small deterministic generator, so every run measures the same page.
class Random {
 public:
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  std::size_t below(std::size_t n) { return next() % n; }

 private:
  std::uint32_t state_ = 2463534242u;
};

const char* const kChinese[] = {"上海", "北京", "装修", "公司", "服务", "价格", "专业", "哪家好",
                                "排名", "推荐", "官网", "电话", "地址", "口碑", "质量", "厂家",
                                "直销", "报价", "咨询", "免费", "设计", "施工", "案例", "团队",
                                "客户", "评价", "优惠", "活动", "最新", "资讯"};
const char* const kCompany = "上海蓝鲸装饰工程有限公司";

std::string chineseText(Random& random, std::size_t words) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    out += kChinese[random.below(std::size(kChinese))];
    if (random.below(6) == 0) out += "，";
  }
  return out;
}

std::string scriptText(Random& random, std::size_t bytes) {
  static const char* const kLines[] = {
      "var _0x3f2a=function(a,b){return a.indexOf(b)>-1?a.split(b):[a]};\n",
      "bds.comm.ishome=0;bds.comm.query=\"%E8%A3%85%E4%BF%AE\";bds.comm.qid=\"e4b1a3f20001c6a1\";\n",
      ".c-container .t a{color:#2440b3;text-decoration:none}.c-abstract{word-break:break-all}\n",
      "if(window.performance&&performance.timing){var "
      "t=performance.timing;log(t.loadEventEnd-t.navigationStart)}\n",
      "A.init([{\"id\":1,\"tpl\":\"se_com_default\",\"srcid\":1599,\"mu\":\"\"},{\"ck\":\"4.1.96.103.0\"}]);"
      "\n",
      "@media screen and (max-width:1217px){#content_left{width:560px}.head_wrapper{margin-left:120px}}\n"};
  std::string out;
  while (out.size() < bytes) out += kLines[random.below(std::size(kLines))];
  return out;
}

std::string resultBlock(Random& random, int number, bool withCompany) {
  std::string out =
      "<div class=\"result c-container new-pmd\" id=\"" + std::to_string(number) +
      "\" mu=\"https://www.example" + std::to_string(number) +
      ".com/zhuangxiu/index.html\" srcid=\"1599\" tpl=\"se_com_default\" data-click=\"{'rsv_bdr':'0','p5':" +
      std::to_string(number) + "}\"><h3 class=\"t c-title-en\"><a data-click=\"{'F':'778317EA'," +
      "'F1':'9D73F1E4','T':'1586328893','y':'DFF3B7FF'}\" href=\"http://www.baidu.com/link?url=" +
      scriptText(random, 0) + "XyZ" + std::to_string(random.next()) +
      "wKp3Vd_LmQxkR9fJeTg\" target=\"_blank\">";
  out += chineseText(random, 4);
  if (withCompany) out += kCompany;
  out += "<em>" + chineseText(random, 2) + "</em>" + chineseText(random, 3) + "</a></h3>";
  out +=
      "<div class=\"c-abstract\"><span class=\" newTimeFactor_before_abs c-color-gray2 "
      "m\">2026年3月8日&nbsp;</span>";
  out += chineseText(random, 400) + "</div><div class=\"f13 c-gap-top-xsmall se_st_footer\">";
  out +=
      "<a target=\"_blank\" href=\"http://www.baidu.com/link?url=abc\" "
      "class=\"c-showurl\">www.example.com/</a>";
  out += "<div class=\"c-tools\" data-tools='{\"title\":\"" + chineseText(random, 5) +
         "\",\"url\":\"x\"}'></div>";
  out += "<style>" + scriptText(random, 3000) + "</style><script>" + scriptText(random, 9000) + "</script>";
  out += "</div></div>\n";
  return out;
}

// About 500 KB, a tenth of it Chinese text: a large head of styles and scripts, ten result blocks (the
// company in three of them), a side column and a script-heavy footer with a data island of related searches.
std::string resultsPage() {
  Random random;
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>装修公司_百度搜索</title><style>";
  page +=
      scriptText(random, 90000) + "</style><script>" + scriptText(random, 160000) + "</script></head><body>";
  page += "<div id=\"content_left\">";
  for (int number = 1; number <= 10; ++number) {
    page += resultBlock(random, number, number == 2 || number == 5 || number == 9);
  }
  page += "</div><div id=\"content_right\"><div class=\"cr-content\">";
  for (int i = 0; i < 40; ++i) {
    page += "<a href=\"/s?wd=x\" class=\"c-font-medium\">" + chineseText(random, 12) + "</a>\n";
  }
  page += "</div></div><div id=\"foot\"><script>var relatedSearches=[";
  for (int i = 0; i < 300; ++i)
    page += "{\"word\":\"" + chineseText(random, 15) + "\",\"rank\":" + std::to_string(i) + "},";
  page += "];\n";
  while (page.size() < 500 * 1024) page += scriptText(random, 4096);
  page += "</script></div></body></html>";
  return page;
}

struct Step {
  const char* name;
  std::vector<double> rounds;  // seconds per round
  std::size_t bytes = 0;

  double median() {
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
  }
};

void report(Step& step) {
  const double seconds = step.median();
  std::printf("%-34s %9.1f MB/s  %8.3f ms per page  (%zu bytes)\n", step.name, step.bytes / seconds / 1e6,
              seconds * 1e3, step.bytes);
}

// The details as the check took them before every block's host was kept: only the blocks that name the
// company are read for their address and title.
zv::BlockMatches hitDetailsOnly(std::string_view utf8Page, const std::string& company,
                                std::string_view pageUrl) {
  const zv::EngineTraits& traits = zv::engineTraits(zv::EngineKind::Pc);
  zv::Utf8PageBlocks blocks(utf8Page, traits.blockStart, traits.blockEnd);
  zv::BlockMatches matches;
  std::string block;
  while (blocks.next(block)) {
    ++matches.blockCount;
    if (zv::findText(block, company, 1, true) == -1) continue;
    matches.positions.push_back(matches.blockCount);
    zv::HitDetails details = zv::hitDetailsOf(blocks.lastMarkup(), pageUrl);
    matches.hits.push_back({.position = matches.blockCount,
                            .page = 1,
                            .pagePosition = matches.blockCount,
                            .url = std::move(details.url),
                            .title = std::move(details.title)});
  }
  return matches;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  const std::string utf8Page = resultsPage();
  const std::string company = zv::utf8ToGbk(kCompany);

  Step convert{"utf8ToGbk of the whole page"}, extract{"extractAllBetween (PC markers)"},
      search{"company search in the blocks"}, wholePageChain{"whole page converted, then cut"},
      chain{"whole chain (as the check runs it)"}, classify{"classifyResponse of the answer"},
      bare{"blocks matched, no hit details"}, detailed{"blocks matched, hit details taken"},
      hitsOnly{"as before: details of the hits only"};
  zv::HttpResponse answer;
  answer.addHeaderLines("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n");
  answer.body = utf8Page;
  zv::CheckAttemptResult outcome;
  std::string page;
  zv::TextList blocks;
  std::string positions;
  zv::BlockPositions checkPositions;
  const auto seconds = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
  for (int round = 0; round < iterations; ++round) {
    const auto t0 = Clock::now();
    page = zv::utf8ToGbk(zv::textUpToZero(utf8Page));
    const auto t1 = Clock::now();
    zv::extractAllBetween(page, "result c-container", "</a>", blocks);
    const auto t2 = Clock::now();
    positions.clear();
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      if (zv::findText(blocks[i], company, 1, true) > -1) positions += std::to_string(i + 1) + ",";
    }
    const auto t3 = Clock::now();
    checkPositions = zv::matchingBlockPositions(zv::EngineKind::Pc, utf8Page, company);
    const auto t4 = Clock::now();
    convert.rounds.push_back(seconds(t0, t1));
    extract.rounds.push_back(seconds(t1, t2));
    search.rounds.push_back(seconds(t2, t3));
    wholePageChain.rounds.push_back(seconds(t0, t3));
    chain.rounds.push_back(seconds(t3, t4));
  }
  // On its own, so that neither loop's memory traffic slows the other's steps.
  constexpr std::string_view kPageUrl = "https://www.baidu.com/s?wd=%E8%A3%85%E4%BF%AE";
  for (int round = 0; round < iterations; ++round) {
    const auto t0 = Clock::now();
    outcome = zv::classifyResponse(zv::EngineKind::Pc, answer, company, kPageUrl);
    classify.rounds.push_back(seconds(t0, Clock::now()));
  }
  // Without details, with them (and every block's host), and as before (the hits' details only), each
  // round in another order than the one before, so that a drift of the machine's speed falls on all alike.
  zv::BlockMatches withoutDetails, withDetails, asBefore;
  for (int round = 0; round < iterations; ++round) {
    const auto timed = [&](Step& step, zv::BlockMatches& into, std::optional<std::string_view> url) {
      const auto t0 = Clock::now();
      into = zv::matchBlocks(zv::EngineKind::Pc, utf8Page, company, url);
      step.rounds.push_back(seconds(t0, Clock::now()));
    };
    const auto timedBefore = [&] {
      const auto t0 = Clock::now();
      asBefore = hitDetailsOnly(utf8Page, company, kPageUrl);
      hitsOnly.rounds.push_back(seconds(t0, Clock::now()));
    };
    switch (round % 3) {
      case 0:
        timed(bare, withoutDetails, std::nullopt);
        timed(detailed, withDetails, kPageUrl);
        timedBefore();
        break;
      case 1:
        timed(detailed, withDetails, kPageUrl);
        timedBefore();
        timed(bare, withoutDetails, std::nullopt);
        break;
      default:
        timedBefore();
        timed(bare, withoutDetails, std::nullopt);
        timed(detailed, withDetails, kPageUrl);
        break;
    }
  }
  convert.bytes = wholePageChain.bytes = chain.bytes = classify.bytes = bare.bytes = detailed.bytes =
      hitsOnly.bytes = utf8Page.size();
  extract.bytes = page.size();
  for (const auto& block : blocks) search.bytes += block.size();

  std::printf("page: %zu bytes UTF-8, %zu bytes code page 936; %zu blocks; company in blocks %s\n",
              utf8Page.size(), page.size(), blocks.size(), positions.c_str());
  std::printf("median of %d rounds, one core:\n", iterations);
  report(convert);
  report(extract);
  report(search);
  report(wholePageChain);
  report(chain);
  report(classify);
  std::printf("(target for the whole chain: >= 5000 MB/s)\n");
  report(bare);
  report(detailed);
  report(hitsOnly);
  std::printf("hit details taken: %.1f%% of the MB/s without (goal >= 90%%)\n",
              100.0 * bare.median() / detailed.median());
  std::printf("every block's host kept: %.1f%% of the MB/s of the hits' details only (goal >= 90%%)\n",
              100.0 * hitsOnly.median() / detailed.median());
  if (blocks.size() != 10 || positions != "2,5,9," || checkPositions != zv::BlockPositions{2, 5, 9} ||
      outcome.outcome != zv::CheckOutcome::ranked || outcome.positions != zv::BlockPositions{2, 5, 9} ||
      withDetails.hits.size() != 3 ||
      withDetails.hits[1].url != "https://www.example5.com/zhuangxiu/index.html" ||
      withDetails.hits[1].title.empty() || !withoutDetails.hits.empty() || withDetails.hosts.size() != 10 ||
      withDetails.hosts[3] != "www.example4.com" || asBefore.hits.size() != 3) {
    std::fprintf(stderr, "unexpected result: the page was not processed as a check would\n");
    return 1;
  }
  return 0;
}
