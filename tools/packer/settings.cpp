/*
 * Parses a deployment settings text of NAME=value lines and validates each value, and derives the
 * connect-src sources that the service URL needs. parse_settings first reads the lines, rejecting
 * unknown and repeated names. It then walks kSettingNames, checking the URL through
 * service_sources, the key against the publishable-key format and every other setting as a UUID.
 * Every problem found is gathered into a single error with one problem per line. service_sources
 * builds on parse_origin: it allows plain http only for a loopback host and widens an https host
 * to a wildcard of its parent domain. field_of maps a setting name to its Settings member, both
 * for setting_value and for storing the parsed values.
 */
#include "packer/settings.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace zelkora::packer {
namespace {

// This is the whole key length including kKeyPrefix, whose 15 characters leave 31 after it.
constexpr std::size_t kKeyLength = 46;
constexpr std::string_view kKeyPrefix = "sb_publishable_";

struct ServiceOrigin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case
    std::string port;    // empty when none is given
};

// Any name other than the first three maps to rev_valdrin, so callers must pass only names from
// kSettingNames.
std::string Settings::*field_of(std::string_view name) {
    if (name == "SUPABASE_URL") {
        return &Settings::supabase_url;
    }
    if (name == "SUPABASE_KEY") {
        return &Settings::supabase_key;
    }
    return name == "REV_OSMARO" ? &Settings::rev_osmaro : &Settings::rev_valdrin;
}

// CR is stripped along with spaces and tabs so that files with CR LF line endings parse; a line
// that is all blank gives an empty view.
std::string_view trim(std::string_view text) {
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Empty parts are kept, so n separators always give n + 1 parts: "a..b" gives "a", "" and "b", and
// an empty text gives one empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// A label is 1 to 63 letters, digits or hyphens and neither starts nor ends with a hyphen.
bool is_dns_label(std::string_view label) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
        return false;
    }
    return std::all_of(label.begin(), label.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

bool is_ipv4(std::string_view host) {
    auto parts = split(host, '.');
    if (parts.size() != 4) {
        return false;
    }
    for (std::string_view part : parts) {
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(),
                         [](unsigned char c) { return std::isdigit(c); }) ||
            std::stoi(std::string(part)) > 255) {
            return false;
        }
    }
    return true;
}

bool is_loopback(std::string_view host) {
    return host == "localhost" || host == "[::1]" || (is_ipv4(host) && host.starts_with("127."));
}

// The checks run in order: scheme, empty authority, path or query characters, user info, host
// split, port, host syntax. The first failure is returned with the URL quoted.
Result<ServiceOrigin> parse_origin(std::string_view url) {
    const std::string prefix = "SUPABASE_URL: '" + std::string(url) + "' ";
    ServiceOrigin origin;
    size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return Error{prefix +
                     "is not a URL origin (expected https://host or http://127.0.0.1:port)"};
    }
    origin.scheme = std::string(url.substr(0, scheme_end));
    if (origin.scheme != "https" && origin.scheme != "http") {
        return Error{prefix + "must use https (or http for a tracker on this computer)"};
    }
    std::string_view authority = url.substr(scheme_end + 3);
    if (authority.empty()) {
        return Error{prefix + "has no host"};
    }
    if (authority.find_first_of("/?#") != std::string_view::npos) {
        return Error{prefix + "must be an origin only, without a path, \"/\", query or fragment"};
    }
    if (authority.find('@') != std::string_view::npos) {
        return Error{prefix + "must not carry a user name or password"};
    }
    // For a bracketed host, a missing ']' makes find return npos, and npos + 1 wraps to 0, which
    // the next check reports. Without brackets and without a ':', host_end is npos and the host is
    // the whole authority. For example, "[::1]:8080" gives host "[::1]" and port ":8080".
    size_t host_end = authority.starts_with('[') ? authority.find(']') + 1 : authority.find(':');
    if (host_end == 0) {
        return Error{prefix + "has an unterminated IPv6 address"};
    }
    std::string_view host = authority.substr(0, host_end);
    if (host_end < authority.size()) {
        std::string_view port = authority.substr(host_end);
        // The port must be ':' followed by 1 to 5 digits, which keeps stoi in range; ":0" and
        // ":99999" then fail the 1 to 65535 range check.
        bool valid = port.size() >= 2 && port.size() <= 6 && port.front() == ':' &&
                     std::all_of(port.begin() + 1, port.end(),
                                 [](unsigned char c) { return std::isdigit(c); });
        if (!valid || std::stoi(std::string(port.substr(1))) < 1 ||
            std::stoi(std::string(port.substr(1))) > 65535) {
            return Error{prefix + "has an invalid port '" + std::string(port.substr(1)) + "'"};
        }
        origin.port = std::string(port.substr(1));
    }
    origin.host = lower(host);
    // The labels come from the host before lowercasing; is_dns_label accepts either case. A
    // trailing dot yields an empty label, so "example.com." is rejected, and so is any bracketed
    // host other than "[::1]".
    auto labels = split(host, '.');
    bool dns_name = std::all_of(labels.begin(), labels.end(), is_dns_label);
    if (!dns_name && !is_ipv4(host) && origin.host != "[::1]") {
        return Error{prefix + "has an invalid host name '" + std::string(host) + "'"};
    }
    return origin;
}

// Appends the origin's port, if any, to the given scheme and host, so the http/ws and https/wss
// pairs share one port.
std::string with_port(const ServiceOrigin& origin, std::string_view scheme, std::string_view host) {
    std::string source = std::string(scheme) + "://" + std::string(host);
    if (!origin.port.empty()) {
        source += ":" + origin.port;
    }
    return source;
}

}  // namespace

// The returned reference points into settings and is valid only while settings lives.
const std::string& setting_value(const Settings& settings, std::string_view name) {
    return settings.*field_of(name);
}

Result<std::string> service_sources(std::string_view url) {
    auto parsed = parse_origin(url);
    if (!parsed) {
        return parsed.error();
    }
    const ServiceOrigin& origin = parsed.value();
    const std::string prefix = "SUPABASE_URL: '" + std::string(url) + "' ";
    if (origin.scheme == "http") {
        // The key and the member's data would cross the network in the clear.
        if (!is_loopback(origin.host)) {
            return Error{prefix +
                         "uses plain http, which is allowed only for a tracker on this "
                         "computer (127.0.0.1, localhost, [::1]); use https"};
        }
        return with_port(origin, "http", origin.host) + " " + with_port(origin, "ws", origin.host);
    }
    // Over https, IPv4 addresses and [::1] are refused, because the wildcard below needs a domain
    // name.
    if (is_ipv4(origin.host) || origin.host == "[::1]") {
        return Error{prefix + "must name the service by its domain, not by an address"};
    }
    size_t first_dot = origin.host.find('.');
    std::string parent = first_dot == std::string::npos ? "" : origin.host.substr(first_dot + 1);
    if (parent.find('.') == std::string::npos) {
        // "*.com" would admit every site under the top-level domain.
        return Error{prefix +
                     "has no parent domain below a top-level domain; use the "
                     "service's own host name, e.g. https://project.example.com"};
    }
    return with_port(origin, "https", "*." + parent) + " " +
           with_port(origin, "wss", "*." + parent);
}

// Runs the full derivation only for its error and discards the sources.
Status check_service_url(std::string_view url) {
    auto sources = service_sources(url);
    if (!sources) {
        return sources.error();
    }
    return {};
}

// The checks run in order of length, allowed characters (reported by 1-based position), then
// prefix, so a key of the wrong length is reported only for its length.
Status check_publishable_key(std::string_view key) {
    if (key.size() != kKeyLength) {
        return Error{"SUPABASE_KEY: must be " + std::to_string(kKeyLength) +
                     " characters long, is " + std::to_string(key.size())};
    }
    for (size_t i = 0; i < key.size(); ++i) {
        auto c = static_cast<unsigned char>(key[i]);
        if (!std::isalnum(c) && c != '_' && c != '-') {
            return Error{"SUPABASE_KEY: character " + std::to_string(i + 1) +
                         " is not allowed (letters, digits, '_' and '-' only)"};
        }
    }
    if (!key.starts_with(kKeyPrefix)) {
        return Error{"SUPABASE_KEY: must be a publishable key starting with " +
                     std::string(kKeyPrefix) +
                     " (a secret key must never be packed into the page)"};
    }
    return {};
}

// The value must have exactly five hyphen-separated groups of 8, 4, 4, 4 and 12 hex digits in
// either case; braces or extra hyphens fail.
Status check_uuid(std::string_view name, std::string_view value) {
    static constexpr size_t kGroups[] = {8, 4, 4, 4, 12};
    auto groups = split(value, '-');
    bool valid = groups.size() == std::size(kGroups);
    for (size_t i = 0; valid && i < groups.size(); ++i) {
        valid = groups[i].size() == kGroups[i] &&
                std::all_of(groups[i].begin(), groups[i].end(),
                            [](unsigned char c) { return std::isxdigit(c); });
    }
    if (!valid) {
        return Error{std::string(name) + ": '" + std::string(value) +
                     "' is not a UUID (8-4-4-4-12 hexadecimal digits)"};
    }
    return {};
}

Result<Settings> parse_settings(std::string_view text, std::string_view source_name) {
    std::vector<std::string> problems;
    std::map<std::string, std::string, std::less<>> values;
    auto lines = split(text, '\n');
    // number is 1-based to match editor line numbers in the messages.
    for (size_t number = 1; number <= lines.size(); ++number) {
        std::string_view line = trim(lines[number - 1]);
        // Only whole lines starting with '#' after trimming are comments; a '#' after a value
        // stays part of the value.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = std::string(source_name) + ":" + std::to_string(number) + ": ";
        // The line splits at the first '=', so a value may itself contain '='.
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            problems.push_back(where + "expected NAME=value");
            continue;
        }
        std::string name(trim(line.substr(0, equals)));
        std::string_view value = trim(line.substr(equals + 1));
        // Names are matched case-sensitively against kSettingNames.
        if (std::find(std::begin(kSettingNames), std::end(kSettingNames), name) ==
            std::end(kSettingNames)) {
            problems.push_back(where + "unknown setting " + name +
                               " (expected SUPABASE_URL, SUPABASE_KEY, REV_OSMARO, REV_VALDRIN)");
        } else if (!values.emplace(name, value).second) {
            problems.push_back(where + name + " is set twice");
        }
    }
    Settings settings;
    // This second pass walks the fixed names so that each missing one is reported and each present
    // one is validated exactly once.
    for (std::string_view name : kSettingNames) {
        auto found = values.find(name);
        if (found == values.end()) {
            problems.push_back(std::string(name) + ": missing from " + std::string(source_name));
            continue;
        }
        const std::string& value = found->second;
        Status status = name == "SUPABASE_URL"   ? check_service_url(value)
                        : name == "SUPABASE_KEY" ? check_publishable_key(value)
                                                 : check_uuid(name, value);
        if (!status) {
            problems.push_back(status.error().message);
        }
        // The value is stored even when its check failed; any recorded problem makes the function
        // return an error anyway.
        settings.*field_of(name) = value;
    }
    // Line problems come first, followed by the per-setting problems in kSettingNames order, all
    // joined by newlines.
    if (!problems.empty()) {
        std::string message;
        for (const std::string& problem : problems) {
            message += (message.empty() ? "" : "\n") + problem;
        }
        return Error{message};
    }
    return settings;
}

}  // namespace zelkora::packer
