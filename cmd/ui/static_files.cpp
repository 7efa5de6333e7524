/*
 * Serves files from one folder over HTTP. serveStatic cleans the requested path with
 * CleanRelative, resolves both it and the root through RealPath, and refuses anything that lands
 * outside the root. It then answers a folder with a redirect to its slash form, its index.html or
 * a sorted HTML listing, and a regular file with its bytes. Before any body goes out,
 * ConditionsSettle may end the request with 304 or 412 based on the modification time, using
 * httpDate and parseHttpDate for the header dates. ContentType picks the type from the extension
 * table and falls back to Sniff on the content.
 */
#include "cmd/ui/static_files.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "internal/platform/file_tree.hpp"
#include "internal/platform/files.hpp"

namespace ui {
namespace {

using std::chrono::system_clock;

// Indexed by std::chrono::weekday::c_encoding, where 0 is Sunday.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Indexed by month number minus one; parseHttpDate also searches it to turn a month name back into
// a number.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct TypeByExt {
  std::string_view ext;
  std::string_view type;
};
// Looked up by exact match on the lower-cased last extension, so ".PNG" matches ".png" but
// "a.tar.gz" only tries ".gz" and, finding nothing, falls back to sniffing.
constexpr TypeByExt kTypes[] = {
    {".html", "text/html; charset=utf-8"},  {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"}, {".json", "application/json"},
    {".map", "application/json"},           {".svg", "image/svg+xml"},
    {".png", "image/png"},                  {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},                {".gif", "image/gif"},
    {".webp", "image/webp"},                {".ico", "image/vnd.microsoft.icon"},
    {".avif", "image/avif"},                {".woff", "font/woff"},
    {".woff2", "font/woff2"},               {".ttf", "font/ttf"},
    {".otf", "font/otf"},                   {".txt", "text/plain; charset=utf-8"},
    {".xml", "text/xml; charset=utf-8"},    {".wasm", "application/wasm"},
    {".pdf", "application/pdf"},            {".mp3", "audio/mpeg"},
    {".mp4", "video/mp4"},                  {".webm", "video/webm"},
};

// ASCII-only lower-casing; bytes outside A to Z, including UTF-8 sequences, stay as they are.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// From the first bytes when the extension says nothing: HTML, text, or binary.
std::string_view Sniff(std::string_view data) {
  // Only the first 512 bytes are examined. Leading whitespace is skipped and 14 characters are
  // taken, exactly the length of "<!doctype html". For empty or all-whitespace data the start is
  // empty and no byte is tested, so the result is text/plain.
  std::string_view head = data.substr(0, 512);
  std::size_t i = head.find_first_not_of(" \t\r\n");
  std::string start = Lower(head.substr(i == std::string_view::npos ? head.size() : i, 14));
  if (start.starts_with("<!doctype html") || start.starts_with("<html")) {
    return "text/html; charset=utf-8";
  }
  for (char c : head) {
    auto u = static_cast<unsigned char>(c);
    // Any control byte other than tab, LF, CR or form feed marks the data as binary; bytes from
    // 0x80 up count as text, so UTF-8 passes.
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

// name is only the final path component, so a folder served through its index.html gets its type
// from "index.html".
std::string_view ContentType(std::string_view name, std::string_view data) {
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext = Lower(name.substr(dot));
    for (const auto& t : kTypes) {
      if (t.ext == ext) return t.type;
    }
  }
  return Sniff(data);
}

std::string HtmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Keeps only unreserved characters and writes every other byte as %XX in upper-case hex, one
// escape per byte: a space becomes "%20", "/" becomes "%2F", and "é" in UTF-8 becomes "%C3%A9".
std::string PathEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    auto u = static_cast<unsigned char>(c);
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", u);
    }
  }
  return out;
}

// The path below the folder with "." and ".." resolved, never climbing above it; nullopt
// for names no file can have.
std::optional<std::string> CleanRelative(std::string_view rel) {
  // A NUL or backslash anywhere rejects the whole path, which serveStatic answers with 404.
  if (rel.find('\0') != std::string_view::npos || rel.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The <= makes the text after the last slash, even an empty one, a part of its own. ".." pops
  // the last kept part and is dropped at the top, so "a/./b/../c" gives "/a/c", "../x" gives "/x",
  // and "" or "/" gives "", which names the root itself.
  while (start <= rel.size()) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string_view::npos) slash = rel.size();
    std::string_view part = rel.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  // Each part gets a leading slash, so the result can be appended directly to the resolved root.
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out;
}

void NotFound(Writer& w) { httpError(w, "404 page not found", 404); }

// 304 or 412 when the request's conditions say so; false when the body should go out.
bool ConditionsSettle(const ApiRequest& r, system_clock::time_point modified, Writer& w) {
  // HTTP dates carry whole seconds; without flooring, a file modified at 10.4 s would count as
  // newer than an If-Modified-Since of 10 s and never get a 304.
  auto mod = std::chrono::floor<std::chrono::seconds>(modified);
  // A file changed after the If-Unmodified-Since date fails the precondition with 412; an absent
  // or unparsable header is ignored.
  if (auto since = parseHttpDate(r.header("If-Unmodified-Since")); since && mod > *since) {
    w.status = 412;
    return true;
  }
  bool readOnly = r.method() == "GET" || r.method() == "HEAD";
  // If-Modified-Since is honoured only for GET and HEAD and only when the request has no
  // If-None-Match; a file not changed since the date gets 304 and no body.
  if (r.header("If-None-Match").empty() && readOnly) {
    if (auto since = parseHttpDate(r.header("If-Modified-Since")); since && mod <= *since) {
      w.status = 304;
      w.set_header("Last-Modified", httpDate(modified));
      return true;
    }
  }
  return false;
}

void ServeListing(const std::string& dir, Writer& w) {
  auto entries = platform::ListDir(dir);
  if (!entries) {
    httpError(w, "Error reading directory", 500);
    return;
  }
  // Byte-wise sort by name, so upper-case names come before lower-case ones.
  std::sort(entries->begin(), entries->end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::string out = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
  for (const auto& e : *entries) {
    std::string name = e.name + (e.is_dir ? "/" : "");
    // The link target is path-escaped and then HTML-escaped for the attribute, while the visible
    // text is only HTML-escaped; folders get a trailing slash in both.
    out += "<a href=\"" + HtmlEscape(PathEscape(e.name) + (e.is_dir ? "/" : "")) + "\">" +
           HtmlEscape(name) + "</a>\n";
  }
  out += "</pre>\n";
  w.set_content(out, "text/html; charset=utf-8");
}

}  // namespace

std::string httpDate(system_clock::time_point t) {
  // Works in whole seconds of system_clock: the day count gives the date and weekday, the
  // remainder the time of day. Time point zero comes out as "Thu, 01 Jan 1970 00:00:00 GMT".
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  auto days = std::chrono::floor<std::chrono::days>(secs);
  std::chrono::year_month_day ymd(days);
  std::chrono::hh_mm_ss hms(secs - days);
  std::chrono::weekday wd(days);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[wd.c_encoding()],
                     static_cast<unsigned>(ymd.day()),
                     kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::optional<system_clock::time_point> parseHttpDate(std::string_view s) {
  // "Sun, 06 Nov 1994 08:49:37 GMT"
  if (s.size() != 29 || s.substr(3, 2) != ", " || s.substr(25) != " GMT") return std::nullopt;
  // Reads len decimal digits starting at pos; any non-digit makes the whole date invalid.
  auto num = [&](std::size_t pos, std::size_t len) -> std::optional<int> {
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  // Fixed offsets of the 29-byte layout: day at 5, month name at 8, year at 12, and hours, minutes
  // and seconds at 17, 20 and 23.
  auto day = num(5, 2), year = num(12, 4), hh = num(17, 2), mm = num(20, 2), ss = num(23, 2);
  auto mon = std::find(kMonths.begin(), kMonths.end(), s.substr(8, 3));
  if (!day || !year || !hh || !mm || !ss || mon == kMonths.end() || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':') {
    return std::nullopt;
  }
  std::chrono::year_month_day ymd{std::chrono::year(*year),
                                  std::chrono::month(static_cast<unsigned>(mon - kMonths.begin() + 1)),
                                  std::chrono::day(static_cast<unsigned>(*day))};
  // ok() rejects dates such as 31 Feb; a second of 60 is accepted and carries into the next
  // minute.
  if (!ymd.ok() || *hh > 23 || *mm > 59 || *ss > 60) return std::nullopt;
  return std::chrono::sys_days(ymd) + std::chrono::hours(*hh) + std::chrono::minutes(*mm) +
         std::chrono::seconds(*ss);
}

void serveStatic(const std::string& root, std::string_view rel, const ApiRequest& r, Writer& w) {
  auto clean = CleanRelative(rel);
  auto rootReal = platform::RealPath(root);
  // A path that cannot be cleaned or a root that cannot be resolved is answered like a missing
  // file.
  if (!clean || !rootReal) return NotFound(w);
  // Resolving the joined path follows symbolic links, so the prefix test below sees where the
  // request really leads.
  auto real = platform::RealPath(*rootReal + *clean);
  // Links may not lead out of the folder either.
  if (!real || (*real != *rootReal && !real->starts_with(*rootReal + "/"))) return NotFound(w);
  auto info = platform::StatPath(*real);
  if (!info) return NotFound(w);

  // Records whether the request named a folder; an empty rel is the root and counts as one.
  bool slash = rel.empty() || rel.back() == '/';
  std::string file = *real;
  if (info->is_dir) {
    if (!slash) {
      // Relative links of the folder's page need the trailing slash.
      std::string base(rel.substr(rel.rfind('/') == std::string_view::npos ? 0 : rel.rfind('/') + 1));
      // The redirect is relative and holds only the last segment: a request for "docs/api"
      // redirects to "api/", which the client resolves against "docs/".
      w.status = 301;
      w.set_header("Location", PathEscape(base) + "/");
      return;
    }
    // A folder with a regular index.html is served as that file, using the file's own modification
    // time; otherwise the listing is conditioned on the folder's time.
    auto index = platform::StatPath(*real + "/index.html");
    if (!index || !index->is_regular) {
      if (ConditionsSettle(r, info->modified, w)) return;
      w.set_header("Last-Modified", httpDate(info->modified));
      return ServeListing(*real, w);
    }
    file = *real + "/index.html";
    info = index;
  } else if (slash || !info->is_regular) {
    return NotFound(w);
  }

  // Conditions are settled before reading, so a 304 or 412 never reads the file.
  if (ConditionsSettle(r, info->modified, w)) return;
  auto data = platform::ReadFile(file);
  if (!data) return NotFound(w);
  w.set_header("Last-Modified", httpDate(info->modified));
  w.set_header("Accept-Ranges", "bytes");
  // The name after the last slash decides the content type, and the data is passed too for
  // sniffing.
  std::string_view name = std::string_view(file).substr(file.rfind('/') + 1);
  std::string type(ContentType(name, *data));
  w.set_content(std::move(*data), type);
}

}  // namespace ui
