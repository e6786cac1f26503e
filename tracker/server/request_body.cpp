/*
 * Turns a raw client body into one JSON object and filters the header list a CORS preflight asks
 * for. Both refuse input before anything else reads it.
 */
#include "request_body.hpp"

namespace zelkora::tracker {

namespace {

ApiError invalid_body(std::string details) {
    return ApiError{400, "PGRST102", "Empty or invalid json", std::move(details), std::nullopt};
}

}  // namespace

Result<nlohmann::json> parse_object_body(std::string_view body, bool empty_is_object) {
    // Whitespace only, such as "  \n", counts as empty.
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        if (empty_is_object) {
            return nlohmann::json::object();
        }
        return invalid_body("The request body is empty; send one JSON object.");
    }
    constexpr int max_depth = 64;
    bool too_deep = false;
    // Returning false from the callback makes the parser drop that value rather than fail. The
    // flag records the depth breach so it can be refused after parsing.
    nlohmann::json::parser_callback_t limit = [&](int depth, nlohmann::json::parse_event_t,
                                                  nlohmann::json&) {
        too_deep = too_deep || depth > max_depth;
        return !too_deep;
    };
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(body.begin(), body.end(), limit);
    } catch (const nlohmann::json::exception& e) {
        return invalid_body(e.what());
    }
    if (too_deep) {
        return invalid_body("The JSON nests deeper than 64 levels.");
    }
    // Arrays, strings and numbers parse fine but are refused here; only an object is accepted.
    if (!value.is_object()) {
        return invalid_body("The request body must be one JSON object.");
    }
    return value;
}

std::string preflight_allowed_headers(std::string_view requested) {
    const std::string fallback = "apikey, authorization, content-type, x-client-info, prefer";
    // Anything over 1024 bytes, or any character other than letters, digits, '-', '_', ',' and
    // space, falls back to the fixed list. For example, "x-foo\r\n" gets the fallback.
    if (requested.empty() || requested.size() > 1024) {
        return fallback;
    }
    for (const char c : requested) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ',' || c == ' ';
        if (!ok) {
            return fallback;
        }
    }
    return std::string(requested);
}

}  // namespace zelkora::tracker
