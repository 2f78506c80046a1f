/*
 * Leaves lookup and storage to the shared cache and supplies the loader that measures what it
 * loads.
 */
#include "fonts/font_table_cache.h"

#include <utility>

namespace murmuro {

std::shared_ptr<const FontTables> FontTableCache::tables(const std::string& key,
                                                         const std::string& head,
                                                         const std::function<FontTables()>& load) {
  return faces_.get(key, head, [&] {
    SharedCache<FontTables>::Made made{load()};
    // Counts table contents only; tags and map overhead are left out.
    for (const auto& [tag, table] : made.value) made.bytes += table.size();
    return made;
  });
}

}  // namespace murmuro
