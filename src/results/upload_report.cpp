#include "results/upload_report.h"

#include <utility>

#include "http/web_request.h"
#include "platform/clock.h"
#include "platform/settings.h"
#include "results/open_result.h"
#include "results/result_rows.h"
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

}  // namespace zv
