#pragma once
// The keyword file of a run: read whole (or standard input), converted from its encoding, and made the
// keyword list exactly as the window's import makes it, or the share of it that one shard checks.
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "state/app_state.h"
#include "support/text.h"

namespace zv::cli {

struct KeywordReading {
  std::string error;                 // UTF-8; not empty: the list cannot be used
  std::vector<std::string> notices;  // UTF-8, for standard error
};

// Makes the lines of a keyword file's bytes the list as the import reads them (lines too long or holding
// a zero byte are left out and named in the notices): with `shard`, only its lines. A UTF-8 file may start
// with a byte-order mark; one read as code page 936 gets a hint. A line with a character that code page
// 936 lacks is an error, since the search would look for something else.
KeywordReading keywordsFromBytes(std::string_view bytes, FileEncoding encoding, Shard shard,
                                 KeywordList& list);

// The whole of the file `name` (as the system names files), or of standard input for "-". False, with
// a message (UTF-8) in `error`, when it cannot be read.
bool readInputFile(const std::string& name, Bytes& bytes, std::string& error);

}  // namespace zv::cli
