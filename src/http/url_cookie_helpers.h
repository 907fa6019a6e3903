#pragma once
// The text operations with which the composed requests take a URL apart and pick values out of header
// text. Pure functions of their arguments, safe on any number of threads. Texts are code page 936 bytes;
// positions are 1-based.
#include <string>
#include <string_view>

#include "support/text.h"

namespace zv {

// The text between the first `startMarker` (searched from `startPosition`) and the next `endMarker`;
// empty when either is missing. "#引号" in a marker stands for a double quote.
std::string textBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                        int startPosition = 1, bool caseInsensitive = false);
// The text after the first ":", trimmed; empty when there is no colon.
std::string valueAfterColon(std::string_view text);

// Host of a URL, lower-cased; a URL without a scheme is read as HTTP. Cut before a port unless keepPort.
std::string urlHost(std::string_view url, bool keepPort = false);
// True for a URL beginning "https" (any case).
bool isSecureUrl(std::string_view url);
// The URL's explicit port, else 443 for a secure URL and 80 otherwise.
int urlPort(std::string_view url);
// Path, query and fragment as written, starting at the first "/" after the host; "/" when there is none.
std::string urlPath(std::string_view url);

}  // namespace zv
