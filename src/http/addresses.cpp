/*
 * Splits an address into views without copying and builds absolute addresses from the pieces.
 * resolveAddress splits both the base and the location, then takes the first case that fits, from
 * a full address down to a relative path. The views point into the caller's text and are valid
 * only while it lives.
 */
#include "http/addresses.h"

#include <algorithm>

#include "http/url_cookie_helpers.h"
#include "support/text.h"

namespace zv {

namespace {

bool isSchemeName(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
}

}  // namespace

AddressParts addressParts(std::string_view address) {
  AddressParts parts;
  const std::size_t schemeEnd = address.find("://");
  bool hasAuthority = false;
  if (schemeEnd != std::string_view::npos && isSchemeName(address.substr(0, schemeEnd))) {
    parts.scheme = address.substr(0, schemeEnd);
    address.remove_prefix(schemeEnd + 3);
    hasAuthority = true;
  } else if (address.substr(0, 2) == "//") {
    address.remove_prefix(2);
    hasAuthority = true;
  }
  if (hasAuthority) {
    // npos is the largest size_t, so min turns "not found" into the whole remaining length.
    const std::size_t end = std::min(address.find_first_of("/?#"), address.size());
    parts.authority = address.substr(0, end);
    address.remove_prefix(end);
  }
  parts.path = address.substr(0, std::min(address.find_first_of("?#"), address.size()));
  return parts;
}

std::string_view hostOfAuthority(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    // "[::1]:80" has its ']' at 4 and gives the five characters "[::1]"; without a ']' the whole
    // rest is returned.
    return authority.substr(0, std::min(authority.find(']'), authority.size() - 1) + 1);
  }
  return authority.substr(0, std::min(authority.find(':'), authority.size()));
}

std::string resolveAddress(std::string_view base, std::string_view location) {
  location = trimmedBlanks(location);
  location = location.substr(0, std::min(location.find('#'), location.size()));
  const AddressParts from = addressParts(base);
  const AddressParts to = addressParts(location);
  if (!to.scheme.empty()) return std::string(location);
  const std::string scheme(from.scheme);
  if (location.substr(0, 2) == "//") return scheme + ":" + std::string(location);
  const std::string origin = scheme + "://" + std::string(from.authority);
  if (!location.empty() && location.front() == '/') return origin + std::string(location);
  const std::string_view basePath = from.path.empty() ? std::string_view("/") : from.path;
  if (location.empty() || location.front() == '?')
    return origin + std::string(basePath) + std::string(location);
  // Base path "/a/b" with "c" gives "/a/c". If the base path has no slash, npos + 1 wraps to 0 and
  // none of it is kept.
  return origin + std::string(basePath.substr(0, basePath.rfind('/') + 1)) + std::string(location);
}

// urlHost lowers the case and urlPort fills in 443 or 80, so https addresses for "h" and "H:443"
// match.
bool sameOrigin(const std::string& a, const std::string& b) {
  return equalsIgnoringCase(addressParts(a).scheme, addressParts(b).scheme) && urlHost(a) == urlHost(b) &&
         urlPort(a) == urlPort(b);
}

}  // namespace zv
