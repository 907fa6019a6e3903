#pragma once
// A plain GET through the program's transport, as a check sends it without lines of its own: for tests and
// benchmarks that read a stand-in's figures or stored data.
#include <string>

#include "platform/internet.h"

namespace zv::test {

HttpResponse httpGet(const std::string& url);
// The body of httpGet when the transfer came whole (whatever the status), else empty.
std::string httpGetBody(const std::string& url);

}  // namespace zv::test
