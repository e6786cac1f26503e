// Fuzzes the host's side of the page bridge: request parsing on both channels and the dispatch
// of whatever parses, against an in-memory window.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../unit/bridge_fake_window.hpp"
#include "core/bridge_dispatch.hpp"
#include "core/bridge_protocol.hpp"

namespace {

using namespace zelkora::bridge;

const std::string kKey(64, 'a');

// The input's first byte picks the channel and whether the key is right; for the endpoint the
// rest is "path\nsuccess id\nfailure id\nbody".
void run_one(std::string_view data) {
    if (data.empty()) {
        return;
    }
    unsigned char mode = static_cast<unsigned char>(data.front());
    data.remove_prefix(1);
    testing::FakeWindows windows;
    windows.main.scale = 1 + (mode >> 5);
    Dispatcher dispatcher(windows, kKey, [](const std::string&) {});

    Envelope envelope;
    if ((mode & 1) == 0) {
        auto parsed = envelope_from_message(data);
        if (!parsed) {
            return;
        }
        envelope = std::move(parsed.value());
    } else {
        auto take = [&data]() {
            auto end = data.find('\n');
            std::string_view part = data.substr(0, end);
            data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
            return std::string(part);
        };
        std::string path = take();
        auto command = command_from_path(path);
        envelope.command = command ? command.value() : path;
        if (!command) {
            envelope.rejected = command.error().message;
        }
        envelope.success_id = take();
        envelope.failure_id = take();
        envelope.body = std::string(data);
        envelope.body_kind = (mode & 4) != 0 ? BodyKind::Bytes : BodyKind::Json;
    }
    if ((mode & 2) != 0) {
        envelope.key = kKey;
    }
    envelope.origin = (mode & 8) != 0 ? "zelkora://app" : "https://example.com";
    envelope.window_label = (mode & 16) != 0 ? "main" : "other";
    auto reply = dispatcher.handle(envelope);
    if (reply) {
        // The host writes every answer out as JSON text; that must never throw.
        (void)reply->value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    run_one(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
