#pragma once

// Window records and the state file that keeps them between runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zelkora {

// Sizes and positions are physical pixels; x/y are the outer position in desktop coordinates,
// width/height the inner size. The members are written to the file in this order.
struct WindowRecord {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t prev_x = 0;  // x before the last recorded move
    std::int32_t prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;

    bool operator==(const WindowRecord&) const = default;
};

// Label -> record. Records of labels without a window stay and are written back unchanged.
using WindowRecords = std::map<std::string, WindowRecord>;

inline constexpr char kWindowStateFileName[] = ".window-state.json";

// "<config>/<identifier>/.window-state.json", where <config> is $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config; empty when neither can be used.
std::string window_state_path(const char* xdg_config_home, const char* home,
                              const std::string& identifier);

// Strict: one JSON object whose every member is a record with all ten members of their types
// (unsigned and signed 32-bit integers, booleans). Anything else gives no records at all.
std::optional<WindowRecords> parse_window_state(std::string_view text);

// Two spaces per level, members in record order, a final line break.
std::string format_window_state(const WindowRecords& records);

// Any failure (no file, unreadable, not valid) gives an empty map.
WindowRecords load_window_state(const std::string& path);

// Creates the folder with missing parents, writes a temporary file beside the state file and
// renames it over the old one, so a crash leaves either the old or the new file whole. Returns
// an empty text on success, else what failed.
std::string write_window_state(const std::string& path, const WindowRecords& records);

}  // namespace zelkora
