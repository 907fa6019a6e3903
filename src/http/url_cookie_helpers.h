#pragma once
// The text operations with which the two request operations take a URL apart, pick values out of header
// text and keep cookie lists. Pure functions of their arguments (mergeCookies rewrites its two arguments
// in place), safe on any number of threads. Texts are code page 936 bytes; positions are 1-based.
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
// The URL's explicit port, else 443 for a URL beginning "https" (any case) and 80 otherwise.
int urlPort(std::string_view url);
// Path, query and fragment as written, starting at the first "/" after the host; "/" when there is none.
std::string urlPath(std::string_view url);

// The request's cookie list updated with the response's cookies (both arguments lose their spaces; a
// response cookie replaces a request cookie of the same name; "...=deleted" items are dropped).
std::string mergeCookies(std::string& cookies, std::string& responseCookies);
// The name of "name=value" (the text before the first "=", trimmed), or the whole item trimmed.
std::string cookieName(std::string_view item);
bool hasCookieNamed(const TextList& items, std::string_view name);
// The pieces of `text` between separators, later repeats of an identical piece dropped, rejoined.
std::string joinDistinct(std::string_view text, std::string_view separator);
// 1-based index of the first item equal to `text`, or -1.
int indexOfText(const TextList& items, std::string_view text);

// The request-with-a-verb family: scheme markers matched in the case given, "http://" before "https://".
std::string verbUrlHost(std::string_view url, bool keepPort = false);
int verbUrlPort(std::string_view url);
std::string verbUrlPath(std::string_view url);
// The name=value part of a Set-Cookie value: the text before the first ";", or the value trimmed.
std::string cookiePair(std::string_view value);

}  // namespace zv
