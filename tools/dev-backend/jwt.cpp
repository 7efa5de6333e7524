/*
 * Issues and checks HS256 JSON Web Tokens. SignJwt copies the Claims into a serialisable record,
 * base64url-encodes a fixed header and the JSON payload, joins them with a dot and appends the
 * base64url HMAC-SHA256 of that joined text under the secret. VerifyJwt splits a token at its
 * first and last dots, requires exactly three segments, recomputes the HMAC over the first two and
 * compares it in constant time before it decodes the payload back into Claims. The two base64url
 * helpers wrap OpenSSL's standard base64 block codec, swapping the alphabet and dropping or
 * restoring '=' padding.
 */
#include "tools/dev-backend/jwt.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <tuple>

#include "internal/json/codec.hpp"

namespace devbackend {
namespace {

struct ClaimsRecord {
  std::string sub;
  std::string typ;
  std::int64_t iat = 0;
  std::int64_t exp = 0;
  std::string jti;
  static constexpr std::string_view kJsonName = "Claims";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("sub", &ClaimsRecord::sub), json::Field("typ", &ClaimsRecord::typ),
                      json::Field("iat", &ClaimsRecord::iat), json::Field("exp", &ClaimsRecord::exp),
                      json::Field("jti", &ClaimsRecord::jti)};
  }
};

// VerifyJwt never reads this header back, so the algorithm is not taken from the token.
constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";

std::string Hs256(std::string_view data, std::string_view secret) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  // HMAC stores the digest length in len, 32 bytes for SHA-256, which sizes the returned string.
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(), &len);
  return std::string(reinterpret_cast<const char*>(mac.data()), len);
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  // Four characters per started three-byte group plus one for the terminating NUL that
  // EVP_EncodeBlock writes; for 5 bytes that is 4*2+1 = 9.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  // n excludes the NUL; for 5 bytes n is 8, and stripping the single '=' below leaves 7
  // characters.
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& ch : out) {
    if (ch == '+') ch = '-';
    if (ch == '/') ch = '_';
  }
  return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  std::string b64(text);
  for (char& ch : b64) {
    if (ch == '-') ch = '+';
    if (ch == '_') ch = '/';
  }
  // No byte count encodes to a length of 1 mod 4, such as 5 characters; 7 characters are padded to
  // 8 with one '='.
  if (b64.size() % 4 == 1) return std::nullopt;
  while (b64.size() % 4 != 0) b64.push_back('=');
  std::string out(b64.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()),
                          static_cast<int>(b64.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as zero bytes.
  std::size_t pad = b64.ends_with("==") ? 2 : b64.ends_with("=") ? 1 : 0;
  // For "QQ==" n is 3 and pad is 2, so one byte remains.
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string SignJwt(const Claims& claims, std::string_view secret) {
  ClaimsRecord rec{claims.sub, claims.typ, claims.iat, claims.exp, claims.jti};
  std::string signing = Base64UrlEncode(kHeader) + "." + Base64UrlEncode(*json::Encode(rec));
  return signing + "." + Base64UrlEncode(Hs256(signing, secret));
}

std::optional<Claims> VerifyJwt(std::string_view token, std::string_view secret) {
  auto first = token.find('.');
  auto last = token.rfind('.');
  // No dot, or only one dot, means fewer than three segments.
  if (first == std::string_view::npos || first == last) return std::nullopt;
  std::string_view signing = token.substr(0, last);
  // A dot between the first and last one means more than three segments.
  if (signing.find('.', first + 1) != std::string_view::npos) return std::nullopt;
  auto sig = Base64UrlDecode(token.substr(last + 1));
  std::string want = Hs256(signing, secret);
  // The size check must come first because CRYPTO_memcmp reads want.size() bytes from both
  // buffers.
  if (!sig || sig->size() != want.size() ||
      CRYPTO_memcmp(sig->data(), want.data(), want.size()) != 0) {
    return std::nullopt;
  }
  // The payload is decoded only after the signature matches; malformed base64 or JSON yields
  // nullopt.
  auto payload = Base64UrlDecode(token.substr(first + 1, last - first - 1));
  if (!payload) return std::nullopt;
  ClaimsRecord rec;
  if (!json::Decode(*payload, rec)) return std::nullopt;
  return Claims{rec.sub, rec.typ, rec.iat, rec.exp, rec.jti};
}

}  // namespace devbackend
