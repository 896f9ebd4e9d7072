/*
 * Seals and opens password strings with libsodium secretbox under a per-user 32-byte key file
 * found through XDG_CONFIG_HOME or HOME. Encryption creates the key if needed, writing it to a
 * private temporary file and linking it into place. Decryption only reads the key. A stored value
 * is the prefix plus base64 of the nonce followed by the MAC and ciphertext. Key buffers live in
 * KeyHolder so they are wiped on every return path.
 */
#include "platform/password/password.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacBytes = crypto_secretbox_MACBYTES;
constexpr const char* kKeyDirName = "orvane";
constexpr const char* kKeyFileName = "password.key";

using Key = std::array<unsigned char, kKeyBytes>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

// sodium_init runs once per process through the static initialiser, and its result, failure
// included, is cached for every later call.
bool library_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// An empty result makes the key path empty, which read_or_make_key reports as SystemError.
std::string config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // By the XDG base-directory rules a relative value is invalid and ignored.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return std::string();
}

std::string key_dir() {
  const std::string base = config_home();
  return base.empty() ? std::string() : base + "/" + kKeyDirName;
}

// Creates the folder and its missing parents (new folders get mode 0700).
bool make_dirs(const std::string& path) {
  if (path.empty()) return false;
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Loops over short writes and retries EINTR; a write of 0 counts as failure so the loop cannot
// spin.
bool write_all(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

PasswordStatus read_key(const std::string& path, Key* key) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return PasswordStatus::NoKey;  // missing or unreadable
  struct stat st {};
  // Only a regular file of exactly kKeyBytes is a key; a 5-byte file gives BadKey, not NoKey.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != off_t(kKeyBytes)) {
    close(fd);
    return PasswordStatus::BadKey;
  }
  size_t got = 0;
  while (got < kKeyBytes) {
    const ssize_t n = read(fd, key->data() + got, kKeyBytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  // A file that shrinks while being read ends the loop early and gives BadKey.
  return got == kKeyBytes ? PasswordStatus::Ok : PasswordStatus::BadKey;
}

// Reads the key, making a new one when there is none. A new key is written
// to a private temporary file and linked into place, so a key file is never
// seen half written and two processes starting together agree on one key.
PasswordStatus read_or_make_key(Key* key) {
  const std::string path = password_key_path();
  if (path.empty()) return PasswordStatus::SystemError;
  PasswordStatus status = read_key(path, key);
  // Ok and BadKey both return here; only a missing or unreadable file leads to making a key.
  if (status != PasswordStatus::NoKey) return status;
  if (!make_dirs(key_dir())) return PasswordStatus::SystemError;

  std::string tmp = key_dir() + "/.password.key.XXXXXX";
  // mkostemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated copy.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return PasswordStatus::SystemError;
  KeyHolder fresh;
  randombytes_buf(fresh.key.data(), fresh.key.size());
  // The mode is narrowed before any key byte is written, and fsync runs before the link so the
  // linked name never points at unflushed data.
  const bool written = fchmod(fd, 0600) == 0 && write_all(fd, fresh.key.data(), fresh.key.size()) &&
                       fsync(fd) == 0;
  close(fd);
  // link does not replace an existing file: if another process linked first it fails with EEXIST
  // and that key is used instead.
  const bool linked = written && link(name.data(), path.c_str()) == 0;
  // errno is saved before unlink, which may overwrite it.
  const int linkErrno = errno;
  // The temporary name is removed in every case; after a successful link the key stays reachable
  // at path.
  unlink(name.data());
  if (!written) return PasswordStatus::SystemError;
  if (!linked && linkErrno != EEXIST) return PasswordStatus::SystemError;
  // Either ours or the one another process linked first.
  return read_key(path, key);
}

}  // namespace

const char* password_status_text(PasswordStatus status) {
  switch (status) {
    case PasswordStatus::Ok: return "ok";
    case PasswordStatus::NoKey: return "the password key file is missing";
    case PasswordStatus::BadKey: return "the password key file is not a key";
    case PasswordStatus::Damaged: return "the stored password cannot be opened with this key";
    case PasswordStatus::SystemError: return "the password key could not be made or read";
  }
  return "unknown";
}

std::string password_key_path() {
  const std::string dir = key_dir();
  return dir.empty() ? std::string() : dir + "/" + kKeyFileName;
}

PasswordStatus password_encrypt(const std::string& plain, std::string* stored) {
  // Cleared first so any failure leaves the output empty.
  stored->clear();
  if (!library_ready()) return PasswordStatus::SystemError;
  KeyHolder holder;
  const PasswordStatus status = read_or_make_key(&holder.key);
  if (status != PasswordStatus::Ok) return status;

  // Layout is nonce, then MAC and ciphertext; "secret" gives 24 + 16 + 6 = 46 bytes.
  std::vector<unsigned char> box(kNonceBytes + kMacBytes + plain.size());
  unsigned char* nonce = box.data();
  randombytes_buf(nonce, kNonceBytes);
  if (crypto_secretbox_easy(box.data() + kNonceBytes, reinterpret_cast<const unsigned char*>(plain.data()),
                            plain.size(), nonce, holder.key.data()) != 0) {
    return PasswordStatus::SystemError;
  }
  // The length includes the terminating NUL (65 for 46 bytes), which lets b64.data() be appended
  // as a C string.
  const size_t b64Size = sodium_base64_ENCODED_LEN(box.size(), sodium_base64_VARIANT_ORIGINAL);
  std::vector<char> b64(b64Size);
  sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), sodium_base64_VARIANT_ORIGINAL);
  *stored = std::string(kPasswordPrefix) + b64.data();
  return PasswordStatus::Ok;
}

PasswordStatus password_decrypt(const std::string& stored, std::string* plain) {
  plain->clear();
  // Returns before libsodium or the key file is touched, so an empty value never needs a key.
  if (stored.empty()) return PasswordStatus::Ok;
  if (!library_ready()) return PasswordStatus::SystemError;
  const size_t prefixLen = std::strlen(kPasswordPrefix);
  if (stored.compare(0, prefixLen, kPasswordPrefix) != 0) return PasswordStatus::Damaged;

  const std::string text = stored.substr(prefixLen);
  if (text.empty()) return PasswordStatus::Damaged;
  std::vector<unsigned char> box(text.size());  // base64 never decodes to more bytes than characters
  size_t boxLen = 0;
  const char* end = nullptr;
  // end must reach the last character, so trailing non-base64 text is refused. Fewer than 40
  // decoded bytes is Damaged before the key is read: prefix plus "AAAA" decodes to 3 bytes and
  // gives Damaged even with no key file.
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(), nullptr, &boxLen, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || boxLen < kNonceBytes + kMacBytes) {
    return PasswordStatus::Damaged;
  }

  KeyHolder holder;
  // read_key, not read_or_make_key, so decryption never creates a key.
  const PasswordStatus status = read_key(password_key_path(), &holder.key);
  if (status != PasswordStatus::Ok) return status;

  const size_t plainLen = boxLen - kNonceBytes - kMacBytes;
  // One extra byte keeps the buffer non-empty when the password is empty.
  std::vector<unsigned char> out(plainLen + 1);
  if (crypto_secretbox_open_easy(out.data(), box.data() + kNonceBytes, boxLen - kNonceBytes, box.data(),
                                 holder.key.data()) != 0) {
    return PasswordStatus::Damaged;
  }
  plain->assign(reinterpret_cast<const char*>(out.data()), plainLen);
  sodium_memzero(out.data(), out.size());
  return PasswordStatus::Ok;
}

// The mode argument is ignored, and every status other than Ok becomes false.
bool EncryptStringEX(const std::string& plain, std::string& stored, int /*mode*/) {
  return password_encrypt(plain, &stored) == PasswordStatus::Ok;
}

bool DecryptStringEX(const std::string& stored, std::string& plain, int /*mode*/) {
  return password_decrypt(stored, &plain) == PasswordStatus::Ok;
}
