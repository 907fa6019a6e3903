// Taking over the reporting service's login answer. For an answer built from known members (admin_id as a
// number or numeric text, the two word lists, the company) the account's fields are exactly those
// members, split on ","; for any bytes the login either succeeds with an admin id of at least 1 and the
// KeywordWindow opened, or fails with its message and leaves the account's words as they were.
#include <nlohmann/json.hpp>

#include "app/setup_handlers.h"
#include "setup/login.h"
#include "state/app_state.h"
#include "support/memory_controls.h"
#include "support/property.h"
#include "support/reference_extract.h"
#include "support/text_codec.h"

namespace {

// Split on ",": empty inner pieces kept, no empty last piece, nothing for the empty text.
zv::TextList referenceSplitOnComma(std::string_view text) {
  zv::TextList pieces;
  std::size_t from = 0;
  while (from < text.size()) {
    const int at = zv::fuzz::referenceFind(text, ",", static_cast<int>(from) + 1, true);
    const std::size_t end = at == -1 ? text.size() : static_cast<std::size_t>(at - 1);
    pieces.emplace_back(text.substr(from, end - from));
    from = end + 1;
  }
  return pieces;
}

// A text any login answer could carry, as valid UTF-8: the fuzzer's bytes read as code page 936.
std::string memberText(FuzzedDataProvider& input) {
  return zv::gbkToUtf8(zv::fuzz::takeText(input, 48));
}

struct Outcome {
  zv::AppState state;
  zv::MemoryControls controls;
};

// A server that answered (any status) gives its body; one that never answered gives no response at all.
void takeOver(Outcome& outcome, const std::string& answer, bool answered = true) {
  outcome.state.mainWords = {"before"};
  outcome.state.suffixes = {"before"};
  outcome.state.companyName = "before";
  outcome.controls.loadWindow(zv::WindowId::Login, false);
  zv::HttpResponse response;
  response.status = answered ? 200 : 0;
  response.body = answer;
  zv::finishLogin(outcome.controls, outcome.state, zv::readLoginAnswer(response));
}

void requireCoherent(Outcome& outcome, const std::string& answer, bool answered = true) {
  const bool opened = outcome.controls.windowExists(zv::WindowId::Keyword);
  const auto messages = outcome.controls.messages();
  if (outcome.state.adminId >= 1) {
    FUZZ_REQUIRE(opened && !outcome.controls.windowVisible(zv::WindowId::Login) && messages.empty(),
                 {"answer", answer});
    return;
  }
  const std::string expectedMessage = zv::gbk(answered ? "用户名或密码错误" : "无法连接服务器");
  FUZZ_REQUIRE(!opened && messages.size() == 1 && messages[0] == expectedMessage, {"answer", answer});
  FUZZ_REQUIRE(outcome.state.mainWords == zv::TextList{"before"} && outcome.state.companyName == "before",
               {"answer", answer});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  if (input.ConsumeBool()) {
    const bool answered = input.ConsumeBool();
    const std::string answer = answered ? input.ConsumeRemainingBytesAsString() : std::string();
    Outcome outcome;
    takeOver(outcome, answer, answered);
    requireCoherent(outcome, answer, answered);
    return 0;
  }

  const std::int32_t adminId = input.ConsumeIntegral<std::int32_t>();
  const bool idAsText = input.ConsumeBool();
  const std::string words = memberText(input);
  const std::string suffixes = memberText(input);
  const std::string company = memberText(input);
  nlohmann::json answerJson;
  answerJson["extra"] = memberText(input);
  answerJson["company"] = company;
  answerJson["keywords"] = {{"keyword", words}, {"ciwei", suffixes}};
  answerJson["admin_id"] = idAsText ? nlohmann::json(std::to_string(adminId)) : nlohmann::json(adminId);
  const std::string answer = answerJson.dump(input.ConsumeBool() ? 1 : -1);

  Outcome outcome;
  takeOver(outcome, answer);
  requireCoherent(outcome, answer);
  FUZZ_REQUIRE(outcome.state.adminId == adminId, {"answer", answer});
  if (adminId < 1) return 0;
  FUZZ_REQUIRE(outcome.state.mainWords == referenceSplitOnComma(zv::utf8ToGbk(words)), {"answer", answer});
  FUZZ_REQUIRE(outcome.state.suffixes == referenceSplitOnComma(zv::utf8ToGbk(suffixes)), {"answer", answer});
  FUZZ_REQUIRE(outcome.state.companyName == zv::utf8ToGbk(company), {"answer", answer},
               {"company", outcome.state.companyName});
  return 0;
}
