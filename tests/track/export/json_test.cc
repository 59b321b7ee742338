// The JSON writer of the report's data block: VLQ numbers, strings, and the
// commas, keys and values of objects and arrays.

#include "track/export/json.h"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace conv {
namespace {

TEST(Json, VlqNumbers) {
  const std::pair<int64_t, const char*> cases[] = {
      {0, "A"},       {-1, "B"},       {1, "C"},        {15, "e"},
      {-16, "f"},     {16, "gB"},      {-1000, "v+B"},  {1000, "w+B"},
      {INT64_MAX, "+///////////P"},    {INT64_MIN, "////////////P"},
  };
  for (const auto& [v, text] : cases) {
    char out[kVlqRoom];
    EXPECT_EQ(std::string(out, PutVlq(out, v)), text) << v;
  }
}

TEST(Json, Strings) {
  const std::pair<std::string, std::string> cases[] = {
      {"track.dump", "\"track.dump\""},
      {"a \"b\" \\c", "\"a \\\"b\\\" \\\\c\""},
      {"tab\there\n\x01\x1f", "\"tab\\u0009here\\u000a\\u0001\\u001f\""},
      {"</script><!--&", "\"\\u003c/script\\u003e\\u003c!--\\u0026\""},
      // Valid UTF-8 and DEL stay as they are.
      {"K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x97\xba \x7f",
       "\"K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x97\xba \x7f\""},
      // Bytes that are not UTF-8: a lone continuation, an overlong form, a
      // surrogate, past U+10FFFF, a sequence cut short.
      {"a\x80z", "\"a\\ufffdz\""},
      {"\xc0\xaf", "\"\\ufffd\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
      {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
      {"\xf5", "\"\\ufffd\""},
      {"x\xe2\x82", "\"x\\ufffd\\ufffd\""},
      {std::string("nul\0byte", 8), "\"nul\\u0000byte\""},
  };
  for (const auto& [s, json] : cases) EXPECT_EQ(JsonString(s), json) << s;
}
// Text that a JsonWriter writes, through an ExportBuffer that keeps it all.
template <typename Write>
std::string Json(Write write) {
  ExportBuffer buf(16);
  JsonWriter j(&buf);
  write(j);
  return std::string(buf.held());
}

TEST(Json, CommasKeysAndValues) {
  struct Case {
    const char* what;
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {"empty object", Json([](JsonWriter& j) { j.Object().EndObject(); }), "{}"},
      {"empty array", Json([](JsonWriter& j) { j.Array().EndArray(); }), "[]"},
      {"members",
       Json([](JsonWriter& j) {
         j.Object();
         j.Key("a").Int(-3);
         j.Key("b").UInt(UINT64_MAX);
         j.Key("c").Null();
         j.Key("d").IntOrNull(std::nullopt);
         j.Key("e").IntOrNull(7);
         j.Key("f").String("x<y");
         j.Key("g").Raw("true");
         j.EndObject();
       }),
       "{\"a\":-3,\"b\":18446744073709551615,\"c\":null,\"d\":null,\"e\":7,"
       "\"f\":\"x\\u003cy\",\"g\":true}"},
      {"nested",
       Json([](JsonWriter& j) {
         j.Object();
         j.Key("list").Array();
         j.Array().Int(1).Int(2).EndArray();
         j.Array().EndArray();
         j.Object().Key("k").Array().EndArray().EndObject();
         j.Null();
         j.EndArray();
         j.Key("o").Object().Key("p").Object().EndObject().EndObject();
         j.Key("z").Int(0);
         j.EndObject();
       }),
       "{\"list\":[[1,2],[],{\"k\":[]},null],\"o\":{\"p\":{}},\"z\":0}"},
      // Doubles as the shortest text that reads back: whole ones without
      // a point.
      {"doubles",
       Json([](JsonWriter& j) {
         j.Array().Double(3).Double(-0.5).Double(0.1).Double(1e21).Double(
             5e-324).Double(std::numeric_limits<double>::max());
         j.EndArray();
       }),
       "[3,-0.5,0.1,1e+21,5e-324,1.7976931348623157e+308]"},
      {"VLQ strings",
       Json([](JsonWriter& j) {
         j.Object();
         j.Key("v").Vlq().VlqNumber(0).VlqNumber(-1).VlqNumber(16).EndVlq();
         j.Key("d").Vlq().VlqChar(0).VlqChar(3).VlqChar(63).EndVlq();
         j.Key("e").Vlq().EndVlq();
         j.EndObject();
       }),
       "{\"v\":\"ABgB\",\"d\":\"AD/\",\"e\":\"\"}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.want) << c.what;
}

// Text past the buffer's first room: a long array of VLQ numbers and
// strings, whole and in order.
TEST(Json, LongTextGrowsTheBuffer) {
  std::string want = "[\"";
  const std::string text = Json([&want](JsonWriter& j) {
    j.Array().Vlq();
    for (int64_t i = 0; i < 100000; ++i) {
      j.VlqNumber(i);
      char out[kVlqRoom];
      want.append(out, PutVlq(out, i));
    }
    j.EndVlq();
    for (int i = 0; i < 1000; ++i) j.String("K\xc3\xb6ln");
    j.EndArray();
  });
  want += "\"";
  for (int i = 0; i < 1000; ++i) want += ",\"K\xc3\xb6ln\"";
  want += "]";
  EXPECT_EQ(text, want);
}

}  // namespace
}  // namespace conv
