// Deployment settings of the page: read from a NAME=value file when the page is packed,
// checked, and turned into the policy's service sources.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace zelkora::packer {

struct Settings {
    std::string supabase_url;  // an origin: scheme, host and optional port, no path
    std::string supabase_key;  // a publishable key, 46 characters
    std::string rev_osmaro;    // reviewer member ids (UUIDs)
    std::string rev_valdrin;
};

// The setting names, in the order the page declares them.
inline constexpr std::string_view kSettingNames[] = {"SUPABASE_URL", "SUPABASE_KEY", "REV_OSMARO",
                                                     "REV_VALDRIN"};

// Parses "NAME=value" lines (blank lines and lines starting with "#" are skipped) and checks
// every value. The error lists every problem, one per line, each naming the setting.
Result<Settings> parse_settings(std::string_view text, std::string_view source_name);

// The value of a setting by name.
const std::string& setting_value(const Settings& settings, std::string_view name);

// Checks of single values; the error names the setting and says what is wrong.
Status check_service_url(std::string_view url);
Status check_publishable_key(std::string_view key);
Status check_uuid(std::string_view name, std::string_view value);

// The connect-src sources for the service: for https, every subdomain of the service's parent
// domain over https and wss; for a loopback http service, that exact origin and its ws twin.
Result<std::string> service_sources(std::string_view url);

}  // namespace zelkora::packer
