/*
 * Checks the JSON wrapper, which takes and returns code page 936 text. `parse` replaces the
 * document, and `getValue`, `getLength`, `has` and `keys` then find a node by a path such as
 * `item[1].name`. The flag of `getValue` chooses between JSON text (true) and the plain text a
 * script would print (false). Lookups that find nothing answer with an empty or zero result, so
 * callers cannot tell a missing member from an empty string by the plain value.
 */
#include "support/json_object.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/text_codec.h"

namespace zv {
namespace {

TEST(JsonObject, NewObjectIsEmptyObject) {
  JsonObject json;
  EXPECT_EQ(json.toText(), "{}");
  EXPECT_EQ(json.getValue("a", false), "");
  // Filled beforehand to show that `keys` replaces the list's contents instead of adding to them.
  TextList names{"stale"};
  EXPECT_EQ(json.keys("", names), 0);
  EXPECT_TRUE(names.empty());
}

TEST(JsonObject, ReadsTheLoginAnswer) {
  JsonObject json;
  const std::string answer = gbk(
      R"({"admin_id":12,"keywords":{"keyword":"网站建设,网站制作","ciwei":"公司,哪家好"},"company":"泽沃科技"})");
  ASSERT_TRUE(json.parse(answer));
  EXPECT_EQ(json.getValue("admin_id", false), "12");
  EXPECT_EQ(json.getValue("keywords.keyword", false), gbk("网站建设,网站制作"));
  EXPECT_EQ(json.getValue("keywords.ciwei", false), gbk("公司,哪家好"));
  EXPECT_EQ(json.getValue("company", false), gbk("泽沃科技"));
  EXPECT_EQ(json.getValue("missing", false), "");
  // A path that goes on below a missing member is no error either.
  EXPECT_EQ(json.getValue("keywords.missing.deeper", false), "");
  // Writing the document back gives the same bytes: member order is kept and Chinese characters
  // are not turned into escapes.
  EXPECT_EQ(json.toText(), answer);
}

TEST(JsonObject, TextThatIsNotJsonLeavesNoDocument) {
  // The text "null" is valid JSON, yet it counts as a failure here and looks the same afterwards
  // as text that cannot be parsed.
  for (const char* text : {"", "not json", "{\"a\":1", "{a:1}", "null", "[1,]", "{\"a\":1} trailing"}) {
    JsonObject json;
    EXPECT_FALSE(json.parse(text)) << text;
    EXPECT_EQ(json.getValue("a", false), "") << text;
    EXPECT_EQ(json.getValue("", true), "null") << text;
    EXPECT_EQ(json.toText(), "null") << text;
  }
  // A later valid text loads again.
  JsonObject json;
  EXPECT_FALSE(json.parse("x"));
  EXPECT_TRUE(json.parse("{\"a\":\"b\"}"));
  EXPECT_EQ(json.getValue("a", false), "b");
}

TEST(JsonObject, ValuesAsAScriptPrintsThem) {
  JsonObject json;
  ASSERT_TRUE(json.parse(R"({"i":12,"neg":-7,"f":1.5,"big":1e21,"e20":1e20,"small":1e-7,"tenth":0.1,
      "third":0.000001234,"t":true,"f2":false,"n":null,"arr":["a",1,null,[2,3]],"obj":{"x":"y"},
      "huge":123456789012345678901234567890,"s":"line\nbreak \u4e2d"})"));
  struct Case {
    const char* path;
    std::string text;
  };
  // Numbers print as JavaScript prints them: plain digits up to 1e20, an exponent from 1e21 and
  // for 1e-7, while 0.000001234 stays plain. The 30-digit integer is held as a double and keeps 17
  // significant digits. An array joins its elements with commas, nested ones included, and null
  // adds nothing: ["a",1,null,[2,3]] gives "a,1,,2,3".
  const Case cases[] = {
      {"i", "12"},
      {"neg", "-7"},
      {"f", "1.5"},
      {"big", "1e+21"},
      {"e20", "100000000000000000000"},
      {"small", "1e-7"},
      {"tenth", "0.1"},
      {"third", "0.000001234"},
      {"t", "true"},
      {"f2", "false"},
      {"n", ""},
      {"arr", "a,1,,2,3"},
      {"obj", R"({"x":"y"})"},
      {"huge", "1.2345678901234568e+29"},
      {"s", "line\nbreak " + gbk("中")},
  };
  for (const Case& c : cases) EXPECT_EQ(json.getValue(c.path, false), c.text) << c.path;
  EXPECT_EQ(json.getValue("arr", true), R"(["a",1,null,[2,3]])");
  EXPECT_EQ(json.getValue("s", true), "\"line\\nbreak " + gbk("中") + "\"");
  EXPECT_EQ(json.getValue("n", true), "null");
}

TEST(JsonObject, PathsIndexArraysAndMembers) {
  JsonObject array;
  ASSERT_TRUE(array.parse(R"(["first",{"name":"second"},[10,20]])"));
  EXPECT_EQ(array.getValue("[0]", false), "first");
  EXPECT_EQ(array.getValue("[1].name", false), "second");
  EXPECT_EQ(array.getValue("[2][1]", false), "20");
  EXPECT_EQ(array.getValue("[3]", false), "");
  EXPECT_EQ(array.getValue("a", false), "");
  EXPECT_EQ(array.getLength(""), 3);

  JsonObject object;
  ASSERT_TRUE(object.parse(gbk(R"({"a":"A","item":[{"name":"x"},{"name":"y"}],"0":"zero","名":"v"})")));
  EXPECT_EQ(object.getValue("a", false), "A");
  EXPECT_EQ(object.getValue("item[1].name", false), "y");
  // An index applied to an object looks up the member with that number as its name.
  EXPECT_EQ(object.getValue("[0]", false), "zero");
  EXPECT_EQ(object.getValue("[\"a\"]", false), "A");
  EXPECT_EQ(object.getValue(gbk("名"), false), "v");
  EXPECT_EQ(object.getLength("item"), 2);
  EXPECT_EQ(object.getLength("a"), 1);
  EXPECT_EQ(object.getLength("missing"), 0);
  EXPECT_TRUE(object.has("item[0]"));
  EXPECT_FALSE(object.has("item[2]"));
  // A malformed path gives no value at all, even where its beginning names something that exists,
  // as "item[1]name" does.
  for (const char* malformed : {"item[", "item[x]", "item]", ".a", "a.", "a..b", "item[1]name", "[", "[]"}) {
    EXPECT_EQ(object.getValue(malformed, false), "") << malformed;
  }
}

TEST(JsonObject, KeysAreTheOwnMemberNamesInEnumerationOrder) {
  JsonObject json;
  ASSERT_TRUE(json.parse(R"({"a":1,"b":{"z":1,"10":2,"y":3,"2":4},"c":[5,6,7]})"));
  TextList names;
  EXPECT_EQ(json.keys("", names), 3);
  EXPECT_EQ(names, (TextList{"a", "b", "c"}));
  EXPECT_EQ(json.keys("b", names), 4);
  // Names that are whole numbers come first in ascending numeric order, then the others in
  // document order: z, 10, y, 2 becomes 2, 10, z, y.
  EXPECT_EQ(names, (TextList{"2", "10", "z", "y"}));
  EXPECT_EQ(json.keys("c", names), 3);
  // An array's keys are its indexes as text.
  EXPECT_EQ(names, (TextList{"0", "1", "2"}));
  EXPECT_EQ(json.keys("a", names), 0);
  ASSERT_TRUE(json.parse(R"({"a":1,"b":2})"));
  EXPECT_EQ(json.keys("", names), 2);
  EXPECT_EQ(names, (TextList{"a", "b"}));
}

TEST(JsonObject, CopiesAreIndependent) {
  JsonObject original;
  ASSERT_TRUE(original.parse(R"({"a":"1"})"));
  JsonObject copy = original;
  ASSERT_TRUE(original.parse(R"({"a":"2"})"));
  EXPECT_EQ(copy.getValue("a", false), "1");
  EXPECT_EQ(original.getValue("a", false), "2");
}

TEST(JsonObject, HostileInputNeverBreaksIt) {
  JsonObject json;
  // Nesting 100000 levels deep is refused like any invalid text, while the 100 levels below are
  // accepted and written back unchanged.
  EXPECT_FALSE(json.parse(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_EQ(json.getValue("", true), "null");
  EXPECT_TRUE(json.parse(std::string(100, '[') + std::string(100, ']')));
  EXPECT_EQ(json.getValue("", true), std::string(100, '[') + std::string(100, ']'));
  // The fixed seed makes a failing run repeatable with the same standard library.
  std::mt19937 random(3);
  for (int i = 0; i < 2000; ++i) {
    std::string text = R"({"a":[1,{"b":"c"}],"d":"\u00e9"})";
    // Overwrites 1 to 4 bytes in place, so most of the structure survives and damage also reaches
    // the deeper parts of the parser.
    for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n) {
      text[std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random)] =
          static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    }
    // The result is ignored because a damaged text may still be valid. The same object serves all
    // rounds, so a good document can follow a failed one and the reverse.
    json.parse(text);
    json.toText();
    for (const char* path : {"", "a", "a[1].b", "d", "[0]"}) {
      json.getValue(path, true);
      json.getValue(path, false);
      TextList names;
      json.keys(path, names);
      json.getLength(path);
    }
  }
}

}  // namespace
}  // namespace zv
