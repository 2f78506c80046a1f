#include "base/library_search.h"

namespace murmuro {

void restrictLibrarySearch() {}

}  // namespace murmuro
