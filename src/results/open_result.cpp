#include "results/open_result.h"

#include "platform/settings.h"
#include "results/result_rows.h"
#include "support/text_codec.h"

namespace zv {

std::string searchPageUrl(EngineKind engine, const std::string& keyword) {
  const std::string encoded = textCodec().urlEncode(gbkToUtf8(keyword));
  const EngineTraits& traits = engineTraits(engine);
  return "https://" + settings().*traits.siteHost + traits.rowPath + encoded;
}

void openResult(Controls& controls, const AppState& state, EngineKind engine) {
  const std::string& list = resultListName(engine);
  if (controls.selectedRow(WindowId::Rank, list) < 0) return;
  ResultRow row;
  // Read again: the selection may have moved since the first look.
  row.index = controls.selectedRow(WindowId::Rank, list);
  if (row.index < 0) return;
  readResultRow(row, state.run(engine).results);
  controls.openInBrowser(searchPageUrl(engine, row.cell(1)));
}

}  // namespace zv
