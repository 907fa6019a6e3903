// The report of a result list, for rows of any bytes: once converted to UTF-8 it is valid JSON with one
// element per row (one closing element for an empty list), and each element's "keyword" and "paiming"
// members read back as the row's texts, each invalid byte sequence as one "?" or U+FFFD.
#include <nlohmann/json.hpp>

#include "results/result_rows.h"
#include "results/upload_report.h"
#include "state/app_state.h"
#include "support/memory_controls.h"
#include "support/property.h"
#include "support/reference_text.h"
#include "support/text_codec.h"

namespace {

using zv::fuzz::readsAsGbkWithReplacements;

void requireReadsAs(const nlohmann::json& element, const char* member, const std::string& cell,
                    const std::string& report) {
  FUZZ_REQUIRE(element.contains(member) && element[member].is_string(), {"cell", cell}, {"report", report});
  const std::string decoded = element[member].get<std::string>();
  FUZZ_REQUIRE(readsAsGbkWithReplacements(cell, decoded), {"cell", cell}, {"decoded", decoded},
               {"report", report});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto engine = input.ConsumeBool() ? zv::EngineKind::Pc : zv::EngineKind::Mobile;
  zv::AppState state;
  state.adminId = input.ConsumeIntegral<std::int32_t>();

  std::vector<std::pair<std::string, std::string>> rows;
  while (input.remaining_bytes() > 0 && rows.size() < 64) {
    std::string keyword = zv::fuzz::takeText(input, 128);
    zv::BlockPositions positions;
    for (int n = input.ConsumeIntegralInRange(0, 8); n > 0; --n) {
      positions.push_back(input.ConsumeIntegral<std::int32_t>());
    }
    rows.emplace_back(keyword, zv::positionsText(positions));
    state.run(engine).recordHit(std::move(keyword), std::move(positions));
  }

  const auto clock = [] { return zv::DateTime{2021, 3, 5, 9, 7, 3, 0}; };
  const std::string report = zv::gbkToUtf8(zv::buildReportText(state, engine, clock));
  const auto parsed = nlohmann::json::parse(report, nullptr, false);
  FUZZ_REQUIRE(!parsed.is_discarded(), {"report", report});
  FUZZ_REQUIRE(parsed.is_object() && parsed.size() == 1 && parsed.contains("baobiao"), {"report", report});
  const nlohmann::json& elements = parsed["baobiao"];
  FUZZ_REQUIRE(elements.is_array() && elements.size() == std::max<std::size_t>(rows.size(), 1),
               {"report", report});
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FUZZ_REQUIRE(elements[i]["adminid"] == state.adminId, {"report", report});
    requireReadsAs(elements[i], "keyword", rows[i].first, report);
    requireReadsAs(elements[i], "paiming", rows[i].second, report);
  }
  if (rows.empty()) {
    FUZZ_REQUIRE(elements[0]["keyword"] == "" && elements[0]["paiming"] == "", {"report", report});
  }
  return 0;
}
