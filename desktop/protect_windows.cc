// Protection on Windows: the Data Protection API for the current user
// account, with the build's entropy bytes. The functions are bound from the
// system's own crypt32.dll and kernel32.dll on first use.
#include <windows.h>

#include <string>

#include "base/utf8.h"
#include "desktop/protect_internal.h"

namespace murmuro {
namespace {

// DATA_BLOB, declared here so that the lean Windows headers suffice.
struct DataBlob {
  DWORD cbData = 0;
  BYTE* pbData = nullptr;

  // A fresh copy of the bytes the blob points at.
  std::string bytes() const {
    if (cbData == 0) return std::string();
    return std::string(reinterpret_cast<const char*>(pbData), cbData);
  }
};

constexpr DWORD kUIForbidden = 0x1;  // CRYPTPROTECT_UI_FORBIDDEN

using ProtectFn = BOOL(WINAPI*)(DataBlob* in, LPCWSTR description, DataBlob* entropy,
                                void* reserved, void* prompt, DWORD flags, DataBlob* out);
using UnprotectFn = BOOL(WINAPI*)(DataBlob* in, LPWSTR* description, DataBlob* entropy,
                                  void* reserved, void* prompt, DWORD flags, DataBlob* out);
using LocalFreeFn = HLOCAL(WINAPI*)(HLOCAL memory);

// The operating system's message for `code`, without the closing full stop
// and line break.
Error systemError(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr)
    text = fromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (text.empty()) text = "system error " + std::to_string(code);
  return Error::other(text);
}

template <class Fn>
Fn bind(HMODULE module, const char* name) {
  if (module == nullptr) return nullptr;
  // Through void(*)(), which a function pointer may be cast from and to.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct DataProtection {
  ProtectFn protect = nullptr;
  UnprotectFn unprotect = nullptr;
  LocalFreeFn localFree = nullptr;
  Error err;  // why binding failed
};

// Bound once; only from the system folder, so a crypt32.dll lying beside
// the program or in the working directory is never loaded.
const DataProtection& dataProtection() {
  static const DataProtection api = [] {
    DataProtection d;
    HMODULE crypt32 = LoadLibraryExW(L"crypt32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (crypt32 == nullptr) {
      d.err = systemError(GetLastError()).wrap("crypt32.dll");
      return d;
    }
    HMODULE kernel32 = LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    d.protect = bind<ProtectFn>(crypt32, "CryptProtectData");
    d.unprotect = bind<UnprotectFn>(crypt32, "CryptUnprotectData");
    d.localFree = bind<LocalFreeFn>(kernel32, "LocalFree");
    if (d.protect == nullptr || d.unprotect == nullptr || d.localFree == nullptr) {
      d.err = Error::other("the data protection functions are missing from this system");
    }
    return d;
  }();
  return api;
}

DataBlob blobOf(std::string_view bytes) {
  DataBlob b;
  if (!bytes.empty()) {
    b.cbData = static_cast<DWORD>(bytes.size());
    b.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  }
  return b;
}

// Runs CryptProtectData (protect) or CryptUnprotectData on `input` and
// returns a copy of the result; the system's buffer is wiped and released
// on every way out.
Result<std::string> runDataProtection(bool protect, std::string_view input,
                                      std::string_view entropy) {
  const DataProtection& api = dataProtection();
  if (!api.err.ok()) return api.err;
  if (input.size() > MAXDWORD || entropy.size() > MAXDWORD)
    return Error::other("the value is too large to protect");

  DataBlob in = blobOf(input);
  DataBlob extra = blobOf(entropy);
  DataBlob out;
  BOOL ok = protect ? api.protect(&in, nullptr, &extra, nullptr, nullptr, kUIForbidden, &out)
                    : api.unprotect(&in, nullptr, &extra, nullptr, nullptr, kUIForbidden, &out);
  if (!ok) return systemError(GetLastError());

  struct Release {
    const DataProtection& api;
    DataBlob& blob;
    ~Release() {
      if (blob.pbData == nullptr) return;
      SecureZeroMemory(blob.pbData, blob.cbData);
      api.localFree(blob.pbData);
    }
  } release{api, out};
  return out.bytes();
}

}  // namespace

namespace internal {

Result<std::string> protectBytesWith(std::string_view clear, std::string_view entropy) {
  return runDataProtection(/*protect=*/true, clear, entropy);
}

Result<std::string> unprotectBytesWith(std::string_view protectedBytes, std::string_view entropy) {
  return runDataProtection(/*protect=*/false, protectedBytes, entropy);
}

}  // namespace internal

}  // namespace murmuro
