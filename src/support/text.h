#pragma once
// The program's text vocabulary. A text is a byte string in code page 936; positions are 1-based byte
// positions; -1 means "not found". No search starts a match on the second byte of a two-byte character
// (a byte of 0x80 or more opens a two-byte character). Every function accepts arbitrary bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

using Text = std::string;   // code page 936 bytes
using Bytes = std::string;  // raw bytes, may hold zeros
using TextList = std::vector<std::string>;

// First match of `sought` at or after `start` (below 1 counts as 1; past the end finds nothing).
// An empty `sought` is found at position 1 whenever the searched range is not empty.
int findText(std::string_view text, std::string_view sought, int start = 1, bool caseSensitive = true);
// Last match lying wholly within the first `start` - 1 bytes; start <= 0 means the whole text. Character
// starts are counted from the beginning of the text. An empty `sought` gives 1 when that range is not empty.
int findLastText(std::string_view text, std::string_view sought, int start = 0, bool caseSensitive = true);

std::string leftText(std::string_view text, int count);
std::string rightText(std::string_view text, int count);
// `length` bytes from 1-based `start`; empty when start is outside 1..size or length <= 0.
std::string midText(std::string_view text, int start, int length);

std::string upperText(std::string_view text);  // ASCII letters only
std::string lowerText(std::string_view text);
// Whether `a` and `b` are the same bytes, ASCII letters compared without regard to case.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Whether `text` starts with `prefix`, ASCII letters compared without regard to case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix);
// `text` without any of the bytes of `blanks` at either end.
std::string_view trimmedOf(std::string_view text, std::string_view blanks);
// `text` without the blanks of markup and addresses (space, tab, CR, LF, FF) at either end.
std::string_view trimmedBlanks(std::string_view text);
// Removes 0x20 and the full-width space A1 A1 at both ends; nothing else.
std::string trimText(std::string_view text);
// Removes every 0x20 and every full-width space (on character boundaries).
std::string removeSpaces(std::string_view text);
// Replaces every occurrence (exact bytes, character-aware); an empty `from` changes nothing.
std::string replaceText(std::string_view text, std::string_view from, std::string_view to);
// Pieces between separators; empty inner pieces kept, a final empty piece dropped, empty text gives none,
// an empty separator gives the whole text as one piece.
TextList splitText(std::string_view text, std::string_view separator);

// Full-width digits and signs read as half-width, leading blanks skipped, then the leading decimal number;
// 0 when there is none. Saturates at the 64-bit range.
std::int64_t textToInteger(std::string_view text);
// textToInteger cut to 32 bits the way the program's 32-bit integers take it (saturating).
std::int32_t textToInt32(std::string_view text);
// As textToInteger, also taking a fraction and an exponent.
double textToNumber(std::string_view text);

std::string integerText(std::int64_t value);
std::string numberText(double value);  // "%.13g"

struct DateTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};
// "%d年%d月%d日" then the time part that the seconds, minutes or hours call for (in code page 936).
std::string dateTimeText(const DateTime& when);

// The bytes up to, not including, the first zero byte.
std::string_view textUpToZero(std::string_view bytes);

// Appends one CSV field (RFC 4180): quoted when it holds a comma, a quote, CR or LF, its quotes doubled.
void appendCsvField(std::string& row, std::string_view field);

}  // namespace zv
