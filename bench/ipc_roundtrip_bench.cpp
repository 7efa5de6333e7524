// STATUS round trips over the service's real socket, beside the same byte exchange
// with a bare Unix socket echo server (the floor any pipe protocol pays), in one run.
//
//   ravik-ipc-bench [round trips per scenario, default 20000]

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cmd/service/handler.hpp"
#include "internal/ipc/server.hpp"
#include "internal/platform/local_socket.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using platform::LocalConn;
using platform::LocalListener;

const std::string kRequest = R"({"proto":1,"cmd":"STATUS"})" "\n";

// Reads up to and including the next line feed; false when the stream ends.
bool ReadLine(LocalConn& c, std::string& buf) {
  char chunk[4096];
  for (;;) {
    if (auto nl = buf.find('\n'); nl != std::string::npos) {
      buf.erase(0, nl + 1);
      return true;
    }
    auto n = c.Read(chunk);
    if (!n || *n == 0) return false;
    buf.append(chunk, *n);
  }
}

// The floor: answers every line with a fixed reply of the service's reply size.
void ServeEcho(LocalListener& l, const std::string& reply) {
  for (;;) {
    auto conn = l.Accept();
    if (!conn) return;
    std::thread([c = std::move(*conn), &reply]() mutable {
      std::string buf;
      while (ReadLine(c, buf)) {
        if (!c.Write(reply)) return;
      }
    }).detach();
  }
}

struct Figure {
  double seconds;
  long trips;
  double per_second() const { return static_cast<double>(trips) / seconds; }
  double micros_per_trip() const { return seconds * 1e6 / static_cast<double>(trips); }
};

// `clients` threads, each with its own connection (or a new one per trip), sharing
// `trips` round trips.
Figure Run(const std::string& path, int clients, long trips, bool reconnect) {
  std::atomic<bool> failed{false};
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int t = 0; t < clients; ++t) {
    long mine = trips / clients;
    threads.emplace_back([&, mine] {
      std::string buf;
      std::optional<LocalConn> conn;
      for (long i = 0; i < mine && !failed; ++i) {
        if (!conn || reconnect) {
          auto d = platform::DialLocal(path, std::chrono::seconds(5));
          if (!d) {
            failed = true;
            return;
          }
          conn.emplace(std::move(*d));
          buf.clear();
        }
        if (!conn->Write(kRequest) || !ReadLine(*conn, buf)) failed = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed) {
    fmt::print(stderr, "a round trip failed\n");
    std::exit(1);
  }
  return {secs, trips / clients * clients};
}

}  // namespace

int main(int argc, char** argv) {
  long trips = argc > 1 ? std::atol(argv[1]) : 20000;
  char tmpl[] = "/tmp/ravik-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  std::string dir = tmpl;
  std::string ours = dir + "/service.sock";
  std::string floor = dir + "/echo.sock";

  auto service_listener = LocalListener::Listen(ours);
  auto echo_listener = LocalListener::Listen(floor);
  if (!service_listener || !echo_listener) return 1;
  auto handler = std::make_shared<service::svcHandler>(tun::Supervisor::New());
  ipc::Server server(handler);
  std::thread serving([&] { (void)server.Serve(*service_listener); });

  // The echo answers with bytes of exactly the service's reply size.
  std::string reply = *ipc::Frame(ipc::Response{.proto = 1, .ok = true, .status = handler->Status()});
  std::thread echoing([&] { ServeEcho(*echo_listener, reply); });

  struct Scenario {
    const char* name;
    int clients;
    long trips;
    bool reconnect;
  };
  const Scenario scenarios[] = {
      {"1 client, one connection", 1, trips, false},
      {"32 clients, one connection each", 32, trips, false},
      {"1 client, new connection per request", 1, trips / 4, true},
  };
  // Warm both paths once before measuring.
  Run(ours, 1, 500, false);
  Run(floor, 1, 500, false);

  fmt::print("{:<40} {:>12} {:>10} {:>12} {:>10} {:>7}\n", "STATUS round trips", "service/s",
             "µs/trip", "echo floor/s", "µs/trip", "ratio");
  for (const auto& s : scenarios) {
    Figure a = Run(ours, s.clients, s.trips, s.reconnect);
    Figure b = Run(floor, s.clients, s.trips, s.reconnect);
    fmt::print("{:<40} {:>12.0f} {:>10.1f} {:>12.0f} {:>10.1f} {:>7.2f}\n", s.name,
               a.per_second(), a.micros_per_trip(), b.per_second(), b.micros_per_trip(),
               a.micros_per_trip() / b.micros_per_trip());
  }
  service_listener->Close();
  echo_listener->Close();
  serving.join();
  echoing.join();
  ::rmdir(dir.c_str());
  return 0;
}
