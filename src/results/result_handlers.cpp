#include "app/handlers.h"

namespace zv {

// Filled in as the handlers of this subsystem land.
void bindResultHandlers(Controls& /*controls*/, AppState& /*state*/) {}

}  // namespace zv
