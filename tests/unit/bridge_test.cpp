/*
 * Tests the bridge dispatcher against the in-memory window: each case builds a request envelope,
 * hands it to a fresh dispatcher, and checks the reply's success flag, callback id and value, the
 * window calls it caused and that nothing was logged. Other tests cover scaling of logical sizes,
 * wrong keys dropped with one diagnostic, unusable callback ids, maximise toggling, command names
 * decoded from request paths, the message-channel envelope, fresh request keys and the grant list.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "bridge_fake_window.hpp"
#include "core/bridge_dispatch.hpp"
#include "core/bridge_grant.hpp"
#include "core/bridge_protocol.hpp"

namespace zelkora::bridge {
namespace {

using nlohmann::json;
using testing::FakeWindows;

// Shared by the dispatcher and every request; tests of refusal change only the request's copy.
const std::string kKey(64, 'k');

// Builds a request that passes the key check, from the app origin and the main window by default,
// with success id 11 and failure id 22 so the callback in the reply shows which way it went.
Envelope request(std::string command, std::string body, std::string origin = "zelkora://app",
                 std::string window = "main") {
    Envelope env;
    env.command = std::move(command);
    env.key = kKey;
    env.success_id = "11";
    env.failure_id = "22";
    env.body = std::move(body);
    env.origin = std::move(origin);
    env.window_label = std::move(window);
    return env;
}

// The lambda captures this, so a Harness has to be used where it was built; each test makes its
// own so calls and diagnostics start empty.
struct Harness {
    FakeWindows windows;
    std::vector<std::string> diagnostics;
    Dispatcher dispatcher{windows, kKey,
                          [this](const std::string& line) { diagnostics.push_back(line); }};
};

// One table row: the request, whether it should succeed, the expected reply value and the window
// calls it should cause.
struct Case {
    const char* name;
    Envelope env;
    bool ok;
    json value;
    std::vector<std::string> calls;
};

TEST(Bridge, GrantAndDispatchTable) {
    const std::string main = R"({"label":"main"})";
    // Size and position values are checked after clamping and rounding: a logical size below the
    // minimum becomes 360x92, a width of 1e300 is capped at 32767, and y 70.4 becomes 70. Physical
    // sizes pass through unscaled.
    const Case cases[] = {
        {"set size, logical",
         request("window.setSize",
                 R"({"label":"main","size":{"logical":{"width":360,"height":92}}})"),
         true,
         nullptr,
         {"size 360x92"}},
        {"set size below the minimum",
         request("window.setSize",
                 R"({"label":"main","size":{"logical":{"width":10,"height":-5}}})"),
         true,
         nullptr,
         {"size 360x92"}},
        {"set size, physical",
         request("window.setSize",
                 R"({"label":"main","size":{"physical":{"width":800,"height":600}}})"),
         true,
         nullptr,
         {"size 800x600"}},
        {"set size, absurd",
         request("window.setSize",
                 R"({"label":"main","size":{"logical":{"width":1e300,"height":138}}})"),
         true,
         nullptr,
         {"size 32767x138"}},
        {"set position",
         request("window.setPosition",
                 R"({"label":"main","position":{"logical":{"x":-40,"y":70.4}}})"),
         true,
         nullptr,
         {"move -40,70"}},
        {"minimise", request("window.minimize", main), true, nullptr, {"minimize"}},
        {"close", request("window.close", main), true, nullptr, {"close"}},
        {"skip taskbar",
         request("window.setSkipTaskbar", R"({"label":"main","value":true})"),
         true,
         nullptr,
         {"skip on"}},
        {"start dragging", request("window.startDragging", main), true, nullptr, {"drag"}},
        {"toggle maximise, not resizable",
         request("window.toggleMaximize", main),
         true,
         nullptr,
         {}},
        {"inner size",
         request("window.innerSize", main),
         true,
         json{{"width", 360}, {"height", 138}},
         {}},
        {"monitor at a point",
         request("window.monitorFromPoint", R"({"label":"main","x":2000,"y":5})"),
         true,
         "B",
         {}},
        {"no monitor at a point",
         request("window.monitorFromPoint", R"({"label":"main","x":-1,"y":5})"),
         true,
         nullptr,
         {}},
        {"window list", request("window.list", "{}"), true, json::array({"main"}), {}},
        {"granted, not handled",
         request("tray.setTooltip", R"({"text":"x"})"),
         false,
         "Command tray.setTooltip not found",
         {}},
        {"granted, not handled, bytes",
         [] {
             // image.fromBytes is granted but has no handler, so a raw byte body gets the same
             // not-found answer as a JSON one.
             auto e = request("image.fromBytes", "\x89PNG");
             e.body_kind = BodyKind::Bytes;
             return e;
         }(),
         false,
         "Command image.fromBytes not found",
         {}},
        {"refused: set title",
         request("window.setTitle", R"({"label":"main","value":"x"})"),
         false,
         "Command window.setTitle not allowed by ACL",
         {}},
        {"refused: unknown group",
         request("plugin:shell|open", "{}"),
         false,
         "Command plugin:shell|open not allowed by ACL",
         {}},
        {"refused: other origin",
         request("window.minimize", main, "https://example.com"),
         false,
         "Command window.minimize not allowed by ACL",
         {}},
        {"refused: other window",
         request("window.minimize", main, "zelkora://app", "second"),
         false,
         "Command window.minimize not allowed by ACL",
         {}},
        {"refused before the body is read",
         request("window.setTitle", "{not json"),
         false,
         "Command window.setTitle not allowed by ACL",
         {}},
        {"unreadable on the wire",
         [] {
             // A request already marked rejected while its path was decoded is answered with that
             // message, even though its key, origin and window are right.
             auto e = request("/a%zz", "{}");
             e.rejected = "bridge request path has a bad percent escape";
             return e;
         }(),
         false,
         "bridge request path has a bad percent escape",
         {}},
        {"bad JSON",
         request("window.setSize", "{not json"),
         false,
         "invalid args for command window.setSize: body is not JSON",
         {}},
        {"not an object",
         request("window.minimize", "[1,2]"),
         false,
         "invalid args for command window.minimize: expected a JSON object",
         {}},
        {"missing label",
         request("window.minimize", "{}"),
         false,
         "invalid args for command window.minimize: missing `label`",
         {}},
        {"label not text",
         request("window.minimize", R"({"label":7})"),
         false,
         "invalid args for command window.minimize: `label` must be text",
         {}},
        {"unknown target window",
         request("window.minimize", R"({"label":"other"})"),
         false,
         "window `other` not found",
         {}},
        {"non-numeric size",
         request("window.setSize",
                 R"({"label":"main","size":{"logical":{"width":"360","height":92}}})"),
         false,
         "invalid args for command window.setSize: `width` must be a number",
         {}},
        {"untagged size",
         request("window.setSize", R"({"label":"main","size":{"width":360,"height":92}})"),
         false,
         "invalid args for command window.setSize: `size` must be tagged \"logical\" or "
         "\"physical\"",
         {}},
        {"missing size",
         request("window.setSize", main),
         false,
         "invalid args for command window.setSize: missing `size`",
         {}},
        {"position off the screen space",
         request("window.setPosition",
                 R"({"label":"main","position":{"physical":{"x":1e9,"y":0}}})"),
         false,
         "invalid args for command window.setPosition: `position` is outside the screen space",
         {}},
        {"flag not boolean",
         request("window.setAlwaysOnTop", R"({"label":"main","value":"yes"})"),
         false,
         "invalid args for command window.setAlwaysOnTop: `value` must be true or false",
         {}},
    };
    // The table shows the order of checks: a command outside the grant, or from another origin or
    // window, is refused before its body is parsed, so "{not json" sent to setTitle reads as an
    // ACL refusal while sent to setSize it reads as bad JSON.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        auto reply = h.dispatcher.handle(c.env);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->ok, c.ok);
        // The reply carries success id 11 on success and failure id 22 otherwise.
        EXPECT_EQ(reply->callback, c.ok ? 11u : 22u);
        // For monitor lookups only the name of the returned monitor is compared; other string
        // values are whole error messages.
        if (c.value.is_string() && c.ok) {
            EXPECT_EQ(reply->value["name"], c.value);
        } else {
            EXPECT_EQ(reply->value, c.value);
        }
        EXPECT_EQ(h.windows.main.calls, c.calls);
        // No table case should log anything; only a wrong key does.
        EXPECT_TRUE(h.diagnostics.empty());
    }
}

// Logical sizes are multiplied by the scale and raised to the 360x92 minimum, itself scaled: at
// 1.5, 360x92 becomes 540x138 since 92 times 1.5 is 138, and at 2.0, 100x50 becomes 720x184, the
// doubled minimum.
TEST(Bridge, LogicalSizesAreScaledAndKeepTheMinimum) {
    struct {
        double w, h, scale;
        Size expected;
    } const rows[] = {
        {360, 92, 1.0, {360, 92}},   {360, 138, 1.5, {540, 207}}, {360, 92, 1.5, {540, 138}},
        {360, 138, 2.0, {720, 276}}, {100, 50, 2.0, {720, 184}},  {360, 600, 1.0, {360, 600}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(physical_size(r.w, r.h, r.scale), r.expected)
            << r.w << "x" << r.h << " @" << r.scale;
    }
    // The dispatcher takes the scale from the window, so at 2.0 a logical 360x138 request becomes
    // 720x276.
    Harness h;
    h.windows.main.scale = 2.0;
    auto env = request("window.setSize",
                       R"({"label":"main","size":{"logical":{"width":360,"height":138}}})");
    ASSERT_TRUE(h.dispatcher.handle(env)->ok);
    EXPECT_EQ(h.windows.main.calls, std::vector<std::string>{"size 720x276"});
}

// Empty, one short, wrong case and one too long: each is dropped with no reply and no window call,
// and logged exactly once, naming the command but containing neither the sent key nor the
// configured one.
TEST(Bridge, WrongKeyIsDroppedWithOneDiagnosticAndNoAnswer) {
    for (std::string key :
         {std::string(), std::string(63, 'k'), std::string(64, 'K'), kKey + "k"}) {
        Harness h;
        auto env = request("window.close", R"({"label":"main"})");
        env.key = key;
        EXPECT_FALSE(h.dispatcher.handle(env).has_value());
        EXPECT_TRUE(h.windows.main.calls.empty());
        ASSERT_EQ(h.diagnostics.size(), 1u);
        EXPECT_NE(h.diagnostics[0].find("window.close"), std::string::npos);
        if (!key.empty()) {
            EXPECT_EQ(h.diagnostics[0].find(key), std::string::npos) << "the key was logged";
        }
        EXPECT_EQ(h.diagnostics[0].find(kKey), std::string::npos) << "the key was logged";
    }
    // Even two empty keys do not match.
    EXPECT_FALSE(key_matches("", "")) << "an empty key must never open the bridge";
}

// A failure id that is empty, non-numeric, negative, padded, or beyond 32 bits cannot name a
// callback, so the reply is a failure without one and the command is not run; 4294967295, the
// largest 32-bit value, and 0 both parse.
TEST(Bridge, BadCallbackIdsAreAnsweredWithoutACallback) {
    for (const char* id : {"", "x1", "-1", "4294967296", "1 ", "12345678901"}) {
        Harness h;
        auto env = request("window.minimize", R"({"label":"main"})");
        env.failure_id = id;
        auto reply = h.dispatcher.handle(env);
        ASSERT_TRUE(reply.has_value()) << id;
        EXPECT_FALSE(reply->ok);
        EXPECT_FALSE(reply->callback.has_value());
        EXPECT_TRUE(h.windows.main.calls.empty());
    }
    EXPECT_EQ(parse_callback_id("4294967295"), 4294967295u);
    EXPECT_EQ(parse_callback_id("0"), 0u);
}

// With resizable and maximizable on, the first toggle maximizes; the fake does not update
// maximized itself, so the test sets it before the second toggle, which unmaximizes.
TEST(Bridge, DoublePressTogglesMaximiseOnlyForAResizableWindow) {
    Harness h;
    auto env = request("window.toggleMaximize", R"({"label":"main"})");
    h.windows.main.resizable = true;
    h.windows.main.maximizable = true;
    h.dispatcher.handle(env);
    h.windows.main.maximized = true;
    h.dispatcher.handle(env);
    EXPECT_EQ(h.windows.main.calls, (std::vector<std::string>{"maximize", "unmaximize"}));
}

// A path must start with a slash and percent escapes are decoded; a cut-off or non-hex escape,
// escapes that give a space, a NUL or non-ASCII bytes, an empty name and a path without a slash
// are refused.
TEST(Bridge, CommandNameFromPath) {
    struct {
        const char* path;
        const char* name;  // nullptr: refused
    } const rows[] = {
        {"/window.setSize", "window.setSize"},
        {"/window%2EsetSize", "window.setSize"},
        {"/plugin%3Awindow%7Cminimize", "plugin:window|minimize"},
        {"/", nullptr},
        {"", nullptr},
        {"window.close", nullptr},
        {"/a%2", nullptr},
        {"/a%zz", nullptr},
        {"/a%20b", nullptr},
        {"/a%00b", nullptr},
        {"/%C3%A9", nullptr},
    };
    for (const auto& r : rows) {
        auto result = command_from_path(r.path);
        if (r.name) {
            ASSERT_TRUE(result.ok()) << r.path;
            EXPECT_EQ(result.value(), r.name);
        } else {
            EXPECT_FALSE(result.ok()) << r.path;
        }
    }
}

// The message channel carries the command, callback ids as a number or text, the key, options with
// primaryBlocked, and arguments already parsed. Refused: non-objects, a non-text cmd, missing key
// or callback ids, an empty cmd, a negative callback and cut-off JSON.
TEST(Bridge, MessageChannelEnvelope) {
    auto parsed = envelope_from_message(
        R"({"cmd":"window.setSize","callback":7,"error":"8","key":"abc",)"
        R"("options":{"headers":{},"primaryBlocked":true},"payload":{"label":"main"}})");
    ASSERT_TRUE(parsed.ok());
    const auto& env = parsed.value();
    EXPECT_EQ(env.command, "window.setSize");
    EXPECT_EQ(env.success_id, "7");
    EXPECT_EQ(env.failure_id, "8");
    EXPECT_EQ(env.key, "abc");
    EXPECT_TRUE(env.primary_blocked);
    EXPECT_EQ(env.body_kind, BodyKind::Parsed);
    EXPECT_EQ(env.args, (json{{"label", "main"}}));

    for (const char* bad :
         {"", "null", "[]", "{\"cmd\":1}", R"({"cmd":"x","key":"k"})",
          R"({"cmd":"x","callback":1,"error":2})", R"({"cmd":"","key":"k","callback":1,"error":2})",
          R"({"cmd":"x","key":"k","callback":-1,"error":2})", "{\"cmd\":\"x\""}) {
        EXPECT_FALSE(envelope_from_message(bad).ok()) << bad;
    }
}

// Two keys made in a row are each 64 lowercase hex characters and differ.
TEST(Bridge, RequestKeysAreFreshAndHex) {
    auto a = make_request_key();
    auto b = make_request_key();
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(a.value().size(), 64u);
    EXPECT_EQ(a.value().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a.value(), b.value());
}

// Each granted name appears once and has a group before a dot. origin_of keeps scheme and host,
// drops path, query and fragment, and gives empty text for about:blank.
TEST(Bridge, GrantListHasNoDuplicatesAndOnlyGroupedNames) {
    std::set<std::string_view> seen;
    for (auto name : granted_commands()) {
        EXPECT_TRUE(seen.insert(name).second) << name;
        EXPECT_NE(name.find('.'), std::string_view::npos) << name;
    }
    EXPECT_TRUE(seen.contains("window.setSize"));
    EXPECT_FALSE(seen.contains("window.setTitle"));
    EXPECT_EQ(origin_of("zelkora://app/index.html?x#y"), "zelkora://app");
    EXPECT_EQ(origin_of("zelkora://app"), "zelkora://app");
    EXPECT_EQ(origin_of("about:blank"), "");
}

}  // namespace
}  // namespace zelkora::bridge
