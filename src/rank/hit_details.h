#pragma once
// What a result block that names the company tells of the page it leads to: the address the result
// really goes to and its title. Absent parts stay empty; they never fail a check.
#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

struct HitDetails {
  std::string url;    // absolute http(s) address; empty when the block gives none that is usable
  std::string title;  // UTF-8 plain text; empty without a title
};

// Longer addresses are dropped, longer titles cut (on a character boundary).
inline constexpr std::size_t kMaxHitUrlBytes = 2048;
inline constexpr std::size_t kMaxHitTitleBytes = 300;

// The details of one result from `markup`, the UTF-8 markup from the end of the result before it up to the
// end of its title (Utf8PageBlocks::lastMarkup). The address is, in this order: the `mu` attribute of the
// result (the organic result's destination; the title link goes through a redirect), the `mu` member of
// its `data-log` JSON, the link inside its title, the link that wraps its title; relative addresses are read
// against `pageUrl`, entities decoded, and anything but http and https dropped. The title is the plain text
// of the result's <h3>, the last one in `markup` (tags removed, entities decoded, blanks
// collapsed).
HitDetails hitDetailsOf(std::string_view markup, std::string_view pageUrl);

// The host of the address hitDetailsOf would give for the same result, lowercased, without credentials
// or port; empty when the result gives no usable address. Cheaper: the title is not read.
std::string resultHostOf(std::string_view markup, std::string_view pageUrl);

// The lowercased host of an absolute address ("https://User@WWW.A.com:8080/x" gives "www.a.com"); empty
// for a relative one.
std::string hostOfAddress(std::string_view address);

}  // namespace zv
