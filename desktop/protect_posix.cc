// Protection on Linux: AES-256-GCM under a random 32-byte key of the user's
// own, kept in "secret-key" in $XDG_DATA_HOME/Murmuro (else
// ~/.local/share/Murmuro): outside the configuration folder, so a copied or
// shared settings file does not carry the key that opens it. The folder is
// 0700 and the file 0600. The protected form is the 12-byte nonce, the
// ciphertext and the 16-byte tag; the entropy bytes are the associated data,
// so other entropy, another key or any changed byte fails the tag check.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/random.h"
#include "desktop/protect_internal.h"
#include "desktop/xdg_posix.h"

namespace murmuro {
namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Bytes that are wiped when they go out of scope.
struct SecretBytes {
  std::string bytes;
  ~SecretBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytesOf(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytesOf(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

Result<std::filesystem::path> keyFolder() {
  std::filesystem::path base = xdgBaseFolder("XDG_DATA_HOME", ".local/share");
  if (base.empty())
    return Error::other(
        "no home folder to keep the secret key in (HOME is not set, and the user database "
        "names none)");
  return base / "Murmuro";
}

// The key in `file`; std::nullopt when there is no such file. A file that is
// not a regular file of this user, or not exactly a key long, is refused
// rather than replaced: replacing it would lose whatever it protected. The
// open follows no link and does not block, so a FIFO planted at the key's
// place is refused at once. A key that others may read is made owner-only.
Result<std::optional<std::string>> readKey(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return lastSystemError("open " + file.string());
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return Error::other(file.string() + " is not a secret key file of this user");
  }
  if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0) {
    Error err = lastSystemError("chmod " + file.string());
    ::close(fd);
    return err.wrap("the secret key file " + file.string() + " is open to other users");
  }
  std::string key(kKeySize + 1, '\0');
  std::size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error err = lastSystemError("read " + file.string());
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != kKeySize) {
    OPENSSL_cleanse(key.data(), key.size());
    return Error::other("the secret key file " + file.string() + " is damaged");
  }
  key.resize(kKeySize);
  return std::optional<std::string>(std::move(key));
}

Error writeWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return lastSystemError("write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Error();
}

// Makes the key's name durable: settings saved under a key that a crash
// then lost could never be read back. Best effort; the key works either way.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a fresh key to a temporary file, then link()s it into place: link
// never replaces an existing name, so when two processes race exactly one key
// wins and both go on to read that one.
Error createKey(const std::filesystem::path& folder, const std::filesystem::path& file) {
  if (Error err = makePrivateFolder(folder); !err.ok()) return err;
  Result<std::string> fresh = randomBytes(kKeySize);
  if (!fresh.ok()) return fresh.error();
  SecretBytes key{std::move(*fresh)};
  Result<std::string> suffix = randomHex(6);
  if (!suffix.ok()) return suffix.error();
  std::filesystem::path tmp = file;
  tmp += "." + *suffix + ".tmp";  // unique to this attempt, even between threads
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return lastSystemError("open " + tmp.string());
  Error err = writeWhole(fd, key.bytes);
  if (err.ok() && ::fsync(fd) != 0) err = lastSystemError("fsync " + tmp.string());
  if (::close(fd) != 0 && err.ok()) err = lastSystemError("close " + tmp.string());
  if (err.ok() && ::link(tmp.c_str(), file.c_str()) != 0 && errno != EEXIST) {
    err = lastSystemError("link " + file.string());
  }
  ::unlink(tmp.c_str());
  if (err.ok()) syncFolder(folder);
  return err;
}

// The user's key. Only protecting may create it: unprotecting without a key
// simply fails, since nothing can have been protected under a key that never
// existed.
Result<std::string> userKey(bool create) {
  Result<std::filesystem::path> folder = keyFolder();
  if (!folder.ok()) return folder.error();
  std::filesystem::path file = *folder / "secret-key";
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<std::optional<std::string>> found = readKey(file);
    if (!found.ok()) return found.error();
    if (found->has_value()) {
      // The key's folder is owner-only like the key itself.
      if (Error err = makePrivateFolder(*folder); !err.ok()) return err;
      return std::move(**found);
    }
    if (!create) return Error::other("there is no secret key to unprotect with");
    if (Error err = createKey(*folder, file); !err.ok()) return err;
  }
  return Error::other("the secret key file " + file.string() + " vanished while it was made");
}

Error cipherError(const char* what) {
  return Error::other(std::string("AES-256-GCM ") + what + " failed");
}

}  // namespace

namespace internal {

Result<std::string> protectBytesWith(std::string_view clear, std::string_view entropy) {
  if (clear.size() > INT_MAX / 2 || entropy.size() > INT_MAX) return cipherError("input size");
  Result<std::string> key = userKey(/*create=*/true);
  if (!key.ok()) return key.error();
  SecretBytes k{std::move(*key)};
  Result<std::string> nonce = randomBytes(kNonceSize);
  if (!nonce.ok()) return nonce.error();

  CipherContext ctx(EVP_CIPHER_CTX_new());
  std::string out = *nonce;
  out.resize(kNonceSize + clear.size() + kTagSize);
  int len = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(k.bytes),
                                 bytesOf(*nonce)) != 1) {
    return cipherError("setup");
  }
  if (!entropy.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytesOf(entropy),
                                            static_cast<int>(entropy.size())) != 1) {
    return cipherError("encryption");
  }
  if (!clear.empty() && EVP_EncryptUpdate(ctx.get(), bytesOf(out) + kNonceSize, &len,
                                          bytesOf(clear), static_cast<int>(clear.size())) != 1) {
    return cipherError("encryption");
  }
  if (EVP_EncryptFinal_ex(ctx.get(), bytesOf(out) + kNonceSize + clear.size(), &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          bytesOf(out) + kNonceSize + clear.size()) != 1) {
    return cipherError("encryption");
  }
  return out;
}

Result<std::string> unprotectBytesWith(std::string_view protectedBytes, std::string_view entropy) {
  if (protectedBytes.size() < kNonceSize + kTagSize || protectedBytes.size() > INT_MAX / 2 ||
      entropy.size() > INT_MAX) {
    return Error::other("the protected value has the wrong length");
  }
  Result<std::string> key = userKey(/*create=*/false);
  if (!key.ok()) return key.error();
  SecretBytes k{std::move(*key)};

  std::string_view nonce = protectedBytes.substr(0, kNonceSize);
  std::string_view sealed =
      protectedBytes.substr(kNonceSize, protectedBytes.size() - kNonceSize - kTagSize);
  std::string tag(protectedBytes.substr(protectedBytes.size() - kTagSize));
  SecretBytes clear{std::string(sealed.size(), '\0')};
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(k.bytes),
                                 bytesOf(nonce)) != 1) {
    return cipherError("setup");
  }
  bool ok =
      (entropy.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytesOf(entropy),
                                            static_cast<int>(entropy.size())) == 1) &&
      (sealed.empty() || EVP_DecryptUpdate(ctx.get(), bytesOf(clear.bytes), &len, bytesOf(sealed),
                                           static_cast<int>(sealed.size())) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), bytesOf(clear.bytes) + sealed.size(), &len) == 1;
  // A failed tag check means another key, other entropy or changed bytes; the
  // partial output is wiped with `clear` and never returned.
  if (!ok) return Error::other("the protected value was not made by this user or has been changed");
  return std::string(clear.bytes);
}

}  // namespace internal

}  // namespace murmuro
