// App: the one application record, made at start-up and shared by every
// request handler and by the fetch job for the whole run.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "base/clock.h"
#include "base/context.h"
#include "settings/settings.h"
#include "sources/item.h"

namespace murmuro {

class FetchJob;

struct App {
  App(std::string token, std::unique_ptr<SettingsStore> settings, Clock& clock)
      : token(std::move(token)), settings(std::move(settings)), clock(clock), lastPing(clock.now()) {}

  // Constant after start-up.
  const std::string token;  // 48 lowercase hexadecimal characters
  const std::unique_ptr<SettingsStore> settings;  // has its own mutex
  Clock& clock;
  int port = 0;  // written before serving starts

  // Raised once by the quit call (cancel()); the main loop waits on it.
  Context quit = Context::background();

  // State below is guarded by mu. The only nesting is mu, then a job's own
  // mutex; nothing holds mu across a service call, an export or a dialog.
  std::mutex mu;
  std::shared_ptr<FetchJob> job;                // the current fetch, if any
  std::unordered_map<std::string, Item> items;  // by Key: the job that ended last
  Clock::TimePoint lastPing;                    // the last accepted API call
};

}  // namespace murmuro
