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

}  // namespace

std::string jsonText(const nlohmann::json& value, int indent) { return dumpEscaped(value, indent); }
std::string jsonText(const nlohmann::ordered_json& value, int indent) { return dumpEscaped(value, indent); }

nlohmann::json parseJSON(std::string_view text) { return parseLimited<nlohmann::json>(text); }
nlohmann::ordered_json parseOrderedJSON(std::string_view text) {
  return parseLimited<nlohmann::ordered_json>(text);
}

}  // namespace murmuro
