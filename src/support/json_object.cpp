/*
 * Answers path queries on a JSON tree that is UTF-8 inside and code page 936 at its edges. parse()
 * fills the tree; getValue, has, getLength and keys then call resolve, which walks the path step
 * by step and returns a pointer into the tree, or nullptr when some step fails. Values leave
 * either as JSON through jsonText or in script form through scriptText. After a move the object
 * has no document, and these queries read that as absent until parse() creates a new one.
 */
#include "support/json_object.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "support/text_codec.h"

namespace zv {

// Members keep the order they came in, as a script's objects do.
struct JsonObject::Document {
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
};

namespace {

using Json = nlohmann::ordered_json;

// A canonical array index ("0", "17", not "01"), as scripts enumerate such names first.
std::optional<std::uint32_t> arrayIndexName(std::string_view name) {
  // At most ten digits are let through, so the 64-bit sum below cannot overflow.
  if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // 4294967294 is the highest array index in a script; 4294967295 counts as an ordinary name.
  if (value >= 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// One step of a path: a member name or an index (kept as its text, which also names object members).
const Json* step(const Json* node, const std::string& name, bool isIndex) {
  // An object ignores isIndex, so item[0] finds a member named "0".
  if (node->is_object()) {
    const auto member = node->find(name);
    return member == node->end() ? nullptr : &member.value();
  }
  // An array takes bracketed indices only: list[0] works, while list.0 names nothing.
  if (node->is_array() && isIndex) {
    const std::optional<std::uint32_t> index = arrayIndexName(name);
    if (!index || *index >= node->size()) return nullptr;
    return &(*node)[*index];
  }
  return nullptr;
}

// The value a path names, or nullptr. Names in the path are code page 936 like the rest of the program.
const Json* resolve(const Json& document, std::string_view path936) {
  // Conversion comes before splitting because the second byte of a GBK character can equal '[' or
  // ']', whereas UTF-8 keeps ASCII bytes out of longer characters.
  const std::string path = gbkToUtf8(path936);
  const Json* node = &document;
  std::size_t at = 0;
  bool expectName = !path.empty() && path[0] != '[';
  // A pending name keeps the loop going at the end of the path, so "a." reaches the empty-name
  // test and fails instead of reading as "a". The empty path skips the loop and yields the
  // document.
  while (at < path.size() || expectName) {
    if (expectName) {
      const std::size_t nameEnd = path.find_first_of(".[]", at);
      const std::string name =
          path.substr(at, nameEnd == std::string::npos ? std::string::npos : nameEnd - at);
      if (name.empty()) return nullptr;
      node = step(node, name, false);
      if (node == nullptr) return nullptr;
      at = nameEnd == std::string::npos ? path.size() : nameEnd;
      expectName = false;
      continue;
    }
    if (path[at] == '.') {
      ++at;
      expectName = true;
      continue;
    }
    // After a name or a closing bracket only '.' or '[' may follow, which refuses "[0]name" and
    // "a]".
    if (path[at] != '[') return nullptr;
    ++at;
    std::string name;
    bool isIndex = true;
    // A quoted name runs to the next quote of the same kind, with no escapes, so it may hold dots
    // and brackets, as in ["a.b"].
    if (at < path.size() && (path[at] == '"' || path[at] == '\'')) {
      const char quote = path[at];
      const std::size_t close = path.find(quote, at + 1);
      if (close == std::string::npos) return nullptr;
      name = path.substr(at + 1, close - at - 1);
      at = close + 1;
      // Quoting does not stop an index from working on an array: list["0"] equals list[0].
      isIndex = arrayIndexName(name).has_value();
    } else {
      const std::size_t close = path.find(']', at);
      if (close == std::string::npos) return nullptr;
      name = path.substr(at, close - at);
      at = close;
      if (!arrayIndexName(name)) return nullptr;
    }
    if (at >= path.size() || path[at] != ']') return nullptr;
    ++at;
    node = step(node, name, isIndex);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// A double as a script's Number prints it: the shortest digits that read back the same, in plain
// notation for decimal exponents from -7 to 20 and in exponent notation ("1e+21", "1.5e-7") beyond.
std::string scriptNumberText(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Negative zero also compares equal to 0 and loses its sign here, as in a script.
  if (value == 0) return "0";
  char buffer[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same double. The
  // sign is left off so that the text starts with a digit.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string scientific(buffer, result.ptr);  // d[.ddd]e±xx
  const std::size_t e = scientific.find('e');
  std::string digits = scientific.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  const int exponent = std::stoi(scientific.substr(e + 1));
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point after the first n digits
  std::string text = value < 0 ? "-" : "";
  // Whole numbers: 1500 arrives as 1.5e+03, giving digits "15", k = 2 and n = 4, so two zeros are
  // appended.
  if (k <= n && n <= 21) {
    text.append(digits).append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    // The point falls inside the digits: 12.5 has digits "125" and n = 2, giving "12" and "5"
    // around it.
    text.append(digits, 0, static_cast<std::size_t>(n))
        .append(1, '.')
        .append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // Small fractions: 0.00015 has digits "15" and n = -3, so three zeros follow "0.".
    text.append("0.").append(static_cast<std::size_t>(-n), '0').append(digits);
  } else {
    text.append(digits, 0, 1);
    if (k > 1) text.append(1, '.').append(digits, 1);
    text.append(n - 1 >= 0 ? "e+" : "e-").append(std::to_string(std::abs(n - 1)));
  }
  return text;
}

std::string jsonText(const Json& value) {
  // The replace handler substitutes U+FFFD for invalid UTF-8, where the default handler would
  // throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The value as a script turns it into text, in UTF-8.
std::string scriptText(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>();
    case Json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      // Integers pass through double too, so they round beyond 2^53 as in a script:
      // 9007199254740993 prints as 9007199254740992. The JSON form keeps the exact digits.
      return scriptNumberText(value.get<double>());
    case Json::value_t::array: {
      std::string joined;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) joined += ',';
        // A null element leaves its place empty, and nested arrays flatten: [1,null,[2,3]] becomes
        // "1,,2,3".
        if (!value[i].is_null()) joined += scriptText(value[i]);
      }
      return joined;
    }
    case Json::value_t::object:
      return jsonText(value);
    default:
      return {};
  }
}

// Deeper documents are refused as not JSON: turning them into text recurses once per level.
constexpr int kMaxNesting = 512;

// Scans the raw text without parsing, so the limit applies before any tree is built. Brackets
// inside strings do not count; 512 open levels pass and the 513th is refused.
bool nestsTooDeeply(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped byte, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::size_t utf16Length(const std::string& utf8) {
  std::size_t units = 0;
  for (unsigned char byte : utf8) {
    if ((byte & 0xC0) != 0x80) ++units;  // each character's first byte
    if (byte >= 0xF0) ++units;           // a character above U+FFFF takes two units
  }
  return units;
}

}  // namespace

JsonObject::JsonObject() : document_(std::make_unique<Document>()) {}
// Defined here because unique_ptr can destroy a Document only where that type is complete.
JsonObject::~JsonObject() = default;
JsonObject::JsonObject(const JsonObject& other) : document_(std::make_unique<Document>(*other.document_)) {}
JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) *document_ = *other.document_;
  return *this;
}
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;

bool JsonObject::parse(std::string_view text) {
  // A moved-from object becomes usable again here.
  if (!document_) document_ = std::make_unique<Document>();
  // The depth scan needs UTF-8 as well: a GBK second byte can look like a bracket or a backslash.
  const std::string utf8 = gbkToUtf8(text);
  document_->value = nestsTooDeeply(utf8) ? Json() : Json::parse(utf8, nullptr, false);
  // With exceptions off, the parser reports bad syntax as a discarded value. Turning it into null
  // gives bad syntax, excessive depth and a literal "null" the same state, and all three return
  // false.
  if (document_->value.is_discarded()) document_->value = nullptr;
  return !document_->value.is_null();
}

std::string JsonObject::toText() const {
  if (!document_) return "null";
  return utf8ToGbk(jsonText(document_->value));
}

std::string JsonObject::getValue(std::string_view path, bool asJson) const {
  const Json* value = document_ ? resolve(document_->value, path) : nullptr;
  // A null that is present still yields "null" with asJson, while an absent member yields empty
  // text either way.
  if (value == nullptr || (value->is_null() && !asJson)) return {};
  return utf8ToGbk(asJson ? jsonText(*value) : scriptText(*value));
}

bool JsonObject::has(std::string_view path) const {
  const Json* value = document_ ? resolve(document_->value, path) : nullptr;
  return value != nullptr && !value->is_null();
}

int JsonObject::getLength(std::string_view path) const {
  const Json* value = document_ ? resolve(document_->value, path) : nullptr;
  if (value == nullptr) return 0;
  if (value->is_array()) return static_cast<int>(value->size());
  if (value->is_string()) return static_cast<int>(utf16Length(value->get_ref<const std::string&>()));
  return 0;
}

// The list is emptied before the path is read, so path must not view text held in names.
int JsonObject::keys(std::string_view path, TextList& names) const {
  names.clear();
  const Json* value = document_ ? resolve(document_->value, path) : nullptr;
  if (value == nullptr) return 0;
  if (value->is_array()) {
    for (std::size_t i = 0; i < value->size(); ++i) names.push_back(std::to_string(i));
  } else if (value->is_object()) {
    std::vector<std::pair<std::uint32_t, std::string>> indexNames;
    std::vector<std::string> otherNames;
    for (const auto& member : value->items()) {
      if (const std::optional<std::uint32_t> index = arrayIndexName(member.key())) {
        indexNames.emplace_back(*index, member.key());
      } else {
        otherNames.push_back(member.key());
      }
    }
    // Pairs sort by their number first, so "9" comes before "10", which sorting as text would
    // reverse. Members "b", "10", "a", "9" come out as 9, 10, b, a.
    std::sort(indexNames.begin(), indexNames.end());
    // Index names are plain digits and need no conversion, unlike the other names.
    for (const auto& [index, name] : indexNames) names.push_back(name);
    for (const std::string& name : otherNames) names.push_back(utf8ToGbk(name));
  }
  return static_cast<int>(names.size());
}

}  // namespace zv
