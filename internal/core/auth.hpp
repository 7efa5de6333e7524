#pragma once
// Device identity and authorised backend calls. The device registers itself with the
// backend under an id derived from the machine id, keeps the access and refresh
// tokens it gets in a protected file, refreshes or registers again as needed, and
// sends every authorised call with its access token, repeating a call once after a 401.
//
// Safe to call from many threads; nothing serialises registration or refresh, so two
// concurrent callers may both renew and the last stored pair wins. Tokens never appear
// in error texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/error.hpp"
#include "internal/core/api_client.hpp"
#include "internal/json/codec.hpp"

namespace core {

// The backend's "client version too old" answer (426) to a JSON call. Recognise it
// with Is(), never by its text.
extern const base::Error errUpgradeRequired;

struct tokenPair {
  std::string Access;
  std::string Refresh;

  static constexpr std::string_view kJsonName = "tokenPair";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("access", &tokenPair::Access),
                      json::Field("refresh", &tokenPair::Refresh)};
  }
};

// The device id ("win-" and 32 hex digits); created and stored when needed.
base::Result<std::string> getDeviceID();

// Makes sure usable tokens exist, registering or refreshing as needed.
base::Result<void> ensureAuth();

// An authorised request: `apiBase` + `path`, the access token and the app headers;
// after a 401 the tokens are renewed and the request is sent once more, and that
// answer (a second 401 included) is the result.
base::Result<apiResponse> apiRequest(std::string_view method, std::string_view path,
                                     std::optional<std::string_view> body);

// The body of an authorised GET that answered 200; 426 gives errUpgradeRequired,
// another status "<path> <status>".
base::Result<std::string> apiGetBody(std::string_view path);

// The text of the first JSON value in `body` (what follows it is ignored).
base::Result<std::string> firstJSONValue(std::string_view body);

// An authorised GET whose 200 answer is decoded (its first JSON value) into `target`.
template <class T>
base::Result<void> apiGetJSON(std::string_view path, T& target) {
  auto body = apiGetBody(path);
  if (!body) return std::unexpected(body.error());
  auto value = firstJSONValue(*body);
  if (!value) return std::unexpected(value.error());
  return json::Decode(*value, target);
}

// ---- the steps above, exposed for tests ----

// The machine id, cached once read; "" when it cannot be read.
std::string machineHWID();
// The first 32 hex digits of SHA-256(prefix + the normalised machine id).
std::string hwHash(std::string_view guid);
// n random bytes as 2n hex digits; the Unix time in nanoseconds if randomness fails.
std::string randomHex(std::size_t n);
tokenPair loadTokens();
void saveTokens(const std::string& access, const std::string& refresh);
// True when the token cannot be used: not a JWT with a readable `exp`, or `exp` is
// less than 30 s after `nowUnix`.
bool jwtExpired(std::string_view token, std::int64_t nowUnix);
bool jwtExpired(std::string_view token);
// The device id under which the stored tokens were obtained ("" when unknown).
std::string authDeviceID();
bool tokensUsable(const tokenPair& pair);
base::Result<void> registerDevice();
base::Result<void> refreshTokens(const std::string& refreshToken);

// Forgets the cached tokens and machine id (in-process tests start afresh).
void ResetAuthCachesForTesting();

}  // namespace core
