// How the source of each service in the table of settings/services.h is
// made from the saved settings: the adapter for that row, or the friendly
// error saying what to set up first. A service's row there and its maker
// here go together.
#pragma once

#include <memory>

#include "base/error.h"
#include "settings/services.h"
#include "settings/settings.h"
#include "sources/source.h"

namespace murmuro {

// The source of `service` (a row of kServices) for `settings`, or the
// adapter's friendly error saying what to set up first. It does not contact
// the service; failures of its fetch and test are errors the user can read
// (errMessage).
Result<std::unique_ptr<Source>> serviceSource(const ServiceSettings& service,
                                              const Settings& settings);

}  // namespace murmuro
