#pragma once
// HS256 JSON Web Tokens as the dev backend issues and checks them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace devbackend {

struct Claims {
  std::string sub;  // device id
  std::string typ;  // "access" or "refresh"
  std::int64_t iat = 0;
  std::int64_t exp = 0;
  std::string jti;  // makes every issued token unique
};

std::string SignJwt(const Claims& claims, std::string_view secret);

// The claims of a token carrying a valid signature under `secret`; nullopt otherwise.
// Expiry is left to the caller.
std::optional<Claims> VerifyJwt(std::string_view token, std::string_view secret);

std::string Base64UrlEncode(std::string_view bytes);
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace devbackend
