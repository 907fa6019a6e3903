/*
 * Turns one CheckRecord into the bytes of one output record, with formatRecord() choosing among
 * the three formats. JSON and CSV share the keyword conversion, the time text and the hexadecimal
 * fallback, so both carry the same facts; the tab-separated form passes the keyword's own bytes on
 * unconverted. The functions keep no state between calls.
 */
#include "cli/records.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "results/export_results.h"
#include "support/code_page_table.h"
#include "support/text.h"
#include "support/text_codec.h"

namespace zv::cli {
namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

std::string hexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without the cast a byte from 0x80 up could be negative, and the shift below would give an
    // index outside the digits. 0xB0 becomes "b0".
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

nlohmann::ordered_json positionList(const BlockPositions& positions) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::int32_t position : positions) list.push_back(position);
  return list;
}

nlohmann::ordered_json hitList(std::span<const Hit> hits) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Hit& hit : hits) {
    list.push_back({{"position", hit.position},
                    {"page", hit.page},
                    {"page_position", hit.pagePosition},
                    {"url", hit.url},
                    {"title", hit.title}});
  }
  return list;
}

// The hits as one CSV field's text: a line each, "position|page-place|url|title". A title has no line
// breaks (its blanks are collapsed) and an address no control characters.
std::string hitLines(std::span<const Hit> hits) {
  std::string text;
  for (const Hit& hit : hits) {
    if (!text.empty()) text += '\n';
    // A hit at position 13, third on page 2, starts its line with "13|2-3|".
    text += std::to_string(hit.position) + '|' + std::to_string(hit.page) + '-' +
            std::to_string(hit.pagePosition) + '|';
    for (const char c : hit.url) {
      if (c == '|') {
        text += "%7C";
      } else {
        text += c;
      }
    }
    text += '|' + hit.title;
  }
  return text;
}

}  // namespace

std::string_view engineName(EngineKind engine) {
  return engineTraits(engine).name;
}

// Valid stretches are converted whole, and only the gaps between them are handled singly. In a
// keyword of five bytes with an undecodable one at offset 2, bytes 0 and 1 are converted, U+FFFD
// is added, runStart becomes 3, and the last two bytes are converted after the loop. The loop ends
// only because each decoded length is at least 1.
Utf8Keyword keywordAsUtf8(std::string_view keyword) {
  const CodePageTable& page = CodePageTable::of(CodePage::Gbk);
  const auto* const begin = reinterpret_cast<const unsigned char*>(keyword.data());
  const auto* const end = begin + keyword.size();
  Utf8Keyword result;
  // Runs of characters convert together; each byte sequence that is none is marked where it stood.
  std::size_t runStart = 0;
  for (const unsigned char* in = begin; in < end;) {
    const CodePageTable::Character character = page.decodeFront(in, end);
    // Taken before `in` moves on, so it is the offset where this sequence starts and the run
    // before it ends.
    const auto at = static_cast<std::size_t>(in - begin);
    in += character.length;
    if (character.codePoint != kNoCharacter) continue;
    result.text += gbkToUtf8(keyword.substr(runStart, at - runStart));
    result.text += kReplacementCharacter;
    result.valid = false;
    runStart = at + character.length;
  }
  // For a keyword without bad bytes runStart is still 0, and this one call converts all of it.
  result.text += gbkToUtf8(keyword.substr(runStart));
  return result;
}

std::string localTimeText(std::int64_t secondsSince1970) {
  const LocalTime local = localTimeOf(static_cast<std::time_t>(secondsSince1970));
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local.calendar);
  const long offset = local.utcOffsetSeconds;
  // The sign is split off first, so that hours and minutes both come from a positive number: an
  // offset of -12600 seconds gives 210 minutes and "-03:30".
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return std::string(text) + zone;
}

std::string jsonRecord(const CheckRecord& record) {
  const Utf8Keyword keyword = keywordAsUtf8(record.keyword);
  // The ordered variant keeps members in the order they are assigned, so moving a line below
  // changes the output's layout.
  nlohmann::ordered_json object;
  object["engine"] = engineName(record.engine);
  object["keyword"] = keyword.text;
  object["outcome"] = outcomeName(record.outcome);
  object["positions"] = positionList(record.positions);
  object["attempts"] = record.attempts;
  object["status"] = record.status;
  object["reason"] = gbkToUtf8(record.reason);
  object["checked_at"] = localTimeText(record.checkedAt);
  // The replaced text cannot be turned back into the original bytes; this member keeps them, and
  // is absent for a valid keyword.
  if (!keyword.valid) object["keyword_hex"] = hexText(record.keyword);
  object["on_target"] = record.onTarget;
  object["hits"] = hitList(record.hits);
  // A title cut by a broken page may hold bytes that are not UTF-8; they are replaced, never fatal.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string csvHeader() {
  return std::string(kUtf8ByteOrderMark) +
         "engine,keyword,outcome,positions,attempts,status,reason,checked_at,keyword_hex,on_target,hits\r\n";
}

// The fields must follow the column order of csvHeader(). Numbers and hexadecimal digits go in
// directly because they never need quoting; text goes through appendCsvField().
std::string csvRecord(const CheckRecord& record) {
  const Utf8Keyword keyword = keywordAsUtf8(record.keyword);
  std::string row;
  appendCsvField(row, engineName(record.engine));
  row += ',';
  appendCsvField(row, keyword.text);
  row += ',';
  appendCsvField(row, outcomeName(record.outcome));
  row += ',';
  appendCsvField(row, positionsText(record.positions));
  row += ',';
  row += std::to_string(record.attempts);
  row += ',';
  row += std::to_string(record.status);
  row += ',';
  appendCsvField(row, gbkToUtf8(record.reason));
  row += ',';
  appendCsvField(row, localTimeText(record.checkedAt));
  row += ',';
  if (!keyword.valid) row += hexText(record.keyword);
  // The leading comma closes the keyword_hex column, which is there even when empty, and the
  // trailing one opens hits.
  row += record.onTarget ? ",true," : ",false,";
  appendCsvField(row, hitLines(record.hits));
  row += "\r\n";
  return row;
}

std::string tsvRecord(const CheckRecord& record) {
  // RecordOutput takes the empty string as a successful write of nothing, so skipped keywords do
  // not look like failures.
  if (record.outcome != CheckOutcome::ranked) return {};
  return resultExportLine(record.keyword, positionsText(record.positions)) + "\r\n";
}

std::string formatRecord(OutputFormat format, const CheckRecord& record) {
  switch (format) {
    case OutputFormat::jsonl:
      return jsonRecord(record);
    case OutputFormat::csv:
      return csvRecord(record);
    case OutputFormat::tsv:
      return tsvRecord(record);
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

}  // namespace zv::cli
