#pragma once
// The controls of one engine's panel on the RankWindow (code page 936 names).
#include <string>

#include "state/app_state.h"

namespace zv {

struct RankPanel {
  std::string startButton;
  std::string stopButton;
  std::string uploadButton;
  std::string exportButton;
  std::string slowerButton;  // thread count -1
  std::string fasterButton;  // thread count +1
  std::string threadBox;
  std::string totalBox;
  std::string completedBox;
  std::string detectedBox;
  std::string elapsedBox;
  std::string remainingBox;
  std::string progressBar;
  std::string percentLabel;
};

const RankPanel& rankPanel(EngineKind engine);

}  // namespace zv
