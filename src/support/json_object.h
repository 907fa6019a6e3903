#pragma once
// One JSON document, asked about by path. Texts in and out are code page 936. The document is only ever
// read as data: nothing in it is run.
//
// A path names a member the way a script member expression does: names joined by "." with array indices
// in brackets ("keywords.keyword", "item[2].name"); a path beginning with "[" indexes the document
// itself ("[0]"), and the empty path is the document. A bracket may also hold a quoted member name
// (["a b"]). A path that names nothing (absent member, wrong kind, malformed path) reads as absent.
#include <memory>
#include <string>
#include <string_view>

#include "support/text.h"

namespace zv {

class JsonObject {
 public:
  // Holds an empty JSON object.
  JsonObject();
  ~JsonObject();
  JsonObject(const JsonObject& other);
  JsonObject& operator=(const JsonObject& other);
  JsonObject(JsonObject&&) noexcept;
  JsonObject& operator=(JsonObject&&) noexcept;

  // Replaces the document by the JSON data in `text`; a text that is not JSON leaves the document null.
  // True when a non-null document was loaded.
  bool parse(std::string_view text);
  // The whole document as JSON text ("null" for a null document).
  std::string toText() const;
  // The member at `path` as text. With asJson its JSON text. Otherwise: a string's text; a number as a
  // script prints it (12, 1.5, 1e+21); "true" or "false"; an array's elements as text joined by ","
  // (as a script's array prints); an object's JSON text. Absent or null: empty text.
  std::string getValue(std::string_view path, bool asJson) const;
  // True when the member at `path` exists and is not null.
  bool has(std::string_view path) const;
  // The element count of the array at `path`, the length of a string there (in UTF-16 units, as a
  // script counts), otherwise 0.
  int getLength(std::string_view path) const;
  // Replaces `names` by the member names of the object at `path` in script enumeration order (index-like
  // names ascending, then the rest as they came), or by the indices of an array; returns their count.
  int keys(std::string_view path, TextList& names) const;

 private:
  struct Document;
  std::unique_ptr<Document> document_;
};

}  // namespace zv
