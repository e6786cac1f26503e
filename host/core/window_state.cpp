/*
 * Finds, reads, checks and writes the JSON file of window records. window_state_path builds the
 * file's path from the environment; load_window_state reads the whole file and hands it to
 * parse_window_state, which accepts each record only through read_record and its typed readers and
 * drops every record when any one fails. write_window_state turns the records into text through
 * format_window_state and puts it in place through a temporary file and a rename.
 */
#include "core/window_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

namespace zelkora {

namespace {

using Json = nlohmann::json;

// A missing member, a float or a value that does not fit T fails; e.g. for uint32_t, -5 is below
// the minimum 0 and 4294967296 is above the maximum.
template <typename T>
bool read_integer(const Json& record, const char* name, T& out) {
    const auto it = record.find(name);
    if (it == record.end()) {
        return false;
    }
    // Reject floats ("1.0") and values outside the member's type, as a typed reader would.
    if (it->is_number_unsigned()) {
        // Unsigned is tested first because nlohmann also reports unsigned numbers as integers;
        // this branch needs no lower bound.
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return false;
        }
        out = static_cast<T>(value);
        return true;
    }
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            value > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
            return false;
        }
        out = static_cast<T>(value);
        return true;
    }
    return false;
}

bool read_bool(const Json& record, const char* name, bool& out) {
    const auto it = record.find(name);
    if (it == record.end() || !it->is_boolean()) {
        return false;
    }
    out = it->get<bool>();
    return true;
}

std::optional<WindowRecord> read_record(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    WindowRecord r;
    // All ten members must be present with their types; members with other names are ignored.
    if (read_integer(value, "width", r.width) && read_integer(value, "height", r.height) &&
        read_integer(value, "x", r.x) && read_integer(value, "y", r.y) &&
        read_integer(value, "prev_x", r.prev_x) && read_integer(value, "prev_y", r.prev_y) &&
        read_bool(value, "maximized", r.maximized) && read_bool(value, "visible", r.visible) &&
        read_bool(value, "decorated", r.decorated) &&
        read_bool(value, "fullscreen", r.fullscreen)) {
        return r;
    }
    return std::nullopt;
}

std::string error_text(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

std::string make_folders(const std::string& folder) {
    // Creates each prefix in turn, starting after the leading slash: "/a/b/c" makes "/a", "/a/b",
    // then "/a/b/c", passing over prefixes that already exist.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return error_text("create folder", part);
        }
        if (slash == std::string::npos) {
            return {};
        }
    }
}

}  // namespace

std::string window_state_path(const char* xdg_config_home, const char* home,
                              const std::string& identifier) {
    std::string config;
    // A relative or unset $XDG_CONFIG_HOME falls back to $HOME, e.g. HOME=/home/u gives
    // /home/u/.config/<identifier>/.window-state.json.
    if (xdg_config_home != nullptr && xdg_config_home[0] == '/') {
        config = xdg_config_home;
    } else if (home != nullptr && home[0] == '/') {
        config = std::string(home) + "/.config";
    } else {
        return {};
    }
    return config + "/" + identifier + "/" + kWindowStateFileName;
}

std::optional<WindowRecords> parse_window_state(std::string_view text) {
    const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        return std::nullopt;  // also covers text that is not JSON (a "discarded" value)
    }
    WindowRecords records;
    for (const auto& [label, value] : document.items()) {
        auto record = read_record(value);
        if (!record) {
            return std::nullopt;
        }
        records[label] = *record;
    }
    return records;
}

std::string format_window_state(const WindowRecords& records) {
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    for (const auto& [label, r] : records) {
        document[label] = nlohmann::ordered_json{{"width", r.width},
                                                 {"height", r.height},
                                                 {"x", r.x},
                                                 {"y", r.y},
                                                 {"prev_x", r.prev_x},
                                                 {"prev_y", r.prev_y},
                                                 {"maximized", r.maximized},
                                                 {"visible", r.visible},
                                                 {"decorated", r.decorated},
                                                 {"fullscreen", r.fullscreen}};
    }
    // Non-ASCII text is written as UTF-8, and invalid bytes in a label become U+FFFD instead of
    // making dump throw.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

WindowRecords load_window_state(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    // The "e" mode flag asks glibc for close-on-exec; a missing or unopenable file gives no
    // records.
    std::FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        return {};
    }
    std::string text;
    char buffer[8192];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, n);
    }
    // A read error discards what was read so far instead of parsing part of the file.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        return {};
    }
    return parse_window_state(text).value_or(WindowRecords{});
}

std::string write_window_state(const std::string& path, const WindowRecords& records) {
    const std::size_t slash = path.rfind('/');
    // A path with no slash, or with only the root slash such as "/x", has no folder to create and
    // is refused.
    if (path.empty() || slash == std::string::npos || slash == 0) {
        return "no usable path for the window state file";
    }
    const std::string folder = path.substr(0, slash);
    if (std::string error = make_folders(folder); !error.empty()) {
        return error;
    }
    std::string temp = path + ".XXXXXX";
    // mkostemp replaces the six X's with a unique name in the same folder, so the rename below
    // stays within one file system.
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        return error_text("create temporary file in", folder);
    }
    const std::string text = format_window_state(records);
    std::size_t written = 0;
    // Retries writes interrupted by a signal; a zero or failed write stops the loop and is
    // reported below as a short write.
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    std::string error;
    if (written < text.size()) {
        error = error_text("write", temp);
    } else if (fsync(fd) != 0) {
        error = error_text("flush", temp);
    }
    // Only the first failure is kept, so a close error is reported only when writing and flushing
    // succeeded.
    if (close(fd) != 0 && error.empty()) {
        error = error_text("close", temp);
    }
    if (error.empty() && rename(temp.c_str(), path.c_str()) != 0) {
        error = error_text("replace", path);
    }
    if (!error.empty()) {
        // Removes the temporary file after any failure; after a successful rename it no longer
        // exists under that name.
        unlink(temp.c_str());
    }
    return error;
}

}  // namespace zelkora
