#pragma once
#include <string>

namespace zv {

// The two result pages a keyword is checked on.
enum class EngineKind { Pc, Mobile };

// The engine's name in the lists, the history and messages: "百度PC" or "百度手机" (code page 936).
const std::string& engineTitle(EngineKind engine);

}  // namespace zv
