/*
 * Performs one HTTP GET or HEAD per call through libcurl's easy interface, with a new handle and a
 * new connection each time, so concurrent calls share only curl's one-time global set-up. Body
 * bytes pass through Collect into a Sink capped at kMaxBody. A transport error or an oversized
 * body becomes base::Fail naming the method and URL; any finished reply comes back with its status
 * code and body.
 */
#include "cmd/ui/outside_http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace ui {
namespace {

// Replies are small JSON documents; a body beyond this is refused rather than held.
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

// call_once runs the global set-up for the first caller while the others wait, since
// curl_global_init must not run concurrently.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  bool too_large = false;
};

// curl's write callback: a chunk is size × n bytes, and returning any other count makes curl abort
// the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t len = size * n;
  // Example: 4,190,000 bytes held plus a 16,384-byte chunk passes 4,194,304, so the transfer
  // stops.
  if (sink->body.size() + len > kMaxBody) {
    sink->too_large = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body.append(data, len);
  return len;
}

}  // namespace

base::Result<HttpReply> HttpClient::Get(const std::string& url,
                                        const std::vector<std::string>& headers) const {
  return perform(false, url, headers);
}

base::Result<HttpReply> HttpClient::Head(const std::string& url) const {
  return perform(true, url, {});
}

base::Result<HttpReply> HttpClient::perform(bool head, const std::string& url,
                                            const std::vector<std::string>& headers) const {
  GlobalInit();
  // The custom deleter frees the handle on every return path below.
  std::unique_ptr<CURL, void (*)(CURL*)> h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) return base::Fail("http: cannot create a client");
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> list(nullptr, &curl_slist_free_all);
  // curl_slist_append returns the list's head, the same pointer after the first line, so the old
  // pointer is released before reset; otherwise reset would free the list it keeps. On failure the
  // list stays owned and is freed on return.
  for (const auto& line : headers) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    if (next == nullptr) return base::Fail("http: out of memory");
    (void)list.release();
    list.reset(next);
  }
  Sink sink;
  char errbuf[CURL_ERROR_SIZE] = {};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Timeouts then work without signals, which matters for calls made from several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
  curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  // Redirects are held to http and https as well.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total_.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(handshake_.count()));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (head) curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (list) curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  CURLcode rc = curl_easy_perform(c);
  std::string what = std::string(head ? "HEAD " : "GET ") + url + ": ";
  // Checked before rc, which reports only a generic write error in this case.
  if (sink.too_large) return base::Fail(what + "response body too large");
  if (rc != CURLE_OK) return base::Fail(what + (errbuf[0] != '\0' ? errbuf : curl_easy_strerror(rc)));
  HttpReply reply;
  // The code of the last response after redirects.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(sink.body);
  return reply;
}

}  // namespace ui
