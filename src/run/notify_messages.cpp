/*
 * Turns a run digest into the request each kind of target expects. For the chat services the
 * digest first becomes sections of items, then lines, and the number of items shown per section is
 * lowered until the text fits the service's byte limit; the plain webhook gets the digest's lists
 * as JSON with no such fitting. Digest texts arrive in GBK and are converted to UTF-8 on the way
 * in, so sizes are counted in UTF-8 bytes. Signatures are made from the time the caller passes in,
 * so a post built earlier carries an earlier timestamp.
 */
#include "run/notify_messages.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/hmac_sha256.h"
#include "rank/time_texts.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using Json = nlohmann::json;

// A list of the message: its heading, its items (UTF-8) and how many there are in all.
struct Section {
  std::string heading;
  std::vector<std::string> items;
  // Can be larger than items.size() when the digest itself holds only part of a list; the heading
  // and the "more" text count from this figure.
  std::size_t total = 0;
  bool oneLine = false;  // keywords joined by "、" on one line, else one item a line
};

std::string utf8(const Text& text) {
  return gbkToUtf8(text);
}

// A position of 0 or below stands for not ranked.
std::string positionText(int position) {
  return position > 0 ? std::to_string(position) : std::string("无");
}

std::string rateOf(const RunOnTarget& figures) {
  const std::string rate = rateText(figures);
  return rate.empty() ? std::string("—") : rate;
}

// "↑5.0" / "↓2.5" / "持平": the change in percentage points.
std::string rateChange(const RunOnTarget& now, const RunOnTarget& before) {
  // Rates are fractions: 0.425 now against 0.400 before gives 2.5 points and the text "↑2.5 个百分点".
  const double points = (now.rate() - before.rate()) * 100.0;
  // Changes this small would be printed as 0.0 with an arrow, so they are called unchanged
  // instead.
  if (points > -0.05 && points < 0.05) return "持平";
  char text[32];
  std::snprintf(text, sizeof text, "%s%.1f 个百分点", points > 0 ? "↑" : "↓", points > 0 ? points : -points);
  return text;
}

// Sections without entries are built too; linesOf() leaves them out by their total. The order here
// is the order in the message.
std::vector<Section> sectionsOf(const RunDigest& digest) {
  std::vector<Section> sections;
  // The total is passed separately because the digest counts moves apart from the list it carries;
  // the keyword lists below use their own size.
  const auto moves = [](std::string heading, const std::vector<KeywordMove>& list, std::int32_t total) {
    Section section{std::move(heading), {}, static_cast<std::size_t>(total), false};
    for (const KeywordMove& move : list) {
      section.items.push_back(utf8(move.keyword) + "：" + std::to_string(move.before) + " → " +
                              std::to_string(move.now));
    }
    return section;
  };
  const auto keywords = [](std::string heading, const std::vector<Text>& list) {
    Section section{std::move(heading), {}, list.size(), true};
    for (const Text& keyword : list) section.items.push_back(utf8(keyword));
    return section;
  };
  sections.push_back(moves("上升最多", digest.movedUp, digest.movedUpCount));
  sections.push_back(moves("下降最多", digest.movedDown, digest.movedDownCount));
  sections.push_back(keywords("新达标（前" + std::to_string(digest.target) + "名）", digest.cameOnTarget));
  sections.push_back(keywords("掉出达标", digest.fellOffTarget));
  sections.push_back(keywords("新进排名", digest.newRankings));
  sections.push_back(keywords("掉出排名", digest.lostRankings));
  Section overtakes{"竞争对手超过我们", {}, digest.overtakes.size(), false};
  for (const CompetitorOvertake& overtake : digest.overtakes) {
    overtakes.items.push_back(utf8(overtake.keyword) + "：" + overtake.competitorHost + " 第" +
                              std::to_string(overtake.theirPosition) + "名，我们 " +
                              positionText(overtake.ourPosition));
  }
  sections.push_back(std::move(overtakes));
  return sections;
}

// The lines of the message, each list showing at most `cap` items.
std::vector<std::string> linesOf(const RunDigest& digest, const std::vector<Section>& sections,
                                 std::size_t cap, bool markdown) {
  std::vector<std::string> lines;
  const std::string bullet = markdown ? "- " : "";
  // durationText() takes 32-bit seconds, so a longer duration is held at the largest such value
  // before the cast instead of wrapping.
  lines.push_back(bullet + "关键词 " + std::to_string(digest.keywords) + " 个，用时 " +
                  gbkToUtf8(durationText(static_cast<std::int32_t>(
                      std::min<std::int64_t>(digest.seconds, std::numeric_limits<std::int32_t>::max())))));
  lines.push_back(bullet + "有排名 " + std::to_string(digest.ranked) + "，无排名 " +
                  std::to_string(digest.notRanked) + "，失败 " + std::to_string(digest.failed));
  std::string rate = bullet + "上词率 " + rateOf(digest.onTarget);
  if (digest.hasPrevious) {
    rate += "（上次 " + rateOf(digest.previousOnTarget) + "，" +
            rateChange(digest.onTarget, digest.previousOnTarget) + "）";
  } else {
    rate += "（首次检测，无可比较）";
  }
  lines.push_back(std::move(rate));
  for (const Section& section : sections) {
    if (section.total == 0) continue;
    lines.push_back(markdown ? "#### " + section.heading + "（" + std::to_string(section.total) + "）"
                             : "【" + section.heading + "（" + std::to_string(section.total) + "）】");
    const std::size_t shown = std::min(cap, section.items.size());
    // Counts from the total, not from the items at hand: with a total of 30, 10 items and a cap of
    // 5, it says 25 more; with a cap of 10 or above, it says 20 more.
    const std::string more =
        section.total > shown ? "…及其他" + std::to_string(section.total - shown) + "个" : std::string();
    if (section.oneLine) {
      std::string line = bullet;
      for (std::size_t i = 0; i < shown; ++i) line += (i > 0 ? "、" : "") + section.items[i];
      // With a cap of 0 the line consists of the "more" text alone, so the heading still has
      // something under it.
      lines.push_back(line + more);
    } else {
      for (std::size_t i = 0; i < shown; ++i) lines.push_back(bullet + section.items[i]);
      if (!more.empty()) lines.push_back(bullet + more);
    }
  }
  return lines;
}

// Cuts UTF-8 text to at most `limit` bytes on a character boundary, ending in "…" when cut.
std::string cutUtf8(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  const std::string_view ellipsis = "…";
  // Room for the ellipsis is set aside before cutting. With a limit of 10 and a three-byte
  // ellipsis, the cut begins at byte 7; if that byte continues a character that began at 6, 6
  // bytes are kept and the result has 9.
  std::size_t end = limit > ellipsis.size() ? limit - ellipsis.size() : 0;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  // A limit too small for the ellipsis has already emptied the text, and adding it would exceed
  // the limit.
  if (limit >= ellipsis.size()) text += ellipsis;
  return text;
}

// The largest cap of items per list for which `render` stays within `limit` bytes, and its text. When even
// no items at all are too long, the text without items is cut.
std::string fitted(const std::vector<Section>& sections, std::size_t limit,
                   const std::function<std::string(std::size_t cap)>& render,
                   const std::function<std::string(std::string)>& cutToLimit) {
  std::size_t most = 0;
  // The longest list sets the upper bound, since a larger cap would show nothing more.
  for (const Section& section : sections) most = std::max(most, section.items.size());
  std::string whole = render(most);
  if (whole.size() <= limit) return whole;
  std::size_t low = 0, high = most;  // render(high) is too long
  std::string best = render(0);
  // Past this point a cap of 0 is known to fit, which the search needs as its lower end. The cut
  // is left to the caller because cutting a JSON body at a byte would break it.
  if (best.size() > limit) return cutToLimit(std::move(best));
  // Halves the range while `low` fits and `high` does not, keeping the text of `low` in `best`.
  // With most at 10 and room for 6, it tries 5 (fits), 7 (too long) and 6 (fits), then stops, so a
  // long list costs few renderings.
  while (high - low > 1) {
    const std::size_t middle = low + (high - low) / 2;
    std::string text = render(middle);
    if (text.size() <= limit) {
      low = middle;
      best = std::move(text);
    } else {
      high = middle;
    }
  }
  return best;
}

std::string joinedLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

std::string markdownOf(const RunDigest& digest, const std::vector<Section>& sections, std::size_t cap) {
  return "### " + digestTitle(digest) + "\n" + joinedLines(linesOf(digest, sections, cap, true));
}

// Any fragment is dropped, because a query placed after '#' would not be sent to the server.
// "a?b=1#c" becomes "a?b=1&" and the query, while "a" becomes "a?" and the query.
std::string withQuery(const std::string& url, const std::string& query) {
  const std::size_t hash = url.find('#');
  const std::string base = url.substr(0, hash);
  return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

// Rendered anew for each cap that fitted() tries, with the same seconds each time, so the
// signature fields are counted in the size and do not change between tries.
std::string feishuBody(const RunDigest& digest, const std::vector<Section>& sections, std::size_t cap,
                       const NotifyTarget& target, std::int64_t seconds) {
  Json paragraphs = Json::array();
  for (const std::string& line : linesOf(digest, sections, cap, false)) {
    // Each line becomes a paragraph of its own, and a paragraph is a list of elements, hence the
    // array around a single text object.
    paragraphs.push_back(Json::array({{{"tag", "text"}, {"text", line}}}));
  }
  Json body = {
      {"msg_type", "post"},
      {"content", {{"post", {{"zh_cn", {{"title", digestTitle(digest)}, {"content", paragraphs}}}}}}}};
  if (!target.secret.empty()) {
    // The timestamp sent has to be the one that was signed, so both come from the same value.
    body["timestamp"] = std::to_string(seconds);
    body["sign"] = feishuSignature(target.secret, seconds);
  }
  return body.dump();
}

// Takes the lists as the digest holds them. A receiver that needs the full number of moves should
// read moved_up_count and moved_down_count, as those lists may be shorter.
std::string webhookBody(const RunDigest& digest) {
  const auto keywords = [](const std::vector<Text>& list) {
    Json array = Json::array();
    for (const Text& keyword : list) array.push_back(utf8(keyword));
    return array;
  };
  const auto moves = [](const std::vector<KeywordMove>& list) {
    Json array = Json::array();
    for (const KeywordMove& move : list)
      array.push_back({{"keyword", utf8(move.keyword)}, {"before", move.before}, {"now", move.now}});
    return array;
  };
  Json overtakes = Json::array();
  for (const CompetitorOvertake& overtake : digest.overtakes) {
    overtakes.push_back({{"keyword", utf8(overtake.keyword)},
                         {"engine", std::string(engineTraits(overtake.engine).name)},
                         {"competitor", overtake.competitorHost},
                         {"their_position", overtake.theirPosition},
                         {"our_position", overtake.ourPosition}});
  }
  Json body = {{"run", digest.run},
               {"engine", std::string(engineTraits(digest.engine).name)},
               {"company", utf8(digest.company)},
               {"keywords", digest.keywords},
               {"seconds", digest.seconds},
               {"ranked", digest.ranked},
               {"not_ranked", digest.notRanked},
               {"failed", digest.failed},
               {"target", digest.target},
               {"on_target", digest.onTarget.onTarget},
               {"on_target_rate", digest.onTarget.rate()},
               {"moved_up", moves(digest.movedUp)},
               {"moved_up_count", digest.movedUpCount},
               {"moved_down", moves(digest.movedDown)},
               {"moved_down_count", digest.movedDownCount},
               {"came_on_target", keywords(digest.cameOnTarget)},
               {"fell_off_target", keywords(digest.fellOffTarget)},
               {"new_rankings", keywords(digest.newRankings)},
               {"lost_rankings", keywords(digest.lostRankings)},
               {"competitor_overtakes", overtakes}};
  // The key is present in either case: null tells a receiver that there was no earlier run, which
  // a rate of 0 would not. Both branches are wrapped in Json to give the conditional one type.
  body["previous_on_target_rate"] = digest.hasPrevious ? Json(digest.previousOnTarget.rate()) : Json(nullptr);
  return body.dump();
}

}  // namespace

std::string digestTitle(const RunDigest& digest) {
  return utf8(digest.company) + " · " + utf8(engineTitle(digest.engine)) + " 检测完成";
}

// The limit covers the title line as well as the lists. Only when the text is too long with no
// items at all, for instance through a very long company name, is it cut in the middle.
std::string digestMarkdown(const RunDigest& digest, std::size_t limit) {
  const std::vector<Section> sections = sectionsOf(digest);
  return fitted(
      sections, limit, [&](std::size_t cap) { return markdownOf(digest, sections, cap); },
      [limit](std::string text) { return cutUtf8(std::move(text), limit); });
}

// The secret is the HMAC key here, and the timestamp, a newline and the secret form the signed
// message. Feishu's scheme below uses that joined text as the key instead, so the two cannot share
// one helper by swapping the time unit.
std::string dingtalkSignature(std::string_view secret, std::int64_t milliseconds) {
  const std::string toSign = std::to_string(milliseconds) + "\n" + std::string(secret);
  return textCodec().base64Encode(hmacSha256(secret, toSign));
}

// Takes seconds, where dingtalkSignature() takes milliseconds.
std::string feishuSignature(std::string_view secret, std::int64_t seconds) {
  const std::string key = std::to_string(seconds) + "\n" + std::string(secret);
  return textCodec().base64Encode(hmacSha256(key, ""));
}

// The caller's time is in milliseconds for all kinds; it matters only for DingTalk and Feishu
// targets that have a secret.
NotifyPost notifyPost(const NotifyTarget& target, const RunDigest& digest, std::int64_t nowMilliseconds) {
  NotifyPost post;
  post.url = target.url;
  switch (target.kind) {
    case NotifyKind::wecom: {
      // The limit is applied to the markdown itself, before JSON escaping and the surrounding
      // fields add to the size of the body.
      const std::string content = digestMarkdown(digest, kWecomContentLimit);
      post.body = Json{{"msgtype", "markdown"}, {"markdown", {{"content", content}}}}.dump();
      break;
    }
    case NotifyKind::dingtalk: {
      const std::string text = digestMarkdown(digest, kDingtalkTextLimit);
      post.body =
          Json{{"msgtype", "markdown"}, {"markdown", {{"title", digestTitle(digest)}, {"text", text}}}}
              .dump();
      // DingTalk reads the signature from the address, not from the body. Base64 can contain '+',
      // '/' and '=', which have meanings of their own in a query, so the signature is URL-encoded.
      if (!target.secret.empty()) {
        post.url = withQuery(target.url,
                             "timestamp=" + std::to_string(nowMilliseconds) + "&sign=" +
                                 textCodec().urlEncode(dingtalkSignature(target.secret, nowMilliseconds)));
      }
      break;
    }
    case NotifyKind::feishu: {
      // Whole seconds, with the rest dropped: 1700000000123 becomes 1700000000.
      const std::int64_t seconds = nowMilliseconds / 1000;
      const std::vector<Section> sections = sectionsOf(digest);
      // The signature's fields are part of the body the limit counts; a body cut without items still
      // too long (a company name of thousands of characters) is sent as it is.
      post.body = fitted(
          sections, kFeishuBodyLimit,
          [&](std::size_t cap) { return feishuBody(digest, sections, cap, target, seconds); },
          [](std::string text) { return text; });
      break;
    }
    case NotifyKind::webhook:
      post.body = webhookBody(digest);
      break;
  }
  return post;
}

}  // namespace zv
