/*
 * Seals data to this machine on POSIX. A 32-byte random secret in an owner-only key file is
 * combined with the machine id through HKDF-SHA256 into an AES-256-GCM key. Each seal or open
 * rereads both files and derives the key again. A blob is a 12-byte nonce, then ciphertext as long
 * as the data, then a 16-byte tag, so 5 bytes of data seal into 33.
 */
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "internal/platform/files.hpp"
#include "internal/platform/machine.hpp"
#include "internal/platform/posix/errno_error.hpp"
#include "internal/platform/random.hpp"

namespace platform {
namespace {

constexpr const char* kDefaultMachineIdFile = "/etc/machine-id";
// Outside the data directory, so a copy of that directory carries no key.
constexpr const char* kDefaultKeyFile = "/etc/ravik-vpn/machine.key";
constexpr std::size_t kSecretSize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// An empty variable counts as unset.
std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

base::Result<void> FillRandom(unsigned char* out, std::size_t n) {
  return platform::FillRandom(std::span<unsigned char>(out, n));
}

// The machine's random secret, created on first use. Creation publishes the file with
// link(), which fails if another process got there first; then that one's secret wins.
base::Result<std::string> MachineSecret() {
  std::string path = EnvOr("RAVIK_MACHINE_KEY", kDefaultKeyFile);
  // A key file of exactly 32 bytes is used as it is. A missing file or any other size leads to
  // making a secret.
  if (auto existing = ReadFile(path); existing && existing->size() == kSecretSize) return *existing;

  auto slash = path.find_last_of('/');
  // The parent folder is made with mode 0700, except when the path has no '/' or its only '/' is
  // the leading one.
  if (slash != std::string::npos && slash > 0) {
    if (auto made = MakeDirs(path.substr(0, slash), 0700); !made) return std::unexpected(made.error());
  }
  std::array<unsigned char, kSecretSize> secret{};
  if (auto r = FillRandom(secret.data(), secret.size()); !r) return std::unexpected(r.error());
  std::array<unsigned char, 6> tag{};
  if (auto r = FillRandom(tag.data(), tag.size()); !r) return std::unexpected(r.error());
  // The new secret first goes to a name with a random suffix, created exclusively with owner-only
  // access.
  std::string tmp = path + ".new-";
  for (unsigned char b : tag) tmp += "0123456789abcdef"[b & 0xF];
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(ErrnoError("create machine key", errno));
  bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
                 ::fsync(fd) == 0;
  ::close(fd);
  // link fails when path already exists, so the first process to link wins. Every caller then
  // rereads path and returns the winner's secret. An existing file of the wrong size is not
  // replaced this way, and the reread reports its size.
  if (written) (void)::link(tmp.c_str(), path.c_str());
  ::unlink(tmp.c_str());
  auto stored = ReadFile(path);
  if (!stored) return std::unexpected(stored.error());
  if (stored->size() != kSecretSize) return base::Fail("machine key " + path + ": wrong size");
  return *stored;
}

// HKDF-SHA256(secret, info = machine id): the key changes with either.
base::Result<std::array<unsigned char, 32>> MachineKey() {
  auto secret = MachineSecret();
  if (!secret) return std::unexpected(secret.error());
  auto id = MachineId();
  if (!id) return std::unexpected(id.error());
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
      EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), &EVP_PKEY_CTX_free);
  // The salt length leaves out the string's terminating NUL.
  static constexpr unsigned char kSalt[] = "RNDPAPI1 machine scope";
  std::array<unsigned char, 32> key{};
  std::size_t len = key.size();
  // Any failing step gives the same generic error. The 32-byte output is the AES-256 key size.
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), kSalt, sizeof kSalt - 1) <= 0 ||
      EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), reinterpret_cast<const unsigned char*>(secret->data()),
                                 static_cast<int>(secret->size())) <= 0 ||
      EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(id->data()),
                                  static_cast<int>(id->size())) <= 0 ||
      EVP_PKEY_derive(ctx.get(), key.data(), &len) <= 0) {
    return base::Fail("machine key: derivation failed");
  }
  return key;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

base::Result<std::string> MachineId() {
  std::string path = EnvOr("RAVIK_MACHINE_ID_FILE", kDefaultMachineIdFile);
  auto content = ReadFile(path);
  if (!content) return std::unexpected(content.error());
  std::string id = *content;
  // Only space, tab, CR and LF are trimmed, at both ends. An id that is nothing but these is an
  // error.
  auto is_space = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!id.empty() && is_space(id.back())) id.pop_back();
  std::size_t start = 0;
  while (start < id.size() && is_space(id[start])) ++start;
  id.erase(0, start);
  if (id.empty()) return base::Fail("machine id " + path + ": empty");
  return id;
}

base::Result<std::string> SealForMachine(std::string_view data) {
  auto key = MachineKey();
  if (!key) return std::unexpected(key.error());
  // The output is sized up front: the nonce, then as many ciphertext bytes as data bytes because
  // GCM adds no padding, then the tag.
  std::string out(kNonceSize + data.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // Each seal gets a fresh random nonce, so sealing the same data twice gives different blobs.
  if (auto r = FillRandom(nonce, kNonceSize); !r) return std::unexpected(r.error());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  int tail = 0;
  auto* body = nonce + kNonceSize;
  // The ciphertext is written in place after the nonce. In GCM, Final adds no bytes, and the tag
  // is fetched into the last 16 bytes. No additional authenticated data is used.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), body + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          body + data.size()) != 1) {
    return base::Fail("seal: encryption failed");
  }
  return out;
}

base::Result<std::string> OpenForMachine(std::string_view blob) {
  // This check runs before the key is derived, so a blob under 28 bytes fails without touching the
  // key files.
  if (blob.size() < kNonceSize + kTagSize) return base::Fail("open sealed data: too short");
  auto key = MachineKey();
  if (!key) return std::unexpected(key.error());
  const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data());
  // For example, a 33-byte blob has 33 - 12 - 16 = 5 bytes of ciphertext.
  std::size_t body_size = blob.size() - kNonceSize - kTagSize;
  const auto* body = nonce + kNonceSize;
  std::string out(body_size, '\0');
  std::array<unsigned char, kTagSize> tag{};
  std::copy_n(body + body_size, kTagSize, tag.begin());
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  int tail = 0;
  auto* plain = reinterpret_cast<unsigned char*>(out.data());
  // The expected tag must be set before Final. Final fails on a tag mismatch, which is what
  // another machine's key or any changed byte produces.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), plain, &len, body, static_cast<int>(body_size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), plain + len, &tail) != 1) {
    return base::Fail("open sealed data: not sealed on this machine, or damaged");
  }
  return out;
}

}  // namespace platform
