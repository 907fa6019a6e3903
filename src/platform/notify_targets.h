#pragma once
// The chat robots and webhooks told after each run: one a line in the file the settings name
// (ZELVORAN_NOTIFY) or the command line gives. A webhook address holds the robot's key and a target may
// hold a signing secret, so neither ever reaches a message, a log or an error: everything shown goes
// through redactedTarget().
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class NotifyKind { wecom, dingtalk, feishu, webhook };

// "wecom", "dingtalk", "feishu", "webhook".
std::string_view notifyKindName(NotifyKind kind);

struct NotifyTarget {
  NotifyKind kind = NotifyKind::webhook;
  std::string url;     // as written; never shown
  std::string secret;  // DingTalk's and Feishu's signing secret; empty: the robot does not sign
  bool operator==(const NotifyTarget&) const = default;
};

// The address with every query value masked ("key=***", "access_token=***"), credentials before "@"
// masked, and a Feishu hook's token in the path masked ("/open-apis/bot/v2/hook/***").
std::string redactedUrl(std::string_view url);
// The target as it may be shown: its kind and redacted address, and "（加签）" when it signs.
std::string redactedTarget(const NotifyTarget& target);
// `text` (an answer, an error) with every appearance of the target's secret and of the secret parts of
// its address (query values, the Feishu token) replaced by "***".
std::string withoutSecretsOf(const NotifyTarget& target, std::string text);

struct NotifyLineReading {
  bool ok = false;
  NotifyTarget target;
  std::string problem;  // code page 936, why the line is not a target; empty when ok
};
// One line, already without its surrounding blanks: a kind, its address, and for dingtalk and feishu an
// optional secret, separated by blanks. The address must be https; http only to this machine
// (127.0.0.1, ::1, localhost).
NotifyLineReading parseNotifyLine(std::string_view line);

struct NotifyTargetsReading {
  std::vector<NotifyTarget> targets;  // those of the good lines
  std::string message;                // code page 936, for the user; empty when every line was a target
};
// The targets in `content`: blank lines and lines starting with "#" are skipped, blanks around a line
// trimmed, CR LF or LF ends. A bad line is named in the message with its number and why, and the good
// lines still count. `fileLabel` names the file in the message.
NotifyTargetsReading parseNotifyTargets(std::string_view content, std::string_view fileLabel);
// Reads the file (its name in the system's own encoding); a missing, unreadable or empty file gives its
// message and no targets.
NotifyTargetsReading readNotifyTargets(const std::string& systemFileName);

}  // namespace zv
