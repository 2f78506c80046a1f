/*
 * Narrows the process's default DLL search to the system folder.
 */
#include <windows.h>

#include "base/library_search.h"

namespace murmuro {

void restrictLibrarySearch() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace murmuro
