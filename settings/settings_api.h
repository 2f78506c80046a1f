// The settings call of the page, "/api/settings": with "load" set it returns
// the settings as they are; otherwise it replaces them with what the page
// sent, applies the page's key changes, saves the file and returns the
// settings as they now are. Keys travel one way only: the page may send a
// new key but is only ever told whether one is saved, with a short hint.
//
// These functions know nothing of HTTP: the server hands over the request
// body and writes the returned reply value. They are thread-safe; the store
// serialises changes.
#pragma once

#include <string>
#include <string_view>

#include "base/api_reply.h"
#include "settings/settings.h"

namespace murmuro {

// The reply to one settings call: {"settings": view} on success, or
// {"error": text} with "Couldn't read the settings." when the body cannot be
// decoded (`bodyOk` is false when reading it failed) or "Couldn't save the
// settings: " and the system's text when saving failed (the change then
// stays in memory).
ApiReply handleSettings(SettingsStore& store, std::string_view body, bool bodyOk);

// The settings as the page sees them: every member in record order without
// the protected forms, then whether each key is saved and a hint to it
// ("saved", or "saved, ends in …" and the last four bytes of a key of eight
// bytes or more), the platform ("windows" or "posix") and the table of
// services ("services": each one's name, the view's and the body's members
// for it, how its keys begin and whether it has options of its own). Never
// more of a key than that.
ApiReply settingsView(const SettingsStore& store);

// A pasted key or token tidied: white space trimmed, one "Bearer " and then
// one "bearer " prefix removed, then quotes and spaces stripped from both
// ends.
std::string cleanKey(std::string_view text);

}  // namespace murmuro
