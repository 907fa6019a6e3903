/*
 * Checks that a response body is turned back into plain bytes according to its Content-Encoding.
 * The helpers compress a sample page with zlib and brotli at run time, and the tests pass the
 * result to decodeContent directly or wrap it in an HttpResponse for decodeResponseBody, which
 * takes the encoding from the headers. Success replaces the body in place; a refusal has to leave
 * it as it was.
 */
#include "http/content_decoding.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace zv {
namespace {

// windowBits as zlib takes them: 16 + MAX_WBITS gzip, MAX_WBITS zlib wrapper, -MAX_WBITS raw deflate.
std::string deflateWith(const std::string& plain, int windowBits) {
  // Zeroed members matter: deflateInit2 reads the allocator pointers, and null ones select zlib's
  // own allocator.
  z_stream stream{};
  EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
            Z_OK);
  // deflateBound gives an upper limit for the compressed size, so the single Z_FINISH call below
  // can end the stream without a loop.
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
  // size works both ways: it passes the capacity in and comes back as the number of bytes written,
  // to which the string is then cut.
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
  // The 5000 lines come to 183,890 bytes.
  for (int i = 0; i < 5000; ++i) page += "<h3 class=\"c-title\">result " + std::to_string(i) + "</h3>\n";
  return page;
}

TEST(ContentDecoding, UndoesEveryEncodingTheMobileRequestAsksFor) {
  const std::string plain = samplePage();
  struct Case {
    const char* encoding;
    std::string body;
  };
  // Names match in any case, and an empty one means no encoding. "deflate" is accepted with the
  // zlib wrapper and as a raw stream, since both are sent under that name. A list names the
  // encodings in the order they were applied, so "gzip, br" is undone from the right: first
  // brotli, then gzip.
  const Case cases[] = {
      {"gzip", gzipped(plain)},
      {"GZIP", gzipped(plain)},
      {"deflate", deflateWith(plain, MAX_WBITS)},
      {"deflate", deflateWith(plain, -MAX_WBITS)},
      {"br", brotli(plain)},
      {"identity", plain},
      {"", plain},
      {"gzip, br", brotli(gzipped(plain))},
      {"identity, gzip", gzipped(plain)},
  };
  for (const Case& c : cases) {
    Bytes body = c.body;
    ASSERT_TRUE(decodeContent(c.encoding, body)) << c.encoding;
    EXPECT_EQ(body, plain) << c.encoding;
    // The page is kept while it is cut: it holds little beyond its own bytes.
    EXPECT_LE(body.capacity() - body.size(), body.size() / 8) << c.encoding;
  }
}

TEST(ContentDecoding, ManyThreadsDecodeAtOnce) {
  const std::string plain = samplePage();
  const std::string encoded = brotli(plain);
  std::atomic<int> decoded{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 24; ++i) {
    threads.emplace_back([&] {
      // The threads share only the encoded input and the plain text, which they read; the body is
      // a copy of their own because decoding rewrites it.
      Bytes body = encoded;
      if (decodeContent("br", body) && body == plain) ++decoded;
    });
  }
  // Joining comes before the count is read and before the locals captured by reference go away.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(decoded, 24);
}

TEST(ContentDecoding, AnUnencodedBodyStaysWhereItIs) {
  Bytes body = samplePage();
  // An equal data pointer afterwards shows that the body was neither copied nor reallocated.
  const char* const before = body.data();
  ASSERT_TRUE(decodeContent("identity", body));
  EXPECT_EQ(body.data(), before);
}

TEST(ContentDecoding, RefusesWhatDoesNotDecodeAndLeavesTheBody) {
  const std::string plain = samplePage();
  const std::string zipped = gzipped(plain);
  // In the cut case decoding can begin well and fail only at the missing end, yet the body must
  // still be the encoded one. In the last case brotli is tried first and meets gzip data.
  const struct {
    const char* encoding;
    std::string body;
  } cases[] = {
      {"gzip", plain},                                // not compressed at all
      {"gzip", zipped.substr(0, zipped.size() / 2)},  // cut short
      {"br", zipped},
      {"sdch", plain},                       // an encoding nobody here decodes
      {"gzip, br", gzipped(brotli(plain))},  // applied in the other order
  };
  for (const auto& c : cases) {
    Bytes body = c.body;
    EXPECT_FALSE(decodeContent(c.encoding, body)) << c.encoding;
    EXPECT_EQ(body, c.body) << c.encoding;
  }
}

TEST(ContentDecoding, StopsAtTheBodyLimit) {
  // Repeated letters compress to very little, so the limit has to be checked on the decoded size.
  // Going over it is a failure, not a shortened body.
  const std::string huge(kMaxDecodedBodyBytes + 1024, 'a');
  Bytes body = gzipped(huge);
  EXPECT_FALSE(decodeContent("gzip", body));
  body = brotli(huge);
  EXPECT_FALSE(decodeContent("br", body));
  // A caller's own, lower limit.
  body = gzipped(std::string(5000, 'a'));
  // The limit is inclusive: 5000 bytes pass at 5000 and fail at 4999. The refusal leaves the body
  // encoded, so the next line can decode the same one.
  EXPECT_FALSE(decodeContent("gzip", body, 4999));
  EXPECT_TRUE(decodeContent("gzip", body, 5000));
}

HttpResponse responseWith(std::string_view head, std::string body) {
  HttpResponse response;
  response.addHeaderLines(head);
  response.body = std::move(body);
  return response;
}

TEST(ContentDecoding, ReadsTheHeadersOfTheFinalResponse) {
  // The heads of a redirect and of its target arrive together, and the second status line discards
  // what the first head held. That is why Location is empty and the encoding is gzip, not br.
  const HttpResponse response = responseWith(
      "HTTP/1.1 302 Found\r\nContent-Encoding: br\r\nLocation: /x\r\n\r\n"
      "HTTP/1.1 200 OK\r\ncontent-encoding:  gzip \r\nContent-Type: text/html\r\nVary: a\r\nVary: b\r\n\r\n",
      "");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headerValue("Content-Encoding"), "gzip");
  EXPECT_EQ(response.headerValue("content-type"), "text/html");
  EXPECT_EQ(response.headerValue("Location"), "");
  // A repeated header gives one value, joined with a comma and a space in the order received.
  EXPECT_EQ(response.headerValue("Vary"), "a, b");
  EXPECT_EQ(response.headers.substr(0, 15), "HTTP/1.1 200 OK");
}

TEST(ContentDecoding, DecodesAResponseByItsOwnHeaders) {
  const std::string plain = samplePage();
  // However long the head, the encoding is read from it.
  const std::string longHead =
      "HTTP/1.1 200 OK\r\nX-Filler: " + std::string(6000, 'f') + "\r\nContent-Encoding: gzip\r\n\r\n";
  HttpResponse zipped = responseWith(longHead, gzipped(plain));
  decodeResponseBody(zipped);
  EXPECT_EQ(zipped.error, TransferError::None);
  EXPECT_EQ(zipped.body, plain);

  // Plain text labelled gzip: the failure is reported through the error member, and the body stays
  // readable as it came.
  HttpResponse broken = responseWith("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n", plain);
  decodeResponseBody(broken);
  EXPECT_EQ(broken.error, TransferError::BadContentEncoding);
  EXPECT_EQ(broken.body, plain);

  // A failed transfer keeps its own error and its body as it came.
  HttpResponse cut = responseWith("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n", "x");
  // "x" is not valid gzip either, so trying to decode it would replace Truncated with
  // BadContentEncoding and hide the first cause.
  cut.error = TransferError::Truncated;
  decodeResponseBody(cut);
  EXPECT_EQ(cut.error, TransferError::Truncated);
  EXPECT_EQ(cut.body, "x");
}

}  // namespace
}  // namespace zv
