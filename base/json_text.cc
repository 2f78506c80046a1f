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

template <class Json>
Json parseLimited(std::string_view text) {
  bool tooDeep = false;
  typename Json::parser_callback_t limit = [&](int depth, nlohmann::json::parse_event_t event, Json&) {
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxJSONDepth) {
      tooDeep = true;
    }
    return !tooDeep;
  };
  Json value = Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
  if (tooDeep) return Json(nlohmann::json::value_t::discarded);
  return value;
}

// Builds the value as the library's own reader does, but refuses containers
// nested deeper than kMaxJSONDepth. Handed to the non-strict SAX parser, which
// stops after the first complete value.
class LimitedDOMReader {
 public:
  using Json = nlohmann::json;
  explicit LimitedDOMReader(Json& root) : dom_(root, /*allow_exceptions=*/false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& s) { return dom_.string(s); }
  bool binary(Json::binary_t& b) { return dom_.binary(b); }
  bool key(Json::string_t& s) { return dom_.key(s); }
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

}  // namespace

nlohmann::json firstJSONValue(std::string_view text) {
  nlohmann::json value;
  LimitedDOMReader reader(value);
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                      /*strict=*/false);
  if (!ok || reader.failed()) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

std::string jsonText(const nlohmann::json& value, int indent) { return dumpEscaped(value, indent); }
std::string jsonText(const nlohmann::ordered_json& value, int indent) { return dumpEscaped(value, indent); }

nlohmann::json parseJSON(std::string_view text) { return parseLimited<nlohmann::json>(text); }
nlohmann::ordered_json parseOrderedJSON(std::string_view text) {
  return parseLimited<nlohmann::ordered_json>(text);
}

}  // namespace murmuro
