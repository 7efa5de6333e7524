/*
 * Performs one GET per call with libcurl, using a fresh easy handle and a header list that are
 * freed on every exit, and gathers the body through a write callback into the reply. Global
 * libcurl set-up runs once per process, before the first handle is made. Proxies are ignored and
 * connections are never reused. A status is read only after a completed transfer.
 */
#include "internal/core/http_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace core {
namespace {

// Appends each chunk to the string set as CURLOPT_WRITEDATA and returns the full count; any other
// count makes libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

base::Result<HttpReply> HttpGet(const std::string& url, const HttpGetOptions& opts) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return base::Fail("http: cannot create a client");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, &curl_slist_free_all);
  // release hands the current head to curl_slist_append, and reset takes back the head it returns,
  // so the unique_ptr always owns the whole list.
  for (const auto& h : opts.headers) headers.reset(curl_slist_append(headers.release(), h.c_str()));

  HttpReply reply;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(opts.timeout.count()));
  if (opts.connect_timeout.count() > 0) {
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(opts.connect_timeout.count()));
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) return base::Fail(std::string("http: ") + curl_easy_strerror(rc));
  // Any HTTP status, 404 or 500 included, comes back as a reply rather than a failure.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace core
