// GET /api/status end to end (HTTP -> bridge -> pipe -> service -> back) with 1 and 16
// concurrent keep-alive clients, beside a bare loopback HTTP server answering the same
// bytes in the same run; then the bridge process's memory.
//
//   ravik-bridge-bench [requests per scenario, default 4000]

#include <fmt/format.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <httplib.h>

#include "internal/platform/files.hpp"
#include "internal/platform/local_socket.hpp"
#include "tests/support/child_process.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Figure holds one scenario's wall time and request count: e.g. 4000 requests in 2 s gives 2000
// per second and 500 µs each.
struct Figure {
  double seconds = 0;
  long requests = 0;
  double perSecond() const { return static_cast<double>(requests) / seconds; }
  double microsEach() const { return seconds * 1e6 / static_cast<double>(requests); }
};

// The libcurl write callback appends each chunk to the std::string given as WRITEDATA. It returns
// size*n, meaning the whole chunk was taken; a smaller count would make libcurl end the transfer
// with a write error.
std::size_t Collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// `clients` threads, each on its own keep-alive connection, sharing `total` requests.
Figure Run(int port, int clients, long total, std::atomic<bool>& failed) {
  std::vector<std::thread> threads;
  // The integer division drops any remainder, and the count reported is each*clients. So 4001 over
  // 16 clients sends 250 each and reports 4000.
  long each = total / clients;
  auto t0 = Clock::now();
  for (int c = 0; c < clients; ++c) {
    // The lambda captures port and failed by reference and `each` by value. Every thread is joined
    // before Run returns, so the references stay valid.
    threads.emplace_back([&, each] {
      // One easy handle per client keeps its connection between requests.
      CURL* h = curl_easy_init();
      std::string url = fmt::format("http://127.0.0.1:{}/api/status", port);
      std::string body;
      curl_easy_setopt(h, CURLOPT_URL, url.c_str());
      // Keeps libcurl from using signals for its timeouts, since several threads use libcurl at
      // once.
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
      // Once any thread sets failed, every thread stops early, but the figure still reports
      // each*clients.
      for (long i = 0; i < each && !failed; ++i) {
        body.clear();
        long status = 0;
        if (curl_easy_perform(h) != CURLE_OK) failed = true;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // A request counts as failed on a non-200 status or an empty body. After a transport error
        // the status stays at 0, which also fails.
        if (status != 200 || body.empty()) failed = true;
      }
      curl_easy_cleanup(h);
    });
  }
  for (auto& t : threads) t.join();
  // The timing spans thread creation to join, so it includes each handle's first connection setup.
  return {std::chrono::duration<double>(Clock::now() - t0).count(), each * clients};
}

// Returns the value after `key` in /proc/<pid>/status with leading blanks trimmed. For example,
// "VmRSS:   12345 kB" gives "12345 kB". It returns "?" when the file cannot be read or the key is
// absent.
std::string StatusLine(int pid, const char* key) {
  auto text = platform::ReadFile("/proc/" + std::to_string(pid) + "/status");
  if (!text) return "?";
  auto at = text->find(key);
  if (at == std::string::npos) return "?";
  auto end = text->find('\n', at);
  std::string v = text->substr(at + std::string(key).size(), end - at - std::string(key).size());
  return v.substr(v.find_first_not_of(" \t"));
}

}  // namespace

int main(int argc, char** argv) {
  long total = argc > 1 ? std::atol(argv[1]) : 4000;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  testsupport::TempDir dir;
  std::string pipe = dir.path() + "/pipe";
  testsupport::ChildProcess service(
      RAVIK_SERVICE_BIN, {"--debug"},
      {{"INVOCATION_ID", ""}, {"NOTIFY_SOCKET", ""}, {"ProgramData", dir.path()},
       {"RAVIK_PIPE", pipe}, {"RAVIK_MACHINE_KEY", dir.path() + "/machine.key"}});
  // Polls up to 1000 times, 10 ms apart (about 10 s), until the pipe accepts a connection; a
  // timeout is not reported here.
  for (int i = 0; i < 1000 && !platform::DialLocal(pipe, 0ms); ++i) std::this_thread::sleep_for(10ms);
  testsupport::ChildProcess ui(RAVIK_UI_BIN, {"--headless"},
                               {{"RAVIK_PIPE", pipe}, {"XDG_RUNTIME_DIR", dir.path()}});
  std::string url;
  for (int i = 0; i < 1000 && url.empty(); ++i) {
    std::string out = ui.Stdout();
    if (auto nl = out.find('\n'); nl != std::string::npos) url = out.substr(0, nl);
    std::this_thread::sleep_for(10ms);
  }
  if (url.empty()) {
    fmt::print(stderr, "the bridge did not start: {}\n", ui.Stderr());
    return 1;
  }
  int bridgePort = std::stoi(url.substr(url.rfind(':') + 1));

  // The floor: the same reply bytes from a bare server with no work behind it.
  auto sample = httplib::Client("127.0.0.1", bridgePort).Get("/api/status");
  // One real reply from the bridge supplies the body, so the bare server sends identical bytes.
  if (!sample) return 1;
  std::string reply = sample->body;
  httplib::Server bare;
  // A 32-thread pool lets all 16 keep-alive clients be served at once; up to 1000 requests can
  // share one connection.
  bare.new_task_queue = [] { return new httplib::ThreadPool(32); };
  bare.set_keep_alive_max_count(1000);
  bare.set_tcp_nodelay(true);
  bare.Get("/api/status", [&reply](const httplib::Request&, httplib::Response& res) {
    res.set_content(reply, "application/json");
  });
  int barePort = bare.bind_to_any_port("127.0.0.1");
  // The server binds first to learn its port, then listens on its own thread; the spin below waits
  // until it runs, so the first request does not hit a closed port.
  std::thread serving([&] { bare.listen_after_bind(); });
  while (!bare.is_running()) std::this_thread::sleep_for(1ms);

  std::atomic<bool> failed{false};
  // Warm-up runs also share `failed`, so a failure here makes the final exit code 1.
  Run(bridgePort, 1, 200, failed);  // warm both paths
  Run(barePort, 1, 200, failed);
  fmt::print("{:<28} {:>10} {:>9} {:>10} {:>9} {:>7}\n", "GET /api/status", "bridge/s", "µs/req",
             "bare/s", "µs/req", "ratio");
  // Each scenario runs bridge then bare, back to back. The ratio is bridge µs over bare µs: 300
  // against 60 gives 5.00.
  for (int clients : {1, 16}) {
    Figure b = Run(bridgePort, clients, total, failed);
    Figure f = Run(barePort, clients, total, failed);
    fmt::print("{:<28} {:>10.0f} {:>9.1f} {:>10.0f} {:>9.1f} {:>7.2f}\n",
               fmt::format("{} client{}", clients, clients == 1 ? "" : "s"), b.perSecond(),
               b.microsEach(), f.perSecond(), f.microsEach(), b.microsEach() / f.microsEach());
  }
  // Read after every run, so VmHWM covers the peak of the whole benchmark.
  fmt::print("bridge process memory: resident {}, peak {}\n", StatusLine(ui.pid(), "VmRSS:"),
             StatusLine(ui.pid(), "VmHWM:"));

  // The bare server stops first, then the UI, then the service. `failed` is checked only after
  // shutdown, so the table still prints.
  bare.stop();
  serving.join();
  ui.Signal(SIGTERM);
  ui.Wait();
  service.Signal(SIGTERM);
  service.Wait();
  if (failed) {
    fmt::print(stderr, "a request failed\n");
    return 1;
  }
  return 0;
}
