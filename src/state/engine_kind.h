#pragma once

namespace zv {

// The two result pages a keyword is checked on.
enum class EngineKind { Pc, Mobile };

}  // namespace zv
