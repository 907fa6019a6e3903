/*
 * Turns stored hits into what a person uses: the hover text of a row and an address fit for a
 * browser. The two functions are independent and keep no state. Both start from UTF-8, the first
 * converting to code page 936 and the second leaving pure ASCII.
 */
#include "state/hit.h"

#include <cctype>

#include "support/text_codec.h"

namespace zv {
namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Only `text` is lowercased, so `prefix` must be given in lower case. The cast matters because
    // tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string hitsToolTip(const Hits& hits) {
  std::string text;
  for (const Hit& hit : hits) {
    if (hit.url.empty() && hit.title.empty()) continue;
    if (!text.empty()) text += '\n';
    // A hit in third place on page 2 begins its line with "2-3", whatever its overall position.
    text += std::to_string(hit.page) + '-' + std::to_string(hit.pagePosition);
    if (!hit.title.empty()) text += ' ' + utf8ToGbk(hit.title);
    if (!hit.url.empty()) text += '\n' + utf8ToGbk(hit.url);
  }
  return text;
}

std::string browserUrlOf(std::string_view url) {
  std::size_t hostStart = 0;
  if (startsWithNoCase(url, "http://")) {
    hostStart = 7;
  } else if (startsWithNoCase(url, "https://")) {
    hostStart = 8;
  } else {
    return {};
  }
  // A host is needed: "http:///x" and "https://" lead nowhere.
  if (hostStart >= url.size() || url[hostStart] == '/' || url[hostStart] == '?' || url[hostStart] == '#') {
    return {};
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    // The three bytes E4 B8 AD become "%E4%B8%AD". A '%' is copied as it is, so escapes already in
    // the address are not encoded twice.
    if (byte <= 0x20 || byte >= 0x7F) {
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0x0F];
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace zv
