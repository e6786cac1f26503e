#include "core/handover.hpp"

#include <algorithm>
#include <cstring>

namespace zelkora {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence that starts at `pos`, or 0 when the bytes there are
// ill-formed; `consumed` then tells how many bytes form the maximal ill-formed subpart.
std::size_t utf8_sequence(std::string_view s, std::size_t pos, std::size_t& consumed) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    consumed = 1;
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (pos + i >= s.size()) {
            return 0;
        }
        const unsigned char b = byte(pos + i);
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            return 0;
        }
        consumed = i + 1;
    }
    return length;
}

void put_u32(std::string& out, std::uint32_t value) {
    char bytes[4];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof bytes);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0, consumed = 0; pos < bytes.size();) {
        const std::size_t length = utf8_sequence(bytes, pos, consumed);
        if (length == 0) {
            return false;
        }
        pos += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0, consumed = 0; pos < bytes.size();) {
        const std::size_t length = utf8_sequence(bytes, pos, consumed);
        if (length == 0) {
            out += kReplacement;
            pos += consumed;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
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
    const std::size_t nul = payload.find('\0');
    const std::string text = utf8_lossy(payload.substr(0, nul));
    std::vector<std::string> pieces;
    std::size_t start = 0;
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
        used = std::min(bytes.size(), kHandoverHeaderSize - header_.size());
        header_.append(bytes.substr(0, used));
        if (header_.size() < kHandoverHeaderSize) {
            return used;
        }
        std::memcpy(&mark_, header_.data(), 4);
        std::memcpy(&length_, header_.data() + 4, 4);
        if (length_ > kHandoverMaxPayload) {
            state_ = State::too_large;
            return used;
        }
    }
    const std::size_t take = std::min<std::size_t>(bytes.size() - used, length_ - payload_.size());
    payload_.append(bytes.substr(used, take));
    used += take;
    if (payload_.size() == length_) {
        state_ = State::complete;
    }
    return used;
}

}  // namespace zelkora
