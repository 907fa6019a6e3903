#pragma once
// What the checks take from the settings at start-up: how often to retry, how many result pages to look
// at, the proxies, and what the user must be told about settings that could not be used as given.
#include <memory>
#include <string>
#include <vector>

#include "platform/settings.h"
#include "rank/proxy_rotation.h"

namespace zv {

struct CheckSetup {
  int retries = 2;
  int pages = 1;                           // result pages looked at for a keyword until one holds a hit
  std::shared_ptr<ProxyRotation> proxies;  // null: the checks go direct
  std::vector<std::string> notices;        // code page 936, one message each
};

// Reads the proxy file the settings name (`proxiesFile` overrides it when not empty). A file that cannot
// be used is a notice, and the checks go direct.
CheckSetup checkSetup(const Settings& settings, const std::string& proxiesFile = {});

}  // namespace zv
