#pragma once
// Saving an engine's result list to a text file of the user's choice: one line per row, keyword, tab,
// positions text, CR LF, in code page 936 exactly as the list holds the cells.
#include <string>
#include <string_view>
#include <vector>

#include "state/app_state.h"

namespace zv {

// One line of the export without its line end: the keyword, a tab and the positions text.
std::string resultExportLine(std::string_view keyword, std::string_view positions);

// The export's lines without their line ends, one per row the rows hold now.
std::vector<std::string> resultExportLines(const ResultRows& rows);

}  // namespace zv
