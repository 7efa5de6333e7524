#pragma once
// The one HTTPS client through which the service reaches the vendor backend: a 20 s
// limit per request, no proxy, the system's trusted roots, and SPKI pinning over the
// verified chain. Every call builds a fresh connection, so a changed pin set or a
// resumed TLS session can never skip the pin check.

#include <openssl/x509.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.hpp"

namespace core {

// Where backend calls go and which keys they trust.
struct apiSettings {
  std::string base;               // "https://host[:port]", no trailing slash
  std::string host;               // host name of `base`, lower case
  std::vector<std::string> pins;  // base64 SHA-256 of a SubjectPublicKeyInfo
  std::string caFile;             // extra trusted roots (PEM); development builds only
  std::chrono::milliseconds timeout{20'000};
};

// The settings in force: the build-time values, overridden in development builds by
// RAVIK_API_BASE, RAVIK_API_PINS (comma-separated) and RAVIK_CA_FILE, read once.
std::shared_ptr<const apiSettings> currentApiSettings();

// The backend's base address in force.
std::string apiBase();

// Replaces the settings for the rest of the process (in-process tests).
void SetApiSettingsForTesting(apiSettings settings);
// Settings as the build values and `RAVIK_*` overrides give them (host derived).
apiSettings apiSettingsFrom(std::string base, std::vector<std::string> pins, std::string caFile);

// One answer. `bodyError` is set when the transfer broke after the headers had
// arrived: `body` then holds the bytes read before the break.
struct apiResponse {
  long status = 0;
  std::string body;
  std::optional<base::Error> bodyError;
};

// One request through the pinned client. `headers` are complete "Name: value" lines;
// a present `body` (even an empty one) is sent as the request content. Transport
// failures (no connection, time-out, TLS, pin mismatch) are errors whose text starts
// with the method and path.
base::Result<apiResponse> apiClientDo(std::string_view method, std::string_view path,
                                      const std::vector<std::string>& headers,
                                      std::optional<std::string_view> body);

// Base64 of the SHA-256 of the certificate's DER SubjectPublicKeyInfo ("" on failure).
std::string spkiPin(X509* cert);

// Accepts when a certificate of the verified chain (leaf, intermediate or root)
// carries a pinned key; fails with "SPKI pin mismatch (<host>)" otherwise.
base::Result<void> pinSPKI(STACK_OF(X509) * verifiedChain, const std::vector<std::string>& pins,
                           std::string_view host);

}  // namespace core
