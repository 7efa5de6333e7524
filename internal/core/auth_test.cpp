#include "internal/core/auth.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>

#include "internal/secrets/secrets.hpp"
#include "tests/support/private_machine.hpp"

namespace core {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

std::string base64Url(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

std::string jwtWith(std::string_view payloadJson) {
  return base64Url(R"({"alg":"HS256"})") + "." + base64Url(payloadJson) + ".c2ln";
}

TEST(JwtExpiredTest, OnlyAThreePartTokenWithAFutureExpIsUsable) {
  auto exp = [](std::int64_t e, std::string extra = "") {
    return jwtWith(R"({"exp":)" + std::to_string(e) + extra + "}");
  };
  struct Case {
    std::string name;
    std::string token;
    bool expired;
  };
  const Case cases[] = {
      {"exp 31 s ahead", exp(kNow + 31), false},
      {"exp 30 s ahead", exp(kNow + 30), true},
      {"exp passed", exp(kNow - 1), true},
      {"exp 0", exp(0), true},
      {"no exp", jwtWith(R"({"sub":"x"})"), true},
      {"exp as text", jwtWith(R"({"exp":"1800000000"})"), true},
      {"exp as fraction", jwtWith(R"({"exp":1.8e9})"), true},
      {"payload not an object", jwtWith("[1800000000]"), true},
      {"payload not JSON", jwtWith("exp=1800000000"), true},
      {"two segments", base64Url(R"({"exp":1800000000})") + ".c2ln", true},
      {"four segments", exp(kNow + 3600) + ".more", true},
      {"payload length 1 mod 4", "e30.abcde.c2ln", true},
      {"not base64", "e30.e30!.c2ln", true},
      {"padding inside", "e30.e3=0.c2ln", true},
      // Payload lengths 2 and 3 modulo 4 need "==" and "=" appended.
      {"pad two", exp(kNow + 3600, R"(,"a":"")"), false},
      {"pad one", exp(kNow + 3600, R"(,"a":"x")"), false},
      {"empty", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + ": " + c.token);
    EXPECT_EQ(jwtExpired(c.token, kNow), c.expired);
  }
  // Both padding lengths really occur above.
  std::set<std::size_t> lengths;
  for (const auto& extra : {R"(,"a":"")", R"(,"a":"x")"}) {
    std::string t = exp(kNow + 3600, extra);
    auto first = t.find('.');
    lengths.insert((t.find('.', first + 1) - first - 1) % 4);
  }
  EXPECT_EQ(lengths, (std::set<std::size_t>{2, 3}));
}

TEST(JwtExpiredTest, UrlSafeAlphabetIsRead) {
  // "???" and ">>>" encode to base64 with "/" and "+", so base64url has "_" and "-".
  std::string token = jwtWith(R"({"exp":1800000000,"k":"???>>>"})");
  std::string payload = token.substr(token.find('.') + 1);
  ASSERT_NE(payload.find_first_of("-_"), std::string::npos);
  EXPECT_FALSE(jwtExpired(token, kNow));
}

TEST(HwHashTest, BracesCaseAndSpacesDoNotChangeTheId) {
  const std::string bare = "5c6b3f0e-2a9d-4e7f-8a1b-2c3d4e5f6a7b";
  std::string id = hwHash(bare);
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  for (const char* form : {"{5C6B3F0E-2A9D-4E7F-8A1B-2C3D4E5F6A7B}",
                           "  {{5c6b3f0e-2a9d-4e7f-8a1b-2c3d4e5f6a7b}}\n"}) {
    EXPECT_EQ(hwHash(form), id) << form;
  }
  EXPECT_NE(hwHash("5c6b3f0e-2a9d-4e7f-8a1b-2c3d4e5f6a7c"), id);
}

class DeviceIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::PrivateDataDir();
    machine_id_file_ = std::getenv("RAVIK_MACHINE_ID_FILE");
    for (const char* f : {"device_id", "tokens.json", "auth_device"}) (void)secrets::Remove(f);
    ResetAuthCachesForTesting();
  }
  void TearDown() override {
    ::setenv("RAVIK_MACHINE_ID_FILE", machine_id_file_.c_str(), 1);
    ResetAuthCachesForTesting();
  }
  void WithoutMachineId() {
    ::setenv("RAVIK_MACHINE_ID_FILE", (dir_ + "/no-such-machine-id").c_str(), 1);
    ResetAuthCachesForTesting();
  }

  std::string dir_;
  std::string machine_id_file_;
};

TEST_F(DeviceIdTest, MachineIdWinsOverAStoredId) {
  ASSERT_TRUE(secrets::WriteFile("device_id", "win-stale", 0600));
  auto id = getDeviceID();
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, "win-" + hwHash(machineHWID()));
  EXPECT_EQ(*secrets::ReadFile("device_id"), *id);
}

TEST_F(DeviceIdTest, WithoutMachineIdTheStoredIdIsUsedAndANewOneMustBeStored) {
  WithoutMachineId();
  // Sealing needs the machine id here, so the stored id is a plain file, which the
  // protected-file store reads as it is.
  std::ofstream(secrets::Path("device_id")) << "  win-kept\n";
  EXPECT_EQ(getDeviceID().value_or(""), "win-kept");

  // A fresh random id that cannot be stored is no id: the write error comes back.
  (void)secrets::Remove("device_id");
  auto fresh = getDeviceID();
  ASSERT_FALSE(fresh);
  EXPECT_FALSE(secrets::ReadFile("device_id"));
  EXPECT_TRUE(std::regex_match(randomHex(16), std::regex("[0-9a-f]{32}")));
}

TEST_F(DeviceIdTest, TokensSurviveTheCacheAndADamagedFileReadsEmpty) {
  saveTokens("a.b.c", "d.e.f");
  ResetAuthCachesForTesting();
  tokenPair back = loadTokens();
  EXPECT_EQ(back.Access, "a.b.c");
  EXPECT_EQ(back.Refresh, "d.e.f");
  EXPECT_EQ(*secrets::ReadFile("tokens.json"), R"({"access":"a.b.c","refresh":"d.e.f"})");

  ASSERT_TRUE(secrets::WriteFile("tokens.json", "{not json", 0600));
  ResetAuthCachesForTesting();
  back = loadTokens();
  EXPECT_EQ(back.Access, "");
  EXPECT_EQ(back.Refresh, "");
}

}  // namespace
}  // namespace core
