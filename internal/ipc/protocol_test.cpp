/*
 * Pins the wire contract: the order and wording of validation errors, the exact compact bytes of
 * framed requests and replies with empty members left out, and how leniently requests are decoded.
 * Table-driven cases run under SCOPED_TRACE, so a failure names its case.
 */
#include "internal/ipc/protocol.hpp"

#include <gtest/gtest.h>

namespace ipc {
namespace {

TEST(ProtocolTest, ValidateChecksVersionThenCommand) {
  struct Case {
    const char* name;
    Request req;
    const char* want_err;  // nullptr: valid
  };
  const Case cases[] = {
      {"valid", {.proto = 1, .cmd = "STATUS"}, nullptr},
      {"version 2", {.proto = 2, .cmd = "STATUS"},
       "несовместимая версия протокола: got 2, want 1"},
      {"missing version reads as 0", {.cmd = "STATUS"},
       "несовместимая версия протокола: got 0, want 1"},
      {"version checked before command", {.proto = 5}, "несовместимая версия протокола: got 5, want 1"},
      {"empty command", {.proto = 1}, "пустая команда"},
      {"unknown command is the server's business", {.proto = 1, .cmd = "status"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Validate(c.req);
    if (c.want_err == nullptr) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.want_err);
    }
  }
  EXPECT_TRUE(ValidateProto(Response{.proto = 1}));
  EXPECT_EQ(ValidateProto(Response{.proto = 0}).error().text(),
            "несовместимая версия протокола службы: got 0, want 1");
}

TEST(ProtocolTest, WireShapes) {
  // Engaged optionals are written in full even when their contents are all defaults, because only
  // the optional itself is tested for emptiness. Unset settings, backend and payload vanish from
  // the output.
  Request req{.proto = 1, .cmd = "CONNECT", .connect = ConnectArgs{.maskId = "auto"}};
  req.log = LogArgs{};
  req.switchArgs = SwitchArgs{};
  EXPECT_EQ(Frame(req).value(),
            R"({"proto":1,"cmd":"CONNECT","connect":{"mode":"","maskId":"auto","serverHost":"",)"
            R"("adBlocker":false,"killSwitch":false},"switch":{"serverHost":""},"log":{"tail":0}})"
            "\n");

  Response ev{.proto = 1, .ok = true, .event = true};
  ev.status = Status{.state = "connected", .since = 1700000000, .maskName = "Авто", .clashSecret = "s"};
  EXPECT_EQ(Frame(ev).value(),
            R"({"proto":1,"ok":true,"status":{"state":"connected","since":1700000000,)"
            R"("maskName":"Авто","clashSecret":"s"},"event":true})"
            "\n");

  Response backend{.proto = 1, .ok = true, .code = 401, .body = json::Raw(R"({"error":"<no>"})")};
  EXPECT_EQ(Frame(backend).value(),
            R"({"proto":1,"ok":true,"code":401,"body":{"error":"\u003cno\u003e"}})"
            "\n");
  backend.body = json::Raw("<html>");
  // Text that is not JSON makes Frame fail instead of being written.
  EXPECT_FALSE(Frame(backend));
}

TEST(ProtocolTest, ReadsRequestsLeniently) {
  Request req;
  // Keys match without regard to ASCII case, the unknown key x is ignored, and the raw settings
  // keep their compact text.
  ASSERT_TRUE(json::Decode(R"({"PROTO":1,"Cmd":"LOG","log":{"TAIL":5},"settings":{"a":[1]},"x":1})",
                           req));
  EXPECT_EQ(req.proto, 1);
  EXPECT_EQ(req.cmd, "LOG");
  ASSERT_TRUE(req.log);
  EXPECT_EQ(req.log->tail, 5);
  EXPECT_EQ(req.settings.text, R"({"a":[1]})");

  Request null_req;
  // A null document decodes to a default request, which Validate then rejects for version 0.
  ASSERT_TRUE(json::Decode("null", null_req));
  EXPECT_EQ(Validate(null_req).error().text(), "несовместимая версия протокола: got 0, want 1");

  Request typed;
  // A string in place of a number, or in place of an object, fails decoding.
  EXPECT_FALSE(json::Decode(R"({"proto":"1","cmd":"STATUS"})", typed));
  EXPECT_FALSE(json::Decode(R"({"proto":1,"cmd":"STATUS","connect":"x"})", typed));
}

}  // namespace
}  // namespace ipc
