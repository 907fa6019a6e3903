#pragma once
// Addresses taken apart and put together: the parts of a URL, an address read against the one it was
// found at, and whether two addresses share an origin. Pure functions of their arguments.
#include <string>
#include <string_view>

namespace zv {

// An address taken apart: "scheme://authority/path?query#fragment", each part possibly empty.
struct AddressParts {
  std::string_view scheme;     // without "://"; empty for a relative address
  std::string_view authority;  // empty unless the address has a scheme or starts with "//"
  std::string_view path;       // up to the query or fragment
};

AddressParts addressParts(std::string_view address);
// The host of an authority: without credentials and port; an IPv6 address keeps its brackets.
std::string_view hostOfAuthority(std::string_view authority);
// `location` read against the address it came from, without a fragment (which is never sent).
std::string resolveAddress(std::string_view base, std::string_view location);
// Same scheme (any case), host and port.
bool sameOrigin(const std::string& a, const std::string& b);

}  // namespace zv
