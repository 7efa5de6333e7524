/*
 * Tests the envelope store against a real data directory. A global environment points ProgramData
 * at one temporary root for the whole binary, and each test picks a machine by pointing the
 * machine-id file and key path variables at that machine's files before calling the store. The
 * cases cover round trips and file modes, plain and damaged content, reading on another machine,
 * concurrent creation of the machine key, locking the directory down again, and a writer killed
 * mid-save.
 */
#include "internal/secrets/secrets.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "internal/platform/files.hpp"
#include "tests/support/child_process.hpp"

namespace secrets {
namespace {

// The data directory is fixed for the life of a process, so the whole binary shares
// one; each test plays its machine through the key and machine-id files.
class DataDirEnvironment : public ::testing::Environment {
 public:
  // This must run before any test reaches EnsureBaseDir, because the directory is fixed on first
  // use.
  void SetUp() override {
    ::setenv("ProgramData", root.path().c_str(), 1);
    UseMachine("a");
  }
  // Each name gets its own id file and key directory; an empty id gives a default ending in the
  // name, so machines differ in both id and key.
  static void UseMachine(const std::string& name, const std::string& id = "") {
    std::string id_file = root.path() + "/machine-id-" + name;
    std::ofstream(id_file) << (id.empty() ? "0123456789abcdef0123456789abcdef-" + name : id) << "\n";
    ::setenv("RAVIK_MACHINE_ID_FILE", id_file.c_str(), 1);
    std::string key = root.path() + "/keys-" + name + "/machine.key";
    ::setenv("RAVIK_MACHINE_KEY", key.c_str(), 1);
  }
  static testsupport::TempDir root;
};
testsupport::TempDir DataDirEnvironment::root;
// Registering at static initialisation lets gtest run SetUp before the first test.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new DataDirEnvironment);

std::string Raw(std::string_view name) { return testsupport::ReadWholeFile(Path(name)); }
// Only the permission bits; a failed stat leaves st zeroed, so a missing file reads as 0.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class SecretsTest : public ::testing::Test {
 protected:
  // Tests switch machines, so each one starts back on machine "a".
  void SetUp() override { DataDirEnvironment::UseMachine("a"); }
};

TEST_F(SecretsTest, EnvelopeRoundTripAndModes) {
  ::umask(022);
  // Non-ASCII text and an embedded NUL check that content is handled as bytes, not as a C string.
  const std::string data = std::string("{\"k\":\"значение\"}") + std::string(1, '\0') + "tail";
  ASSERT_TRUE(WriteFile("tokens.json", data, 0600));
  ASSERT_TRUE(WriteFile("settings.json", "{}", 0644));
  EXPECT_TRUE(Raw("tokens.json").starts_with("RNDPAPI1\n"));
  EXPECT_EQ(Raw("tokens.json").find("значение"), std::string::npos) << "stored sealed, not in the clear";
  EXPECT_EQ(ReadFile("tokens.json").value(), data);
  EXPECT_EQ(ModeOf(Path("tokens.json")), 0600u);
  EXPECT_EQ(ModeOf(Path("settings.json")), 0644u);

  // A rewrite keeps the mode the file has.
  ::chmod(Path("settings.json").c_str(), 0640);
  // The file is now 0640; writing with 0644 must keep 0640.
  ASSERT_TRUE(WriteFile("settings.json", "{\"a\":1}", 0644));
  EXPECT_EQ(ModeOf(Path("settings.json")), 0640u);
  EXPECT_EQ(ReadFile("settings.json").value(), "{\"a\":1}");

  ASSERT_TRUE(Remove("settings.json"));
  EXPECT_FALSE(ReadFile("settings.json"));
  // Removing a file that is already gone is an error.
  EXPECT_FALSE(Remove("settings.json"));
}

TEST_F(SecretsTest, PlainHeaderOnlyAndForeignFiles) {
  struct Case {
    const char* name;
    std::string content;
    std::string want;
  };
  // Each case writes raw bytes to "f", bypassing Protect, and reads them back through Unprotect.
  const Case cases[] = {
      {"plain json", R"({"locale":"ru"})", R"({"locale":"ru"})"},
      {"header only", "RNDPAPI1\n", ""},
      {"damaged blob", std::string("RNDPAPI1\n") + std::string(40, 'x'), ""},
      {"short blob", "RNDPAPI1\nabc", ""},
      {"header without feed is plain", "RNDPAPI1", "RNDPAPI1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(Path("f"), std::ios::binary) << c.content;
    auto got = ReadFile("f");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, c.want);
  }

  ASSERT_TRUE(WriteFile("device_id", "abc", 0600));
  // Same secret file, other machine id; then another machine altogether.
  std::string key = std::getenv("RAVIK_MACHINE_KEY");
  // Machine "b" gets a new id but keeps a's key, so only the id differs; "c" has both a new id and
  // a new key.
  DataDirEnvironment::UseMachine("b");
  ::setenv("RAVIK_MACHINE_KEY", key.c_str(), 1);
  EXPECT_EQ(ReadFile("device_id").value(), "");
  DataDirEnvironment::UseMachine("c");
  EXPECT_EQ(ReadFile("device_id").value(), "");
  // Back on machine "a" the same file opens again, so the empty reads came from the machine
  // change, not from damage.
  DataDirEnvironment::UseMachine("a");
  EXPECT_EQ(ReadFile("device_id").value(), "abc");
}

TEST_F(SecretsTest, MachineKeyIsCreatedOnceRootOnlyEvenUnderRaces) {
  // The key for "fresh" does not exist yet, so the eight threads race to create it.
  DataDirEnvironment::UseMachine("fresh");
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (auto& s : sealed) threads.emplace_back([&s] { s = Protect("same").value_or(""); });
  for (auto& t : threads) t.join();
  for (const auto& s : sealed) EXPECT_EQ(Unprotect(s), "same");
  std::string key = std::getenv("RAVIK_MACHINE_KEY");
  EXPECT_EQ(ModeOf(key), 0600u);
  EXPECT_EQ(ModeOf(key.substr(0, key.rfind('/'))), 0700u);
  // Anything beside machine.key in the key directory, such as a temporary left by a racing
  // creator, fails the test.
  std::size_t leftovers = 0;
  for (const auto& e : std::filesystem::directory_iterator(key.substr(0, key.rfind('/')))) {
    leftovers += e.path().filename() != "machine.key";
  }
  EXPECT_EQ(leftovers, 0u);
}

TEST_F(SecretsTest, DirectoryIsLockedDownAgainOnEveryUse) {
  auto dir = EnsureBaseDir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, DataDirEnvironment::root.path() + "/RavikNet");
  ::chmod(dir->c_str(), 0777);
  // The write goes through EnsureBaseDir, which must bring the directory back from 0777 to 0700.
  ASSERT_TRUE(WriteFile("x", "y", 0644));
  EXPECT_EQ(ModeOf(*dir), 0700u);
}

TEST_F(SecretsTest, WriterKilledMidSaveLeavesTheOldFileWhole) {
  ASSERT_TRUE(WriteFile("sessions.json", "old", 0644));
  std::string dir = EnsureBaseDir().value();
  pid_t child = ::fork();
  if (child == 0) {
    // Big enough that the parent sees the temporary file before the rename.
    (void)WriteFile("sessions.json", std::string(256 << 20, 'n'), 0644);
    ::_exit(0);
  }
  bool killed = false;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Polls every 200 microseconds, for at most 120 seconds, for a non-empty "sessions.json.tmp-"
  // file, then sends SIGKILL to the child.
  while (!killed && std::chrono::steady_clock::now() < give_up) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::error_code ec;
      if (e.path().filename().string().starts_with("sessions.json.tmp-") && e.file_size(ec) > 0) {
        ::kill(child, SIGKILL);
        killed = true;
        break;
      }
    }
    if (!killed) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(killed) << "the writer finished before it could be killed";
  // The killed write must neither replace nor truncate the old content.
  EXPECT_EQ(ReadFile("sessions.json").value(), "old");
}

}  // namespace
}  // namespace secrets
