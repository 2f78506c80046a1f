#include "shell/fetch_api.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "base/json_text.h"
#include "base/utf8.h"
#include "document/document.h"
#include "export/assemble.h"
#include "export/hide_details.h"
#include "settings/services.h"
#include "shell/export_api.h"
#include "shell/fetch_job.h"
#include "shell/service_sources.h"
#include "sources/demo_source.h"

namespace murmuro {
namespace {

constexpr auto kTestTimeout = std::chrono::seconds(45);

// Characters shown as escapes rather than as themselves: controls, the line
// and paragraph separators, and the invisible marks that could reorder or
// hide parts of the name on screen.
bool escapedCodePoint(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

// `s` as a double-quoted string: quotes and backslashes escaped, control and
// invisible characters as \n, \t, \x1b, \u202e and the like, and bytes that
// are not UTF-8 as \xff.
std::string quotedName(std::string_view s) {
  std::string out = "\"";
  char buf[16];
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t c = decodeUTF8(s, pos);
    if (c == kReplacementChar && pos - start == 1) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(s[start]));
      out += buf;
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (!escapedCodePoint(c)) {
      out.append(s.substr(start, pos - start));
    } else if (c == '\a') {
      out += "\\a";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\v') {
      out += "\\v";
    } else if (c < 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out += '"';
  return out;
}

// The date of a YYYY-MM-DD text, if it is exactly that and a real day.
std::optional<Timestamp> readDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < lengths[p]; ++k) {
      const char ch = text[starts[p] + k];
      if (ch < '0' || ch > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (ch - '0');
    }
  }
  if (!isValidDate(parts[0], parts[1], parts[2])) return std::nullopt;
  return localMidnight(parts[0], parts[1], parts[2]);
}

// The body's first JSON value as an object; an empty one when it is
// unreadable or not an object, so that every member reads as empty.
nlohmann::json bodyObject(const ApiRequest& req) {
  if (!req.bodyOk) return nlohmann::json::object();
  nlohmann::json body = firstJSONValue(req.body);
  return body.is_object() ? body : nlohmann::json::object();
}

std::string stringMember(const nlohmann::json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

ApiReply okReply() {
  ApiReply reply = ApiReply::object();
  reply["ok"] = true;
  return reply;
}

}  // namespace

Result<std::unique_ptr<Source>> sourceFor(const Settings& settings, const std::string& name) {
  if (settings.sampleData) return std::unique_ptr<Source>(std::make_unique<DemoSource>(name));
  for (const ServiceSettings& service : kServices) {
    if (service.name == name) return serviceSource(service, settings);
  }
  return Error::friendly("Unknown service " + quotedName(name) + ".");
}

Result<DateRange> parseRange(const std::string& from, const std::string& to) {
  std::optional<Timestamp> first = readDate(from);
  if (!first) return Error::friendly("Pick a start date.");
  std::optional<Timestamp> last = readDate(to);
  if (!last) return Error::friendly("Pick an end date.");
  if (*last < *first) return Error::friendly("The end date is before the start date.");
  return DateRange{*first, addLocalDays(*last, 1)};
}

ApiReply handleTest(App& app, const ApiRequest& req) {
  const std::string name = stringMember(bodyObject(req), "source");
  ApiReply reply = ApiReply::object();
  Result<std::unique_ptr<Source>> source = sourceFor(app.settings->get(), name);
  if (!source.ok()) {
    reply["message"] = errMessage(source.error());
    reply["ok"] = false;
    return reply;
  }
  Context ctx = req.ctx.withTimeout(kTestTimeout);
  Result<std::string> tested = (*source)->test(ctx);
  ctx.cancel();
  if (!tested.ok() && tested.error().is(Error::Kind::kDeadline)) {
    reply["message"] = name +
                       " didn't answer within 45 seconds, so the test stopped. Please try again "
                       "in a few minutes.";
  } else {
    reply["message"] = tested.ok() ? *tested : errMessage(tested.error());
  }
  reply["ok"] = tested.ok();
  return reply;
}

ApiReply handleFetch(App& app, const ApiRequest& req) {
  const nlohmann::json body = bodyObject(req);
  Result<DateRange> range = parseRange(stringMember(body, "from"), stringMember(body, "to"));
  if (!range.ok()) return errorReply(errMessage(range.error()));

  std::vector<std::string> names;
  if (auto it = body.find("sources"); it != body.end() && it->is_array()) {
    for (const nlohmann::json& name : *it) {
      names.push_back(name.is_string() ? name.get<std::string>() : std::string());
    }
  }
  if (names.empty()) return errorReply("Tick at least one service.");

  // One copy of the settings for the whole request, so that all its sources
  // agree even if the settings change meanwhile.
  const Settings settings = app.settings->get();
  std::vector<std::unique_ptr<Source>> sources;
  sources.reserve(names.size());
  for (const std::string& name : names) {
    Result<std::unique_ptr<Source>> source = sourceFor(settings, name);
    if (!source.ok()) return errorReply(errMessage(source.error()));
    sources.push_back(std::move(source).value());
  }

  // The job's context hangs off no request: the job outlives this call.
  auto job = std::make_shared<FetchJob>(Context::background().withCancel());
  app.replaceJob(job);
  startFetchJob(app, job, std::move(sources), range->from, range->to);
  app.prepareFontsAhead();
  return okReply();
}

ApiReplyText handleJob(App& app, const ApiRequest& req) {
  if (std::shared_ptr<FetchJob> job = app.currentJob()) {
    const nlohmann::json body = bodyObject(req);
    std::optional<std::size_t> seen;
    if (auto it = body.find("arrived"); it != body.end() && it->is_number_unsigned())
      seen = it->get<std::size_t>();
    return job->snapshot(seen);
  }
  static const ApiReplyText none = wholeBody("{\"items\":[],\"running\":false}\n");
  return none;
}

ApiReply handlePreview(App& app, const ApiRequest& req) {
  const std::string key = stringMember(bodyObject(req), "key");
  std::optional<Item> item;
  if (std::shared_ptr<FetchJob> job = app.currentJob()) item = job->itemWith(key);
  if (!item) {
    const LentItems lent = app.itemsFor({key});
    if (!lent.refs.empty()) item = *lent.refs.front();
  }
  if (!item)
    return errorReply(
        "This conversation is no longer in the list. Press Show conversations again.");
  // What a save would hide is marked in the runs, for the page to show.
  if (const DetailHider hider(requestedHiding(app, req)); hider.active())
    item = hider.markItem(*item);
  ApiReply blocks = ApiReply::array();
  for (const Block& block : itemDocument(*item).blocks) {
    ApiReply runs = ApiReply::array();
    for (const Run& run : block.runs)
      runs.push_back({{"text", run.text}, {"bold", run.bold}, {"italic", run.italic}});
    blocks.push_back({{"kind", blockKindName(block.kind)},
                      {"runs", std::move(runs)},
                      {"num", block.num},
                      {"indent", block.indent}});
  }
  ApiReply reply = ApiReply::object();
  reply["blocks"] = std::move(blocks);
  return reply;
}

ApiReply handleCancel(App& app, const ApiRequest& /*req*/) {
  app.cancelJob();
  return okReply();
}

}  // namespace murmuro
