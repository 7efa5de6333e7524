#pragma once
// The user's settings: window and start-up preferences the desktop program edits, and
// the VPN choices the configuration builder and the supervisor read. One in-memory
// copy serves every reader; settings.json in the data directory keeps it.

#include <string>
#include <string_view>
#include <tuple>

#include "internal/base/error.hpp"
#include "internal/json/codec.hpp"

namespace core {

// A value-initialised record is empty (every switch off, every text empty), which is
// what a stored file's missing keys read as; DefaultSettings() is what a machine
// without a file uses.
struct Settings {
  bool CloseToTray = false;
  bool StartMinimized = false;
  bool ExitOnClose = false;
  bool AutoConnect = false;
  bool RunAtStartup = false;
  std::string SelectedMaskID;
  std::string SelectedProtocol;
  std::string SelectedServerID;
  std::string SelectedServerHost;
  bool KillSwitch = false;
  bool AdBlocker = false;
  std::string Locale;
  std::string TunStack;
  bool NatFullCone = false;

  static constexpr std::string_view kJsonName = "Settings";
  static constexpr auto JsonFields() {
    using json::Field;
    return std::tuple{Field("closeToTray", &Settings::CloseToTray),
                      Field("startMinimized", &Settings::StartMinimized),
                      Field("exitOnClose", &Settings::ExitOnClose),
                      Field("autoConnect", &Settings::AutoConnect),
                      Field("runAtStartup", &Settings::RunAtStartup),
                      Field("selectedMaskId", &Settings::SelectedMaskID),
                      Field("selectedProtocol", &Settings::SelectedProtocol),
                      Field("selectedServerId", &Settings::SelectedServerID),
                      Field("selectedServerHost", &Settings::SelectedServerHost),
                      Field("killSwitch", &Settings::KillSwitch),
                      Field("adBlocker", &Settings::AdBlocker),
                      Field("locale", &Settings::Locale),
                      Field("tunStack", &Settings::TunStack, json::Omit::Empty),
                      Field("natFullCone", &Settings::NatFullCone, json::Omit::Empty)};
  }
  friend bool operator==(const Settings&, const Settings&) = default;
};

inline constexpr std::string_view kSettingsFile = "settings.json";

Settings DefaultSettings();

// Replaces the in-memory settings with settings.json when it reads and decodes;
// otherwise keeps what is there. Called once at service start.
void LoadSettings();
// A copy of the in-memory settings.
Settings GetSettings();
// Applies the save rule (exiting on close means no closing to the tray), puts the
// record in force at once, then writes settings.json; gives the write's error (the
// record stays in force even then). Concurrent saves reach the file one at a time,
// so it ends up holding the record that was put in force last.
base::Result<void> SaveSettings(Settings s);

// The text settings.json holds for `s`: two-space indentation, no final line feed.
base::Result<std::string> settingsFileText(const Settings& s);

void ResetSettingsForTesting();

}  // namespace core
