#include "support/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/candidate_scan.h"
#include "support/text_codec.h"

namespace zv {
namespace {

using Byte = unsigned char;
constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

constexpr Byte kFullWidthSpaceByte = 0xA1;  // A1 A1 is the full-width space
constexpr Byte kFullWidthAsciiLead = 0xA3;  // A3 A1..A3 FE are the full-width forms of 0x21..0x7E

inline bool opensTwoByteChar(Byte b) {
  return b >= 0x80;
}
inline Byte foldCase(Byte b) {
  return (b >= 'A' && b <= 'Z') ? static_cast<Byte>(b + ('a' - 'A')) : b;
}

bool equalBytes(const Byte* a, const Byte* b, std::size_t n, bool caseSensitive) {
  if (caseSensitive) return std::memcmp(a, b, n) == 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (foldCase(a[i]) != foldCase(b[i])) return false;
  }
  return true;
}

// Finds the first match of the sought bytes starting on a character start at or after `from` (0-based), where
// character starts are counted from `from` itself: a byte of 0x80 or more opens a two-byte character.
//
// Candidates come from the scan that compares only the first and the last sought byte (scanCandidates). A
// verified candidate is then tested for being a character start: the byte after any byte below 0x80 always
// starts a character, so only the run of bytes >= 0x80 just before the candidate counts, and the test never
// looks back past the last position known to start a character.
class Finder {
 public:
  Finder(std::string_view text, std::string_view sought, bool caseSensitive)
      : text_(reinterpret_cast<const Byte*>(text.data())),
        size_(text.size()),
        sought_(reinterpret_cast<const Byte*>(sought.data())),
        soughtSize_(sought.size()),
        caseSensitive_(caseSensitive) {}

  std::size_t find(std::size_t from) {
    if (soughtSize_ == 0 || from >= size_ || size_ - from < soughtSize_) return kNotFound;
    knownStart_ = from;
    const std::size_t lastCandidate = size_ - soughtSize_;
    const CandidateBytes bytes =
        CandidateBytes::of(sought_[0], sought_[soughtSize_ - 1], /*ignoreCase=*/!caseSensitive_);
    return scanCandidates(text_, from, lastCandidate, soughtSize_, bytes,
                          [this](std::size_t candidate) { return accept(candidate); });
  }

 private:
  bool accept(std::size_t candidate) {
    if (!equalBytes(text_ + candidate, sought_, soughtSize_, caseSensitive_)) return false;
    if (startsCharacter(candidate)) {
      knownStart_ = candidate;
      return true;
    }
    knownStart_ = candidate + 1;  // the candidate is the second byte of a pair, so the next byte starts one
    return false;
  }

  // True when `q` starts a character, counting from `knownStart_` (a character start at or before q).
  bool startsCharacter(std::size_t q) const {
    std::size_t runStart = q;
    while (runStart > knownStart_ && opensTwoByteChar(text_[runStart - 1])) --runStart;
    // Either runStart is the known start, or the byte before it is below 0x80; both make it a character
    // start, and from there every byte of the run opens a pair.
    return (q - runStart) % 2 == 0;
  }

  const Byte* text_;
  std::size_t size_;
  const Byte* sought_;
  std::size_t soughtSize_;
  bool caseSensitive_;
  std::size_t knownStart_ = 0;
};

// 0-based start of the search for a 1-based position; kNotFound when the range is empty.
std::size_t searchStart(std::size_t size, int start) {
  const std::size_t from = start < 1 ? 0 : static_cast<std::size_t>(start) - 1;
  return from < size ? from : kNotFound;
}

inline int toPosition(std::size_t index) {
  return index == kNotFound ? -1 : static_cast<int>(std::min<std::size_t>(index + 1, INT32_MAX));
}

// Reads the text as ASCII, full-width ASCII forms (A3 xx) and the full-width space (A1 A1) read as
// half-width.
class HalfWidthReader {
 public:
  explicit HalfWidthReader(std::string_view text) : text_(text) {}
  bool atEnd() const { return pos_ >= text_.size(); }
  // The current character as one byte: its half-width form, or 0 for anything that is not ASCII.
  char peek() const {
    if (atEnd()) return '\0';
    const Byte b = static_cast<Byte>(text_[pos_]);
    if (!opensTwoByteChar(b)) return static_cast<char>(b);
    if (pos_ + 1 >= text_.size()) return '\0';
    const Byte trail = static_cast<Byte>(text_[pos_ + 1]);
    if (b == kFullWidthAsciiLead && trail >= 0xA1 && trail <= 0xFE) return static_cast<char>(trail - 0x80);
    if (b == kFullWidthSpaceByte && trail == kFullWidthSpaceByte) return ' ';
    return '\0';
  }
  void advance() {
    if (atEnd()) return;
    pos_ += opensTwoByteChar(static_cast<Byte>(text_[pos_])) ? 2 : 1;
  }
  void skipBlanks() {
    for (char c = peek(); c == ' ' || (c >= '\t' && c <= '\r'); c = peek()) advance();
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

inline bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

int findText(std::string_view text, std::string_view sought, int start, bool caseSensitive) {
  const std::size_t from = searchStart(text.size(), start);
  if (from == kNotFound) return -1;
  if (sought.empty()) return 1;
  return toPosition(Finder(text, sought, caseSensitive).find(from));
}

int findLastText(std::string_view text, std::string_view sought, int start, bool caseSensitive) {
  if (start > 0)
    text = text.substr(0, std::min<std::size_t>(text.size(), static_cast<std::size_t>(start) - 1));
  if (text.empty()) return -1;
  if (sought.empty()) return 1;
  Finder finder(text, sought, caseSensitive);
  std::size_t last = kNotFound;
  for (std::size_t at = finder.find(0); at != kNotFound;) {
    last = at;
    at = finder.find(at + (opensTwoByteChar(static_cast<Byte>(text[at])) ? 2 : 1));
  }
  return toPosition(last);
}

std::string leftText(std::string_view text, int count) {
  if (count <= 0) return {};
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string rightText(std::string_view text, int count) {
  if (count <= 0) return {};
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(count));
  return std::string(text.substr(text.size() - n));
}

std::string midText(std::string_view text, int start, int length) {
  if (start < 1 || static_cast<std::size_t>(start) > text.size() || length <= 0) return {};
  return std::string(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(length)));
}

namespace {
// Changes the case of ASCII letters that stand as characters of their own, never the second byte of a pair.
std::string changeCase(std::string_view text, bool toUpper) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const Byte b = static_cast<Byte>(out[i]);
    if (opensTwoByteChar(b)) {
      ++i;
    } else if (toUpper && b >= 'a' && b <= 'z') {
      out[i] = static_cast<char>(b - ('a' - 'A'));
    } else if (!toUpper && b >= 'A' && b <= 'Z') {
      out[i] = static_cast<char>(b + ('a' - 'A'));
    }
  }
  return out;
}

inline bool isFullWidthSpaceAt(std::string_view text, std::size_t i) {
  return i + 1 < text.size() && static_cast<Byte>(text[i]) == kFullWidthSpaceByte &&
         static_cast<Byte>(text[i + 1]) == kFullWidthSpaceByte;
}
}  // namespace

std::string upperText(std::string_view text) {
  return changeCase(text, true);
}
std::string lowerText(std::string_view text) {
  return changeCase(text, false);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && equalBytes(reinterpret_cast<const Byte*>(a.data()),
                                            reinterpret_cast<const Byte*>(b.data()), a.size(), false);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimmedOf(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string_view trimmedBlanks(std::string_view text) {
  return trimmedOf(text, " \t\r\n\f");
}

std::string trimText(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    if (text[begin] == ' ') {
      ++begin;
    } else if (isFullWidthSpaceAt(text, begin)) {
      begin += 2;
    } else {
      break;
    }
  }
  // At the end a byte 0x20 is always a space (it never ends a pair); an A1 A1 pair is one only when its first
  // byte starts a character, which depends on the length of the run of bytes >= 0x80 that it ends.
  std::size_t end = text.size();
  std::size_t highRun = kNotFound;  // length of the run of bytes >= 0x80 ending at end - 1, once counted
  while (end > begin) {
    if (text[end - 1] == ' ') {
      --end;
      highRun = kNotFound;
      continue;
    }
    if (end - begin < 2 || !isFullWidthSpaceAt(text, end - 2)) break;
    if (highRun == kNotFound) {
      highRun = 0;
      while (end - highRun > begin && opensTwoByteChar(static_cast<Byte>(text[end - highRun - 1]))) ++highRun;
    }
    if (highRun % 2 != 0) break;
    end -= 2;
    highRun -= 2;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string removeSpaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Byte b = static_cast<Byte>(text[i]);
    if (b == ' ') {
      ++i;
    } else if (!opensTwoByteChar(b) || i + 1 >= text.size() || text[i + 1] == ' ') {
      out.push_back(static_cast<char>(b));  // a lone lead byte keeps the space after it removable
      ++i;
    } else {
      if (!isFullWidthSpaceAt(text, i)) out.append(text.substr(i, 2));
      i += 2;
    }
  }
  return out;
}

std::string replaceText(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty() || text.empty()) return std::string(text);
  std::string out;
  Finder finder(text, from, true);
  std::size_t pos = 0;
  for (std::size_t at = finder.find(0); at != kNotFound; at = finder.find(pos)) {
    out.append(text.substr(pos, at - pos));
    out.append(to);
    pos = at + from.size();
  }
  out.append(text.substr(pos));
  return out;
}

TextList splitText(std::string_view text, std::string_view separator) {
  TextList pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  Finder finder(text, separator, true);
  std::size_t pos = 0;
  for (std::size_t at = finder.find(0); at != kNotFound; at = finder.find(pos)) {
    pieces.emplace_back(text.substr(pos, at - pos));
    pos = at + separator.size();
  }
  if (pos < text.size()) pieces.emplace_back(text.substr(pos));
  return pieces;
}

std::int64_t textToInteger(std::string_view text) {
  HalfWidthReader reader(text);
  reader.skipBlanks();
  bool negative = false;
  if (reader.peek() == '+' || reader.peek() == '-') {
    negative = reader.peek() == '-';
    reader.advance();
  }
  // Accumulate toward the sign so that the lowest 64-bit value is reachable; saturate on overflow.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t value = 0;
  for (char c = reader.peek(); isDigit(c); c = reader.peek()) {
    const int digit = c - '0';
    if (negative) {
      value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
    } else {
      value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    reader.advance();
  }
  return value;
}

std::int32_t textToInt32(std::string_view text) {
  const std::int64_t value = textToInteger(text);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

double textToNumber(std::string_view text) {
  HalfWidthReader reader(text);
  reader.skipBlanks();
  std::string number;  // the half-width form of the number read, for std::from_chars
  bool negative = false;
  if (reader.peek() == '+' || reader.peek() == '-') {
    negative = reader.peek() == '-';
    reader.advance();
  }
  std::size_t digits = 0;
  long long integerDigits = 0;  // significant digits before the point, to tell overflow from underflow
  for (char c = reader.peek(); isDigit(c); c = reader.peek()) {
    if (c != '0' || integerDigits > 0) ++integerDigits;
    number.push_back(c);
    ++digits;
    reader.advance();
  }
  if (reader.peek() == '.') {
    number.push_back('.');
    reader.advance();
    for (char c = reader.peek(); isDigit(c); c = reader.peek()) {
      number.push_back(c);
      ++digits;
      reader.advance();
    }
  }
  if (digits == 0) return 0.0;
  long long exponent = 0;
  if (reader.peek() == 'e' || reader.peek() == 'E') {
    HalfWidthReader afterE = reader;
    afterE.advance();
    bool negativeExponent = false;
    if (afterE.peek() == '+' || afterE.peek() == '-') {
      negativeExponent = afterE.peek() == '-';
      afterE.advance();
    }
    if (isDigit(afterE.peek())) {
      for (char c = afterE.peek(); isDigit(c); c = afterE.peek()) {
        exponent = std::min(exponent * 10 + (c - '0'), 1000000LL);
        afterE.advance();
      }
      if (negativeExponent) exponent = -exponent;
      number += 'e';
      number += std::to_string(exponent);
    }
  }
  double value = 0.0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  (void)end;
  if (error == std::errc::result_out_of_range) {
    value = integerDigits + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::string integerText(std::int64_t value) {
  return std::to_string(value);
}

std::string numberText(double value) {
  // std::to_chars gives what "%.13g" gives in the C locale, whatever locale the toolkit has set.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
  return std::string(buffer, result.ptr);
}

std::string dateTimeText(const DateTime& when) {
  struct Units {
    std::string year = gbk("年"), month = gbk("月"), day = gbk("日"), hour = gbk("时"), minute = gbk("分"),
                second = gbk("秒");
  };
  static const Units units;
  std::string out = std::to_string(when.year) + units.year + std::to_string(when.month) + units.month +
                    std::to_string(when.day) + units.day;
  if (when.second != 0) {
    out += std::to_string(when.hour) + units.hour + std::to_string(when.minute) + units.minute +
           std::to_string(when.second) + units.second;
  } else if (when.minute != 0) {
    out += std::to_string(when.hour) + units.hour + std::to_string(when.minute) + units.minute;
  } else if (when.hour != 0) {
    out += std::to_string(when.hour) + units.hour;
  }
  return out;
}

std::string_view textUpToZero(std::string_view bytes) {
  const std::size_t zero = bytes.find('\0');
  return zero == std::string_view::npos ? bytes : bytes.substr(0, zero);
}

void appendCsvField(std::string& row, std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
    row.append(field);
    return;
  }
  row += '"';
  for (const char c : field) {
    if (c == '"') row += '"';
    row += c;
  }
  row += '"';
}

}  // namespace zv
