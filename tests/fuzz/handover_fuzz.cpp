// Fuzzes what the running copy reads from a later start: the frame collected from a byte stream
// in pieces, then the payload decoded. Decoded pieces are always valid UTF-8 without "|", and a
// valid payload with no NUL inside and at least one "|" survives encoding again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/handover.hpp"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void check_piece(std::string_view piece) {
    check(zelkora::is_valid_utf8(piece));
    check(piece.find('|') == std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // The first byte sets the size of the pieces the stream arrives in.
    std::size_t step = bytes.empty() ? 1 : static_cast<unsigned char>(bytes.front()) % 16 + 1;
    zelkora::HandoverReader reader;
    for (std::string_view rest = bytes; !rest.empty();) {
        const std::string_view piece = rest.substr(0, step);
        const std::size_t used = reader.feed(piece);
        check(used <= piece.size());
        if (reader.state() != zelkora::HandoverReader::State::need_more) {
            break;
        }
        check(used == piece.size());
        rest.remove_prefix(piece.size());
    }
    if (reader.state() == zelkora::HandoverReader::State::complete) {
        check(reader.payload().size() <= zelkora::kHandoverMaxPayload);
    }

    const zelkora::Handover handover = zelkora::decode_handover_payload(bytes);
    check_piece(handover.working_dir);
    for (const auto& argument : handover.arguments) {
        check_piece(argument);
    }
    if (bytes.find('\0') == std::string_view::npos && bytes.find('|') != std::string_view::npos &&
        zelkora::is_valid_utf8(bytes)) {
        std::string expected(bytes);
        expected += '\0';
        check(zelkora::encode_handover_payload(handover.working_dir, handover.arguments) ==
              expected);
    }
    return 0;
}
