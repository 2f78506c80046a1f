// Uniscribe (usp10.dll), the Windows script engine behind the Windows side of
// both font seams: script items with their bidi levels, shaping, placement
// and the break opportunities of a string. The DLL is loaded from the
// system folder only, on first use, so a planted copy beside the program is
// never loaded. Windows files only.
#pragma once

#include <windows.h>
#include <usp10.h>

#include <string>
#include <string_view>
#include <vector>

namespace murmuro {

struct Uniscribe {
  decltype(&ScriptItemize) itemize = nullptr;
  decltype(&ScriptShape) shape = nullptr;
  decltype(&ScriptPlace) place = nullptr;
  decltype(&ScriptBreak) breaks = nullptr;
  decltype(&ScriptFreeCache) freeCache = nullptr;

  // Whether every function was found.
  bool usable() const;
};

// The functions, bound once; all null when the system has no usp10.dll.
const Uniscribe& uniscribe();

// Text in UTF-16 as Uniscribe takes it, with the index of the code point
// each unit belongs to (`of[i]`, one past the last for `of[size]`).
struct WideText {
  std::wstring units;
  std::vector<std::size_t> of;
};
WideText toWide(std::u32string_view text);

// The script items of `text` with the embedding levels of a paragraph in a
// left-to-right page (or of text at level 1 when `rtl`); the last entry only
// marks the end. Empty when Uniscribe is missing or fails.
std::vector<SCRIPT_ITEM> scriptItems(const std::wstring& text, bool rtl = false);

}  // namespace murmuro
