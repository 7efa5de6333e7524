// The fallback when the embedded web view cannot start: the page in a Chromium-family
// browser's app mode (a window without browser controls). The program keeps the
// started process, so that quitting ends it together with everything it started.

#include <memory>
#include <mutex>

#include "cmd/ui/shell.hpp"
#include "internal/platform/process.hpp"

namespace ui {
namespace {

// Tried in this order; each is looked up on PATH.
const std::vector<std::string> edgeCandidates = {"chromium", "google-chrome", "microsoft-edge"};

std::mutex edgeMu;
std::shared_ptr<platform::Process> edgeProcess;  // guarded by edgeMu

}  // namespace

bool openEdgeApp(const std::string& baseURL) {
  for (const auto& name : edgeCandidates) {
    std::string path = platform::FindOnPath({name});
    if (path.empty()) continue;
    auto started = platform::Process::Start({.path = path, .args = {"--app=" + baseURL}});
    if (!started) continue;
    std::lock_guard lock(edgeMu);
    edgeProcess = std::move(*started);
    return true;
  }
  return false;
}

void closeEdgeTree() {
  std::shared_ptr<platform::Process> started;
  {
    std::lock_guard lock(edgeMu);
    started = std::move(edgeProcess);
  }
  // Unreaped, the child keeps its id, so the tree walk cannot reach a stranger.
  if (started) killTree(started->pid());
}

}  // namespace ui
