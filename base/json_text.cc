#include "base/json_text.h"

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

// With `strict`, the whole text must be one value; without, reading stops
// after the first complete value.
template <class Json>
Json readLimited(std::string_view text, bool strict) {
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
