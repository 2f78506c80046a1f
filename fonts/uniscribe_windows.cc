/*
 * Binds Uniscribe at run time and prepares text for it. toWide turns code points into UTF-16
 * units, scriptItems splits such units into items, and the index map brings unit positions back to
 * code points. When a needed function is absent, scriptItems gives an empty list rather than
 * calling through a null pointer.
 */
#include "fonts/uniscribe_windows.h"

namespace murmuro {
namespace {

template <class Fn>
Fn bind(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through void(*)(), which a function pointer may be cast from and to.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

bool Uniscribe::usable() const { return itemize && shape && place && breaks && freeCache; }

const Uniscribe& uniscribe() {
  // Initialised once, even with several threads; the module is not released here, so the pointers
  // stay valid.
  static const Uniscribe api = [] {
    HMODULE usp = LoadLibraryExW(L"usp10.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    Uniscribe u;
    u.itemize = bind<decltype(u.itemize)>(usp, "ScriptItemize");
    u.shape = bind<decltype(u.shape)>(usp, "ScriptShape");
    u.place = bind<decltype(u.place)>(usp, "ScriptPlace");
    u.breaks = bind<decltype(u.breaks)>(usp, "ScriptBreak");
    u.freeCache = bind<decltype(u.freeCache)>(usp, "ScriptFreeCache");
    return u;
  }();
  return api;
}

WideText toWide(std::u32string_view text) {
  WideText w;
  w.units.reserve(text.size());
  w.of.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t cp = text[i];
    if (cp > 0xFFFF && cp <= 0x10FFFF) {
      // U+1F600 minus 0x10000 is 0xF600, which splits into 0xD83D and 0xDE00; both units map to
      // the same code point.
      w.units.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      w.units.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
      w.of.insert(w.of.end(), {i, i});
    } else {
      w.units.push_back(static_cast<wchar_t>(cp > 0xFFFF ? 0xFFFD : cp));
      w.of.push_back(i);
    }
  }
  w.of.push_back(text.size());
  return w;
}

std::vector<SCRIPT_ITEM> scriptItems(const std::wstring& text, bool rtl) {
  const Uniscribe& u = uniscribe();
  if (!u.usable() || text.empty()) return {};
  SCRIPT_CONTROL control{};
  SCRIPT_STATE state{};
  state.uBidiLevel = rtl ? 1 : 0;
  const int n = static_cast<int>(text.size());
  std::vector<SCRIPT_ITEM> items(16);
  for (;;) {
    int count = 0;
    // The buffer needs one entry more than the items, for the end mark.
    const HRESULT hr = u.itemize(text.data(), n, static_cast<int>(items.size()) - 1, &control,
                                 &state, items.data(), &count);
    if (SUCCEEDED(hr)) {
      // `count` leaves out the end mark, so one more entry is kept.
      items.resize(static_cast<std::size_t>(count) + 1);
      return items;
    }
    // Only a full buffer is worth a retry, growing 16, 34, 70; items never outnumber units, so
    // once it exceeds the text by more than two the failure is final.
    if (hr != E_OUTOFMEMORY || items.size() > text.size() + 2) return {};
    items.resize(items.size() * 2 + 2);
  }
}

}  // namespace murmuro
