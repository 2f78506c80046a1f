// JsonReply: a service reply decoded for reading, its texts kept in the
// reply's own bytes instead of copied one by one into a tree.
//
// The reply's UTF-8 is checked once, and repaired (one U+FFFD per bad
// sequence) only when it is bad, so that a stray byte in one text does not
// cost the whole reply. A text without escapes is then a view of the reply;
// one with escapes is decoded where it stands (a decoded text is never
// longer than its escaped form). Which texts read as JSON, and what they
// hold, is exactly what parseJSON (base/json_text.h) reads from the same
// repaired text: the same grammar and nesting limit, a byte order mark
// skipped, a NUL byte after the value taken for the end, a number that
// overflows a double refused, and of two members with one name the later
// one kept.
//
// A JsonView refers into its JsonReply and must not outlive it; moving the
// reply keeps its views valid. Both are read-only once made, so any number
// of threads may read them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace murmuro {

enum class JsonKind : std::uint8_t { kNull, kBoolean, kNumber, kString, kArray, kObject };

// One value of a reply, stored in document order: an array's elements and
// an object's members (a name, then its value) follow it directly.
struct JsonNode {
  const char* data = nullptr;  // a text, a number's token, or a member's name
  std::uint32_t length = 0;
  std::uint32_t span = 1;   // nodes in this value, itself included
  std::uint32_t count = 0;  // an array's elements or an object's members
  JsonKind kind = JsonKind::kNull;
  // A boolean's value; for a text, whether it holds a C0 control character
  // other than tab and line feed (only escapes can put one there).
  bool flag = false;
};

class JsonView {
 public:
  JsonView() = default;  // null
  explicit JsonView(const JsonNode* node) : n_(node) {}

  JsonKind kind() const { return n_->kind; }
  bool isNull() const { return n_->kind == JsonKind::kNull; }
  bool isBoolean() const { return n_->kind == JsonKind::kBoolean; }
  bool isNumber() const { return n_->kind == JsonKind::kNumber; }
  bool isString() const { return n_->kind == JsonKind::kString; }
  bool isArray() const { return n_->kind == JsonKind::kArray; }
  bool isObject() const { return n_->kind == JsonKind::kObject; }

  bool boolean() const { return isBoolean() && n_->flag; }
  // A text's decoded contents (valid UTF-8); empty for anything else.
  std::string_view text() const;
  // Whether text() holds a C0 control other than tab and line feed.
  bool textHasControls() const { return isString() && n_->flag; }
  // A number's token as the reply spells it ("-12.5e3"); empty otherwise.
  std::string_view numberToken() const;
  // A number's value as the nearest double; 0 for anything else.
  double number() const;
  // Whether a number is whole and fits 64 bits, signed or unsigned, as
  // written (no point, no exponent).
  bool isWholeNumber() const;

  // Elements of an array, members of an object, else 0.
  std::size_t size() const { return isArray() || isObject() ? n_->count : 0; }
  bool empty() const { return size() == 0; }
  // The value of the last member named `name`; null when this is not an
  // object or has no such member.
  JsonView member(std::string_view name) const;
  // Whether this is an object with a member named `name` (null or not).
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // An object's members by name in byte order, one per name (the last one
  // given); empty for anything else.
  std::vector<std::pair<std::string_view, JsonView>> membersByName() const;

  // The elements of an array, in order (nothing for anything else).
  class Iterator {
   public:
    explicit Iterator(const JsonNode* at) : at_(at) {}
    JsonView operator*() const { return JsonView(at_); }
    Iterator& operator++() {
      at_ += at_->span;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const JsonNode* at_;
  };
  Iterator begin() const { return Iterator(isArray() ? n_ + 1 : n_); }
  Iterator end() const { return Iterator(isArray() ? n_ + n_->span : n_); }

 private:
  // The value of the last member named `name`, or nullptr.
  const JsonNode* find(std::string_view name) const;

  static const JsonNode kNullNode;
  const JsonNode* n_ = &kNullNode;
};

class JsonReply {
 public:
  // Reads `text` as one JSON value (white space around it allowed); nullopt
  // when it is not JSON, as parseJSON of the repaired text would say.
  static std::optional<JsonReply> read(std::string text);

  JsonView root() const { return JsonView(data_->nodes.data()); }

 private:
  struct Data {
    std::string text;  // the reply, its escaped texts decoded in place
    std::vector<JsonNode> nodes;
  };
  explicit JsonReply(std::unique_ptr<Data> data) : data_(std::move(data)) {}

  std::unique_ptr<Data> data_;  // on the heap, so that a move leaves every view valid
};

}  // namespace murmuro
