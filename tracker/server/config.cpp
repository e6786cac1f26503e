/*
 * Builds the front's Config from environment variables and command-line flags, a flag overriding
 * its variable. Values are first collected as optional text, then checked: port and sizes against
 * ranges, a database connection string required, and the key taken from a file when --key-file is
 * given. The first problem found ends parsing and becomes the message returned in place of a
 * Config.
 */
#include "config.hpp"

#include <charconv>
#include <cstdint>

namespace zelkora::tracker {

namespace {

bool parse_number(const std::string& text, std::uint64_t min, std::uint64_t max,
                  std::uint64_t& out) {
    // from_chars takes no leading blanks or signs, so " 80", "+80" and "-1" fail. The end check
    // rejects trailing text such as "80x", and a number past 64 bits fails with
    // result_out_of_range.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() && out >= min &&
           out <= max;
}

std::string trim(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    // All-blank text gives an empty string, which parse_config later turns into the "no key"
    // error.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool plausible_key(const std::string& key) {
    if (key.empty() || key.size() > 512) {
        return false;
    }
    for (const unsigned char c : key) {
        // Refuses space, control bytes, DEL and every byte from 0x80 up, so a non-ASCII key is
        // refused as a whole.
        if (c <= ' ' || c >= 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* usage_text() {
    return "usage: zelkora-tracker [--port N] [--db CONNINFO] [--key-file PATH]\n"
           "                       [--schema NAME] [--role NAME] [--pool N] [--threads N]\n"
           "                       [--max-body BYTES]\n"
           "Serves the tracker's tables and functions on 127.0.0.1 in the PostgREST manner.\n"
           "Environment: ZELKORA_TRACKER_PORT, ZELKORA_TRACKER_DB, ZELKORA_TRACKER_KEY (the\n"
           "publishable key; --key-file reads it from a file instead).\n";
}

std::variant<Config, std::string> parse_config(const std::vector<std::string>& args,
                                               const ConfigSources& sources) {
    Config cfg;
    // The environment is read first, so a later flag of the same setting replaces its value.
    std::optional<std::string> port = sources.getenv("ZELKORA_TRACKER_PORT");
    std::optional<std::string> db = sources.getenv("ZELKORA_TRACKER_DB");
    std::optional<std::string> key = sources.getenv("ZELKORA_TRACKER_KEY");
    std::optional<std::string> key_file;
    std::optional<std::string> pool, threads, max_body;

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            // --help wins only when no earlier argument already failed; "--bogus --help" reports
            // the unknown option.
            return std::string("--help");
        }
        std::optional<std::string>* target = flag == "--port"       ? &port
                                             : flag == "--db"       ? &db
                                             : flag == "--key-file" ? &key_file
                                             : flag == "--pool"     ? &pool
                                             : flag == "--threads"  ? &threads
                                             : flag == "--max-body" ? &max_body
                                                                    : nullptr;
        // --schema and --role write straight into cfg and refuse an empty value. Other flags
        // accept an empty value here and fail later: --port "" fails parse_number, and --db ""
        // fails the database check.
        if (flag == "--schema" || flag == "--role") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                return flag + " needs a value";
            }
            (flag == "--schema" ? cfg.schema : cfg.role) = args[++i];
            continue;
        }
        if (target == nullptr) {
            return "unknown option " + flag;
        }
        if (i + 1 >= args.size()) {
            return flag + " needs a value";
        }
        *target = args[++i];
    }

    std::uint64_t n = 0;
    // With no port given, the default 54321 in Config stays.
    if (port) {
        if (!parse_number(*port, 1, 65535, n)) {
            return "invalid port \"" + *port + "\" (1 to 65535)";
        }
        cfg.port = static_cast<int>(n);
    }
    // Each entry ties an optional text to its range and, by reference, to the Config field it
    // fills. For example, "--pool 0" gives: invalid --pool "0" (1 to 256). --max-body allows at
    // most 64 << 20 = 67108864 bytes.
    const struct {
        const std::optional<std::string>& text;
        const char* name;
        std::uint64_t min, max;
        std::size_t& out;
    } sizes[] = {{pool, "--pool", 1, 256, cfg.pool_size},
                 {threads, "--threads", 1, 1024, cfg.threads},
                 {max_body, "--max-body", 1, 64u << 20, cfg.max_body}};
    for (const auto& s : sizes) {
        if (s.text) {
            if (!parse_number(*s.text, s.min, s.max, n)) {
                return std::string("invalid ") + s.name + " \"" + *s.text + "\" (" +
                       std::to_string(s.min) + " to " + std::to_string(s.max) + ")";
            }
            s.out = static_cast<std::size_t>(n);
        }
    }

    if (!db || db->empty()) {
        return std::string("no database: give --db CONNINFO or set ZELKORA_TRACKER_DB");
    }
    cfg.conninfo = *db;

    // A key file replaces any key from the environment. Trimming drops the trailing newline a file
    // usually ends with.
    if (key_file) {
        std::string error;
        const auto text = sources.read_file(*key_file, error);
        if (!text) {
            return "cannot read the key file " + *key_file + ": " + error;
        }
        key = trim(*text);
    }
    if (!key || key->empty()) {
        return std::string("no key: set ZELKORA_TRACKER_KEY or give --key-file PATH");
    }
    if (!plausible_key(*key)) {
        return std::string("the key must be printable ASCII without blanks, at most 512 bytes");
    }
    cfg.key = *key;
    return cfg;
}

}  // namespace zelkora::tracker
