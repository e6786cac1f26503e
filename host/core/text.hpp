// Text helpers for outside input that must never fail: invalid bytes become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace zelkora {

// Copies valid UTF-8 as it is and replaces every maximal invalid sequence (stray continuation
// bytes, truncated or overlong forms, surrogates, code points above U+10FFFF) by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// The value of one hexadecimal digit (either case), or -1 for any other character.
int hex_value(char c);

// Decodes %XX escapes into bytes, then reads the bytes as UTF-8 as utf8_lossy does. A "%" that
// does not start a valid escape becomes U+FFFD and the characters after it are kept as they are.
std::string percent_decode_lossy(std::string_view text);

}  // namespace zelkora
