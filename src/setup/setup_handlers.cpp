/*
 * Connects the setup windows' events to the functions that do the work. Creating the login window
 * fills the regions, and the buttons then log in, import, export, confirm patterns or open the
 * next window. The handlers share one Controls and one AppState.
 */
#include "setup/setup_handlers.h"

#include "setup/keyword_builder.h"
#include "setup/login.h"
#include "setup/region_table.h"
#include "state/window_controls.h"

namespace zv {

void bindSetupHandlers(Controls& controls, AppState& state) {
  // The handlers run after this function has returned, so they capture these pointers by value.
  // Both objects must outlive the bindings.
  Controls* const c = &controls;
  AppState* const s = &state;
  const KeywordWindowControls& keywordWindow = keywordWindowControls();

  // The later pattern step reads the regions from the state, so they are filled here, before any
  // button is used.
  controls.bind(WindowId::Login, "", ControlEvent::Created, [s] { s->regions = regionTable(); });
  controls.bind(WindowId::Login, loginWindowControls().loginButton, ControlEvent::Clicked,
                [c, s] { login(*c, *s); });

  controls.bind(WindowId::Keyword, keywordWindow.exportButton, ControlEvent::Clicked,
                [c, s] { exportKeywords(*c, *s); });
  controls.bind(WindowId::Keyword, keywordWindow.patternButton, ControlEvent::Clicked,
                [c] { c->loadWindow(WindowId::Pattern, true); });
  controls.bind(WindowId::Keyword, keywordWindow.importButton, ControlEvent::Clicked,
                [c, s] { importKeywords(*c, *s); });
  controls.bind(WindowId::Keyword, keywordWindow.confirmButton, ControlEvent::Clicked,
                [c] { c->loadWindow(WindowId::Rank, false); });

  controls.bind(WindowId::Pattern, patternWindowControls().confirmButton, ControlEvent::Clicked,
                [c, s] { confirmPatterns(*c, *s); });
}

}  // namespace zv
