#pragma once
// One result block that names the company: where it stood and where it leads.
#include <string>
#include <string_view>
#include <vector>

namespace zv {

struct Hit {
  int position = 0;      // counted from 1 over every page looked at: the 3rd block of page 2 after 10 is 13
  int page = 1;          // the result page it was on, from 1
  int pagePosition = 0;  // its place on that page, from 1
  std::string url;       // UTF-8 absolute http(s) address; empty when the block gives none that is usable
  std::string title;     // UTF-8 plain text; empty without a title
};

using Hits = std::vector<Hit>;

// What hovering over a row with these hits shows (code page 936): for each hit that has a title or an
// address, a line "page-place title" and a line with the address; empty when none has either.
std::string hitsToolTip(const Hits& hits);

// The address a browser may be sent to for a hit's `url`: an absolute http or https address (any case),
// with every byte beyond ASCII, every blank and control character percent-encoded, so that it reads the
// same in any code page. Empty for anything else: javascript:, relative or empty addresses.
std::string browserUrlOf(std::string_view url);

}  // namespace zv
