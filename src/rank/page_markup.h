#pragma once
// Reading the markup of a results page without a full HTML parser: tags, attributes, entities and the
// plain text of a piece of markup. The pieces are views into the page; nothing here allocates unless it
// returns a string.
#include <cstddef>
#include <string>
#include <string_view>

namespace zv {

bool isBlank(char c);
// Whether the text after a "<" opens a tag named `name` (lower case).
bool opensTag(std::string_view afterOpening, std::string_view name);
// The text of the first <title> element, trimmed; empty without one.
std::string_view titleText(std::string_view page);
// The name of the attribute whose value holds position `at`, when that value is quoted; empty otherwise.
std::string_view attributeNameAround(std::string_view page, std::size_t at);
// The value of attribute `name` (lower case) in the tag text `tag` (from after the tag name to its ">"),
// as written (entities not decoded).
std::string_view attributeValue(std::string_view tag, std::string_view name);

// `text` with its character references decoded: the named ones a results page uses (&amp; &lt; &gt;
// &quot; &apos; &nbsp;) and every numeric one (&#39; &#x4e2d;); a reference that is none of these, or
// names no valid character, stays as written.
std::string decodeEntities(std::string_view text);
// What a reader sees of a piece of markup: tags removed (also one left unclosed at the end), entities
// decoded, every run of blanks (also &nbsp; and the ideographic space) one space, trimmed.
std::string plainTextOf(std::string_view markup);

}  // namespace zv
