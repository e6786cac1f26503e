/*
 * Checks a request's keys against the configured key without stopping at the first differing byte.
 * key_accepted needs apikey to equal the key and, when Authorization is sent, needs it to be
 * "Bearer " followed by the same key.
 */
#include "key_check.hpp"

#include <cstddef>

namespace zelkora::tracker {

bool equal_constant_time(std::string_view a, std::string_view b) {
    // The length of the configured key is not a secret; its bytes are.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    // Only the shorter length is compared; a length mismatch has already set diff. For example,
    // "abc" against "abcd" fails although the three shared bytes match.
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

bool key_accepted(std::string_view key, std::optional<std::string_view> apikey,
                  std::optional<std::string_view> authorization) {
    // An empty configured key refuses every request.
    if (key.empty() || !apikey || !equal_constant_time(*apikey, key)) {
        return false;
    }
    if (!authorization) {
        return true;
    }
    constexpr std::string_view bearer = "Bearer ";
    if (authorization->substr(0, bearer.size()) != bearer) {
        return false;
    }
    return equal_constant_time(authorization->substr(bearer.size()), key);
}

}  // namespace zelkora::tracker
