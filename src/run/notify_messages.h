#pragma once
// A run's digest as each chat service takes it: WeCom's and DingTalk's group robots as markdown, Feishu's
// as a rich-text post, a plain webhook as the digest in JSON. Each message stays within its service's
// size limit: lists are cut and end with "…及其他N个", so a message is never refused for its size.
// Pure functions of their arguments; the bodies are UTF-8 JSON.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/notify_targets.h"
#include "run/run_digest.h"

namespace zv {

// The services' limits, in bytes of UTF-8: WeCom's markdown content, DingTalk's markdown text, and the
// whole body of a Feishu request.
inline constexpr std::size_t kWecomContentLimit = 4096;
inline constexpr std::size_t kDingtalkTextLimit = 20000;
inline constexpr std::size_t kFeishuBodyLimit = 20000;

// The message's title, UTF-8: "<company> · 百度PC 检测完成".
std::string digestTitle(const RunDigest& digest);
// The digest as markdown (UTF-8) of at most `limit` bytes.
std::string digestMarkdown(const RunDigest& digest, std::size_t limit);

// DingTalk's signature of a request at `milliseconds` since 1970: the HMAC-SHA256 of
// "<milliseconds>\n<secret>" under the secret, in base64 (not yet URL-encoded).
std::string dingtalkSignature(std::string_view secret, std::int64_t milliseconds);
// Feishu's signature at `seconds` since 1970: the HMAC-SHA256 of nothing under the key
// "<seconds>\n<secret>", in base64.
std::string feishuSignature(std::string_view secret, std::int64_t seconds);

// One request to a target.
struct NotifyPost {
  std::string url;   // holds the key, and DingTalk's signature: never shown
  std::string body;  // UTF-8 JSON
};
// The request that tells `target` of the digest, signed at `nowMilliseconds` when the target has a
// secret.
NotifyPost notifyPost(const NotifyTarget& target, const RunDigest& digest, std::int64_t nowMilliseconds);

}  // namespace zv
