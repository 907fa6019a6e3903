// The page path of one check, from the body a search site sends to the row it makes: the body, sent
// compressed or not, is decoded, converted from UTF-8, cut into result blocks and searched for the
// company name. The row appears exactly when a plain reference finds the company in some block, and
// lists the blocks the reference lists, unless the page is taken for the verification page. The outcome
// of the attempt agrees: ranked with the row's positions, not ranked when the reference finds blocks or the
// no-results notice, unparsed otherwise; blocked only when the page carries a word of the verification
// page near its top.
#include "app/direct_check.h"
#include "http/content_decoding.h"
#include "rank/check.h"
#include "results/result_rows.h"
#include "state/app_state.h"
#include "support/compression.h"
#include "support/memory_controls.h"
#include "support/property.h"
#include "support/reference_extract.h"
#include "support/reference_text.h"
#include "support/text_codec.h"

namespace {

struct Markers {
  std::string_view start, end;
};

Markers engineMarkers(zv::EngineKind engine) {
  if (engine == zv::EngineKind::Pc) return {"result c-container", "</a>"};
  return {"<h3 class=\"c-title", "</h3>"};
}

struct ReferenceBlocks {
  std::size_t count = 0;
  std::string positions;
};

ReferenceBlocks referenceBlocks(zv::EngineKind engine, std::string_view page, std::string_view company) {
  const Markers markers = engineMarkers(engine);
  const zv::TextList blocks = zv::fuzz::referenceExtract(page, markers.start, markers.end, {});
  ReferenceBlocks found{blocks.size(), {}};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (zv::fuzz::referenceFind(blocks[i], company, 1, true) == -1) continue;
    found.positions += (found.positions.empty() ? "" : ",") + std::to_string(i + 1);
  }
  return found;
}

// What a verification page cannot do without: its title text, its dialog's name or a form, in its first
// 32 KiB (read up to a zero byte).
bool mayBeVerificationPage(std::string_view utf8Page) {
  std::string top(utf8Page.substr(0, std::min(utf8Page.find('\0'), std::size_t{32 * 1024})));
  if (top.find("百度安全验证") != std::string::npos || top.find("passMod_") != std::string::npos) return true;
  for (char& c : top) c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  return top.find("<form") != std::string::npos;
}

// A page of UTF-8 pieces chosen by the input: the engine's markers (in any letter case), the company's
// name, spaces, or bytes of its own. Raw input bytes reach the same code without this help.
std::string pageOfPieces(FuzzedDataProvider& input, zv::EngineKind engine, const std::string& companyUtf8) {
  const Markers markers = engineMarkers(engine);
  std::string page;
  while (input.remaining_bytes() > 0 && page.size() < 4096) {
    switch (input.ConsumeIntegralInRange(0, 6)) {
      case 0:
        page += markers.start;
        break;
      case 1:
        page += markers.end;
        break;
      case 2:
        page += companyUtf8;
        break;
      case 3:
        page += input.ConsumeBool() ? " " : "\xE3\x80\x80";  // a space or an ideographic space
        break;
      case 4: {
        std::string upper(input.ConsumeBool() ? markers.start : markers.end);
        for (char& c : upper) c = c >= 'a' && c <= 'z' ? char(c - 32) : c;
        page += upper;
        break;
      }
      default:
        page += zv::fuzz::takeText(input, 16);
    }
  }
  return page;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zv::fuzz::ReferenceGbk::get();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto engine = input.ConsumeBool() ? zv::EngineKind::Pc : zv::EngineKind::Mobile;
  const bool compress = input.ConsumeBool();
  const auto compression = static_cast<zv::fuzz::Compression>(input.ConsumeIntegralInRange(0, 3));
  const std::string companyUtf8 = zv::fuzz::takeText(input, 12);
  const std::string keyword = zv::fuzz::takeText(input, 12);
  const std::string body =
      input.ConsumeBool() ? pageOfPieces(input, engine, companyUtf8) : input.ConsumeRemainingBytesAsString();

  zv::AppState state;
  state.companyName = zv::utf8ToGbk(companyUtf8);
  state.keywordList.append(keyword);
  state.run(engine).activeWorkers = 1;
  zv::MemoryControls controls;
  controls.loadWindow(zv::WindowId::Rank, false);

  // The site's answer as the fetch hands it on: decoded by its Content-Encoding.
  const std::string sent = compress ? zv::fuzz::compressed(compression, body, 1) : body;
  const std::string encoding = compress ? std::string(zv::fuzz::encodingName(compression)) : "";
  const zv::PageFetcher fetch = [&](const zv::SearchPageRequest&) {
    zv::HttpResponse response;
    response.status = 200;
    response.body = sent;
    const bool decoded = zv::decodeContent(encoding, response.body);
    FUZZ_REQUIRE(decoded && response.body == body, {"body", body}, {"encoding", encoding});
    return response;
  };
  zv::checkKeyword(controls, state, engine, 1, fetch);
  const zv::CheckAttemptResult attempt = zv::attemptCheck(state, engine, 1, {}, fetch);

  const std::string page = zv::fuzz::referenceUtf8ToGbk(body);
  const ReferenceBlocks reference = referenceBlocks(engine, page, state.companyName);
  const std::string& expected = reference.positions;
  const bool blocked = attempt.outcome == zv::CheckOutcome::blocked;
  const int rows = state.run(engine).results.rowCount();
  FUZZ_REQUIRE(state.run(engine).activeWorkers == 0, {"page", page});
  FUZZ_REQUIRE(!blocked || mayBeVerificationPage(body), {"page", page});
  FUZZ_REQUIRE(rows == (!blocked && !expected.empty() ? 1 : 0), {"page", page},
               {"company", state.companyName}, {"expected", expected});
  FUZZ_REQUIRE(state.run(engine).detected() == rows, {"page", page});
  if (!blocked) {
    const bool notice = body.substr(0, body.find('\0')).find("抱歉，没有找到") != std::string::npos;
    const zv::CheckOutcome outcome = !expected.empty()               ? zv::CheckOutcome::ranked
                                     : reference.count > 0 || notice ? zv::CheckOutcome::not_ranked
                                                                     : zv::CheckOutcome::unparsed;
    FUZZ_REQUIRE(attempt.outcome == outcome, {"page", page},
                 {"outcome", std::string(zv::outcomeName(attempt.outcome))},
                 {"expected outcome", std::string(zv::outcomeName(outcome))});
    FUZZ_REQUIRE(zv::positionsText(attempt.positions) == expected, {"page", page},
                 {"positions", zv::positionsText(attempt.positions)}, {"expected", expected});
    FUZZ_REQUIRE(attempt.httpStatus == 200, {"page", page});
  }
  if (rows == 1) {
    zv::ResultRow row;
    zv::readResultRow(row, state.run(engine).results);
    FUZZ_REQUIRE(row.cell(1) == keyword && row.cell(2) == expected && row.cell(3) == zv::gbk("查看详情"),
                 {"page", page}, {"keyword", row.cell(1)}, {"positions", row.cell(2)},
                 {"expected", expected});
  }
  return 0;
}
