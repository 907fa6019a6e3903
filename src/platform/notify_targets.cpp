/*
 * Turns the text of a targets file into a list of notification targets plus one message for the
 * user, and renders targets and outside text with their secrets masked. readNotifyTargets checks
 * and loads the file, parseNotifyTargets cuts it into lines, and parseNotifyLine judges one line,
 * so a bad line costs only itself. Messages are built in code page 936, and an address enters one
 * only after passing through redactedUrl. The functions share no mutable state; kKinds is the
 * single table behind both reading and printing a kind.
 */
#include "platform/notify_targets.h"

#include <algorithm>

#include "platform/files.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// How many bad lines a message names; the rest are counted.
constexpr int kNamedBadLines = 10;
constexpr std::string_view kMask = "***";
constexpr std::string_view kFeishuHookPath = "/open-apis/bot/v2/hook/";

struct KindName {
  NotifyKind kind;
  std::string_view name;
};
// parseNotifyLine compares these names with a lower-cased word, so an entry containing a capital
// would never match.
constexpr KindName kKinds[] = {{NotifyKind::wecom, "wecom"},
                               {NotifyKind::dingtalk, "dingtalk"},
                               {NotifyKind::feishu, "feishu"},
                               {NotifyKind::webhook, "webhook"}};

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The words are views into `line`, so they are valid only while its text lives.
std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && isBlank(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !isBlank(line[end])) ++end;
    // Blanks at the end of the line leave `end` equal to `at`; without this test they would add an
    // empty word and upset the word counts in parseNotifyLine.
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Changes ASCII letters only and ignores the locale, so the bytes of a two-byte character outside
// A to Z stay as they are.
std::string lowered(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower;
}

// The parts of an address that this file cares about.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // lower case, without brackets
  std::size_t authorityEnd = 0;
};

bool splitUrl(std::string_view url, UrlParts& parts) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  parts.scheme = lowered(url.substr(0, colon));
  const std::size_t authorityStart = colon + 3;
  std::size_t end = url.find_first_of("/?#", authorityStart);
  if (end == std::string_view::npos) end = url.size();
  parts.authorityEnd = end;
  std::string_view authority = url.substr(authorityStart, end - authorityStart);
  // Credentials end at the last "@", and they must go before the port is sought, or the colon in
  // "u:p@host" would be taken for the port's.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // Brackets are handled before the port colon because an IPv6 address has colons of its own:
  // "[::1]:8080" gives "::1", the form isLoopbackHost compares with.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(1, close - 1);
  } else if (const std::size_t portColon = host.find(':'); portColon != std::string_view::npos) {
    host = host.substr(0, portColon);
  }
  parts.host = lowered(host);
  return !parts.host.empty();
}

// An exact comparison, which relies on splitUrl having lowered the host and removed brackets and
// port.
bool isLoopbackHost(std::string_view host) {
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// The secret pieces of an address: each query value and a Feishu hook's token.
std::vector<std::string> secretPartsOf(std::string_view url) {
  std::vector<std::string> parts;
  const std::size_t query = url.find('?');
  std::string_view path = url.substr(0, query);
  // The token runs from the end of the hook path up to the "?" or the end of the address.
  if (const std::size_t hook = path.find(kFeishuHookPath); hook != std::string_view::npos) {
    std::string_view token = path.substr(hook + kFeishuHookPath.size());
    if (!token.empty()) parts.emplace_back(token);
  }
  if (query != std::string_view::npos) {
    std::string_view rest = url.substr(query + 1);
    // A fragment is not part of the last query value, so it is cut off before the pairs are split.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    for (std::string_view pair : splitText(std::string(rest), "&")) {
      // The first "=" ends the key, so "sign=ab==" gives the value "ab==". A pair with nothing
      // after its "=" adds no entry.
      const std::size_t equals = pair.find('=');
      if (equals != std::string_view::npos && equals + 1 < pair.size())
        parts.emplace_back(pair.substr(equals + 1));
    }
  }
  return parts;
}

// `why` is UTF-8 and is converted here as a whole, which is why callers pass pieces of the file
// through gbkToUtf8 before joining them to it.
NotifyLineReading refused(std::string_view why) {
  return {false, {}, gbk(why)};
}

}  // namespace

std::string_view notifyKindName(NotifyKind kind) {
  for (const KindName& entry : kKinds) {
    if (entry.kind == kind) return entry.name;
  }
  return "webhook";
}

std::string redactedUrl(std::string_view url) {
  std::string shown;
  // Marks where the path starts; it stays 0 when there is no "://", and the whole text is then
  // read as path and query.
  std::size_t at = 0;
  // Credentials in the authority.
  if (const std::size_t colon = url.find("://"); colon != std::string_view::npos) {
    const std::size_t authorityStart = colon + 3;
    std::size_t end = url.find_first_of("/?#", authorityStart);
    if (end == std::string_view::npos) end = url.size();
    const std::string_view authority = url.substr(authorityStart, end - authorityStart);
    shown.append(url.substr(0, authorityStart));
    if (const std::size_t credentials = authority.rfind('@'); credentials != std::string_view::npos) {
      // `credentials` is the position of the "@" itself, so the sign stays after the mask.
      shown.append(kMask).append(authority.substr(credentials));
    } else {
      shown.append(authority);
    }
    at = end;
  }
  const std::size_t query = url.find('?', at);
  std::string_view path = url.substr(at, (query == std::string_view::npos ? url.size() : query) - at);
  if (const std::size_t hook = path.find(kFeishuHookPath); hook != std::string_view::npos) {
    shown.append(path.substr(0, hook + kFeishuHookPath.size())).append(kMask);
  } else {
    shown.append(path);
  }
  if (query != std::string_view::npos) {
    std::string_view rest = url.substr(query + 1);
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    shown += '?';
    bool first = true;
    for (const std::string& pair : splitText(std::string(rest), "&")) {
      if (!first) shown += '&';
      first = false;
      const std::size_t equals = pair.find('=');
      shown += equals == std::string::npos ? pair : pair.substr(0, equals + 1) + std::string(kMask);
    }
  }
  return shown;
}

std::string redactedTarget(const NotifyTarget& target) {
  std::string shown = std::string(notifyKindName(target.kind)) + " " + redactedUrl(target.url);
  if (!target.secret.empty()) shown += gbk("（加签）");
  return shown;
}

// `text` is a copy that is edited in place, one secret after another. With the secrets "abc" and
// "abc123", masking the shorter first would turn "abc123" into "***123" and leave its tail
// readable.
std::string withoutSecretsOf(const NotifyTarget& target, std::string text) {
  std::vector<std::string> secrets = secretPartsOf(target.url);
  if (!target.secret.empty()) secrets.push_back(target.secret);
  // Longer ones first, so that a secret holding another is masked whole.
  std::sort(secrets.begin(), secrets.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) {
    // An empty string is found at every position, so the loop below would insert masks without
    // end.
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
      text.replace(at, secret.size(), kMask);
      // The search goes on behind the mask; starting at the same place, a secret of "*" would be
      // found in its own mask forever.
      at += kMask.size();
    }
  }
  return text;
}

// Checks run from the kind to the word count to the address, and the first failure decides the
// reason given.
NotifyLineReading parseNotifyLine(std::string_view line) {
  const std::vector<std::string_view> words = wordsOf(line);
  if (words.empty()) return refused("空行");
  const std::string kindWord = lowered(words[0]);
  const KindName* kind = nullptr;
  for (const KindName& entry : kKinds) {
    if (entry.name == kindWord) kind = &entry;
  }
  if (kind == nullptr) {
    // A line that starts with an address has lost its kind; the address itself is not shown.
    if (words[0].find(':') != std::string_view::npos)
      return refused("缺少类型（wecom、dingtalk、feishu 或 webhook）");
    return refused("未知的类型“" + gbkToUtf8(std::string(words[0].substr(0, 20))) +
                   "”（可用 wecom、dingtalk、feishu、webhook）");
  }
  if (words.size() < 2) return refused("缺少地址");
  // Only these two kinds may carry a third word. A fourth can then only come from a blank inside
  // the secret, hence the separate message.
  const bool signs = kind->kind == NotifyKind::dingtalk || kind->kind == NotifyKind::feishu;
  if (signs && words.size() > 3) return refused("密钥不能含空格");
  if (!signs && words.size() > 2) return refused(std::string(kind->name) + " 之后只能有一个地址");

  // Three words can occur here only for a signing kind, because the check above has returned for
  // the others.
  NotifyTarget target{kind->kind, std::string(words[1]), words.size() == 3 ? std::string(words[2]) : ""};
  UrlParts parts;
  if (!splitUrl(target.url, parts)) return refused("地址无法识别：" + gbkToUtf8(redactedUrl(target.url)));
  const bool secure = parts.scheme == "https";
  const bool loopbackHttp = parts.scheme == "http" && isLoopbackHost(parts.host);
  if (!secure && !loopbackHttp) {
    return refused("地址必须是 https（http 只可用于本机）：" + gbkToUtf8(redactedUrl(target.url)));
  }
  return {true, std::move(target), {}};
}

NotifyTargetsReading parseNotifyTargets(std::string_view content, std::string_view fileLabel) {
  // Left in place, the mark would become part of the first word, and a good first line would be
  // refused for an unknown kind.
  if (content.starts_with(kUtf8ByteOrderMark)) content.remove_prefix(kUtf8ByteOrderMark.size());
  NotifyTargetsReading reading;
  int lineNumber = 0;
  int badLines = 0;
  std::string badText;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    const std::string_view line = trimmedOf(content.substr(0, end), " \t\r");
    // A last line without a newline takes all that remains, and the empty view then ends the loop.
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    // Skipped lines count too, so the number in a message matches the line in the file.
    ++lineNumber;
    if (line.empty() || line.starts_with('#')) continue;
    NotifyLineReading parsed = parseNotifyLine(line);
    if (parsed.ok) {
      reading.targets.push_back(std::move(parsed.target));
    } else if (++badLines <= kNamedBadLines) {
      badText += (badLines == 1 ? gbk("通知目标文件 ") + std::string(fileLabel) + gbk(" 第") : gbk("；第")) +
                 std::to_string(lineNumber) + gbk("行无法使用：") + parsed.problem;
    }
  }
  if (badLines > kNamedBadLines) badText += gbk("；共有 ") + std::to_string(badLines) + gbk(" 行无法使用");
  if (badLines > 0) {
    // The closing sentence depends on whether any good line was kept: either no notification
    // follows, or the remaining targets are still told.
    reading.message = std::move(badText) +
                      (reading.targets.empty() ? gbk("。运行结束后不发通知") : gbk("。其余的目标照常通知"));
  } else if (reading.targets.empty()) {
    reading.message = gbk("通知目标文件 ") + std::string(fileLabel) + gbk(" 中没有目标");
  }
  return reading;
}

NotifyTargetsReading readNotifyTargets(const std::string& systemFileName) {
  const std::string label = utf8ToGbk(systemFileName);
  std::error_code error;
  const std::filesystem::path path = pathOfUtf8(systemFileName);
  // The overload taking an error code returns false instead of throwing; a folder of that name
  // ends here as well.
  if (!std::filesystem::is_regular_file(path, error)) {
    NotifyTargetsReading missing;
    missing.message = gbk("找不到通知目标文件 ") + label;
    return missing;
  }
  const Bytes content = readWholeFile(label);
  // An empty result stands for both an empty file and a failed read, so the message names both.
  if (content.empty()) {
    NotifyTargetsReading empty;
    empty.message = gbk("通知目标文件 ") + label + gbk(" 是空的或无法读取");
    return empty;
  }
  return parseNotifyTargets(content, label);
}

}  // namespace zv
