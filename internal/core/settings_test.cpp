/*
 * Tests the settings store in a private data directory. Before each test the file is removed and
 * the in-memory copy is reset. The tests cover defaults and the exact file text, loading partial
 * and bad files, the exit-on-close rule, a failed write, and concurrent saves.
 */
#include "internal/core/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/secrets/secrets.hpp"
#include "tests/support/private_machine.hpp"

namespace core {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::PrivateDataDir();
    (void)secrets::Remove(kSettingsFile);
    // The in-memory record is process-wide and would otherwise carry over from the previous test.
    ResetSettingsForTesting();
  }
  std::string dir_;
};

TEST_F(SettingsTest, DefaultsWithoutAFileAndTheFilesExactBytes) {
  LoadSettings();
  Settings s = GetSettings();
  EXPECT_EQ(s, DefaultSettings());
  EXPECT_EQ(s.SelectedMaskID, "auto");
  EXPECT_EQ(s.SelectedProtocol, "auto");
  EXPECT_EQ(s.Locale, "ru");
  EXPECT_FALSE(s.CloseToTray || s.KillSwitch || s.NatFullCone);

  ASSERT_TRUE(SaveSettings(s));
  // tunStack and natFullCone do not appear because Omit::Empty leaves them out while they are
  // empty or false.
  EXPECT_EQ(secrets::ReadFile(kSettingsFile).value(),
            "{\n"
            "  \"closeToTray\": false,\n"
            "  \"startMinimized\": false,\n"
            "  \"exitOnClose\": false,\n"
            "  \"autoConnect\": false,\n"
            "  \"runAtStartup\": false,\n"
            "  \"selectedMaskId\": \"auto\",\n"
            "  \"selectedProtocol\": \"auto\",\n"
            "  \"selectedServerId\": \"\",\n"
            "  \"selectedServerHost\": \"\",\n"
            "  \"killSwitch\": false,\n"
            "  \"adBlocker\": false,\n"
            "  \"locale\": \"ru\"\n"
            "}");
  s.TunStack = "gvisor";
  s.NatFullCone = true;
  // Once set, the two fields are written last, in field order.
  EXPECT_TRUE(json::Encode(s)->ends_with(R"("locale":"ru","tunStack":"gvisor","natFullCone":true})"));
}

TEST_F(SettingsTest, LoadTakesTheFileAsItIsAndIgnoresBadFiles) {
  ASSERT_TRUE(secrets::WriteFile(kSettingsFile, R"({"killSwitch":true})", 0644));
  LoadSettings();
  Settings partial;
  partial.KillSwitch = true;
  // A partial file replaces the whole record: the keys it lacks read as empty, so SelectedMaskID
  // is "" rather than "auto".
  EXPECT_EQ(GetSettings(), partial) << "missing keys read as empty, not as defaults";

  const std::string bad_files[] = {"", "{\"killSwitch\":", "not json", R"({"killSwitch":"yes"})",
                                   "RNDPAPI1\n", "RNDPAPI1\nforeign-machine-blob-000000000000000"};
  for (const auto& content : bad_files) {
    SCOPED_TRACE(content);
    ResetSettingsForTesting();
    std::ofstream(dir_ + "/settings.json", std::ios::binary) << content;
    LoadSettings();
    // A file that fails to read or decode leaves the reset defaults in force.
    EXPECT_EQ(GetSettings(), DefaultSettings());
  }
}

TEST_F(SettingsTest, ExitingOnCloseTurnsCloseToTrayOff) {
  Settings s = DefaultSettings();
  s.ExitOnClose = true;
  s.CloseToTray = true;
  ASSERT_TRUE(SaveSettings(s));
  // The rule is applied before the record takes effect and before the file is written, so a reload
  // also shows CloseToTray off.
  EXPECT_FALSE(GetSettings().CloseToTray);
  ResetSettingsForTesting();
  LoadSettings();
  EXPECT_FALSE(GetSettings().CloseToTray);
  EXPECT_TRUE(GetSettings().ExitOnClose);

  s.ExitOnClose = false;
  ASSERT_TRUE(SaveSettings(s));
  // The rule clears CloseToTray only while ExitOnClose is set; here s still has CloseToTray true,
  // so it is kept.
  EXPECT_TRUE(GetSettings().CloseToTray);
}

TEST_F(SettingsTest, FailedWriteReachesTheCallerAndTheRecordStaysInForce) {
  ASSERT_TRUE(SaveSettings(DefaultSettings()));
  // A directory where the file should be makes the rename fail.
  ASSERT_TRUE(secrets::Remove(kSettingsFile));
  std::filesystem::create_directory(dir_ + "/settings.json");
  Settings s = DefaultSettings();
  s.Locale = "en";
  // The save reports failure, yet the new locale is already in force.
  EXPECT_FALSE(SaveSettings(s));
  EXPECT_EQ(GetSettings().Locale, "en");
  std::filesystem::remove(dir_ + "/settings.json");
}

TEST_F(SettingsTest, OverlappingSavesLeaveTheLastRecordOnDisk) {
  std::vector<std::thread> savers;
  for (int i = 0; i < 8; ++i) {
    savers.emplace_back([i] {
      for (int k = 0; k < 20; ++k) {
        Settings s = DefaultSettings();
        s.SelectedServerHost = "host-" + std::to_string(i) + "-" + std::to_string(k);
        (void)SaveSettings(s);
      }
    });
  }
  for (auto& t : savers) t.join();
  Settings in_force = GetSettings();
  ResetSettingsForTesting();
  LoadSettings();
  // 8 threads make 160 saves in all; the record in force at the end must equal what the file
  // reloads to.
  EXPECT_EQ(GetSettings(), in_force);
}

}  // namespace
}  // namespace core
