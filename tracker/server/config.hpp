// The front's settings, from command-line flags and the environment. The key is never a
// built-in value: it comes from ZELKORA_TRACKER_KEY or from the file named by --key-file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zelkora::tracker {

struct Config {
    int port = 54321;
    std::string conninfo;            // libpq connection string of the login role
    std::string key;                 // the publishable key requests must carry
    std::string schema = "public";   // the schema whose tables and functions are served
    std::string role = "anon";       // the role every request runs as
    std::size_t pool_size = 8;       // database connections
    std::size_t threads = 64;        // HTTP worker threads, one per open connection
    std::size_t max_body = 1 << 20;  // bytes; larger bodies are refused
};

struct ConfigSources {
    std::function<std::optional<std::string>(const std::string&)> getenv;
    // Reads a whole file; nullopt with `error` set when it cannot.
    std::function<std::optional<std::string>(const std::string& path, std::string& error)>
        read_file;
};

// Either the settings or a message naming what is wrong ("--help" gives the usage text).
std::variant<Config, std::string> parse_config(const std::vector<std::string>& args,
                                               const ConfigSources& sources);

const char* usage_text();

}  // namespace zelkora::tracker
