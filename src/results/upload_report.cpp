#include "results/upload_report.h"

#include <utility>

#include "http/web_request.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "results/open_result.h"
#include "results/result_rows.h"
#include "state/background_threads.h"
#include "state/window_controls.h"
#include "support/code_page_table.h"
#include "support/text_codec.h"

namespace zv {
namespace {

// Appends ,"key":"value" with the value escaped.
void appendMember(std::string& out, std::string_view key, std::string_view value) {
  out.append(",\"").append(key).append("\":\"").append(jsonEscapeGbk(value)).append("\"");
}

// One report element; `closing` selects the closing element's bare search-site address.
std::string reportElement(const AppState& state, EngineKind engine, const ResultRow& row, bool closing,
                          const Clock& clock) {
  static const std::string noTitle = gbk("无");
  const EngineTraits& traits = engineTraits(engine);
  // The row's search page, as a click on the row opens it; the closing element names the site only.
  const std::string snapshot =
      closing ? "http://" + settings().*traits.siteHost : searchPageUrl(engine, row.cell(1));

  std::string element = "{\"adminid\":" + integerText(state.adminId);
  appendMember(element, "baobiaoid", "");
  appendMember(element, "keyword", row.cell(1));
  appendMember(element, "sousuo", traits.reportName);
  appendMember(element, "paiming", row.cell(2));
  appendMember(element, "kuaizhao", snapshot);
  appendMember(element, "yuming", "");
  appendMember(element, "kehu", "");
  appendMember(element, "dailishang", "");
  appendMember(element, "shijian", dateTimeText(clock()));
  appendMember(element, "page", "");
  appendMember(element, "title", noTitle);
  appendMember(element, "url", "");
  element += '}';
  return element;
}

// While its upload waits, the panel's upload button is disabled and says so; afterwards it is back to
// "上 传", enabled unless the panel's run still holds it. Interface thread only, as is the scheduler's
// change of the same button, so the two never cross.
void showUploadWaiting(Controls& controls, const EngineRun& run, EngineKind engine, bool waiting) {
  const std::string& button = rankWindowControls().panel(engine).uploadButton;
  static const std::string waitingText = gbk("上传中…");
  controls.setText(WindowId::Rank, button, waiting ? waitingText : rankWindowControls().uploadCaption);
  setPanelButtonEnabled(controls, button, !waiting && !run.scheduled);
}

// Posts the UTF-8 report; the answer is shown on the interface thread, where the panel may upload again.
void sendReport(Controls& controls, EngineRun& run, EngineKind engine, const std::string& utf8Report) {
  const bool accepted = postReport(utf8Report).accepted;
  controls.runOnInterfaceThread(
      [&controls, &run, engine, accepted] {
        run.uploading = false;
        showUploadWaiting(controls, run, engine, false);
        controls.messageBox(gbk(accepted ? "上传成功" : "上传失败"));
      },
      false);
}

}  // namespace

ReportAnswer postReport(const std::string& utf8Report) {
  const HttpResponse response = systemInternet().perform(
      webPostRequest(settings().reportServiceOrigin + "/admin/baobiaoapi/add", utf8Report));
  ReportAnswer result;
  result.status = response.status;
  result.error = response.error;
  if (response.error != TransferError::None) return result;
  result.text = utf8ToGbk(textUpToZero(response.body));
  // An error page that happens to hold the word is no success.
  result.accepted = response.status / 100 == 2 && findText(result.text, gbk("成功")) > 0;
  return result;
}

std::string jsonEscapeGbk(std::string_view text) {
  static constexpr char hexDigits[] = "0123456789abcdef";
  // Characters are taken exactly as the conversion to UTF-8 will take them. A byte that is no character
  // there becomes "?" here: kept, a lead byte would pair up with the reverse solidus of the next escape.
  const CodePageTable& gbkPage = CodePageTable::of(CodePage::Gbk);
  const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = bytes[i];
    if (byte >= 0x80) {
      const CodePageTable::Character character = gbkPage.decodeFront(bytes + i, bytes + text.size());
      if (character.codePoint == kNoCharacter) {
        out += '?';
      } else {
        out.append(text.substr(i, character.length));
      }
      i += character.length - 1;
      continue;
    }
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hexDigits[byte >> 4];
          out += hexDigits[byte & 0x0F];
        } else {
          out += text[i];
        }
    }
  }
  return out;
}

std::string buildReportText(const AppState& state, EngineKind engine, const Clock& clock) {
  std::string report = "{\"baobiao\":[";
  const ResultRows& rows = state.run(engine).results;
  ResultRow row;
  const int rowCount = rows.rowCount();
  for (int i = 0; i + 1 < rowCount; ++i) {
    row.index = i;
    readResultRow(row, rows);
    report += reportElement(state, engine, row, false, clock);
    report += ',';
  }
  row.index = rowCount > 0 ? rowCount - 1 : 0;
  readResultRow(row, rows);
  report += reportElement(state, engine, row, true, clock);
  report += "]}";
  return report;
}

void uploadReport(Controls& controls, AppState& state, EngineKind engine) {
  uploadReport(controls, state, engine, currentLocalDateTime);
}

void uploadReport(Controls& controls, AppState& state, EngineKind engine, Clock clock) {
  EngineRun& run = state.run(engine);
  // The button is disabled while the panel's upload waits; a call that still comes in is that upload.
  if (run.uploading.exchange(true)) return;
  showUploadWaiting(controls, run, engine, true);
  std::string utf8Report = gbkToUtf8(buildReportText(state, engine, clock));
  auto send = [&controls, &run, engine, report = std::move(utf8Report)] {
    sendReport(controls, run, engine, report);
  };
  // The request may take up to its time-outs; the windows keep responding meanwhile.
  if (backgroundThreads().start(send)) return;
  if (backgroundThreads().stopping()) {
    run.uploading = false;
  } else {
    send();  // no thread to be had: wait here instead
  }
}

}  // namespace zv
