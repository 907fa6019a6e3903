#include "setup/setup_handlers.h"

#include "setup/keyword_builder.h"
#include "setup/login.h"
#include "setup/region_table.h"
#include "support/text_codec.h"

namespace zv {

void bindSetupHandlers(Controls& controls, AppState& state) {
  Controls* const c = &controls;
  AppState* const s = &state;

  controls.bind(WindowId::Login, "", ControlEvent::Created, [s] { s->regions = regionTable(); });
  controls.bind(WindowId::Login, gbk("超级按钮1"), ControlEvent::Clicked, [c, s] { login(*c, *s); });

  controls.bind(WindowId::Keyword, gbk("超级按钮1"), ControlEvent::Clicked,
                [c, s] { exportKeywords(*c, *s); });
  controls.bind(WindowId::Keyword, gbk("超级按钮2"), ControlEvent::Clicked,
                [c] { c->loadWindow(WindowId::Pattern, true); });
  controls.bind(WindowId::Keyword, gbk("超级按钮3"), ControlEvent::Clicked,
                [c, s] { importKeywords(*c, *s); });
  controls.bind(WindowId::Keyword, gbk("超级按钮4"), ControlEvent::Clicked,
                [c] { c->loadWindow(WindowId::Rank, false); });

  controls.bind(WindowId::Pattern, gbk("超级按钮1"), ControlEvent::Clicked,
                [c, s] { confirmPatterns(*c, *s); });
}

}  // namespace zv
