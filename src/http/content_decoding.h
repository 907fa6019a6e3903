#pragma once
// Undoes the Content-Encoding of a response body (gzip, deflate, br), for callers that ask a server for
// compressed answers while the transport hands bodies back raw.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/internet.h"
#include "support/text.h"

namespace zv {

// The decoded body grows no larger than this unless a caller gives its own limit; a bigger result counts as
// undecodable.
inline constexpr std::size_t kMaxDecodedBodyBytes = 32u * 1024u * 1024u;

// Decodes `body` in place by its Content-Encoding value ("gzip", "deflate", "br", "identity", or a list of
// them in the order applied); an empty value or "identity" leaves it as it is, uncopied. False, and the body
// untouched, when an encoding is unknown or the body does not decode within `maxBytes`.
bool decodeContent(std::string_view contentEncoding, Bytes& body,
                   std::size_t maxBytes = kMaxDecodedBodyBytes);

// Decodes the body of a whole response by its Content-Encoding. One that does not decode keeps its body as
// it came, with the error BadContentEncoding. A failed transfer is left as it is.
void decodeResponseBody(HttpResponse& response, std::size_t maxBytes = kMaxDecodedBodyBytes);

}  // namespace zv
