/*
 * Keeps one table row of texts, addresses and page markers per engine and hands out references to
 * it. The table is built on the first call, because its titles are converted at run time, and
 * stays unchanged until the process ends, so callers may keep the references.
 */
#include "state/engine_kind.h"

#include "support/text_codec.h"

namespace zv {

// The enumerator's value is used directly as an index; this stops the build if kEngines and the
// enum ever disagree in order.
static_assert(kEngines[engineSlot(EngineKind::Pc)] == EngineKind::Pc &&
              kEngines[engineSlot(EngineKind::Mobile)] == EngineKind::Mobile);

// The rows must stand in slot order, as the lookup does not compare them with `engine`. For the
// keyword "abc" the check paths come to "/s?wd=abc" on PC and "/from=844b/s?word=abc&ms=1" on
// mobile. The hosts are pointers to Settings members, so a row names the setting and holds no copy
// of its value.
const EngineTraits& engineTraits(EngineKind engine) {
  // Both engines are checked on the PC search host; the mobile page differs by path, cookie and headers.
  static const std::array<EngineTraits, kEngineCount> table = {{
      {.title = gbk("百度PC"),
       .reportName = gbk("百度pc"),
       .name = "pc",
       .resultList = gbk("超级列表框_pc结果"),
       .other = EngineKind::Mobile,
       .checkHost = &Settings::pcSearchHost,
       .checkPath = "/s?wd=",
       .checkQueryEnd = "",
       .checkCookies = "",
       .checkHeaderLines = {},
       .siteHost = &Settings::pcSearchHost,
       .rowPath = "/s?wd=",
       .blockStart = "result c-container",
       .blockEnd = "</a>"},
      {.title = gbk("百度手机"),
       .reportName = gbk("百度手机"),
       .name = "mobile",
       .resultList = gbk("超级列表框_手机结果"),
       .other = EngineKind::Pc,
       .checkHost = &Settings::pcSearchHost,
       .checkPath = "/from=844b/s?word=",
       .checkQueryEnd = "&ms=1",
       .checkCookies = "a=1",
       .checkHeaderLines = {"User-Agent: Mozilla/5.0 (iPhone; U; CPU iPhone OS 3_0 like Mac OS X; en-us) "
                            "AppleWebKit/528.18 (KHTML, like Gecko) Version/4.0 Mobile/7A341 Safari/528.16",
                            "Accept: */*", "Accept-Encoding: gzip, deflate, sdch, br"},
       .siteHost = &Settings::mobileSearchHost,
       .rowPath = "/s?word=",
       .blockStart = "<h3 class=\"c-title",
       .blockEnd = "</h3>"},
  }};
  return table[engineSlot(engine)];
}

const std::string& engineTitle(EngineKind engine) {
  return engineTraits(engine).title;
}

}  // namespace zv
