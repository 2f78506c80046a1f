#include <system_error>

#include "base/files.h"
#include "base/random.h"

namespace murmuro {
namespace {

constexpr std::size_t kSuffixBytes = 6;  // 12 hexadecimal digits
constexpr std::string_view kTemporaryEnd = ".tmp";

// Whether `name` is `base` + "." + 12 hexadecimal digits + ".tmp".
bool isTemporaryNameOf(std::string_view name, std::string_view base) {
  const std::size_t digits = 2 * kSuffixBytes;
  if (name.size() != base.size() + 1 + digits + kTemporaryEnd.size() || !name.starts_with(base) ||
      name[base.size()] != '.' || !name.ends_with(kTemporaryEnd)) {
    return false;
  }
  for (char c : name.substr(base.size() + 1, digits)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Result<std::filesystem::path> temporaryPathFor(const std::filesystem::path& path) {
  Result<std::string> suffix = randomHex(kSuffixBytes);
  if (!suffix.ok()) return suffix.error();
  std::filesystem::path tmp = path;
  tmp += "." + *suffix + std::string(kTemporaryEnd);
  return tmp;
}

void removeLeftoverTemporaries(const std::filesystem::path& path) {
  const std::string base = pathToUTF8(path.filename());
  std::error_code ec;
  std::filesystem::directory_iterator it(path.parent_path().empty() ? "." : systemPath(path.parent_path()), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (isTemporaryNameOf(pathToUTF8(it->path().filename()), base)) {
      std::error_code ignored;  // another run may have removed it first
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

}  // namespace murmuro
