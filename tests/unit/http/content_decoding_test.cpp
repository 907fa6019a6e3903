#include "http/content_decoding.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace zv {
namespace {

// windowBits as zlib takes them: 16 + MAX_WBITS gzip, MAX_WBITS zlib wrapper, -MAX_WBITS raw deflate.
std::string deflateWith(const std::string& plain, int windowBits) {
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  std::string out(deflateBound(&stream, plain.size()) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  stream.avail_in = static_cast<uInt>(plain.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string gzipped(const std::string& plain) {
  return deflateWith(plain, 16 + MAX_WBITS);
}

std::string brotli(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    plain.size(), reinterpret_cast<const uint8_t*>(plain.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Big enough to need several output chunks.
std::string samplePage() {
  std::string page;
  for (int i = 0; i < 5000; ++i) page += "<h3 class=\"c-title\">result " + std::to_string(i) + "</h3>\n";
  return page;
}

TEST(ContentDecoding, UndoesEveryEncodingTheMobileRequestAsksFor) {
  const std::string plain = samplePage();
  struct Case {
    const char* encoding;
    std::string body;
  };
  const Case cases[] = {
      {"gzip", gzipped(plain)},
      {"GZIP", gzipped(plain)},
      {"deflate", deflateWith(plain, MAX_WBITS)},
      {"deflate", deflateWith(plain, -MAX_WBITS)},
      {"br", brotli(plain)},
      {"identity", plain},
      {"", plain},
      {"gzip, br", brotli(gzipped(plain))},
  };
  for (const Case& c : cases) {
    const auto decoded = decodeContent(c.encoding, c.body);
    ASSERT_TRUE(decoded.has_value()) << c.encoding;
    EXPECT_EQ(*decoded, plain) << c.encoding;
  }
}

TEST(ContentDecoding, RefusesWhatDoesNotDecode) {
  const std::string plain = samplePage();
  const std::string zipped = gzipped(plain);
  EXPECT_FALSE(decodeContent("gzip", plain));                                // not compressed at all
  EXPECT_FALSE(decodeContent("gzip", zipped.substr(0, zipped.size() / 2)));  // cut short
  EXPECT_FALSE(decodeContent("br", zipped));
  EXPECT_FALSE(decodeContent("sdch", plain));  // an encoding nobody here decodes
}

TEST(ContentDecoding, StopsAtTheBodyLimit) {
  const std::string huge(kMaxDecodedBodyBytes + 1024, 'a');
  EXPECT_FALSE(decodeContent("gzip", gzipped(huge)));
  EXPECT_FALSE(decodeContent("br", brotli(huge)));
}

TEST(ContentDecoding, ReadsTheHeaderOfTheFinalResponse) {
  const std::string headers =
      "HTTP/1.1 302 Found\r\nContent-Encoding: br\r\nLocation: /x\r\n\r\n"
      "HTTP/1.1 200 OK\r\ncontent-encoding:  gzip \r\nContent-Type: text/html\r\n\r\n";
  EXPECT_EQ(responseHeaderValue(headers, "Content-Encoding"), "gzip");
  EXPECT_EQ(responseHeaderValue(headers, "content-type"), "text/html");
  EXPECT_EQ(responseHeaderValue(headers, "Location"), "");
  EXPECT_EQ(responseHeaderValue("HTTP/1.1 200 OK\r\nVary: a\r\nVary: b\r\n", "Vary"), "a, b");
  EXPECT_EQ(responseHeaderValue(std::string(5000, ' '), "Content-Encoding"), "");
}

}  // namespace
}  // namespace zv
