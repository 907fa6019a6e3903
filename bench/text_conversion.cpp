// Throughput of the conversions at the network boundary on a results-page-sized text: mostly markup and
// script, with Chinese result titles and snippets in between.
#include <benchmark/benchmark.h>

#include <string>

#include "support/text_codec.h"

namespace {

// Repeats whole blocks until the target is reached, so no multi-byte character is cut in half and
// the text may overshoot by less than one block.
std::string syntheticResultsPageUtf8(std::size_t targetSize) {
  const std::string block =
      "<div class=\"result c-container\" id=\"7\" srcid=\"1599\" tpl=\"se_com_default\" data-click=\"{"
      "'rsv_bdr':'0','p5':7}\"><h3 class=\"t\"><a href=\"http://www.example.com/link?url=Zx8aB3kL\" "
      "target=\"_blank\">北京朝阳区专业网站建设公司_网站制作_网页设计</a></h3><div class=\"c-abstract\">"
      "我们是一家专注于网站建设、网络推广和搜索引擎优化的公司，服务过上千家客户。</div>"
      "<script>window.__stats && __stats.push({id: 7, t: 1712345678});</script></div>\n";
  std::string page;
  // Room for that overshoot too, so the appends never reallocate.
  page.reserve(targetSize + block.size());
  while (page.size() < targetSize) page += block;
  return page;
}

void Utf8ToGbkResultsPage(benchmark::State& state) {
  const std::string page = syntheticResultsPageUtf8(500 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(zv::utf8ToGbk(page));
  // The rate is per byte of UTF-8 input, not per byte of GBK produced.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(Utf8ToGbkResultsPage);

void Utf8ToGbkAsciiOnly(benchmark::State& state) {
  std::string page(500 * 1024, 'x');
  // Puts a '<' at 0, 61, 122 and so on, 8394 in all; the text stays pure ASCII.
  for (std::size_t i = 0; i < page.size(); i += 61) page[i] = '<';
  for (auto _ : state) benchmark::DoNotOptimize(zv::utf8ToGbk(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(Utf8ToGbkAsciiOnly);

void GbkToUtf8ResultsPage(benchmark::State& state) {
  // Converted once, outside the timed loop. The rate here counts GBK bytes, where a Chinese
  // character takes two instead of three, so it does not compare directly with the UTF-8
  // direction.
  const std::string page = zv::utf8ToGbk(syntheticResultsPageUtf8(500 * 1024));
  for (auto _ : state) benchmark::DoNotOptimize(zv::gbkToUtf8(page));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(GbkToUtf8ResultsPage);

// Sets no byte count, so the result is time per keyword: 12 characters, 36 bytes as UTF-8.
void KeywordForUrl(benchmark::State& state) {
  const std::string keyword = zv::gbk("齐齐哈尔黑河网站建设公司");
  for (auto _ : state) benchmark::DoNotOptimize(zv::textCodec().urlEncode(zv::gbkToUtf8(keyword)));
}
BENCHMARK(KeywordForUrl);

}  // namespace

BENCHMARK_MAIN();
