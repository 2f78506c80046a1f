/*
 * Makes a service's source through a table of makers, one per service row.
 */
#include "sources/service_sources.h"

#include <iterator>

#include "sources/bee.h"
#include "sources/fieldy.h"
#include "sources/pocket.h"

namespace murmuro {
namespace {

using SourceMaker = Result<std::unique_ptr<Source>> (*)(const Settings&);

// Row for row with kServices.
constexpr SourceMaker kMakers[] = {newFieldy, newPocket, newBee};
static_assert(std::size(kMakers) == kServiceCount,
              "one maker for each row of kServices, in its order");

}  // namespace

Result<std::unique_ptr<Source>> serviceSource(const ServiceSettings& service,
                                              const Settings& settings) {
  // The row is found by address, so `service` must refer to an element of kServices itself, not a
  // copy.
  return kMakers[&service - kServices](settings);
}

}  // namespace murmuro
