#pragma once
// The two engines a keyword is checked on, and the table of what sets each apart: the code looks an
// engine's texts, addresses and page markers up here instead of asking which engine it has.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"

namespace zv {

// The two result pages a keyword is checked on.
enum class EngineKind { Pc, Mobile };

inline constexpr std::size_t kEngineCount = 2;

// Every engine, in the order the windows, the command line and the records go through them.
inline constexpr std::array<EngineKind, kEngineCount> kEngines = {EngineKind::Pc, EngineKind::Mobile};

// The engine's index in kEngines, and so in any array kept per engine.
constexpr std::size_t engineSlot(EngineKind engine) {
  return static_cast<std::size_t>(engine);
}

// What sets one engine apart from the other.
struct EngineTraits {
  // In the lists, the history and messages: "百度PC", "百度手机" (code page 936).
  std::string title;
  std::string reportName;  // the upload report's search site: "百度pc", "百度手机" (code page 936)
  std::string_view name;   // the command line's options, records and progress: "pc", "mobile"
  std::string resultList;  // the design name of the engine's result list on the RankWindow
  EngineKind other;        // the engine of the other panel

  // The page a check fetches: https://<checkHost><checkPath><keyword><checkQueryEnd>, the keyword
  // URL-encoded UTF-8.
  std::string Settings::*checkHost;
  std::string checkPath;
  std::string checkQueryEnd;
  std::string checkCookies;                   // sent instead of the shared cookie store's, unless empty
  std::vector<std::string> checkHeaderLines;  // extra header lines, without line ends

  // The site as people see it: a click on a result row opens https://<siteHost><rowPath><keyword>, and an
  // upload report names the site as http://<siteHost>.
  std::string Settings::*siteHost;
  std::string rowPath;

  // A result page is cut into blocks, each from a `blockStart` to the next `blockEnd` after it.
  std::string_view blockStart;
  std::string_view blockEnd;
};

const EngineTraits& engineTraits(EngineKind engine);

// The engine's name in the lists, the history and messages: "百度PC" or "百度手机" (code page 936).
const std::string& engineTitle(EngineKind engine);

}  // namespace zv
