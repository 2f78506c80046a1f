#include "base/json_text.h"

#include <optional>

namespace murmuro {
namespace {

// Outside strings JSON never holds these characters, so escaping them in the
// whole text only touches string contents.
std::string escapeForHTML(const std::string& raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 16);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

template <class Json>
std::string dumpEscaped(const Json& value, int indent) {
  return escapeForHTML(value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Builds the value as the library's own reader does, but refuses containers
// nested deeper than kMaxJSONDepth. The library's filtering callback would do
// the same but slows down out of proportion on long arrays of objects, so the
// limit is kept in a SAX reader instead.
template <class Json>
class LimitedDOMReader {
 public:
  explicit LimitedDOMReader(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(typename Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(typename Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(typename Json::number_float_t v, const typename Json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(typename Json::string_t& s) { return dom_.string(s); }
  bool binary(typename Json::binary_t& b) { return dom_.binary(b); }
  bool key(typename Json::string_t& s) { return dom_.key(s); }
  bool start_object(std::size_t n) { return ++depth_ <= kMaxJSONDepth && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return ++depth_ <= kMaxJSONDepth && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& ex) {
    return dom_.parse_error(position, token, ex);
  }
  bool failed() const { return dom_.is_errored(); }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int depth_ = 0;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at `at`, or -1 when there is none.
long escapedUnit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int v = hexDigit(text[i]);
    if (v < 0) return -1;
    unit = unit << 4 | v;
  }
  return unit;
}

// `text` with each escaped surrogate that has no other half ("\ud800", as
// JSON.stringify writes a lone one from pasted text) as "\ufffd", which the
// library's reader would refuse; std::nullopt when there is none, the
// common case, which costs one search for a backslash. Backslashes belong
// to strings only, so the rewrite never changes what is read elsewhere.
std::optional<std::string> loneSurrogatesReplaced(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  for (std::size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i)) {
    const long unit = escapedUnit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      i += 2;  // any other escape, the escaped backslash included
      continue;
    }
    const long next = unit <= 0xDBFF ? escapedUnit(text, i + 6) : -1;
    if (next >= 0xDC00 && next <= 0xDFFF) {
      i += 12;  // a whole pair
      continue;
    }
    if (!out) out.emplace().reserve(text.size());
    out->append(text.substr(copied, i - copied)).append("\\ufffd");
    copied = i += 6;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

// With `strict`, the whole text must be one value; without, reading stops
// after the first complete value.
template <class Json>
Json readLimited(std::string_view text, bool strict) {
  const std::optional<std::string> repaired = loneSurrogatesReplaced(text);
  if (repaired) text = *repaired;
  Json value;
  LimitedDOMReader<Json> reader(value);
  bool ok = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                            strict);
  if (!ok || reader.failed()) return Json(nlohmann::json::value_t::discarded);
  return value;
}

}  // namespace

nlohmann::json firstJSONValue(std::string_view text) {
  return readLimited<nlohmann::json>(text, false);
}

std::string jsonText(const nlohmann::json& value, int indent) { return dumpEscaped(value, indent); }
std::string jsonText(const nlohmann::ordered_json& value, int indent) {
  return dumpEscaped(value, indent);
}

nlohmann::json parseJSON(std::string_view text) { return readLimited<nlohmann::json>(text, true); }
nlohmann::ordered_json parseOrderedJSON(std::string_view text) {
  return readLimited<nlohmann::ordered_json>(text, true);
}

}  // namespace murmuro
