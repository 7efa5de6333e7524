// The connect sequence: fetch the document, run the engine, wait until it answers,
// record what the rest of the supervisor needs, and start the tasks that watch it.

#include <nlohmann/json.hpp>

#include <thread>

#include "internal/base/dev_override.hpp"
#include "internal/core/auth.hpp"
#include "internal/core/engine.hpp"
#include "internal/core/settings.hpp"
#include "internal/platform/files.hpp"
#include "internal/platform/network.hpp"
#include "internal/platform/process.hpp"
#include "internal/tun/connect_config.hpp"
#include "internal/tun/host.hpp"
#include "internal/tun/supervisor.hpp"

namespace tun {
namespace {

// Texts for the state when a step fails; kMsgUpgrade goes through setErr, the others through
// failConnect.
constexpr const char* kMsgPrepareApp = "Не удалось подготовить приложение. Перезапустите.";
constexpr const char* kMsgUpgrade = "Требуется обновление приложения — скачайте новую версию.";
constexpr const char* kMsgNoConfig = "Не удалось получить конфигурацию. Проверьте интернет.";
constexpr const char* kMsgNoEngine = "VPN-движок не найден. Переустановите приложение.";
constexpr const char* kMsgPrepareEngine = "Не удалось подготовить VPN-движок. Перезапустите приложение.";

// Starts the engine with its output in vpn.log and a waiter that reports its exit.
std::shared_ptr<Engine> Launch(const std::string& exe, const std::string& dir) {
  // The engine's arguments name the active config inside dir, which is also its working directory
  // and holds its log; a failed start gives nullptr.
  auto proc = platform::Process::Start(
      {exe, core::engine::Arguments(dir + "/" + std::string(core::engine::kActiveConfigFile)), dir,
       dir + "/" + std::string(core::engine::kLogFile)});
  if (!proc) return nullptr;
  auto done = std::make_shared<std::promise<platform::ExitResult>>();
  auto engine = std::make_shared<Engine>(Engine{*proc, done->get_future().share()});
  // The detached thread holds its own copies of the process handle and the promise, so exited
  // becomes ready whenever the engine ends, even after the Engine itself is dropped.
  std::thread([p = *proc, done] { done->set_value(p->Wait()); }).detach();
  return engine;
}

bool HasExited(const Engine& e) {
  // A zero timeout only polls and never blocks.
  return e.exited.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

// Lookup order: the SingboxPath field, then the RAVIK_ENGINE override, then the executable beside
// this program, or the bare name when that directory is unknown.
std::string Supervisor::singboxPath() {
  if (!SingboxPath.empty()) return SingboxPath;
  if (auto dev = base::DevOverride("RAVIK_ENGINE")) return *dev;
  std::string dir = platform::ExecutableDir();
  std::string exe(core::engine::kExecutable);
  return dir.empty() ? exe : dir + "/" + exe;
}

// Each pass checks for exit, then a user stop, then a TCP probe of the control port bounded by
// timings.tcpProbe, and sleeps timings.readyPoll between passes; any of these ends the wait before
// the deadline.
Supervisor::Readiness Supervisor::waitReady(const Engine& engine, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (HasExited(engine)) return Readiness::Exited;
    // A user's stop must not leave a starting engine (and its routes) up for the rest
    // of the wait: give up now, and the caller ends it.
    if (isUserDisconnected()) return Readiness::TimedOut;
    if (platform::TcpOpen(std::string(core::engine::kControlHost), core::engine::kControlPort,
                          timings.tcpProbe)) {
      return Readiness::Ready;
    }
    std::this_thread::sleep_for(timings.readyPoll);
  }
  return Readiness::TimedOut;
}

// Guarded by rmu, the same lock as clashSecret.
void Supervisor::setServerIPs(std::vector<std::string> ips) {
  std::lock_guard lock(rmu);
  curServerIPs = std::move(ips);
}

void Supervisor::start() {
  // A second Connect or Switch while a sequence runs returns at once; Shutdown takes startMu fully
  // to wait for the running one.
  std::unique_lock running(startMu, std::try_to_lock);
  if (!running.owns_lock()) return;  // one sequence at a time; this request adds nothing

  // The registered engine is ended and awaited, then stray engine processes are killed by name,
  // before anything new starts.
  killSingbox();
  killStale(timings.killStalePause);
  setState(ipc::StateConnecting);

  std::string d = dir();
  // An empty dir() or a failed MakeDirs ends the sequence.
  if (d.empty() || !platform::MakeDirs(d, 0755)) return failConnect(kMsgPrepareApp);

  auto fetched = fetchConfig();
  if (!fetched) {
    // An upgrade requirement sets the error state directly, without failConnect.
    if (fetched.error().Is(core::errUpgradeRequired)) return setErr(ipc::StateError, kMsgUpgrade);
    return failConnect(kMsgNoConfig);
  }
  std::string exe = singboxPath();
  if (!platform::FileExists(exe)) return failConnect(kMsgNoEngine);

  const std::string active = d + "/" + std::string(core::engine::kActiveConfigFile);
  (void)platform::RemoveFile(active);
  // The stale active config is removed first, so the exclusive create writes the fetched document
  // anew with mode 0600.
  if (!platform::CreateExclusive(active, fetched->document, 0600)) return failConnect(kMsgPrepareEngine);

  std::shared_ptr<Engine> engine;
  // At most three launches. Each retry first kills strays and pauses, and a user stop seen after
  // the pause ends the sequence without launching again.
  for (int attempt = 0; attempt < 3 && !engine; ++attempt) {
    if (attempt > 0) {
      killStale(timings.killStalePause);
      std::this_thread::sleep_for(timings.retryPause);
      if (isUserDisconnected()) return;
    }
    auto candidate = Launch(exe, d);
    if (!candidate) continue;
    switch (waitReady(*candidate, timings.readyTimeout)) {
      case Readiness::Ready:
        std::this_thread::sleep_for(timings.postReady);
        if (!HasExited(*candidate)) engine = candidate;  // else it died just after ready
        break;
      case Readiness::Exited:
        break;
      case Readiness::TimedOut:
        // A timed-out candidate, including one given up on for a user stop, is killed and awaited
        // so that it does not outlive its attempt.
        candidate->proc->Kill();
        candidate->exited.wait();
        break;
    }
  }
  if (!engine) {
    (void)platform::RemoveFile(active);
    return failConnect(kMsgStartFailed);
  }
  // A stop that arrived after readiness never saw this engine, because it is not registered yet,
  // so it is ended here.
  if (isUserDisconnected()) {
    engine->proc->Kill();
    return;
  }
  {
    std::lock_guard lock(mu);
    // Once registered under mu, the engine is reachable from stop() and killSingbox().
    sbCmd = engine;
  }
  std::vector<std::string> ips = serverIPsFromConfig(fetched->document);
  setServerIPs(ips);
  {
    std::lock_guard lock(rmu);
    clashSecret = clashSecretFromConfig(fetched->document);
  }
  // Engage receives the document's servers and the saved kill-switch setting; its result is
  // ignored.
  if (Firewall) (void)Firewall->Engage(ips, core::GetSettings().KillSwitch);
  onConnectedSession();
  {
    std::lock_guard lock(mu);
    // The first server, or empty when the document lists none.
    ip = ips.empty() ? std::string() : ips.front();
  }
  setState(ipc::StateConnected);
  // A Disconnect that ran between registration and setState(Connected) has its state overwritten;
  // calling stop() again ends the engine and publishes Disconnected.
  if (isUserDisconnected()) return stop();
  applyTunMetric();
  // The watcher tasks start only on success; afterDied keeps the engine alive through the captured
  // shared_ptr.
  spawn([](Supervisor& s) { s.pollSessionTraffic(); });
  spawn([engine](Supervisor& s) { s.afterDied(*engine); });
}

void Supervisor::killSingbox() {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard lock(mu);
    // The exchange under mu lets only one caller take the engine to kill.
    engine = std::exchange(sbCmd, nullptr);
  }
  if (!engine) return;
  engine->proc->Kill();
  // Waits for the exit, so the next launch starts only after the old engine is gone.
  engine->exited.wait();
}

void Supervisor::stop() {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard lock(mu);
    engine = std::exchange(sbCmd, nullptr);
  }
  // Order: save the session, release the firewall, kill the engine without waiting, remove the
  // active config, then publish Disconnected.
  saveAndClearSession();
  if (Firewall) (void)Firewall->Disengage();
  if (engine) engine->proc->Kill();
  std::string d = dir();
  if (!d.empty()) (void)platform::RemoveFile(d + "/" + std::string(core::engine::kActiveConfigFile));
  setState(ipc::StateDisconnected);
}

base::Result<void> Supervisor::Connect(const ipc::ConnectArgs& args) {
  core::Settings s = core::GetSettings();
  // An empty mode keeps the saved protocol; the other fields always overwrite. Save failures are
  // ignored, and start() runs on a spawned task, so Connect succeeds before the connection exists.
  if (!args.mode.empty()) s.SelectedProtocol = args.mode;
  s.SelectedMaskID = args.maskId;
  s.SelectedServerHost = args.serverHost;
  s.AdBlocker = args.adBlocker;
  s.KillSwitch = args.killSwitch;
  (void)core::SaveSettings(std::move(s));
  markConnectStart();
  spawn([](Supervisor& sup) { sup.start(); });
  return {};
}

base::Result<void> Supervisor::Switch(const ipc::SwitchArgs& args) {
  core::Settings s = core::GetSettings();
  s.SelectedServerHost = args.serverHost;
  (void)core::SaveSettings(std::move(s));
  // Restarts the whole sequence; a sequence already running makes this start() return at once.
  markConnectStart();
  spawn([](Supervisor& sup) { sup.start(); });
  return {};
}

base::Result<void> Supervisor::Disconnect() {
  // The mark comes before stop(), so a running start() sees it at its next check.
  markUserDisconnect();
  stop();
  return {};
}

void Supervisor::Shutdown() {
  markUserDisconnect();
  stop();
  // A connect sequence still running may have an engine starting that nobody has
  // registered yet; the process ends right after this, so let the sequence see the
  // mark and end that engine first. It gives up within one readiness poll.
  std::lock_guard sequenceDone(startMu);
}

}  // namespace tun
