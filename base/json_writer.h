// A JSON writer that appends compact text to a string in one pass, each
// string escaped as it is written, with the same bytes jsonText gives for
// the same value: "<", ">", "&", U+2028 and U+2029 as \u escapes, control
// characters as the short escapes or \u00xx, and each invalid UTF-8
// sequence as one U+FFFD. For replies too large to build as a JSON tree
// first. Members and elements come out in the order they are written.
#pragma once

#include <string>
#include <string_view>

namespace murmuro {

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }
  // The name of the next member; its value follows.
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  void number(unsigned long long value);
  void null();

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string& out_;
  bool needComma_ = false;
};

// Appends `text` as a quoted, escaped JSON string.
void appendJSONString(std::string& out, std::string_view text);

}  // namespace murmuro
