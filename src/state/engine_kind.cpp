#include "state/engine_kind.h"

#include "support/text_codec.h"

namespace zv {

const std::string& engineTitle(EngineKind engine) {
  static const std::string pc = gbk("百度PC");
  static const std::string mobile = gbk("百度手机");
  return engine == EngineKind::Pc ? pc : mobile;
}

}  // namespace zv
