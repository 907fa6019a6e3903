#include "app/handlers.h"

namespace zv {

// Filled in as the handlers of this subsystem land.
void bindSetupHandlers(Controls& /*controls*/, AppState& /*state*/) {}

}  // namespace zv
