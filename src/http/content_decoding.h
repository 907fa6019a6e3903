#pragma once
// Undoes the Content-Encoding of a response body (gzip, deflate, br), for callers that ask a server for
// compressed answers while the request operations hand bodies back raw.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "support/text.h"

namespace zv {

// The decoded body grows no larger than this; a bigger result counts as undecodable.
inline constexpr std::size_t kMaxDecodedBodyBytes = 32u * 1024u * 1024u;

// The value of the named header of the final response in a raw header block (status line first, lines
// separated by CR LF; earlier blocks of followed redirects are skipped). Name compared ignoring case;
// empty when absent.
std::string responseHeaderValue(std::string_view rawHeaders, std::string_view name);

// Decodes `body` by its Content-Encoding value ("gzip", "deflate", "br", "identity", or a list of them
// in the order applied). Nullopt when an encoding is unknown or the body does not decode.
std::optional<Bytes> decodeContent(std::string_view contentEncoding, std::string_view body);

}  // namespace zv
