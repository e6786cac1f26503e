// Errors the front answers with, in the shape PostgREST clients expect:
// {"code", "message", "details", "hint"} plus the HTTP status that goes with them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelkora::tracker {

struct ApiError {
    int status = 500;
    std::string code;
    std::string message;
    std::optional<std::string> details;
    std::optional<std::string> hint;

    std::string to_json() const;
};

// The HTTP status PostgREST gives a PostgreSQL error code (SQLSTATE). Errors raised by the
// procedures themselves (P0001) are the caller's fault: 400.
int status_for_sqlstate(std::string_view sqlstate);

}  // namespace zelkora::tracker
