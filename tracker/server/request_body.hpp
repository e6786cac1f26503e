// Request bodies and headers from clients, checked before anything else looks at them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "result.hpp"

namespace zelkora::tracker {

// The body as one JSON object. An empty body counts as {} when `empty_is_object` (a function
// called without arguments). Anything else, or nesting deeper than 64 levels, is a 400 error.
Result<nlohmann::json> parse_object_body(std::string_view body, bool empty_is_object);

// The headers a CORS preflight may be told are allowed: the requested list when it is a plain
// comma-separated list of header names, else the ones the panel sends.
std::string preflight_allowed_headers(std::string_view requested);

}  // namespace zelkora::tracker
