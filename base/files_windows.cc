#include <windows.h>

#include <string>

#include "base/files.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    text = fromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
      text.pop_back();
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

// A HANDLE that closes itself.
class FileHandle {
 public:
  explicit FileHandle(HANDLE h) : h_(h) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool close() {
    if (!valid()) return true;
    bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

Error writeAll(FileHandle& file, const std::filesystem::path& path, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      return lastSystemError("write " + path.string());
    }
    bytes.remove_prefix(written);
  }
  if (!file.close()) return lastSystemError("close " + path.string());
  return Error();
}

FileHandle create(const std::filesystem::path& path, DWORD disposition) {
  return FileHandle(CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
}

}  // namespace

Error lastSystemError(std::string_view what) {
  DWORD code = GetLastError();
  return Error::Other(std::string(what) + ": " + systemMessage(code));
}

Error makeFolders(const std::filesystem::path& dir) {
  if (dir.empty()) return Error();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (std::filesystem::is_directory(dir, ec)) return Error();
  return Error::Other("mkdir " + dir.string() + ": " +
                      (ec ? ec.message() : std::string("not a directory")));
}

std::FILE* openForWriting(const std::filesystem::path& path, bool /*ownerOnly*/) {
  return _wfopen(path.wstring().c_str(), L"wb");
}

Error writeNewFile(const std::filesystem::path& path, std::string_view bytes) {
  FileHandle file = create(path, CREATE_NEW);
  if (!file.valid()) return lastSystemError("open " + path.string());
  Error err = writeAll(file, path, bytes);
  if (!err.ok()) {
    file.close();
    DeleteFileW(path.wstring().c_str());
  }
  return err;
}

Error replaceFile(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    FileHandle file = create(tmp, CREATE_ALWAYS);
    if (!file.valid()) return lastSystemError("open " + tmp.string());
    if (Error err = writeAll(file, tmp, bytes); !err.ok()) return err;
  }
  if (!MoveFileExW(tmp.wstring().c_str(), path.wstring().c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastSystemError("rename " + tmp.string() + " " + path.string());
  }
  return Error();
}

}  // namespace murmuro
