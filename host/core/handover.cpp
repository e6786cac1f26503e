/*
 * Builds and parses the hand-over message: a payload of text joined by "|" and ended by NUL,
 * inside a frame that starts with an 8-byte header holding the mark and the length. The sender
 * calls encode_handover_payload and then encode_handover_frame. The receiver feeds bytes into a
 * HandoverReader until it is complete, then decodes its payload.
 */
#include "core/handover.hpp"

#include <algorithm>
#include <cstring>

#include "core/text.hpp"

namespace zelkora {

namespace {

// Appends the value's four bytes as they lie in memory, so the frame uses host byte order.
void put_u32(std::string& out, std::uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof bytes);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    // Lossy decoding changes a text exactly when it holds an invalid sequence.
    return utf8_lossy(bytes) == bytes;
}

std::string encode_handover_payload(std::string_view working_dir,
                                    const std::vector<std::string>& arguments) {
    std::string payload = is_valid_utf8(working_dir) ? std::string(working_dir) : std::string();
    payload += '|';
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) {
            payload += '|';
        }
        payload += arguments[i];
    }
    payload += '\0';
    return payload;
}

Handover decode_handover_payload(std::string_view payload) {
    // With no NUL, find returns npos and substr takes the whole payload.
    const std::size_t nul = payload.find('\0');
    const std::string text = utf8_lossy(payload.substr(0, nul));
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // This loop always yields at least one piece, so front() below is safe to read; for example
    // "a|b|" gives "a", "b" and an empty last piece.
    for (;;) {
        const std::size_t bar = text.find('|', start);
        pieces.push_back(text.substr(start, bar - start));
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    Handover handover;
    handover.working_dir = std::move(pieces.front());
    handover.arguments.assign(std::make_move_iterator(pieces.begin() + 1),
                              std::make_move_iterator(pieces.end()));
    return handover;
}

std::string encode_handover_frame(std::uint32_t mark, std::string_view payload) {
    std::string frame;
    frame.reserve(kHandoverHeaderSize + payload.size());
    put_u32(frame, mark);
    put_u32(frame, static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

std::size_t HandoverReader::feed(std::string_view bytes) {
    std::size_t used = 0;
    if (state_ != State::need_more) {
        return 0;
    }
    if (header_.size() < kHandoverHeaderSize) {
        // Fills the header first; bytes past its eighth go on to the payload in the same call.
        used = std::min(bytes.size(), kHandoverHeaderSize - header_.size());
        header_.append(bytes.substr(0, used));
        if (header_.size() < kHandoverHeaderSize) {
            return used;
        }
        std::memcpy(&mark_, header_.data(), 4);
        std::memcpy(&length_, header_.data() + 4, 4);
        // An oversized length stops the reader before any payload is read; later feeds return 0
        // because the state is no longer need_more.
        if (length_ > kHandoverMaxPayload) {
            state_ = State::too_large;
            return used;
        }
    }
    // Takes no more than the payload still lacks, so a following frame stays unused; a zero length
    // completes at once.
    const std::size_t take = std::min<std::size_t>(bytes.size() - used, length_ - payload_.size());
    payload_.append(bytes.substr(used, take));
    used += take;
    if (payload_.size() == length_) {
        state_ = State::complete;
    }
    return used;
}

}  // namespace zelkora
