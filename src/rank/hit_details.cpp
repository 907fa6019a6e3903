#include "rank/hit_details.h"

#include <nlohmann/json.hpp>
#include <optional>

#include "http/addresses.h"
#include "rank/page_markup.h"
#include "support/text.h"

namespace zv {
namespace {

// How far before its title a result's attributes are sought: a result's opening tags are a few hundred
// bytes, and the markup before the first result may be most of the page.
constexpr std::size_t kMaxLeadBytes = 16 * 1024;

struct Tag {
  std::size_t at;           // of its "<"
  std::string_view inside;  // from after the "<" to before the ">"
};

bool isTagNamed(std::string_view inside, std::string_view name) {
  return equalsIgnoringCase(inside, name) || opensTag(inside, name);
}

// The tags of `markup` named `name`, in order, to `visit`; it returns false to stop.
template <typename Visit>
void forEachTag(std::string_view markup, std::string_view name, Visit visit) {
  for (std::size_t at = markup.find('<'); at != std::string_view::npos; at = markup.find('<', at + 1)) {
    const std::size_t close = markup.find('>', at);
    if (close == std::string_view::npos) return;
    const std::string_view inside = markup.substr(at + 1, close - at - 1);
    if (!name.empty() && !isTagNamed(inside, name)) continue;
    if (!visit(Tag{at, inside})) return;
  }
}

// forEachTag from the last tag to the first: a result's title and its own attributes stand at the end of
// markup that may hold kilobytes of the result before it.
template <typename Visit>
void forEachTagFromTheEnd(std::string_view markup, std::string_view name, Visit visit) {
  for (std::size_t at = markup.rfind('<'); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : markup.rfind('<', at - 1)) {
    const std::size_t close = markup.find('>', at);
    if (close == std::string_view::npos) continue;
    const std::string_view inside = markup.substr(at + 1, close - at - 1);
    if (!name.empty() && !isTagNamed(inside, name)) continue;
    if (!visit(Tag{at, inside})) return;
  }
}

// An address a result may lead to: http or https, absolute once read against the page, not too long.
std::optional<std::string> usableAddress(std::string_view written, std::string_view pageUrl) {
  const std::string decoded(trimmedBlanks(decodeEntities(written)));
  if (decoded.empty()) return std::nullopt;
  for (unsigned char c : decoded) {
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  }
  // A scheme is letters, digits, "+", "-" and "." before a ":" that comes before any "/", "?" or "#".
  const std::size_t colon = decoded.find(':');
  if (colon != std::string::npos && colon < decoded.find_first_of("/?#")) {
    const std::string_view scheme = std::string_view(decoded).substr(0, colon);
    if (!equalsIgnoringCase(scheme, "http") && !equalsIgnoringCase(scheme, "https")) return std::nullopt;
  }
  std::string address = resolveAddress(pageUrl, decoded);
  const std::string_view scheme = addressParts(address).scheme;
  if (address.size() > kMaxHitUrlBytes || hostOfAuthority(addressParts(address).authority).empty() ||
      !(equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "https"))) {
    return std::nullopt;
  }
  return address;
}

// The `mu` member of a data-log attribute's JSON; empty when it is not JSON or has none.
std::string dataLogDestination(std::string_view dataLog) {
  const nlohmann::json log = nlohmann::json::parse(decodeEntities(dataLog), nullptr, false);
  if (!log.is_object()) return {};
  const auto mu = log.find("mu");
  return mu != log.end() && mu->is_string() ? mu->get<std::string>() : std::string();
}

std::optional<std::string> lastAttributeAddress(std::string_view lead, std::string_view attribute,
                                                bool inJson, std::string_view pageUrl) {
  std::optional<std::string> found;
  forEachTagFromTheEnd(lead, {}, [&](const Tag& tag) {
    const std::string_view value = attributeValue(tag.inside, attribute);
    if (value.empty()) return true;
    found = usableAddress(inJson ? dataLogDestination(value) : std::string(value), pageUrl);
    return !found;
  });
  return found;
}

std::optional<std::string> firstLink(std::string_view markup, std::string_view pageUrl) {
  std::optional<std::string> found;
  forEachTag(markup, "a", [&](const Tag& tag) {
    found = usableAddress(attributeValue(tag.inside, "href"), pageUrl);
    return !found;
  });
  return found;
}

// The link whose <a> is still open where the title begins.
std::optional<std::string> wrappingLink(std::string_view lead, std::string_view pageUrl) {
  std::optional<std::size_t> open;
  std::string_view href;
  forEachTag(lead, {}, [&](const Tag& tag) {
    if (isTagNamed(tag.inside, "a")) {
      open = tag.at;
      href = attributeValue(tag.inside, "href");
    } else if (isTagNamed(tag.inside, "/a")) {
      open.reset();
    }
    return true;
  });
  return open ? usableAddress(href, pageUrl) : std::nullopt;
}

// `text` cut to at most `limit` bytes, not inside a UTF-8 sequence.
std::string cutAtCharacter(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

}  // namespace

HitDetails hitDetailsOf(std::string_view markup, std::string_view pageUrl) {
  // The markup ends with the result's title, so its <h3> is the last one opened; another heading may come
  // before the result.
  std::size_t titleAt = std::string_view::npos;
  forEachTagFromTheEnd(markup, "h3", [&](const Tag& tag) {
    titleAt = tag.at;
    return false;
  });
  std::string_view lead = markup.substr(0, std::min(titleAt, markup.size()));
  if (lead.size() > kMaxLeadBytes) lead.remove_prefix(lead.size() - kMaxLeadBytes);
  const std::string_view title =
      titleAt == std::string_view::npos ? std::string_view() : markup.substr(titleAt);

  HitDetails details;
  std::optional<std::string> url = lastAttributeAddress(lead, "mu", false, pageUrl);
  if (!url) url = lastAttributeAddress(lead, "data-log", true, pageUrl);
  if (!url) url = firstLink(title, pageUrl);
  if (!url) url = wrappingLink(lead, pageUrl);
  if (url) details.url = std::move(*url);

  if (!title.empty()) {
    const std::size_t open = title.find('>');
    std::string_view content = open == std::string_view::npos ? std::string_view() : title.substr(open + 1);
    const int close = findText(content, "</h3", 1, false);
    if (close > 0) content = content.substr(0, static_cast<std::size_t>(close - 1));
    details.title = cutAtCharacter(plainTextOf(content), kMaxHitTitleBytes);
  }
  return details;
}

}  // namespace zv
