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

// What a result is read for: its address, or only that address's host.
enum class Wanted { address, host };

// The host of an address written plainly as an absolute http(s) one (no references, blanks, control
// characters or backslashes, not too long), which usableAddress would take as it is; empty when it is
// written otherwise and has to go the whole way.
std::optional<std::string> plainAddressHost(std::string_view written) {
  if (written.size() > kMaxHitUrlBytes || written.empty()) return std::nullopt;
  if (!startsWithIgnoringCase(written, "http://") && !startsWithIgnoringCase(written, "https://"))
    return std::nullopt;
  for (const char c : written) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '&' || c == '\\') return std::nullopt;
  }
  return lowerText(hostOfAuthority(addressParts(written).authority));
}

// The address (or its host) a result's written address stands for; empty when it is not usable.
std::optional<std::string> usable(std::string_view written, std::string_view pageUrl, Wanted wanted) {
  if (wanted == Wanted::host) {
    if (std::optional<std::string> host = plainAddressHost(written)) {
      return host->empty() ? std::nullopt : host;
    }
  }
  std::optional<std::string> address = usableAddress(written, pageUrl);
  if (!address || wanted == Wanted::address) return address;
  return hostOfAddress(*address);
}

// The `mu` member of a data-log attribute's JSON; empty when it is not JSON or has none.
std::string dataLogDestination(std::string_view dataLog) {
  const nlohmann::json log = nlohmann::json::parse(decodeEntities(dataLog), nullptr, false);
  if (!log.is_object()) return {};
  const auto mu = log.find("mu");
  return mu != log.end() && mu->is_string() ? mu->get<std::string>() : std::string();
}

std::optional<std::string> lastAttributeAddress(std::string_view lead, std::string_view attribute,
                                                bool inJson, std::string_view pageUrl, Wanted wanted) {
  std::optional<std::string> found;
  forEachTagFromTheEnd(lead, {}, [&](const Tag& tag) {
    const std::string_view value = attributeValue(tag.inside, attribute);
    if (value.empty()) return true;
    found = inJson ? usable(dataLogDestination(value), pageUrl, wanted) : usable(value, pageUrl, wanted);
    return !found;
  });
  return found;
}

std::optional<std::string> firstLink(std::string_view markup, std::string_view pageUrl, Wanted wanted) {
  std::optional<std::string> found;
  forEachTag(markup, "a", [&](const Tag& tag) {
    found = usable(attributeValue(tag.inside, "href"), pageUrl, wanted);
    return !found;
  });
  return found;
}

// The link whose <a> is still open where the title begins.
std::optional<std::string> wrappingLink(std::string_view lead, std::string_view pageUrl, Wanted wanted) {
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
  return open ? usable(href, pageUrl, wanted) : std::nullopt;
}

// `text` cut to at most `limit` bytes, not inside a UTF-8 sequence.
std::string cutAtCharacter(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

// Where a result's title begins (npos without one), and the markup before it that holds the result's own
// attributes.
struct ResultParts {
  std::size_t titleAt = std::string_view::npos;
  std::string_view lead;
};

ResultParts resultParts(std::string_view markup) {
  // The markup ends with the result's title, so its <h3> is the last one opened; another heading may come
  // before the result.
  ResultParts parts;
  forEachTagFromTheEnd(markup, "h3", [&](const Tag& tag) {
    parts.titleAt = tag.at;
    return false;
  });
  parts.lead = markup.substr(0, std::min(parts.titleAt, markup.size()));
  if (parts.lead.size() > kMaxLeadBytes) parts.lead.remove_prefix(parts.lead.size() - kMaxLeadBytes);
  return parts;
}

std::optional<std::string> resultAddress(const ResultParts& parts, std::string_view title,
                                         std::string_view pageUrl, Wanted wanted) {
  std::optional<std::string> url = lastAttributeAddress(parts.lead, "mu", false, pageUrl, wanted);
  if (!url) url = lastAttributeAddress(parts.lead, "data-log", true, pageUrl, wanted);
  if (!url) url = firstLink(title, pageUrl, wanted);
  if (!url) url = wrappingLink(parts.lead, pageUrl, wanted);
  return url;
}

}  // namespace

HitDetails hitDetailsOf(std::string_view markup, std::string_view pageUrl) {
  const ResultParts parts = resultParts(markup);
  const std::string_view title =
      parts.titleAt == std::string_view::npos ? std::string_view() : markup.substr(parts.titleAt);

  HitDetails details;
  if (std::optional<std::string> url = resultAddress(parts, title, pageUrl, Wanted::address)) {
    details.url = std::move(*url);
  }

  if (!title.empty()) {
    const std::size_t open = title.find('>');
    std::string_view content = open == std::string_view::npos ? std::string_view() : title.substr(open + 1);
    const int close = findText(content, "</h3", 1, false);
    if (close > 0) content = content.substr(0, static_cast<std::size_t>(close - 1));
    details.title = cutAtCharacter(plainTextOf(content), kMaxHitTitleBytes);
  }
  return details;
}

std::string resultHostOf(std::string_view markup, std::string_view pageUrl) {
  const ResultParts parts = resultParts(markup);
  const std::string_view title =
      parts.titleAt == std::string_view::npos ? std::string_view() : markup.substr(parts.titleAt);
  std::optional<std::string> host = resultAddress(parts, title, pageUrl, Wanted::host);
  return host ? std::move(*host) : std::string();
}

std::string hostOfAddress(std::string_view address) {
  const AddressParts parts = addressParts(address);
  if (parts.scheme.empty()) return {};
  return lowerText(hostOfAuthority(parts.authority));
}

}  // namespace zv
