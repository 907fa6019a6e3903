/*
 * Copies the plain settings first, then adds a proxy rotation only if a proxy file is named and
 * read without a message.
 */
#include "rank/check_setup.h"

#include "platform/proxy_list.h"

namespace zv {

CheckSetup checkSetup(const Settings& settings, const std::string& proxiesFile) {
  CheckSetup setup;
  setup.retries = settings.retries;
  setup.pages = settings.pages;
  setup.notices = settings.problems;
  const std::string& file = proxiesFile.empty() ? settings.proxiesFile : proxiesFile;
  if (file.empty()) return setup;
  ProxyListReading reading = readProxyList(file);
  // Any message discards the whole reading; proxies stays null, while retries, pages and earlier
  // notices are still returned.
  if (!reading.message.empty()) {
    setup.notices.push_back(reading.message);
    return setup;
  }
  setup.proxies = std::make_shared<ProxyRotation>(std::move(reading.proxies));
  return setup;
}

}  // namespace zv
