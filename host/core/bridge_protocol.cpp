/*
 * Reads bridge requests from a request path or a JSON message into an Envelope. It also supplies
 * the pieces that check them: callback id parsing, the per-load request key and its comparison,
 * and the origin of a URL.
 */
#include "core/bridge_protocol.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "core/os_random.hpp"
#include "core/text.hpp"

namespace zelkora::bridge {
namespace {

// Ids may arrive as JSON numbers or as text; both are checked the same way.
std::optional<std::string> id_text(const nlohmann::json& value) {
    // Only unsigned JSON numbers count, so -1 or 1.5 give no id; text is passed on as it is, for
    // parse_callback_id to check.
    if (value.is_number_unsigned()) {
        return std::to_string(value.get<std::uint64_t>());
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return std::nullopt;
}

}  // namespace

Result<std::string> command_from_path(std::string_view path) {
    if (path.empty() || path.front() != '/') {
        return Error{"bridge request path does not start with \"/\""};
    }
    path.remove_prefix(1);
    std::string name;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            // An escape needs two hex digits after the "%": "/a%2" fails, while "/a%2Eb" decodes
            // to "a.b".
            if (i + 2 >= path.size() || hex_value(path[i + 1]) < 0 || hex_value(path[i + 2]) < 0) {
                return Error{"bridge request path has a bad percent escape"};
            }
            int hi = hex_value(path[i + 1]);
            int lo = hex_value(path[i + 2]);
            c = static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        // Decoded bytes are checked too, so an escaped space or control byte is refused. Bytes
        // above 0x7e fail whether char is signed or not.
        if (c < 0x21 || c > 0x7e) {
            return Error{"bridge command name has a byte that is not printable ASCII"};
        }
        name.push_back(c);
    }
    if (name.empty()) {
        return Error{"bridge request names no command"};
    }
    return name;
}

Result<Envelope> envelope_from_message(std::string_view text) {
    auto message = nlohmann::json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return Error{"bridge message is not a JSON object"};
    }
    Envelope env;
    auto cmd = message.find("cmd");
    auto key = message.find("key");
    if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
        return Error{"bridge message names no command"};
    }
    if (key == message.end() || !key->is_string()) {
        return Error{"bridge message carries no request key"};
    }
    env.command = cmd->get<std::string>();
    env.key = key->get<std::string>();
    auto success = message.find("callback");
    auto failure = message.find("error");
    auto success_text = success == message.end() ? std::nullopt : id_text(*success);
    auto failure_text = failure == message.end() ? std::nullopt : id_text(*failure);
    if (!success_text || !failure_text) {
        return Error{"bridge message carries no callback ids"};
    }
    env.success_id = *success_text;
    env.failure_id = *failure_text;
    auto payload = message.find("payload");
    // A missing or null payload becomes an empty object, so the arguments always pass run's object
    // check.
    env.args = payload == message.end() || payload->is_null() ? nlohmann::json::object()
                                                              : std::move(*payload);
    env.body_kind = BodyKind::Parsed;
    auto options = message.find("options");
    if (options != message.end() && options->is_object()) {
        auto blocked = options->find("primaryBlocked");
        // Only a boolean true sets it; any other value gives false, and with no options object the
        // field keeps its default.
        env.primary_blocked =
            blocked != options->end() && blocked->is_boolean() && blocked->get<bool>();
    }
    return env;
}

std::optional<std::uint32_t> parse_callback_id(std::string_view text) {
    // Ten characters is the length of UINT32_MAX; "4294967296" still passes this test and is
    // caught by the range check below.
    if (text.empty() || text.size() > 10) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // For an unsigned type, from_chars accepts no sign or leading spaces, and the end check
    // refuses trailing text. So "12a" and " 7" fail, while "007" gives 7.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

Result<std::string> make_request_key() {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    // Four 64-bit draws, each written as 16 lowercase hex digits from the top nibble down, give a
    // 64-character key.
    for (int word = 0; word < 4; ++word) {
        auto bits = random_u64();
        if (!bits) {
            return Error{"making the bridge request key: " + bits.error().message};
        }
        for (int shift = 60; shift >= 0; shift -= 4) {
            key.push_back(kHex[(bits.value() >> shift) & 0x0f]);
        }
    }
    return key;
}

bool key_matches(std::string_view expected, std::string_view presented) {
    // Walk the whole expected key whatever the presented one holds, so the time taken tells
    // nothing about how much of a guess was right.
    unsigned char diff = expected.size() == presented.size() ? 0 : 1;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // A shorter presented key is padded with zero bytes; the size test above already marks any
        // length mismatch.
        unsigned char p = i < presented.size() ? static_cast<unsigned char>(presented[i]) : 0;
        diff |= static_cast<unsigned char>(static_cast<unsigned char>(expected[i]) ^ p);
    }
    // An empty expected key never matches, not even an empty presented one.
    return diff == 0 && !expected.empty();
}

std::string origin_of(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) {
        return {};
    }
    auto host_end = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, host_end));
}

}  // namespace zelkora::bridge
