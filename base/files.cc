#include "base/files.h"

#include "base/mutex.h"
#include "base/random.h"

namespace murmuro {
namespace {

constexpr std::size_t kSuffixBytes = 6;  // 12 hexadecimal digits
constexpr std::string_view kTemporaryEnd = ".tmp";

// Whether `name` is `base` + "." + 12 hexadecimal digits + ".tmp".
bool isTemporaryNameOf(std::string_view name, std::string_view base) {
  const std::size_t digits = 2 * kSuffixBytes;
  // The length is compared first, which keeps the index and substr below in range. For "a.json" it
  // must be 6 + 1 + 12 + 4 = 23.
  if (name.size() != base.size() + 1 + digits + kTemporaryEnd.size() || !name.starts_with(base) ||
      name[base.size()] != '.' || !name.ends_with(kTemporaryEnd)) {
    return false;
  }
  for (char c : name.substr(base.size() + 1, digits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Mutex syncFaultMu;
SyncFault syncFault GUARDED_BY(syncFaultMu);  // empty when none is set

}  // namespace

ScopedSyncFault::ScopedSyncFault(SyncFault fault) {
  MutexLock lock(syncFaultMu);
  syncFault = std::move(fault);
}

ScopedSyncFault::~ScopedSyncFault() {
  MutexLock lock(syncFaultMu);
  syncFault = nullptr;
}

Error injectedSyncFault(const std::filesystem::path& path) {
  SyncFault fault;
  {
    MutexLock lock(syncFaultMu);
    if (!syncFault) return Error();
    fault = syncFault;
  }
  return fault(path);
}

std::size_t piecesSize(const FilePieces& pieces) {
  std::size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  return size;
}

std::string joinPieces(const FilePieces& pieces) {
  std::string bytes;
  bytes.reserve(piecesSize(pieces));
  for (const std::string& piece : pieces) bytes += piece;
  return bytes;
}

Result<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path) {
  Result<std::string> suffix = randomHex(kSuffixBytes);
  if (!suffix.ok()) return suffix.error();
  std::filesystem::path tmp = path;
  tmp += "." + *suffix + std::string(kTemporaryEnd);
  return tmp;
}

void removeLeftoverTemporaries(const std::filesystem::path& path) {
  const std::string base = pathToUTF8(path.filename());
  // A bare file name has an empty parent, which stands for the current folder.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  for (const std::string& name : namesInFolder(folder)) {
    // Best effort: another run may have removed it first.
    if (isTemporaryNameOf(name, base)) (void)removeFile(folder / pathFromUTF8(name));
  }
}

}  // namespace murmuro
