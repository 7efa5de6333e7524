/*
 * An HTTPS test backend. Start generates a certificate chain, writes it under --dir, binds a TLS
 * server and prints the address and pins. Serve then blocks in httplib's accept loop until Stop.
 * Each request passes through Handle: /_dev/ paths go to Control, and any other request is
 * recorded, has the current failure mode applied and is answered by Route. Tokens are JWTs signed
 * with a secret drawn once per instance. mu guards the mode settings, recorded requests and issued
 * tokens, which handler threads and control calls share.
 */
#include "tools/dev-backend/dev_backend.hpp"

#include <httplib.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <chrono>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "internal/json/codec.hpp"
#include "tools/dev-backend/jwt.hpp"
#include "internal/core/api_client.hpp"
#include "tools/dev-backend/pki.hpp"

namespace devbackend {
namespace {

using json::Dom;

// Outside /api/v1/, so by default neither failure modes nor the bearer check apply to
// registration.
constexpr std::string_view kRegisterPath = "/api/auth/register-device";
// Under /api/v1/, yet excluded from default failure modes in Handle and answered before the bearer
// check in Route.
constexpr std::string_view kRefreshPath = "/api/v1/auth/refresh";
// Requests under this prefix are never recorded and never subject to a mode.
constexpr std::string_view kControlPrefix = "/_dev/";

struct ModeName_ {
  Mode mode;
  std::string_view name;
};
// One table serves both directions of the name mapping; a mode missing here cannot be set by name
// and prints as "?".
constexpr ModeName_ kModes[] = {
    {Mode::Normal, "normal"},         {Mode::Unauthorized401Once, "401-once"},
    {Mode::Unauthorized401Always, "401-always"}, {Mode::Upgrade426, "426"},
    {Mode::Unavailable5xx, "5xx"},    {Mode::Slow, "slow"},
    {Mode::NonJson, "non-json"},
};

constexpr std::string_view kUsage = R"(Usage: ravik-dev-backend --dir DIR [options]

An HTTPS stand-in for the vendor backend. At start it writes a fresh root CA, an
intermediate CA and a leaf certificate for localhost, 127.0.0.1 and ::1 into DIR,
then prints the address, the CA file and the SPKI pins of every level, in the form
the service's development overrides take (RAVIK_API_BASE, RAVIK_CA_FILE,
RAVIK_API_PINS). It runs until interrupted.

Options:
  --dir DIR            where ca.pem, intermediate.pem, leaf.pem and leaf.key go (required)
  --listen HOST:PORT   address to serve on (default 127.0.0.1:0, a free port)
  --vpn-server ADDR    server address in the VPN parameters (default 127.0.0.1)
  --vpn-port N         server port in the VPN parameters (default 443)
  --access-ttl SEC     lifetime of issued access tokens (default 3600)
  --refresh-ttl SEC    lifetime of issued refresh tokens (default 2592000)
  --mode MODE          how matching requests are answered (default normal):
                         normal      as the real backend would
                         401-once    401 for the next matching request, then normal
                         401-always  401 for every matching request
                         426         426 upgrade required
                         5xx         503 service unavailable
                         slow        the normal answer after --slow-seconds
                         non-json    200 with an HTML body
  --mode-path PATH     apply the mode only to PATH (default: every authorised call,
                       that is every /api/v1/ path except the token refresh)
  --slow-seconds N     delay of the slow mode (default 30)
  --extra-cert         also send an unrelated self-signed certificate after the chain
  -h, --help           print this text

Calls served: POST /api/auth/register-device, POST /api/v1/auth/refresh,
GET /api/v1/config, GET /api/v1/subscription, POST /api/v1/link/generate-code,
GET /api/v1/servers; any other /api/v1/ path answers 404 with a JSON body.

Control endpoints (same address, never recorded):
  GET  /_dev/requests  every request received: method, target, headers, body
  POST /_dev/reset     forget the recorded requests
  POST /_dev/mode      {"mode":"401-once","path":"/api/v1/servers","slowSeconds":3}
  POST /_dev/mint      {"deviceId":"win-…","kind":"access|refresh","ttl":-60}
                       gives {"token":"…"} signed like the issued ones
  GET  /_dev/issued    {"tokens":[…]}: every token handed out so far
)";

// Field names are the wire names of the register and refresh answers.
struct TokenPair {
  std::string access_token;
  std::string refresh_token;
  static constexpr std::string_view kJsonName = "TokenPair";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("access_token", &TokenPair::access_token),
                      json::Field("refresh_token", &TokenPair::refresh_token)};
  }
};

struct RegisterBody {
  std::string device_id;
  static constexpr std::string_view kJsonName = "RegisterBody";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("device_id", &RegisterBody::device_id)};
  }
};

struct RefreshBody {
  std::string refresh_token;
  static constexpr std::string_view kJsonName = "RefreshBody";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("refresh_token", &RefreshBody::refresh_token)};
  }
};

// slowSeconds of 0 or less leaves the current delay unchanged in Control.
struct ModeBody {
  std::string mode;
  std::string path;
  std::int64_t slowSeconds = 0;
  static constexpr std::string_view kJsonName = "ModeBody";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("mode", &ModeBody::mode), json::Field("path", &ModeBody::path),
                      json::Field("slowSeconds", &ModeBody::slowSeconds)};
  }
};

// ttl may be negative to mint an already expired token; kind is checked in Control.
struct MintBody {
  std::string deviceId;
  std::string kind;
  std::int64_t ttl = 0;
  static constexpr std::string_view kJsonName = "MintBody";
  static constexpr auto JsonFields() {
    return std::tuple{json::Field("deviceId", &MintBody::deviceId),
                      json::Field("kind", &MintBody::kind), json::Field("ttl", &MintBody::ttl)};
  }
};

// Fills n bytes from OpenSSL's generator and aborts the process if it fails.
std::string RandomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    // The dev tool has no use without randomness for its keys anyway.
    std::abort();
  }
  return out;
}

std::string RandomHex(std::size_t n) {
  std::string out;
  // Two lowercase hex digits per byte, so n bytes give 2n characters; the unsigned cast keeps
  // bytes above 0x7f from printing as negative.
  for (char b : RandomBytes(n)) out += fmt::format("{:02x}", static_cast<unsigned char>(b));
  return out;
}

std::string RandomUuid() {
  std::string h = RandomHex(16);
  // 32 hex digits grouped 8-4-4-4-12; index 12 is the first digit of the third group and is set to
  // 4.
  h[12] = '4';
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

// Unix time in whole seconds, used for token iat and exp and for expiry checks.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void SendJson(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

void SendError(httplib::Response& res, int status, std::string_view message) {
  SendJson(res, status, json::Dump(Dom{{"error", message}}));
}

// Succeeds only when the whole text is a decimal that fits int64; trailing characters or overflow
// fail. Example: "80x" fails, "-60" gives -60.
bool ParseInt(std::string_view text, std::int64_t& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<Mode> ParseMode(std::string_view name) {
  for (const auto& m : kModes) {
    if (m.name == name) return m.mode;
  }
  return std::nullopt;
}

std::string_view ModeName(Mode mode) {
  for (const auto& m : kModes) {
    if (m.mode == mode) return m.name;
  }
  return "?";
}

// Returns exit code 0 with no options for help, code 2 with the usage text on err for any error,
// and options only when --dir was given.
ParsedArgs ParseArgs(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Options opt;
  auto fail = [&](const std::string& complaint) {
    err << "ravik-dev-backend: " << complaint << "\n\n" << kUsage;
    return ParsedArgs{std::nullopt, 2};
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Both --name=value and --name value are accepted; the split is at the first '=', so a value
    // may itself contain '='.
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Help is honoured where it appears, but an invalid option before it has already failed.
    if (name == "-h" || name == "--help") {
      out << kUsage;
      return {std::nullopt, 0};
    }
    if (name == "--extra-cert") {
      opt.extra_cert = true;
      continue;
    }
    constexpr std::string_view kValued[] = {"--dir",        "--listen",      "--vpn-server",
                                            "--vpn-port",   "--access-ttl",  "--refresh-ttl",
                                            "--mode",       "--mode-path",   "--slow-seconds"};
    if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
      return fail("unknown option " + name);
    }
    // Without '=' the next argument is taken as the value, even if it starts with "--".
    if (!value) {
      if (i + 1 >= args.size()) return fail("missing value for " + name);
      value = args[++i];
    }
    std::int64_t n = 0;
    // Parses into n and checks an inclusive range; each numeric option except --listen goes
    // through it.
    auto number = [&](std::int64_t lo, std::int64_t hi) {
      return ParseInt(*value, n) && n >= lo && n <= hi;
    };
    if (name == "--dir") {
      opt.dir = *value;
    } else if (name == "--listen") {
      // Splitting at the last colon keeps an IPv6 host intact: "::1:8080" gives host "::1" and
      // port 8080. Port 0 passes and means any free port in Start.
      auto colon = value->rfind(':');
      if (colon == std::string::npos || !ParseInt(value->substr(colon + 1), n) || n < 0 ||
          n > 65535) {
        return fail("--listen wants HOST:PORT, got " + *value);
      }
      opt.listen_host = value->substr(0, colon);
      opt.listen_port = static_cast<int>(n);
    } else if (name == "--vpn-server") {
      opt.vpn_server = *value;
    } else if (name == "--vpn-port") {
      if (!number(1, 65535)) return fail("bad --vpn-port " + *value);
      opt.vpn_port = static_cast<int>(n);
    } else if (name == "--access-ttl") {
      // TTLs may be negative, which issues tokens that are already expired.
      if (!number(INT32_MIN, INT32_MAX)) return fail("bad --access-ttl " + *value);
      opt.access_ttl = n;
    } else if (name == "--refresh-ttl") {
      if (!number(INT32_MIN, INT32_MAX)) return fail("bad --refresh-ttl " + *value);
      opt.refresh_ttl = n;
    } else if (name == "--mode") {
      auto mode = ParseMode(*value);
      if (!mode) return fail("unknown --mode " + *value);
      opt.mode = *mode;
    } else if (name == "--mode-path") {
      opt.mode_path = *value;
    } else if (name == "--slow-seconds") {
      // Out-of-range values are rejected here; Control instead caps runtime values at the same
      // 3600.
      if (!number(0, 3600)) return fail("bad --slow-seconds " + *value);
      opt.slow_seconds = static_cast<int>(n);
    }
  }
  // Checked after the loop, so --dir may appear anywhere; a repeated option keeps its last value.
  if (opt.dir.empty()) return fail("--dir is required");
  return {std::move(opt), 0};
}

struct DevBackend::Impl {
  // The signing secret, VPN uuid and key are drawn once here, so every config answer of a run
  // carries the same uuid and key, and tokens verify only within that run.
  explicit Impl(Options o)
      : opt(std::move(o)),
        secret(RandomBytes(32)),
        vpn_uuid(RandomUuid()),
        reality_key(Base64UrlEncode(RandomBytes(32))),
        mode(opt.mode),
        mode_path(opt.mode_path),
        slow_seconds(opt.slow_seconds) {}

  base::Result<void> Start(std::ostream& out);
  void Handle(const httplib::Request& req, httplib::Response& res);
  void Control(const httplib::Request& req, httplib::Response& res);
  void Route(const httplib::Request& req, httplib::Response& res);
  void Record(const httplib::Request& req);
  std::string Issue(const std::string& device, std::string_view typ, std::int64_t ttl);
  std::string IssuePair(const std::string& device);
  std::optional<Claims> Authorised(const httplib::Request& req);
  Dom VpnParams() const;

  const Options opt;
  const std::string secret;
  const std::string vpn_uuid;
  const std::string reality_key;
  Pki pki;
  std::unique_ptr<httplib::SSLServer> server;
  // Set only after a successful bind; Serve does nothing until then.
  bool started = false;
  // Read without mu by slow handlers, so Stop can cut their delay short.
  std::atomic<bool> stopping{false};

  // One lock for the mode settings and both lists, since handlers run on httplib's worker threads.
  std::mutex mu;
  Mode mode;                      // guarded by mu
  std::string mode_path;          // guarded by mu
  int slow_seconds;               // guarded by mu
  std::vector<Dom> records;       // guarded by mu
  std::vector<std::string> issued;  // guarded by mu
};

base::Result<void> DevBackend::Impl::Start(std::ostream& out) {
  // The folder is created and written only after generation succeeded.
  auto generated = GeneratePki(opt.names);
  if (!generated) return base::Fail("certificates: ", generated.error());
  pki = std::move(*generated);
  std::error_code ec;
  std::filesystem::create_directories(opt.dir, ec);
  if (ec) return base::Fail("create " + opt.dir + ": " + ec.message());
  if (auto w = WritePki(pki, opt.dir); !w) return w;

  // Loads the leaf key and certificate, then adds the intermediate to the chain; with --extra-cert
  // the decoy goes after it, so clients see an unrelated certificate at the end of the chain.
  server = std::make_unique<httplib::SSLServer>([this](SSL_CTX& ctx) {
    bool ok = SSL_CTX_use_certificate(&ctx, pki.leaf.cert.get()) == 1 &&
              SSL_CTX_use_PrivateKey(&ctx, pki.leaf.key.get()) == 1 &&
              SSL_CTX_add1_chain_cert(&ctx, pki.intermediate.cert.get()) == 1;
    if (ok && opt.extra_cert) ok = SSL_CTX_add1_chain_cert(&ctx, pki.decoy.cert.get()) == 1;
    // Confirms the private key matches the leaf certificate.
    return ok && SSL_CTX_check_private_key(&ctx) == 1;
  });
  if (!server->is_valid()) return base::Fail("TLS server setup failed");
  // httplib's default adds SO_REUSEPORT, which would let a second copy share the port.
  server->set_socket_options([](socket_t sock) {
    int yes = 1;
    (void)setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  });
  // Idle keep-alive connections are dropped after one second.
  server->set_keep_alive_timeout(1);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); };
  // Catch-all patterns for every method send each request into Handle, which routes by path, so
  // unknown paths also get JSON bodies.
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Patch(".*", handler);
  server->Delete(".*", handler);

  int port = opt.listen_port;
  // Port 0 lets httplib pick a free port; the chosen number comes back and is printed below.
  if (port == 0) {
    port = server->bind_to_any_port(opt.listen_host);
    if (port <= 0) return base::Fail("cannot bind " + opt.listen_host);
  } else if (!server->bind_to_port(opt.listen_host, port)) {
    return base::Fail(fmt::format("cannot bind {}:{}", opt.listen_host, port));
  }
  started = true;

  std::string host = opt.listen_host.find(':') != std::string::npos ? "[" + opt.listen_host + "]"
                                                                      : opt.listen_host;
  std::string base = fmt::format("https://{}:{}", host, port);
  std::string leaf = core::spkiPin(pki.leaf.cert.get());
  std::string inter = core::spkiPin(pki.intermediate.cert.get());
  std::string root = core::spkiPin(pki.root.cert.get());
  // The first lines give the overrides block, then there is one "pin <level>" line per level; the
  // decoy's pin is printed but left out of RAVIK_API_PINS.
  out << "ravik-dev-backend: serving " << base << " (mode " << ModeName(opt.mode) << ")\n"
      << "RAVIK_API_BASE=" << base << "\n"
      << "RAVIK_CA_FILE=" << opt.dir << "/ca.pem\n"
      << "RAVIK_API_PINS=" << leaf << "," << inter << "," << root << "\n"
      << "pin leaf " << leaf << "\n"
      << "pin intermediate " << inter << "\n"
      << "pin root " << root << "\n"
      << "pin decoy " << core::spkiPin(pki.decoy.cert.get()) << "\n"
      << std::flush;
  return {};
}

void DevBackend::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
  // Control paths return before Record and before any mode, so inspecting or reconfiguring the
  // backend leaves the recording untouched.
  if (req.path.starts_with(kControlPrefix)) return Control(req, res);
  Record(req);

  Mode m = Mode::Normal;
  int delay = 0;
  {
    std::lock_guard lock(mu);
    // With no mode path, GET /api/v1/servers is affected, but refresh and register-device are not;
    // with a mode path, only that exact path is affected, even refresh or registration.
    bool authorised_call = req.path.starts_with("/api/v1/") && req.path != kRefreshPath;
    if (mode_path.empty() ? authorised_call : req.path == mode_path) {
      m = mode;
      // The delay is copied under the lock, so a later /_dev/mode does not change a wait already
      // running.
      delay = slow_seconds;
      // 401-once reverts under the lock, so of two concurrent matching requests only one gets the
      // 401.
      if (mode == Mode::Unauthorized401Once) mode = Mode::Normal;
    }
  }
  switch (m) {
    case Mode::Unauthorized401Once:
    case Mode::Unauthorized401Always:
      return SendError(res, 401, "unauthorized");
    case Mode::Upgrade426:
      return SendError(res, 426, "upgrade_required");
    case Mode::Unavailable5xx:
      return SendError(res, 503, "service unavailable");
    case Mode::NonJson:
      res.status = 200;
      res.set_content("<html><body>maintenance</body></html>", "text/html");
      return;
    case Mode::Slow: {
      // Sleeps in 50 ms steps and checks stopping each time, so Stop ends even a long delay within
      // about 50 ms; the request is then routed normally.
      auto until = std::chrono::steady_clock::now() + std::chrono::seconds(delay);
      while (std::chrono::steady_clock::now() < until && !stopping) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      break;
    }
    case Mode::Normal:
      break;
  }
  Route(req, res);
}

// Header names are lower-cased and each maps to a list, so repeated headers keep every value, for
// example two Authorization headers under "authorization".
void DevBackend::Impl::Record(const httplib::Request& req) {
  Dom headers = Dom::object();
  for (const auto& [name, value] : req.headers) {
    // httplib adds the peer and local addresses as pseudo headers.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT") {
      continue;
    }
    std::string lower = name;
    // The unsigned char cast keeps tolower defined for bytes above 0x7f.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    headers[lower].push_back(value);
  }
  // target keeps the query string, unlike path.
  Dom entry = {{"method", req.method}, {"target", req.target}, {"headers", headers},
               {"body", req.body}};
  std::lock_guard lock(mu);
  records.push_back(std::move(entry));
}

std::string DevBackend::Impl::Issue(const std::string& device, std::string_view typ,
                                    std::int64_t ttl) {
  std::int64_t now = Now();
  // A random jti makes tokens issued in the same second for the same device differ.
  std::string token = SignJwt({.sub = device,
                               .typ = std::string(typ),
                               .iat = now,
                               .exp = now + ttl,
                               .jti = RandomHex(8)},
                              secret);
  // Every token, minted ones included, is appended and never removed; /_dev/reset does not clear
  // this list.
  std::lock_guard lock(mu);
  issued.push_back(token);
  return token;
}

std::string DevBackend::Impl::IssuePair(const std::string& device) {
  // Braced initialisation evaluates left to right, so the access token precedes its refresh token
  // in the issued list.
  TokenPair pair{Issue(device, "access", opt.access_ttl), Issue(device, "refresh", opt.refresh_ttl)};
  return *json::Encode(pair);
}

std::optional<Claims> DevBackend::Impl::Authorised(const httplib::Request& req) {
  // Exactly one Authorization header is required; none or duplicates are refused.
  if (req.get_header_value_count("Authorization") != 1) return std::nullopt;
  std::string auth = req.get_header_value("Authorization");
  constexpr std::string_view kBearer = "Bearer ";
  if (!auth.starts_with(kBearer)) return std::nullopt;
  auto claims = VerifyJwt(std::string_view(auth).substr(kBearer.size()), secret);
  // A token passes only with a valid signature, type access and exp strictly after now, so a
  // refresh token used as bearer is refused and exp equal to now already fails.
  if (!claims || claims->typ != "access" || claims->exp <= Now()) return std::nullopt;
  return claims;
}

// Server and port come from the options, uuid and key are fixed per run, and the rest are
// constants.
Dom DevBackend::Impl::VpnParams() const {
  const std::string& s = opt.vpn_server;
  return Dom{
      {"server", s},
      {"port", opt.vpn_port},
      {"uuid", vpn_uuid},
      {"publicKey", reality_key},
      {"flow", "xtls-rprx-vision"},
      {"masks", Dom::array({Dom{{"maskId", "yandex"},
                                {"sni", "ya.ru"},
                                {"shortId", "0a1b2c3d"},
                                {"shortIds", Dom::array({"0a1b2c3d", "4e5f6a7b"})}},
                            Dom{{"maskId", "vk"}, {"sni", "vk.com"}}})},
      {"hq",
       Dom{{"server", s},
           {"port", opt.vpn_port},
           {"password", "dev-hq-password"},
           {"sni", "hq.dev.raviknet.test"},
           {"obfs_type", "salamander"},
           {"obfs_password", "dev-obfs-password"}}},
      {"autoFirst", "rv"},
      {"anytls",
       Dom{{"server", s},
           {"port", opt.vpn_port},
           {"password", "dev-anytls-password"},
           {"sni", "at.dev.raviknet.test"},
           {"ech", Dom::array()},
           {"ech_by_sni", Dom::object()}}},
      {"tlsFragment", false},
  };
}

void DevBackend::Impl::Route(const httplib::Request& req, httplib::Response& res) {
  if (req.method == "POST" && req.path == kRegisterPath) {
    RegisterBody body;
    // A body that does not decode and an empty device_id both give 400.
    if (!json::Decode(req.body, body) || body.device_id.empty()) {
      return SendError(res, 400, "device_id required");
    }
    return SendJson(res, 200, IssuePair(body.device_id));
  }
  if (req.method == "POST" && req.path == kRefreshPath) {
    RefreshBody body;
    std::optional<Claims> claims;
    // A body that does not decode leaves claims empty and falls into the same 401 as a bad or
    // expired token.
    if (json::Decode(req.body, body)) claims = VerifyJwt(body.refresh_token, secret);
    if (!claims || claims->typ != "refresh" || claims->exp <= Now()) {
      return SendError(res, 401, "invalid refresh token");
    }
    // The new pair is issued to the subject of the presented refresh token.
    return SendJson(res, 200, IssuePair(claims->sub));
  }
  // Paths outside /api/v1/ other than registration get 404 before any token check.
  if (!req.path.starts_with("/api/v1/")) return SendError(res, 404, "not found");
  auto claims = Authorised(req);
  if (!claims) return SendError(res, 401, "unauthorized");

  if (req.method == "GET" && req.path == "/api/v1/config") {
    return SendJson(res, 200, json::Dump(VpnParams()));
  }
  if (req.method == "GET" && req.path == "/api/v1/subscription") {
    return SendJson(res, 200,
                    json::Dump(Dom{{"tier", "pro"},
                                   {"isActive", true},
                                   {"expiresAt", "2030-01-01T00:00:00Z"},
                                   {"trialEndsAt", nullptr},
                                   {"deviceId", claims->sub}}));
  }
  if (req.method == "POST" && req.path == "/api/v1/link/generate-code") {
    std::string digits;
    // Each random byte mod 10 gives one digit, six in all, with leading zeros kept; bytes 0x07 and
    // 0xff give 7 and 5.
    for (char b : RandomBytes(6)) digits += static_cast<char>('0' + static_cast<unsigned char>(b) % 10);
    return SendJson(res, 200, json::Dump(Dom{{"code", digits}, {"expiresIn", 600}}));
  }
  if (req.method == "GET" && req.path == "/api/v1/servers") {
    auto server_entry = [&](const char* id, const char* country, const char* code,
                            const char* city, bool recommended) {
      return Dom{{"id", id},     {"country", country},         {"countryCode", code},
                 {"city", city}, {"host", opt.vpn_server}, {"isRecommended", recommended}};
    };
    return SendJson(res, 200,
                    json::Dump(Dom::array({server_entry("nl-1", "Нидерланды", "NL", "Amsterdam", true),
                                           server_entry("de-1", "Германия", "DE", "Frankfurt", false)})));
  }
  // Any other /api/v1/ call, including a known path with the wrong method, ends here as 404, but
  // only after the token check.
  SendError(res, 404, "not found");
}

void DevBackend::Impl::Control(const httplib::Request& req, httplib::Response& res) {
  const std::string& p = req.path;
  // The list is copied under the lock and dumped after the lock is released.
  if (req.method == "GET" && p == "/_dev/requests") {
    Dom all = Dom::array();
    {
      std::lock_guard lock(mu);
      for (const auto& r : records) all.push_back(r);
    }
    return SendJson(res, 200, json::Dump(all));
  }
  if (req.method == "POST" && p == "/_dev/reset") {
    std::lock_guard lock(mu);
    // Only recorded requests are cleared; the mode and issued tokens stay.
    records.clear();
    return SendJson(res, 200, R"({"ok":true})");
  }
  if (req.method == "POST" && p == "/_dev/mode") {
    ModeBody body;
    if (auto d = json::Decode(req.body, body); !d) return SendError(res, 400, d.error().text());
    auto m = ParseMode(body.mode);
    if (!m) return SendError(res, 400, "unknown mode " + body.mode);
    std::lock_guard lock(mu);
    mode = *m;
    // The path is replaced on every call; an empty path restores the default set of matching
    // calls.
    mode_path = body.path;
    // Only a positive value changes the delay, capped at 3600: 5000 becomes 3600, and 0 keeps the
    // old delay.
    if (body.slowSeconds > 0) slow_seconds = static_cast<int>(std::min<std::int64_t>(body.slowSeconds, 3600));
    return SendJson(res, 200, R"({"ok":true})");
  }
  if (req.method == "POST" && p == "/_dev/mint") {
    MintBody body;
    if (auto d = json::Decode(req.body, body); !d) return SendError(res, 400, d.error().text());
    if (body.kind != "access" && body.kind != "refresh") {
      return SendError(res, 400, "kind must be access or refresh");
    }
    // Minted tokens go through Issue with the same secret as issued ones, so the API judges them
    // by the same rules.
    return SendJson(res, 200, json::Dump(Dom{{"token", Issue(body.deviceId, body.kind, body.ttl)}}));
  }
  if (req.method == "GET" && p == "/_dev/issued") {
    Dom tokens = Dom::array();
    {
      std::lock_guard lock(mu);
      for (const auto& t : issued) tokens.push_back(t);
    }
    return SendJson(res, 200, json::Dump(Dom{{"tokens", tokens}}));
  }
  SendError(res, 404, "no such control endpoint");
}

DevBackend::DevBackend(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
DevBackend::~DevBackend() = default;

base::Result<void> DevBackend::Start(std::ostream& out) { return impl_->Start(out); }

// Does nothing when Start failed or was never called; otherwise it blocks until Stop.
void DevBackend::Serve() {
  if (impl_->started) impl_->server->listen_after_bind();
}

void DevBackend::Stop() {
  // stopping is set before stop(), so slow handlers still waiting also return.
  impl_->stopping = true;
  if (impl_->server) impl_->server->stop();
}

}  // namespace devbackend
