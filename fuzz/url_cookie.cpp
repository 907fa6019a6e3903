// URL and header helpers. For URLs built from known parts, the URL helpers give those parts back; for any
// text, hosts are lower-case without "/" (nor ":" unless the port is kept) and paths begin with "/".
// textBetween and valueAfterColon agree with plain references written from their rules, and a header
// block gives back the value of its last response.
#include "http/content_decoding.h"
#include "http/url_cookie_helpers.h"
#include "support/property.h"
#include "support/reference_extract.h"
#include "support/text_codec.h"

namespace {

using zv::fuzz::referenceFind;
using zv::fuzz::referenceTrim;

std::string referenceReplaceQuoteMarks(std::string_view marker) {
  static const std::string quoteMark = zv::gbk("#引号");
  std::string out;
  for (std::size_t i = 0; i < marker.size();) {
    if (marker.substr(i).starts_with(quoteMark)) {
      out += '"';
      i += quoteMark.size();
    } else {
      const std::size_t length = static_cast<unsigned char>(marker[i]) >= 0x80 ? 2 : 1;
      out += marker.substr(i, length);
      i += length;
    }
  }
  return out;
}

std::string referenceTextBetween(std::string_view text, std::string_view startMarker,
                                 std::string_view endMarker) {
  const std::string start = referenceReplaceQuoteMarks(startMarker);
  const std::string end = referenceReplaceQuoteMarks(endMarker);
  int s = referenceFind(text, start, 1, true);
  if (s != -1) s += static_cast<int>(start.size());
  const int e = referenceFind(text, end, s == -1 ? 1 : s, true);
  if (s == -1 || e == -1 || e <= s || static_cast<std::size_t>(s) > text.size()) return {};
  return std::string(text.substr(static_cast<std::size_t>(s - 1), static_cast<std::size_t>(e - s)));
}

// An upper-case ASCII letter standing as a character of its own.
bool hasUpperCase(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] >= 'A' && text[i] <= 'Z' && zv::fuzz::startsCharacter(text, i)) return true;
  }
  return false;
}

// Any text as a URL: the invariants of the URL helpers.
void checkAnyUrl(const std::string& url) {
  const std::string host = zv::urlHost(url);
  const std::string hostAndPort = zv::urlHost(url, true);
  const std::string path = zv::urlPath(url);
  // A "/" or ":" that is the second byte of a two-byte character is no separator.
  FUZZ_REQUIRE(!hasUpperCase(hostAndPort) && referenceFind(hostAndPort, "/", 1, true) == -1, {"url", url},
               {"host", hostAndPort});
  const int colon = referenceFind(hostAndPort, ":", 1, true);
  const std::string expectedHost =
      colon == -1 ? hostAndPort : hostAndPort.substr(0, static_cast<std::size_t>(colon - 1));
  FUZZ_REQUIRE(host == expectedHost, {"url", url}, {"host", host}, {"hostAndPort", hostAndPort});
  FUZZ_REQUIRE(path.starts_with('/'), {"url", url}, {"path", path});
  if (colon == -1) {
    const bool https = url.size() >= 5 && zv::lowerText(url.substr(0, 5)) == "https";
    FUZZ_REQUIRE(zv::urlPort(url) == (https ? 443 : 80), {"url", url});
  }
}

// A URL made of known parts: scheme, a host of at least two labels, maybe a port, a path of any bytes.
void checkBuiltUrl(FuzzedDataProvider& input) {
  const bool https = input.ConsumeBool();
  std::string scheme = https ? "https://" : "http://";
  const bool upperScheme = input.ConsumeBool();
  if (upperScheme) scheme = zv::upperText(scheme);
  std::string host;
  const int labels = input.ConsumeIntegralInRange(2, 4);
  for (int i = 0; i < labels; ++i) {
    std::string label = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(1, 6));
    for (char& c : label) c = "abcdefghijklmnopqrstuvwxyz0123456789-"[static_cast<unsigned char>(c) % 37];
    host += (i == 0 ? "" : ".") + label;
  }
  const bool hasPort = input.ConsumeBool();
  const int port = input.ConsumeIntegralInRange(1, 65535);
  std::string path = input.ConsumeBool() ? "/" + zv::fuzz::takeText(input, 64) : "";
  const std::string mixedHost = input.ConsumeBool() ? zv::upperText(host) : host;
  const std::string url = scheme + mixedHost + (hasPort ? ":" + std::to_string(port) : "") + path;
  const std::string hostAndPort = host + (hasPort ? ":" + std::to_string(port) : "");
  const std::string expectedPath = path.empty() ? "/" : path;

  FUZZ_REQUIRE(zv::urlHost(url) == host && zv::urlHost(url, true) == hostAndPort, {"url", url});
  FUZZ_REQUIRE(zv::urlPort(url) == (hasPort ? port : https ? 443 : 80), {"url", url});
  FUZZ_REQUIRE(zv::urlPath(url) == expectedPath, {"url", url}, {"path", zv::urlPath(url)});
}

// A raw header block of redirects and a final response: the named header's value is the final one's.
void checkHeaderBlock(FuzzedDataProvider& input) {
  const auto plainValue = [&] {
    std::string value = zv::fuzz::takeText(input, 24);
    for (char& c : value) c = (c == '\r' || c == '\n' || c == '\0') ? 'x' : c;
    return value;
  };
  const std::string firstValue = plainValue();
  const std::string finalValue = plainValue();
  const std::string other = plainValue();
  std::string block = "HTTP/1.1 302 Found\r\nContent-Encoding: " + firstValue + "\r\nLocation: /next\r\n\r\n";
  block += "HTTP/1.1 200 OK\r\nX-Other: " + other + "\r\ncontent-ENCODING:" + finalValue + "\r\n\r\n";
  std::string trimmed(finalValue);
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.erase(0, 1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
  zv::HttpResponse response;
  response.addHeaderLines(block);
  const std::string value = response.headerValue("Content-Encoding");
  FUZZ_REQUIRE(value == trimmed, {"block", block}, {"value", value});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
      checkBuiltUrl(input);
      return 0;
    case 1:
      checkHeaderBlock(input);
      return 0;
    default: {
      const std::string text = zv::fuzz::takeText(input, 128);
      const std::string start = zv::fuzz::takeText(input, 8);
      const std::string end = zv::fuzz::takeText(input, 8);
      const std::string between = zv::textBetween(text, start, end);
      FUZZ_REQUIRE(between == referenceTextBetween(text, start, end), {"text", text}, {"start", start},
                   {"end", end}, {"between", between});
      const int colon = referenceFind(text, ":", 1, true);
      const std::string expected =
          colon == -1 ? "" : referenceTrim(std::string_view(text).substr(static_cast<std::size_t>(colon)));
      FUZZ_REQUIRE(zv::valueAfterColon(text) == expected, {"text", text},
                   {"value", zv::valueAfterColon(text)});
      checkAnyUrl(text);
      return 0;
    }
  }
}
