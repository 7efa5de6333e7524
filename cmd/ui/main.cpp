// ravik-vpn-ui: the desktop program. It shows the bridge's page in its own window (or a
// browser's app mode) with a tray icon; --headless serves the bridge alone and prints
// its address. SIGINT and SIGTERM (as at the end of a session) quit it the same way as
// the tray's "Выход".

#include <iostream>
#include <string_view>
#include <thread>

#include "cmd/ui/shell.hpp"
#include "internal/base/build_values.hpp"
#include "internal/platform/desktop.hpp"
#include "internal/platform/process.hpp"

#if defined(__SANITIZE_THREAD__)
// The quit sequence ends the process with _exit while tasks it has stopped (the traffic
// poller) are still unjoined, as it must: whatever stands is cut off. ThreadSanitizer
// would report each such task as a leaked thread.
extern "C" const char* __tsan_default_options() { return "report_thread_leaks=0"; }
#endif

int main(int argc, char** argv) {
  ui::RunOptions opts;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--headless" || a == "-headless") {
      opts.headless = true;
    } else if (a == "--version" || a == "-version") {
      std::cout << base::kProductName << " " << base::kAppVersion << "\n";
      return 0;
    } else {
      std::cerr << "ui: неизвестный флаг " << a << "\n";
      return 2;
    }
  }

  static platform::StopSignals signals;
  std::thread([] {
    signals.Wait();
    ui::requestQuit();
  }).detach();

  auto r = ui::run(opts);
  if (!r) {
    std::cerr << "ui: " << r.error().text() << "\n";
    // Whatever start-up began (the bridge, the tray) simply ends with the process.
    platform::ExitNow(1);
  }
  return 0;
}
