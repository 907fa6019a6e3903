#include "rank/rank_panel.h"

namespace zv {

const RankPanel& rankPanel(EngineKind engine) {
  return rankWindowControls().panel(engine);
}

}  // namespace zv
