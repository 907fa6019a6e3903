#include "rank/page_markup.h"

#include <array>
#include <cstdint>
#include <utility>

#include "support/text.h"
#include "support/text_codec.h"

namespace zv {
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool opensTag(std::string_view afterOpening, std::string_view name) {
  if (afterOpening.size() <= name.size() || !startsWithIgnoringCase(afterOpening, name)) return false;
  const char next = afterOpening[name.size()];
  return next == '>' || next == '/' || isBlank(next);
}

std::string_view titleText(std::string_view page) {
  for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    if (!opensTag(page.substr(at + 1), "title")) continue;
    const std::size_t open = page.find('>', at);
    const std::size_t close = open == std::string_view::npos ? open : page.find('<', open);
    if (close == std::string_view::npos) return {};
    return trimmedBlanks(page.substr(open + 1, close - open - 1));
  }
  return {};
}

std::string_view attributeNameAround(std::string_view page, std::size_t at) {
  std::size_t quote = at;
  while (quote > 0 && std::string_view("\"'<>=").find(page[quote - 1]) == std::string_view::npos) --quote;
  if (quote == 0 || (page[quote - 1] != '"' && page[quote - 1] != '\'')) return {};
  std::string_view before = trimmedBlanks(page.substr(0, quote - 1));
  if (before.empty() || before.back() != '=') return {};
  before = trimmedBlanks(before.substr(0, before.size() - 1));
  std::size_t nameStart = before.size();
  while (nameStart > 0 && !isBlank(before[nameStart - 1]) &&
         std::string_view("\"'<>").find(before[nameStart - 1]) == std::string_view::npos) {
    --nameStart;
  }
  return before.substr(nameStart);
}

std::string_view attributeValue(std::string_view tag, std::string_view name) {
  for (std::size_t at = 0; at + name.size() <= tag.size(); ++at) {
    if ((at > 0 && !isBlank(tag[at - 1])) || !equalsIgnoringCase(tag.substr(at, name.size()), name)) continue;
    std::string_view rest = trimmedBlanks(tag.substr(at + name.size()));
    if (rest.empty() || rest.front() != '=') continue;
    rest = trimmedBlanks(rest.substr(1));
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
      const std::size_t close = rest.find(rest.front(), 1);
      return rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    return rest.substr(0, std::min(rest.find_first_of(" \t\r\n>"), rest.size()));
  }
  return {};
}

namespace {

// The character a numeric reference's digits ("39", "x4e2d") name; 0 when they name none.
std::uint32_t numericReference(std::string_view digits) {
  const bool hex = !digits.empty() && (digits.front() == 'x' || digits.front() == 'X');
  if (hex) digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 8) return 0;
  std::uint32_t code = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return 0;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code == 0 || surrogate || code > 0x10FFFF ? 0 : code;
}

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 6> kNamedReferences = {
    {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", 0xA0}}};

// The blanks that plain text collapses: ASCII blanks, the no-break space and the ideographic space.
std::size_t blankLengthAt(std::string_view text, std::size_t at) {
  if (isBlank(text[at])) return 1;
  if (text.substr(at, 2) == "\xC2\xA0") return 2;
  if (text.substr(at, 3) == "\xE3\x80\x80") return 3;
  return 0;
}

}  // namespace

std::string decodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    out.append(text.substr(at, std::min(amp, text.size()) - at));
    if (amp == std::string_view::npos) break;
    const std::size_t semicolon = text.find(';', amp + 1);
    std::uint32_t code = 0;
    if (semicolon != std::string_view::npos && semicolon - amp <= 10) {
      const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
      if (!name.empty() && name.front() == '#') {
        code = numericReference(name.substr(1));
      } else {
        for (const auto& [known, value] : kNamedReferences) {
          if (name == known) code = value;
        }
      }
    }
    if (code == 0) {
      out += '&';
      at = amp + 1;
      continue;
    }
    appendUtf8(out, static_cast<char32_t>(code));
    at = semicolon + 1;
  }
  return out;
}

std::string plainTextOf(std::string_view markup) {
  std::string text;
  text.reserve(markup.size());
  for (std::size_t at = 0; at < markup.size();) {
    const std::size_t open = markup.find('<', at);
    text.append(markup.substr(at, std::min(open, markup.size()) - at));
    if (open == std::string_view::npos) break;
    const std::size_t close = markup.find('>', open);
    if (close == std::string_view::npos) break;  // a tag left open at the end shows nothing
    at = close + 1;
  }
  const std::string decoded = decodeEntities(text);
  std::string plain;
  plain.reserve(decoded.size());
  bool pendingBlank = false;
  for (std::size_t at = 0; at < decoded.size();) {
    if (const std::size_t blank = blankLengthAt(decoded, at); blank > 0) {
      pendingBlank = !plain.empty();
      at += blank;
      continue;
    }
    if (pendingBlank) plain += ' ';
    pendingBlank = false;
    plain += decoded[at++];
  }
  return plain;
}

}  // namespace zv
