#include "internal/core/settings.hpp"

#include <mutex>
#include <shared_mutex>

#include "internal/secrets/secrets.hpp"

namespace core {
namespace {

std::shared_mutex settingsMu;
Settings settingsCache = DefaultSettings();  // guarded by settingsMu
// Held across the write so that saves reach the file in the order they took effect.
std::mutex settingsWriteMu;

}  // namespace

Settings DefaultSettings() {
  Settings s;
  s.SelectedMaskID = "auto";
  s.SelectedProtocol = "auto";
  s.Locale = "ru";
  return s;
}

void LoadSettings() {
  auto content = secrets::ReadFile(kSettingsFile);
  if (!content) return;
  Settings loaded;
  if (!json::Decode(*content, loaded)) return;
  std::unique_lock lock(settingsMu);
  settingsCache = std::move(loaded);
}

Settings GetSettings() {
  std::shared_lock lock(settingsMu);
  return settingsCache;
}

base::Result<std::string> settingsFileText(const Settings& s) {
  auto compact = json::Encode(s);
  if (!compact) return compact;
  return json::Indent(*compact);
}

base::Result<void> SaveSettings(Settings s) {
  if (s.ExitOnClose) s.CloseToTray = false;
  {
    std::unique_lock lock(settingsMu);
    settingsCache = std::move(s);
  }
  std::lock_guard write_lock(settingsWriteMu);
  // Whatever is in force now is what the file must end up holding, even when another
  // save overtook this one between the two locks.
  auto text = settingsFileText(GetSettings());
  if (!text) return std::unexpected(text.error());
  return secrets::WriteFile(kSettingsFile, *text, 0644);
}

void ResetSettingsForTesting() {
  std::unique_lock lock(settingsMu);
  settingsCache = DefaultSettings();
}

}  // namespace core
