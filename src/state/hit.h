#pragma once
// One result block that names the company: where it stood and where it leads.
#include <string>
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

}  // namespace zv
