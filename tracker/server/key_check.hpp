// The publishable key check: every request but a CORS preflight must carry the configured key
// in `apikey`, and `Authorization`, when sent, must be "Bearer " and the same key.
#pragma once

#include <optional>
#include <string_view>

namespace zelkora::tracker {

// Compares without stopping at the first difference, so the time taken does not tell how much
// of a guessed key was right.
bool equal_constant_time(std::string_view a, std::string_view b);

// apikey and authorization are the header values, nullopt when the header is absent.
bool key_accepted(std::string_view key, std::optional<std::string_view> apikey,
                  std::optional<std::string_view> authorization);

}  // namespace zelkora::tracker
