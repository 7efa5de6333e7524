/*
 * Gives the device a backend identity and sends authorised calls. getDeviceID prefers a hash of
 * the machine id, then a stored id, then a new random one. ensureAuth compares that id with the
 * one stored at the last registration, checks the stored tokens' expiry, and then registers,
 * refreshes or does nothing. Tokens live in a process cache guarded by tokensMu and in a protected
 * file; saveTokens updates both, so loadTokens after a renewal sees the new pair. apiRequest runs
 * ensureAuth, sends the call with the cached access token and, on a 401, renews once and repeats
 * the call.
 */
#include "internal/core/auth.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <mutex>

#include <fmt/format.h>

#include "internal/base/build_values.hpp"
#include "internal/json/stream.hpp"
#include "internal/platform/machine.hpp"
#include "internal/secrets/secrets.hpp"

namespace core {

const base::Error errUpgradeRequired("upgrade_required");

namespace {

constexpr unsigned kFileMode = 0600;
constexpr std::string_view kDeviceIDFile = "device_id";
constexpr std::string_view kTokensFile = "tokens.json";
constexpr std::string_view kAuthDeviceFile = "auth_device";
constexpr std::string_view kRegisterPath = "/api/auth/register-device";
constexpr std::string_view kRefreshPath = "/api/v1/auth/refresh";
// A token this close to its expiry is treated as expired already.
constexpr std::int64_t kExpirySlackSeconds = 30;

// A non-empty Access marks the cache as filled; while it is empty, loadTokens reads the file again
// on every call.
std::mutex tokensMu;
tokenPair cachedTokens;  // guarded by tokensMu
std::mutex hwidMu;
// Empty means not yet read; a failed or blank read is not cached, so the next call asks the
// platform again.
std::string cachedHWID;  // guarded by hwidMu

struct registerRequest {
  std::string device_id;
  static constexpr std::string_view kJsonName = "registerRequest";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("device_id", &registerRequest::device_id)};
  }
};

struct refreshRequest {
  std::string refresh_token;
  static constexpr std::string_view kJsonName = "refreshRequest";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("refresh_token", &refreshRequest::refresh_token)};
  }
};

struct tokenAnswer {
  std::string access_token;
  std::string refresh_token;
  static constexpr std::string_view kJsonName = "tokenAnswer";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("access_token", &tokenAnswer::access_token),
                      json::Field("refresh_token", &tokenAnswer::refresh_token)};
  }
};

// exp stays 0 when the payload has no such field, and jwtExpired treats 0 as expired.
struct jwtClaims {
  std::int64_t exp = 0;
  static constexpr std::string_view kJsonName = "jwtClaims";
  static constexpr auto JsonFields() { return std::tuple{json::Field("exp", &jwtClaims::exp)}; }
};

// Returns a view into `s`, so each caller here copies the result into a std::string before keeping
// it.
std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  auto first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

std::int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Standard base64 with its padding; any other character, or padding anywhere but at
// the end, fails.
std::optional<std::string> decodeBase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  // A '=' before the trailing padding is outside the alphabet and fails here, as does any
  // character of the URL-safe alphabet that was not mapped back.
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    char c = text[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  // Every 4 characters give at most 3 bytes, so this buffer always holds the decoded output.
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  // Example: an 8-character text ending in "==" passes the checks above, EVP_DecodeBlock reports 6
  // bytes, and the resize below keeps 4.
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) - pad);  // EVP_DecodeBlock counts padding as bytes
  return out;
}

// Sends a register or refresh call (no authorisation, no app headers) and decodes the
// token answer. `label` names the call in errors; decoding errors say no more than
// that, as the answer holds tokens.
base::Result<tokenAnswer> tokenCall(std::string_view label, std::string_view path,
                                    const std::string& body) {
  auto resp = apiClientDo("POST", path, {"Content-Type: application/json"}, body);
  if (!resp) return std::unexpected(resp.error());
  // The status is judged before bodyError, so a non-200 answer reports its status even when its
  // body broke off.
  if (resp->status != 200) return base::Fail(fmt::format("{} {}", label, resp->status));
  if (resp->bodyError) return std::unexpected(*resp->bodyError);
  tokenAnswer answer;
  auto value = firstJSONValue(resp->body);
  if (!value || !json::Decode(*value, answer)) {
    return base::Fail(fmt::format("{}: undecodable token answer", label));
  }
  return answer;
}

base::Result<apiResponse> sendAuthorised(std::string_view method, std::string_view path,
                                         std::optional<std::string_view> body,
                                         const std::string& token) {
  std::vector<std::string> headers;
  // Content-Type goes only with a body, so GET requests carry none.
  if (body) headers.emplace_back("Content-Type: application/json");
  headers.push_back("Authorization: Bearer " + token);
  headers.push_back(fmt::format("X-App-Platform: {}", base::kPlatformName));
  headers.push_back(fmt::format("X-App-Version: {}", base::kAppVersion));
  return apiClientDo(method, path, headers, body);
}

}  // namespace

std::string machineHWID() {
  std::lock_guard lock(hwidMu);
  if (!cachedHWID.empty()) return cachedHWID;
  auto id = platform::MachineId();
  if (!id) return "";
  // The trimmed id is both cached and returned; an id of only whitespace returns "" and leaves the
  // cache empty.
  std::string guid(trimSpace(*id));
  if (!guid.empty()) cachedHWID = guid;
  return guid;
}

std::string hwHash(std::string_view guid) {
  std::string norm(trimSpace(guid));
  std::transform(norm.begin(), norm.end(), norm.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // After trimming and lower-casing, braces are stripped from both ends in any number, so "
  // {{ABC}}\n" and "abc" give the same hash.
  auto first = norm.find_first_not_of("{}");
  norm = first == std::string::npos ? "" : norm.substr(first, norm.find_last_not_of("{}") - first + 1);
  std::string input = std::string(base::kHwidPrefix) + norm;
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest.data());
  std::string hex;
  for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
  // 32 hex digits, i.e. the first 16 of the 32 digest bytes.
  return hex.substr(0, 32);
}

std::string randomHex(std::size_t n) {
  std::string bytes(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n)) != 1) {
    // This fallback is a decimal count of nanoseconds on the wall clock, not 2n hex digits.
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
  }
  std::string hex;
  for (char b : bytes) hex += fmt::format("{:02x}", static_cast<unsigned char>(b));
  return hex;
}

base::Result<std::string> getDeviceID() {
  (void)secrets::EnsureBaseDir();
  // The machine-derived id takes precedence and overwrites any stored id, so a later run without
  // the machine id falls back to this same value; a failed write does not stop the id being used.
  if (std::string guid = machineHWID(); !guid.empty()) {
    std::string id = "win-" + hwHash(guid);
    (void)secrets::WriteFile(kDeviceIDFile, id, kFileMode);
    return id;
  }
  if (auto stored = secrets::ReadFile(kDeviceIDFile)) {
    if (auto id = trimSpace(*stored); !id.empty()) return std::string(id);
  }
  // Only a random id must be stored, since it cannot be recreated: a write failure returns the
  // error instead of an id that would differ on the next call.
  std::string id = "win-" + randomHex(16);
  if (auto w = secrets::WriteFile(kDeviceIDFile, id, kFileMode); !w) {
    return std::unexpected(w.error());
  }
  return id;
}

tokenPair loadTokens() {
  std::lock_guard lock(tokensMu);
  if (!cachedTokens.Access.empty()) return cachedTokens;
  auto content = secrets::ReadFile(kTokensFile);
  if (!content) return {};
  (void)json::Decode(*content, cachedTokens);  // a damaged file reads as what it holds
  return cachedTokens;
}

void saveTokens(const std::string& access, const std::string& refresh) {
  // The cache is set before the file is written, and a failed encode or write is ignored, so this
  // process keeps using the pair even when the file lacks it.
  tokenPair pair{access, refresh};
  {
    std::lock_guard lock(tokensMu);
    cachedTokens = pair;
  }
  if (auto text = json::Encode(pair)) (void)secrets::WriteFile(kTokensFile, *text, kFileMode);
}

bool jwtExpired(std::string_view token, std::int64_t nowUnix) {
  auto dot1 = token.find('.');
  if (dot1 == std::string_view::npos) return true;
  auto dot2 = token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return true;
  }
  std::string payload(token.substr(dot1 + 1, dot2 - dot1 - 1));
  std::replace(payload.begin(), payload.end(), '-', '+');
  std::replace(payload.begin(), payload.end(), '_', '/');
  // base64url drops padding; payload lengths of 2 and 3 modulo 4 get it back here, while 1 modulo
  // 4 is left alone and fails the length check in decodeBase64.
  if (payload.size() % 4 == 2) payload += "==";
  if (payload.size() % 4 == 3) payload += "=";
  auto bytes = decodeBase64(payload);
  if (!bytes) return true;
  jwtClaims claims;
  if (!json::Decode(*bytes, claims) || claims.exp == 0) return true;
  // Keeps the subtraction below from overflowing when exp is near the smallest int64.
  if (claims.exp < std::numeric_limits<std::int64_t>::min() + kExpirySlackSeconds) return true;
  // Example with now = 1,700,000,000: exp = now + 30 gives now >= now, so expired; exp = now + 31
  // is still usable.
  return nowUnix >= claims.exp - kExpirySlackSeconds;
}

bool jwtExpired(std::string_view token) { return jwtExpired(token, unixNow()); }

std::string authDeviceID() {
  auto content = secrets::ReadFile(kAuthDeviceFile);
  return content ? std::string(trimSpace(*content)) : std::string();
}

bool tokensUsable(const tokenPair& pair) {
  bool accessOK = !pair.Access.empty() && !jwtExpired(pair.Access);
  bool refreshOK = !pair.Refresh.empty() && !jwtExpired(pair.Refresh);
  // One usable token is enough: an expired access token with a live refresh token leads ensureAuth
  // to refresh rather than register.
  return accessOK || refreshOK;
}

base::Result<void> ensureAuth() {
  auto id = getDeviceID();
  std::string deviceID = id ? *id : std::string();
  tokenPair pair = loadTokens();
  std::string previous = authDeviceID();
  // Registration is chosen when no device id could be obtained (a getDeviceID error becomes an
  // empty id, and registerDevice then reports it), when the tokens were obtained under another
  // device id, or when neither token is usable.
  if (deviceID.empty() || deviceID != previous || !tokensUsable(pair)) return registerDevice();
  if (pair.Access.empty() || jwtExpired(pair.Access)) {
    // A refresh that fails for any reason, transport errors included, falls back to a full
    // registration.
    if (!refreshTokens(pair.Refresh)) return registerDevice();
  }
  return {};
}

base::Result<void> registerDevice() {
  auto id = getDeviceID();
  if (!id) return std::unexpected(id.error());
  auto answer = tokenCall("register", kRegisterPath, *json::Encode(registerRequest{*id}));
  if (!answer) return std::unexpected(answer.error());
  saveTokens(answer->access_token, answer->refresh_token);
  (void)secrets::WriteFile(kAuthDeviceFile, *id, kFileMode);
  return {};
}

base::Result<void> refreshTokens(const std::string& refreshToken) {
  auto answer = tokenCall("refresh", kRefreshPath, *json::Encode(refreshRequest{refreshToken}));
  if (!answer) return std::unexpected(answer.error());
  saveTokens(answer->access_token, answer->refresh_token);
  return {};
}

base::Result<apiResponse> apiRequest(std::string_view method, std::string_view path,
                                     std::optional<std::string_view> body) {
  if (auto auth = ensureAuth(); !auth) return std::unexpected(auth.error());
  // Read again after ensureAuth, which may have replaced the pair in the cache.
  tokenPair pair = loadTokens();
  auto resp = sendAuthorised(method, path, body, pair.Access);
  // Transport errors and every status other than 401 are returned as they are; only a 401 leads to
  // the single renewal below.
  if (!resp || resp->status != 401) return resp;
  // Renewal failures show in the repeated call's answer.
  if (!pair.Refresh.empty()) {
    (void)refreshTokens(pair.Refresh);
  } else {
    (void)registerDevice();
  }
  // loadTokens returns the renewed pair from the cache; when renewal failed it still returns the
  // old pair and the call is simply repeated with it.
  return sendAuthorised(method, path, body, loadTokens().Access);
}

base::Result<std::string> firstJSONValue(std::string_view body) {
  std::size_t offset = 0;
  json::StreamReader reader([&](std::span<char> buf) -> base::Result<std::size_t> {
    // offset never exceeds body.size(), so this cannot underflow; it returns 0 once the body is
    // used up, which ends the stream.
    std::size_t n = std::min(buf.size(), body.size() - offset);
    std::copy_n(body.data() + offset, n, buf.data());
    offset += n;
    return n;
  });
  return reader.Next();
}

base::Result<std::string> apiGetBody(std::string_view path) {
  auto resp = apiRequest("GET", path, std::nullopt);
  if (!resp) return std::unexpected(resp.error());
  // 426 is checked before the generic status failure so that callers can tell it apart with Is().
  if (resp->status == 426) return std::unexpected(errUpgradeRequired);
  if (resp->status != 200) return base::Fail(fmt::format("{} {}", path, resp->status));
  // bodyError is looked at only for a 200 answer; other statuses have already returned above.
  if (resp->bodyError) return std::unexpected(*resp->bodyError);
  return std::move(resp->body);
}

void ResetAuthCachesForTesting() {
  {
    std::lock_guard lock(tokensMu);
    cachedTokens = {};
  }
  std::lock_guard lock(hwidMu);
  cachedHWID.clear();
}

}  // namespace core
