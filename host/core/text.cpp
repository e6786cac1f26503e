#include "core/text.hpp"

#include <cstdint>

namespace zelkora {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// A byte that no valid UTF-8 text can contain; marks an invalid escape until the UTF-8 pass.
constexpr char kInvalidByte = '\xFF';

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at the start of text, or 0 when it is invalid. Follows the
// well-formed byte table of Unicode (chapter 3, table 3-7).
size_t valid_sequence_length(std::string_view text) {
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = at(0);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return 0;
    }
    if (text.size() < length || at(1) < low || at(1) > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (!is_continuation(at(i))) {
            return 0;
        }
    }
    return length;
}

// How many bytes an invalid sequence spans: its lead byte plus the continuation bytes that
// could still have belonged to it, so "E2 82" (a cut-off euro sign) gives a single U+FFFD.
size_t invalid_sequence_length(std::string_view text) {
    auto lead = static_cast<unsigned char>(text[0]);
    size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (lead > 0xF4) {
        expected = 1;
    }
    size_t length = 1;
    while (length < expected && length < text.size() &&
           is_continuation(static_cast<unsigned char>(text[length]))) {
        // The second byte must also be in the lead's allowed range to extend the sequence.
        if (length == 1) {
            auto second = static_cast<unsigned char>(text[1]);
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
                (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
                break;
            }
        }
        ++length;
    }
    return length;
}

}  // namespace

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        std::string_view rest = bytes.substr(i);
        size_t length = valid_sequence_length(rest);
        if (length > 0) {
            out.append(rest.substr(0, length));
            i += length;
        } else {
            out.append(kReplacement);
            i += invalid_sequence_length(rest);
        }
    }
    return out;
}

std::string percent_decode_lossy(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes.push_back(text[i]);
            continue;
        }
        int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
        int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            bytes.push_back(kInvalidByte);
            continue;
        }
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return utf8_lossy(bytes);
}

}  // namespace zelkora
