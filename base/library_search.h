// Where the program's libraries may be loaded from.
#pragma once

namespace murmuro {

// Called first thing at start-up. Windows: every DLL loaded later by name,
// by this program or by a system DLL on its behalf, comes from the system
// folder only, never from the program's folder (a Downloads folder, where a
// planted copy could lie) or the working directory. Elsewhere the dynamic
// linker's system paths already hold, and this does nothing.
void restrictLibrarySearch();

}  // namespace murmuro
