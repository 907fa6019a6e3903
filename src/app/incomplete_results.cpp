/*
 * Turns an engine's failed-check count into a go-ahead answer, asking the user only when it is
 * nonzero.
 */
#include "app/incomplete_results.h"

#include "support/text.h"
#include "support/text_codec.h"

namespace zv {

std::string incompleteResultsQuestion(int failed) {
  // Only the Chinese literals go through gbk; ASCII digits are the same bytes in code page 936.
  return gbk("有") + integerText(failed) + gbk("个关键词检测失败，结果不完整。仍要继续吗？");
}

bool confirmIncompleteResults(Controls& controls, const AppState& state, EngineKind engine) {
  const int failed = state.failedChecks.count(engine);
  return failed == 0 || controls.askYesNo(incompleteResultsQuestion(failed));
}

}  // namespace zv
