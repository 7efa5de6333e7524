// The real desktop program with its window on a private Xvfb display: the page in the
// window, the close button with and without close-to-tray, the second start, the
// browser fallback without a display, and quitting while connected.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/bridge_harness.hpp"
#include "tests/support/dev_backend_process.hpp"
#include "tests/support/private_machine.hpp"
#include "tests/support/line_client.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testsupport::ChildProcess;
using testsupport::LineClient;
using testsupport::TempDir;

template <class Pred>
bool Eventually(Pred pred, std::chrono::milliseconds limit = 10s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

// A running process, not a zombie waiting for its parent.
bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] != 'Z';
}

// Children of `parent` whose command name starts with `prefix`.
std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& prefix) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && line.substr(open + 1, close - open - 1).starts_with(prefix)) {
      found.push_back(static_cast<pid_t>(std::stoi(e.path().filename())));
    }
  }
  return found;
}

// Xvfb on a display number no one else holds.
class XServer {
 public:
  XServer() {
    for (int n = 140; n < 200 && display_.empty(); ++n) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      proc_ = std::make_unique<ChildProcess>(
          "/usr/bin/Xvfb", std::vector<std::string>{":" + std::to_string(n), "-screen", "0",
                                                    "1280x1024x24", "-nolisten", "tcp"});
      for (int i = 0; i < 500; ++i) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
          display_ = ":" + std::to_string(n);
          break;
        }
        if (proc_->Wait(10ms)) break;  // lost the number to another server
      }
    }
  }
  ~XServer() {
    if (proc_) proc_->Signal(SIGTERM);
  }
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<ChildProcess> proc_;
  std::string display_;
};

struct WindowInfo {
  bool viewable = false;
  int x = 0, y = 0, width = 0, height = 0;
};

// The program's window as the X server sees it (through ravik-x11-probe).
class Screen {
 public:
  explicit Screen(std::string display) : display_(std::move(display)) {}
  std::optional<WindowInfo> Window() const {
    std::istringstream out(Probe({"find", "RAVIKNET"}));
    unsigned long id = 0;
    WindowInfo w;
    int viewable = 0;
    if (!(out >> id >> viewable >> w.x >> w.y >> w.width >> w.height)) return std::nullopt;
    w.viewable = viewable == 1;
    return w;
  }
  bool Visible() const {
    auto w = Window();
    return w && w->viewable;
  }
  void Close() const { Probe({"close", "RAVIKNET"}); }
  void Shot(const std::string& file) const { Probe({"shot", file}); }

 private:
  std::string Probe(std::vector<std::string> args) const {
    ChildProcess probe(RAVIK_X11_PROBE_BIN, args, {{"DISPLAY", display_}});
    probe.Wait(10s);
    return probe.Stdout();
  }
  std::string display_;
};

// The desktop program with its window, on private session folders.
class DesktopProgram {
 public:
  DesktopProgram(const std::string& home, std::map<std::string, std::string> env)
      : proc_(RAVIK_UI_BIN, {}, WithSession(home, std::move(env))) {}
  ChildProcess& proc() { return proc_; }

 private:
  static std::map<std::string, std::string> WithSession(const std::string& home,
                                                        std::map<std::string, std::string> env) {
    env.insert({{"XDG_RUNTIME_DIR", home},
                {"XDG_DATA_HOME", home + "/data"},
                {"XDG_CACHE_HOME", home + "/cache"},
                {"DBUS_SESSION_BUS_ADDRESS", ""},
                {"WAYLAND_DISPLAY", ""}});
    return env;
  }
  ChildProcess proc_;
};

// A private D-Bus session bus, and what a tray host does over it: find the program's
// StatusNotifier item and click its menu's items (through gdbus).
class SessionBus {
 public:
  SessionBus() : daemon_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address"}) {
    Eventually([&] { return daemon_.Stdout().find('\n') != std::string::npos; });
    std::string out = daemon_.Stdout();
    address_ = out.substr(0, out.find('\n'));
  }
  ~SessionBus() { daemon_.Signal(SIGTERM); }
  const std::string& address() const { return address_; }

  // The connection of process `pid` that serves the tray item, or "".
  std::string TrayOf(pid_t pid) const {
    std::string names = Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.ListNames", {});
    std::regex unique(R"('(:1\.\d+)')");
    for (std::sregex_iterator it(names.begin(), names.end(), unique), end; it != end; ++it) {
      std::string name = (*it)[1].str();
      std::string owner = Call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.GetConnectionUnixProcessID", {name});
      if (owner == "(uint32 " + std::to_string(pid) + ",)\n" &&
          !Property(name, "Title").empty()) {
        return name;
      }
    }
    return "";
  }
  // A property of the tray item, as gdbus prints it ("" when there is none).
  std::string Property(const std::string& dest, const std::string& name) const {
    return Call(dest, kItem, "org.freedesktop.DBus.Properties.Get",
                {"org.kde.StatusNotifierItem", name});
  }
  // Clicks the menu item labelled `label`; false when there is none.
  bool Click(const std::string& dest, const std::string& label) const {
    std::string layout = Call(dest, kMenu, "com.canonical.dbusmenu.GetLayout", {"0", "-1", "[]"});
    std::smatch m;
    if (!std::regex_search(layout, m, std::regex(R"(\((\d+), \{'label': <')" + label + "'>"))) {
      return false;
    }
    Call(dest, kMenu, "com.canonical.dbusmenu.Event", {m[1].str(), "clicked", "<int32 0>", "0"});
    return true;
  }

 private:
  static constexpr const char* kItem = "/org/ayatana/NotificationItem/ravik_vpn_ui";
  static constexpr const char* kMenu = "/org/ayatana/NotificationItem/ravik_vpn_ui/Menu";
  std::string Call(const std::string& dest, const std::string& path, const std::string& method,
                   std::vector<std::string> args) const {
    std::vector<std::string> argv = {"call", "--address", address_, "--dest", dest,
                                     "--object-path", path, "--method", method, "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess gdbus("/usr/bin/gdbus", argv);
    gdbus.Wait(10s);
    return gdbus.Stdout();
  }
  ChildProcess daemon_;
  std::string address_;
};

// How the page looks in the window's part of the screen: the front end is a dark
// theme with many colours, neither a blank view nor the light fallback page.
struct PageLook {
  double meanLuma = 0;
  std::size_t colours = 0;
};

PageLook LookAt(const std::string& png, const WindowInfo& w) {
  PageLook look;
  GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (shot == nullptr) return look;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  std::set<std::uint32_t> colours;
  double sum = 0;
  long n = 0;
  for (int y = w.y; y < w.y + w.height && y < gdk_pixbuf_get_height(shot); ++y) {
    for (int x = w.x; x < w.x + w.width && x < gdk_pixbuf_get_width(shot); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
      sum += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
      ++n;
    }
  }
  g_object_unref(shot);
  look.meanLuma = n > 0 ? sum / static_cast<double>(n) : 0;
  look.colours = colours.size();
  return look;
}

class DesktopWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(x_.display().empty()) << "Xvfb did not start";
  }
  XServer x_;
  Screen screen_{x_.display()};
  TempDir home_;
};

// The real service with the dev backend and the engine stand-in: the window shows the
// front end; closing it with close-to-tray off quits, which drops the VPN and leaves
// none of the web view's helpers behind.
TEST_F(DesktopWindowTest, ShowsThePageAndClosingItQuitsAndDropsTheVPN) {
  testsupport::DevBackendProcess backend;
  ASSERT_FALSE(backend.base().empty()) << backend.Output();
  TempDir dir;
  fs::copy_file(RAVIK_ENGINE_SIM_BIN, dir.path() + "/rn-core");
  const std::string pipe = dir.path() + "/pipe";
  auto env = backend.Env();
  env.merge(testsupport::PrivateServiceEnv(dir.path(), pipe, "7a6b5c4d3e2f10ffeeddccbbaa998877\n"));
  env.insert({{"RAVIK_ENGINE", dir.path() + "/rn-core"},
              {"RAVIK_URL_TUNNEL_PROBE", "http://127.0.0.1:9091/generate_204"}});
  ChildProcess service(RAVIK_SERVICE_BIN, {"--debug"}, env);
  ASSERT_TRUE(Eventually([&] { return platform::DialLocal(pipe, 0ms).has_value(); }));

  DesktopProgram ui(home_.path(), {{"DISPLAY", x_.display()}, {"RAVIK_PIPE", pipe}});
  ASSERT_TRUE(Eventually([&] { return screen_.Visible(); }, 30s)) << ui.proc().Stderr();
  auto w = *screen_.Window();
  EXPECT_EQ(w.width, 460);
  EXPECT_EQ(w.height, 880);
  EXPECT_EQ(w.x, (1280 - 460) / 2) << "centred";
  EXPECT_EQ(w.y, (1024 - 880) / 2) << "centred";

  // The page has drawn once it is dark and detailed; keep the last screenshot to look at.
  const std::string shot = fs::current_path() / "desktop_window.png";
  ASSERT_TRUE(Eventually([&] {
    screen_.Shot(shot);
    auto look = LookAt(shot, w);
    return look.meanLuma < 60 && look.colours > 200;
  }, 30s)) << "the window never showed the front end; see " << shot;

  auto helpers = ChildrenNamed(ui.proc().pid(), "WebKit");
  EXPECT_FALSE(helpers.empty()) << "the web view runs its helpers as our children";

  LineClient events = LineClient::Dial(pipe);
  ASSERT_TRUE(events.Send(R"({"proto":1,"cmd":"SUBSCRIBE_STATE"})" "\n"));
  ASSERT_EQ(LineClient::Dial(pipe).Call(R"({"proto":1,"cmd":"CONNECT"})"), R"({"proto":1,"ok":true})");
  ASSERT_TRUE(Eventually([&] {
    auto r = events.ReadLine(1s);
    return r.outcome == LineClient::Outcome::Line &&
           json::parse(r.line)["status"]["state"] == "connected";
  }, 60s)) << service.Stderr();

  screen_.Close();
  EXPECT_EQ(ui.proc().Wait(4s), 0) << "quit within its 2 s deadline, code 0";
  auto status = json::parse(LineClient::Dial(pipe).Call(R"({"proto":1,"cmd":"STATUS"})"));
  EXPECT_EQ(status["status"]["state"], "disconnected") << status.dump();
  for (pid_t helper : helpers) EXPECT_FALSE(Alive(helper)) << "web view helper " << helper;

  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(), 0);
}

// Close-to-tray on: the close button only hides, and the tray's "Открыть" or a second
// start brings the window back; while another program answers HTTP on the first port,
// the second start's poke stops there and nothing is raised. The tray's "Выход" quits.
TEST_F(DesktopWindowTest, CloseToTrayHidesAndTheTrayOrASecondStartBringsItBack) {
  testsupport::HttpStandIn other;
  std::atomic<int> shows{0};
  other.server().Get("/api/show", [&](const httplib::Request&, httplib::Response& res) {
    ++shows;
    res.status = 404;
  });
  ASSERT_EQ(other.Start(12345), "http://127.0.0.1:12345") << "the first port must be free for this test";

  SessionBus bus;
  ASSERT_FALSE(bus.address().empty());
  testsupport::ServiceStandIn service;  // sets RAVIK_PIPE for this process and its children
  service.handler().settings = R"({"closeToTray":true})";
  const std::map<std::string, std::string> env = {{"DISPLAY", x_.display()},
                                                  {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  DesktopProgram ui(home_.path(), env);
  ASSERT_TRUE(Eventually([&] { return screen_.Visible(); }, 30s)) << ui.proc().Stderr();
  std::string tray;
  ASSERT_TRUE(Eventually([&] { return !(tray = bus.TrayOf(ui.proc().pid())).empty(); }))
      << ui.proc().Stderr();
  EXPECT_EQ(bus.Property(tray, "Title"), "(<'RAVIKNET VPN'>,)\n");
  std::string icon = bus.Property(tray, "IconName");
  auto quote = icon.find('\'');
  EXPECT_TRUE(fs::exists(icon.substr(quote + 1, icon.rfind('\'') - quote - 1))) << icon;

  screen_.Close();
  ASSERT_TRUE(Eventually([&] { return !screen_.Visible(); }));
  EXPECT_FALSE(ui.proc().Wait(1s)) << "hidden to the tray, still running";
  ASSERT_TRUE(bus.Click(tray, "Открыть"));
  EXPECT_TRUE(Eventually([&] { return screen_.Visible(); })) << "shown by the tray";

  screen_.Close();
  ASSERT_TRUE(Eventually([&] { return !screen_.Visible(); }));
  DesktopProgram blocked(home_.path(), env);
  EXPECT_EQ(blocked.proc().Wait(10s), 0) << blocked.proc().Stderr();
  EXPECT_EQ(shows.load(), 1);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(screen_.Visible()) << "the other program's answer ended the scan";

  other.server().stop();
  DesktopProgram second(home_.path(), env);
  EXPECT_EQ(second.proc().Wait(10s), 0) << second.proc().Stderr();
  EXPECT_TRUE(Eventually([&] { return screen_.Visible(); })) << "raised by the second start";

  ASSERT_TRUE(bus.Click(tray, "Выход"));
  EXPECT_EQ(ui.proc().Wait(4s), 0);
  auto calls = service.handler().calls();
  EXPECT_EQ(calls.back(), "DISCONNECT") << testing::PrintToString(calls);
  // A bus without a StatusNotifier host: said once, and the program ran on.
  const std::string err = ui.proc().Stderr();
  const std::string note = "значок в области уведомлений не показан";
  EXPECT_NE(err.find(note), std::string::npos) << err;
  EXPECT_EQ(err.find(note), err.rfind(note)) << err;
}

// Without a display the page goes to a browser in app mode, which quitting ends with
// everything it started; with no browser either, start-up fails with the message.
TEST_F(DesktopWindowTest, WithoutDisplayABrowserAppOrTheMessage) {
  testsupport::ServiceStandIn service;
  TempDir path;
  const std::map<std::string, std::string> env = {
      {"DISPLAY", ""}, {"PATH", path.path()}, {"ARGS_FILE", path.path() + "/args"}};

  DesktopProgram none(home_.path(), env);
  EXPECT_EQ(none.proc().Wait(10s), 1);
  // After the note that there is no tray, the "ui:" line ends it.
  EXPECT_NE(none.proc().Stderr().find("\nui: нет WebKitGTK и браузера — установите"),
            std::string::npos)
      << none.proc().Stderr();

  // A stand-in browser that records its arguments and starts a child of its own.
  const std::string browser = path.path() + "/chromium";
  std::ofstream(browser) << "#!/bin/sh\n"
                            "echo \"$@\" > \"$ARGS_FILE.tmp\"\n"
                            "/bin/sleep 300 &\n"
                            "echo $$ $! >> \"$ARGS_FILE.tmp\"\n"
                            "/bin/mv \"$ARGS_FILE.tmp\" \"$ARGS_FILE\"\n"
                            "wait\n";
  fs::permissions(browser, fs::perms::owner_all);
  DesktopProgram ui(home_.path(), env);
  ASSERT_TRUE(Eventually([&] { return fs::exists(path.path() + "/args"); })) << ui.proc().Stderr();
  std::ifstream args(path.path() + "/args");
  std::string app;
  pid_t shell = 0, child = 0;
  args >> app >> shell >> child;
  EXPECT_TRUE(app.starts_with("--app=http://127.0.0.1:")) << app;
  EXPECT_FALSE(ui.proc().Wait(500ms)) << "runs on in app mode";

  ui.proc().Signal(SIGTERM);
  EXPECT_EQ(ui.proc().Wait(4s), 0);
  EXPECT_TRUE(Eventually([&] { return !Alive(shell) && !Alive(child); }, 2s))
      << "the browser and what it started end with the program";
}

}  // namespace
