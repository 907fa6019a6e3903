#include "results/open_result.h"

#include "platform/settings.h"
#include "support/text_codec.h"

namespace zv {

std::string searchPageUrl(EngineKind engine, const std::string& keyword) {
  const std::string encoded = textCodec().urlEncode(gbkToUtf8(keyword));
  const EngineTraits& traits = engineTraits(engine);
  return "https://" + settings().*traits.siteHost + traits.rowPath + encoded;
}

}  // namespace zv
