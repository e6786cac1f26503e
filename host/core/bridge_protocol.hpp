// The wire format between the injected page script and the host, and the per-load request key.
//
// Primary channel: POST zelkora-ipc://localhost/<URL-encoded command name>
//   request headers  Zelkora-Callback: <success id>   Zelkora-Error: <failure id>
//                    Zelkora-Key: <request key>       Content-Type: application/json
//                    (or application/octet-stream for raw bytes)
//   body             the JSON text of the arguments
//   answer headers   Zelkora-Result: ok | error, Content-Type tells how to read the body
//                    (application/json, text/plain, anything else as bytes)
// Secondary channel: the script message handler `zelkoraIpc` receives one JSON text
//   {"cmd", "callback", "error", "key", "payload", "options": {"headers", "primaryBlocked"}}
//   and the host answers by calling the page's answer function with the id and the value.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zelkora::bridge {

// The endpoint's scheme and origin are kBridgeScheme and kBridgeOrigin (core/origins.hpp).
inline constexpr std::string_view kHeaderSuccessId = "Zelkora-Callback";
inline constexpr std::string_view kHeaderFailureId = "Zelkora-Error";
inline constexpr std::string_view kHeaderKey = "Zelkora-Key";
inline constexpr std::string_view kHeaderResult = "Zelkora-Result";
inline constexpr std::string_view kMessageHandler = "zelkoraIpc";
// The page function the host calls with (id, value) to answer a message-channel request.
inline constexpr std::string_view kAnswerFunction = "__zelkoraIpcAnswer";

// Json: `body` holds JSON text still to be read. Parsed: `args` holds the arguments already read
// (the message channel carries them inside its own JSON). Bytes: a raw body.
enum class BodyKind { Json, Parsed, Bytes };

// One request as it reached the host, before any check. Ids stay text here so that a request
// with a broken id can still be answered on the channel that does not need them.
struct Envelope {
    std::string command;
    std::string key;
    std::string success_id;
    std::string failure_id;
    std::string body;
    nlohmann::json args;
    BodyKind body_kind = BodyKind::Json;
    // The origin of the content that sent it and the label of its window, filled in by the
    // platform from the web view, never from the request itself.
    std::string origin;
    std::string window_label;
    bool primary_blocked = false;
    // Set when the transport could not read the request properly; once the key has been
    // checked, the request is answered with this text as its failure.
    std::string rejected;
};

// The command name from the path of a primary-channel URL ("/window.setSize" or the URL-encoded
// form). Fails on a missing name, a bad percent escape, or bytes that are not printable ASCII.
Result<std::string> command_from_path(std::string_view path);

// Builds an envelope from a secondary-channel message. Fails when the text is not a JSON object
// with a string "cmd", "key" and ids; a failure here cannot be answered.
Result<Envelope> envelope_from_message(std::string_view text);

// An id as the page draws it: an unsigned 32-bit integer in decimal.
std::optional<std::uint32_t> parse_callback_id(std::string_view text);

// A fresh request key: 32 bytes from the operating system's random generator, as hex.
Result<std::string> make_request_key();

// Compares a presented key with the expected one in time that does not depend on where they
// first differ.
bool key_matches(std::string_view expected, std::string_view presented);

// The origin ("scheme://host[:port]") of an absolute URL, or "" when it has none.
std::string origin_of(std::string_view url);

}  // namespace zelkora::bridge
