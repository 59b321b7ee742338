// JSON text written straight into an ExportBuffer, for the HTML report's
// data block (report/report-data.md says how its text is written):
//
//   JsonWriter j(&buf);
//   j.Object();
//   j.Key("points").UInt(n);
//   j.Key("list").Array();
//   for (...) j.Int(v);
//   j.EndArray();
//   j.Key("ms").Vlq();        // a string of VLQ numbers
//   for (...) j.VlqNumber(d);
//   j.EndVlq();
//   j.EndObject();
//
// The commas between members and between elements come by themselves.
// Keys are plain text written as they are (the writer's own names, never
// the input's); strings are escaped by JsonString(). Numbers are written
// as std::to_chars writes them: a double as the shortest text that reads
// back as it ("3", not "3.0"), which, with the escapes the page needs and
// the VLQ strings written in place, is why this is not one of Debian's
// JSON libraries.

#ifndef CONV_TRACK_EXPORT_JSON_H_
#define CONV_TRACK_EXPORT_JSON_H_

#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "track/export/text.h"

namespace conv {

// The most bytes that PutVlq() writes.
constexpr size_t kVlqRoom = 13;

// Writes v as a VLQ number: zigzag (2v, or -2v - 1 below 0), then 5 bits a
// character of "A-Za-z0-9+/", lowest first, 32 added to all but the last.
// 0 is "A", -1 "B", 1 "C", 16 "gB".
char* PutVlq(char* out, int64_t v);

// The character of VLQ digit d, in [0, 64): 0 is "A", 63 "/".
char VlqDigit(int d);

// s as a JSON string, quotes included: '"' and '\' escaped, control
// characters and '<', '>', '&' as \u00XX (so that the text cannot end its
// script element), each byte that is not part of valid UTF-8 as \ufffd.
std::string JsonString(std::string_view s);

class JsonWriter {
 public:
  explicit JsonWriter(ExportBuffer* out) : out_(out) {}
  JsonWriter(const JsonWriter&) = delete;
  JsonWriter& operator=(const JsonWriter&) = delete;

  // A member's name; its value comes next.
  JsonWriter& Key(std::string_view name) {
    Next();
    Put('"');
    out_->Append(name);
    Put('"');
    Put(':');
    after_key_ = true;
    return *this;
  }

  JsonWriter& Object() { return Open('{'); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& Array() { return Open('['); }
  JsonWriter& EndArray() { return Close(']'); }

  JsonWriter& Int(int64_t v) { return Number(v); }
  JsonWriter& UInt(uint64_t v) { return Number(v); }
  JsonWriter& Double(double v) { return Number(v); }
  JsonWriter& Null() { return Raw("null"); }
  JsonWriter& IntOrNull(std::optional<int64_t> v) { return v ? Int(*v) : Null(); }
  JsonWriter& String(std::string_view s) { return Raw(JsonString(s)); }
  // A value that is JSON text already.
  JsonWriter& Raw(std::string_view json) {
    Next();
    out_->Append(json);
    return *this;
  }

  // A string of VLQ numbers, VlqNumber() and VlqChar() in it, up to
  // EndVlq(); nothing else is written in between.
  JsonWriter& Vlq() {
    Next();
    Put('"');
    return *this;
  }
  JsonWriter& VlqNumber(int64_t v) {
    static_assert(kVlqRoom <= kTextRoom);
    out_->Commit(PutVlq(out_->cursor(), v));
    return *this;
  }
  // One digit, d in [0, 64).
  JsonWriter& VlqChar(int d) {
    Put(VlqDigit(d));
    return *this;
  }
  JsonWriter& EndVlq() {
    Put('"');
    return *this;
  }

 private:
  // Before a value or a key: the comma after the one before.
  void Next() {
    if (after_key_) {
      after_key_ = false;
    } else if (comma_) {
      Put(',');
    }
    comma_ = true;
  }
  JsonWriter& Open(char c) {
    Next();
    Put(c);
    comma_ = false;
    ++depth_;
    return *this;
  }
  JsonWriter& Close(char c) {
    assert(depth_ > 0 && !after_key_);
    --depth_;
    Put(c);
    comma_ = true;
    return *this;
  }
  void Put(char c) {
    char* p = out_->cursor();
    *p = c;
    out_->Commit(p + 1);
  }
  template <typename T>
  JsonWriter& Number(T v) {
    Next();
    char* p = out_->cursor();
    static_assert(kTextRoom >= 32);
    out_->Commit(std::to_chars(p, p + 32, v).ptr);
    return *this;
  }

  ExportBuffer* out_;
  bool comma_ = false;      // a value came before at this depth
  bool after_key_ = false;  // a key waits for its value
  int depth_ = 0;
};

}  // namespace conv

#endif  // CONV_TRACK_EXPORT_JSON_H_
