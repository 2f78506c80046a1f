// Functions of system DLLs bound at run time, from the system folder only.
// The program imports directly only DLLs on the system's known-DLL list;
// any other DLL named in the import table would be searched for beside the
// program first, where a planted copy would be loaded in its place.
#pragma once

#include <windows.h>

namespace murmuro {

// `name` from `dll` in the system folder, or null when either is missing.
// The DLL stays loaded for the rest of the run.
template <class Fn>
Fn systemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  // Through void(*)(), which a function pointer may be cast from and to.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace murmuro
