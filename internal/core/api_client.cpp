/*
 * Sends HTTPS requests to the vendor backend through libcurl, with SPKI pinning done in OpenSSL.
 * The settings (base, host, pins, extra CA file) are built on first use and cached behind a mutex,
 * and each request holds its own snapshot. setupTls adds the CA file and installs verifyThenPin,
 * which runs the standard chain check and then requires one chain certificate's SPKI hash to be
 * among the pins. Callbacks collect the status and body into a transfer; a failure after the final
 * header block still returns the response, with the error placed in bodyError.
 */
#include "internal/core/api_client.hpp"

#include "internal/base/dev_override.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "internal/base/build_values.hpp"

namespace core {
namespace {

// These deleters let unique_ptr release curl handles, header lists and URL handles with curl's own
// cleanup functions.
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlUrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string pinMismatchText(std::string_view host) {
  return fmt::format("SPKI pin mismatch ({})", host);
}

std::mutex settingsMu;
// Requests hold a shared_ptr copy of these settings, so replacing them for a test never frees
// settings that a running request still reads.
std::shared_ptr<const apiSettings> settings;  // guarded by settingsMu

std::string hostOf(const std::string& base) {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return "";
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return "";
  std::string out = host;
  curl_free(host);
  // The URL API keeps the host's letters as written.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

apiSettings buildSettings() {
  std::string base(base::kApiBase);
  std::vector<std::string> pins(base::kApiPins.begin(), base::kApiPins.end());
  std::string caFile;
#ifdef RAVIK_DEV_OVERRIDES
  auto trimmed = [](std::string_view t) {
    auto first = t.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::string();
    return std::string(t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1));
  };
  auto env = [](const char* name) { return base::DevOverride(name); };
  if (auto v = env("RAVIK_API_BASE")) base = *v;
  // Each override replaces the build value outright. The pins are split on commas, trimmed, and
  // empty items are skipped, so " a, ,b " gives {"a","b"}.
  if (auto v = env("RAVIK_API_PINS")) {
    pins.clear();
    std::string_view rest = *v;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      std::string pin = trimmed(rest.substr(0, comma));
      if (!pin.empty()) pins.push_back(std::move(pin));
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
  }
  if (auto v = env("RAVIK_CA_FILE")) caFile = *v;
#endif
  return apiSettingsFrom(std::move(base), std::move(pins), std::move(caFile));
}

void initCurlOnce() {
  static std::once_flag once;
  // call_once ensures concurrent first requests run the global init only once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What one request's TLS callbacks need, and what they found.
struct tlsState {
  const apiSettings* cfg = nullptr;
  bool pinMismatch = false;
};

// Runs the standard chain verification, then the pin check over the chain it built.
int verifyThenPin(X509_STORE_CTX* storeCtx, void* arg) {
  auto* st = static_cast<tlsState*>(arg);
  if (X509_verify_cert(storeCtx) != 1) return 0;  // the standard failure stands
  if (pinSPKI(X509_STORE_CTX_get0_chain(storeCtx), st->cfg->pins, st->cfg->host)) return 1;
  st->pinMismatch = true;
  // This marks the failure on the store context; apiClientDo recognises a pin mismatch by the
  // pinMismatch flag, not by this code.
  X509_STORE_CTX_set_error(storeCtx, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

CURLcode setupTls(CURL*, void* sslCtx, void* arg) {
  auto* st = static_cast<tlsState*>(arg);
  auto* ctx = static_cast<SSL_CTX*>(sslCtx);
  if (!st->cfg->caFile.empty()) {
    // In addition to the system's roots, which curl has loaded already.
    if (X509_STORE_load_file(SSL_CTX_get_cert_store(ctx), st->cfg->caFile.c_str()) != 1) {
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  // This replaces OpenSSL's own verification for the context, which is why verifyThenPin must call
  // X509_verify_cert itself.
  SSL_CTX_set_cert_verify_callback(ctx, verifyThenPin, st);
  return CURLE_OK;
}

struct transfer {
  std::string body;
  long lastStatus = 0;
  bool headersDone = false;  // the final (non-1xx) header block has ended
};

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* arg) {
  static_cast<transfer*>(arg)->body.append(data, size * n);
  return size * n;
}

// Each header line arrives on its own. A status line records its code, and the blank line ending a
// block sets headersDone only when that code is 200 or above, so a "100 Continue" block is passed
// over.
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* arg) {
  auto* t = static_cast<transfer*>(arg);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    auto sp = line.find(' ');
    t->lastStatus = sp == std::string_view::npos ? 0 : std::strtol(line.data() + sp + 1, nullptr, 10);
  } else if (line == "\r\n" || line == "\n") {
    if (t->lastStatus >= 200) t->headersDone = true;
  }
  return size * n;
}

}  // namespace

apiSettings apiSettingsFrom(std::string base, std::vector<std::string> pins, std::string caFile) {
  while (base.ends_with('/')) base.pop_back();
  apiSettings s;
  s.host = hostOf(base);
  s.base = std::move(base);
  s.pins = std::move(pins);
  s.caFile = std::move(caFile);
  return s;
}

std::shared_ptr<const apiSettings> currentApiSettings() {
  std::lock_guard lock(settingsMu);
  if (!settings) settings = std::make_shared<const apiSettings>(buildSettings());
  return settings;
}

std::string apiBase() { return currentApiSettings()->base; }

void SetApiSettingsForTesting(apiSettings s) {
  std::lock_guard lock(settingsMu);
  settings = std::make_shared<const apiSettings>(std::move(s));
}

// Returns the base64 of the SHA-256 of the DER-encoded SubjectPublicKeyInfo, the same form as
// kApiPins, or "" when encoding fails.
std::string spkiPin(X509* cert) {
  unsigned char* der = nullptr;
  int len = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
  if (len <= 0) return "";
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(der, static_cast<std::size_t>(len), digest.data());
  OPENSSL_free(der);
  // The base64 of 32 bytes needs 4 * 11 = 44 characters, plus the NUL that EVP_EncodeBlock writes.
  std::array<unsigned char, 4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1> b64{};
  int n = EVP_EncodeBlock(b64.data(), digest.data(), static_cast<int>(digest.size()));
  return std::string(reinterpret_cast<const char*>(b64.data()), static_cast<std::size_t>(n));
}

base::Result<void> pinSPKI(STACK_OF(X509) * verifiedChain, const std::vector<std::string>& pins,
                           std::string_view host) {
  // Only certificates of the chain that verification built count: extra certificates
  // the peer merely sent prove nothing, as anyone can send a copy of a public one.
  int n = verifiedChain != nullptr ? sk_X509_num(verifiedChain) : 0;
  for (int i = 0; i < n; ++i) {
    std::string pin = spkiPin(sk_X509_value(verifiedChain, i));
    // One match anywhere in the chain, leaf or root, is enough. An empty pin list or an empty
    // chain always fails.
    if (!pin.empty() && std::find(pins.begin(), pins.end(), pin) != pins.end()) return {};
  }
  return base::Fail(pinMismatchText(host));
}

base::Result<apiResponse> apiClientDo(std::string_view method, std::string_view path,
                                      const std::vector<std::string>& headers,
                                      std::optional<std::string_view> body) {
  initCurlOnce();
  auto cfg = currentApiSettings();
  const std::string what = fmt::format("{} {}: ", method, path);
  std::unique_ptr<CURL, CurlFree> h(curl_easy_init());
  if (!h) return base::Fail(what + "curl_easy_init failed");

  // Drop curl's own Accept and Expect headers; without a body no Content-Type either.
  std::unique_ptr<curl_slist, SlistFree> list;
  // After the first append curl returns the head pointer already held, so release must come before
  // reset or reset would free the live list. On nullptr the old list stays owned.
  auto add = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next != nullptr) {
      (void)list.release();
      list.reset(next);
    }
    return next != nullptr;
  };
  // A header written as "Name:" with no value makes curl send no header of that name.
  bool ok = add("Accept:") && add("Expect:");
  if (!body) ok = ok && add("Content-Type:");
  for (const auto& line : headers) ok = ok && add(line);
  if (!ok) return base::Fail(what + "out of memory");

  const std::string url = cfg->base + std::string(path);
  const std::string methodText(method);
  const std::string content(body.value_or(""));
  // tls, t, url and content live in this frame while curl's callbacks and options point at them,
  // so they must outlive curl_easy_perform.
  tlsState tls{cfg.get()};
  transfer t;
  std::array<char, CURL_ERROR_SIZE> errbuf{};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only the https scheme is allowed, so a base with any other scheme fails before anything is
  // sent.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(cfg->timeout.count()));
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // direct, whatever the environment says
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // A resumed session skips the verify callback, and with it the pin check.
  curl_easy_setopt(c, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  // The extra roots go into the context's store; a shared cached store must not get them.
  curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, setupTls);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &tls);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf.data());
  // With a body, the method goes out through CUSTOMREQUEST, so a GET that carries a body keeps its
  // verb. POSTFIELDS points into content.
  if (method == "GET" && !body) {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(content.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, content.c_str());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, methodText.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  // This check comes before rc so that a pin mismatch is reported as such, whatever TLS error curl
  // gave.
  if (tls.pinMismatch) return base::Fail(what + pinMismatchText(cfg->host));
  apiResponse resp;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &resp.status);
  if (rc != CURLE_OK) {
    std::string text = errbuf[0] != '\0' ? std::string(errbuf.data()) : curl_easy_strerror(rc);
    base::Error err(what + text);
    // A failure before the final headers end is returned as an error. After them, the status and
    // partial body come back with bodyError set, as with a timeout in the middle of the body.
    if (!t.headersDone) return std::unexpected(err);
    resp.bodyError = err;
  }
  resp.body = std::move(t.body);
  return resp;
}

}  // namespace core
