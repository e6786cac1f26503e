/*
 * Turns an error into the JSON body PostgREST clients read and picks the HTTP status for a
 * PostgreSQL error code. The server's error_from fills ApiError.status from status_for_sqlstate
 * and send_error writes to_json as the body, so the two functions meet in every database error the
 * front answers.
 */
#include "api_error.hpp"

#include <nlohmann/json.hpp>

namespace zelkora::tracker {

// A missing details or hint becomes JSON null rather than being left out, so every body carries
// all four keys.
std::string ApiError::to_json() const {
    nlohmann::json body = {
        {"code", code},
        {"message", message},
        {"details", details ? nlohmann::json(*details) : nlohmann::json(nullptr)},
        {"hint", hint ? nlohmann::json(*hint) : nlohmann::json(nullptr)},
    };
    // Replace rather than throw on invalid UTF-8: PostgreSQL messages can quote client bytes.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int status_for_sqlstate(std::string_view s) {
    struct Rule {
        std::string_view prefix;
        int status;
    };
    // Exact codes first, then classes; the first matching prefix wins.
    static constexpr Rule rules[] = {
        {"23503", 409}, {"23505", 409}, {"25006", 405}, {"53400", 500}, {"P0001", 400},
        {"42883", 404}, {"42P01", 404}, {"42P17", 500}, {"42501", 401}, {"08", 503},
        {"09", 500},    {"0L", 403},    {"0P", 403},    {"25", 500},    {"28", 403},
        {"2D", 500},    {"38", 500},    {"39", 500},    {"3B", 500},    {"40", 500},
        {"53", 503},    {"54", 500},    {"55", 500},    {"57", 500},    {"58", 500},
        {"F0", 500},    {"HV", 500},    {"P0", 500},    {"XX", 500},
    };
    // The table is scanned in order and the first matching prefix decides. For example, "23505"
    // hits its exact entry and gives 409. "23514" matches neither exact 23 code and there is no
    // "23" class, so it falls through to 400.
    for (const auto& rule : rules) {
        if (s.substr(0, rule.prefix.size()) == rule.prefix) {
            return rule.status;
        }
    }
    // Any code not in the table gives 400, and so does an empty string, since its empty prefix
    // equals no rule's prefix.
    return 400;
}

}  // namespace zelkora::tracker
