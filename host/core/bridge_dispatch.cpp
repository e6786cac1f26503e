/*
 * Checks each bridge request's key, callback ids and grant, then passes its arguments to a table
 * of window operations that answer in JSON. handle runs the checks in a fixed order and picks the
 * callback from the outcome. run resolves the command and the target window by label. Argument
 * readers throw BadArgs and handlers throw OperationFailed; run catches both and turns them into
 * failure replies.
 */
#include "core/bridge_dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "core/bridge_grant.hpp"

namespace zelkora::bridge {
namespace {

using nlohmann::json;

// Thrown by the argument readers below and turned into a failure answer by `run`.
struct BadArgs {
    std::string what;
};

// Thrown when the windowing layer cannot do what was asked.
struct OperationFailed {
    std::string what;
};

// Points and sizes go to the page as {x, y} and {width, height} objects, the shapes that
// monitor_json nests.
json point_json(Point p) {
    return {{"x", p.x}, {"y", p.y}};
}
json size_json(Size s) {
    return {{"width", s.width}, {"height", s.height}};
}

// An absent monitor answers JSON null; a present one nests its area and its work area as position
// and size pairs.
json monitor_json(const std::optional<MonitorInfo>& m) {
    if (!m) {
        return nullptr;
    }
    return {{"name", m->name},
            {"position", point_json(m->position)},
            {"size", size_json(m->size)},
            {"workArea",
             {{"position", point_json(m->work_position)}, {"size", size_json(m->work_size)}}},
            {"scaleFactor", m->scale_factor}};
}

const json& member(const json& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end()) {
        throw BadArgs{std::string("missing `") + name + "`"};
    }
    return *it;
}

double number(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_number()) {
        throw BadArgs{std::string("`") + name + "` must be a number"};
    }
    double d = value.get<double>();
    if (!std::isfinite(d)) {
        throw BadArgs{std::string("`") + name + "` must be a finite number"};
    }
    return d;
}

bool boolean(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_boolean()) {
        throw BadArgs{std::string("`") + name + "` must be true or false"};
    }
    return value.get<bool>();
}

// A pair of numbers tagged as {"logical": {...}} or {"physical": {...}}, returned physical.
std::pair<double, double> tagged_pair(const json& args, const char* name, const char* first,
                                      const char* second, double scale) {
    const json& tagged = member(args, name);
    // The tag object must hold exactly one member, so {"logical": ..., "physical": ...} is refused
    // even though both tags are known.
    if (!tagged.is_object() || tagged.size() != 1) {
        throw BadArgs{std::string("`") + name + "` must be tagged \"logical\" or \"physical\""};
    }
    bool logical = tagged.contains("logical");
    if (!logical && !tagged.contains("physical")) {
        throw BadArgs{std::string("`") + name + "` must be tagged \"logical\" or \"physical\""};
    }
    // Once both tests pass, the single member is the tag that was found, so begin() reaches its
    // inner object.
    const json& inner = tagged.begin().value();
    if (!inner.is_object()) {
        throw BadArgs{std::string("`") + name + "` must hold an object"};
    }
    double a = number(inner, first);
    double b = number(inner, second);
    // Only logical values are scaled. {"logical": {"width": 400, "height": 100}} at scale 1.5
    // gives (600, 150), while the same numbers tagged physical stay (400, 100).
    return logical ? std::pair{a * scale, b * scale} : std::pair{a, b};
}

std::uint32_t clamp_side(double physical, double minimum) {
    // Rounds, then holds the side between the rounded minimum and kMaximumPhysicalSide. At scale
    // 1.5 a width of 500 is raised to 540 (360 × 1.5), and 40000 is lowered to 32767.
    return static_cast<std::uint32_t>(std::clamp(std::round(physical), std::round(minimum),
                                                 static_cast<double>(kMaximumPhysicalSide)));
}

Size read_size(const json& args, double scale) {
    auto [w, h] = tagged_pair(args, "size", "width", "height", scale);
    // The minimum is the logical minimum size carried to physical pixels at the same scale, so no
    // request sets the window below 360 by 92 logical pixels.
    return Size{clamp_side(w, kMinimumLogicalSize.width * scale),
                clamp_side(h, kMinimumLogicalSize.height * scale)};
}

std::int32_t coordinate(double v, const char* name) {
    double r = std::round(v);
    // Rounded values outside the 16-bit signed range are refused rather than clamped, so a
    // position far off screen fails the request.
    if (r < -32768 || r > 32767) {
        throw BadArgs{std::string("`") + name + "` is outside the screen space"};
    }
    return static_cast<std::int32_t>(r);
}

Point read_position(const json& args, double scale) {
    auto [x, y] = tagged_pair(args, "position", "x", "y", scale);
    return Point{coordinate(x, "position"), coordinate(y, "position")};
}

std::optional<MonitorInfo> monitor_at(const std::vector<MonitorInfo>& monitors, Point p) {
    for (const auto& m : monitors) {
        std::int64_t left = m.position.x;
        std::int64_t top = m.position.y;
        // Rectangles are half-open, so a point on a monitor's right or bottom edge is not inside
        // it. The sums are taken in 64 bits, and the first monitor in list order that contains the
        // point wins.
        if (p.x >= left && p.y >= top && p.x < left + m.size.width && p.y < top + m.size.height) {
            return m;
        }
    }
    return std::nullopt;
}

void toggle_maximize(BridgeWindow& w) {
    // Only a window the user may resize changes here; the panel may not, so a double press on
    // a drag region leaves it as it is.
    if (!w.is_resizable()) {
        return;
    }
    // A maximized window is restored even when it is not maximizable; only the maximize step
    // checks that flag.
    if (w.is_maximized()) {
        w.unmaximize();
    } else if (w.is_maximizable()) {
        w.maximize();
    }
}

using Handler = json (*)(BridgeWindow&, const json&);

// The window operations this host carries out. Granted commands missing here answer
// "Command {} not found".
const std::map<std::string_view, Handler>& window_handlers() {
    // Built on first use and kept for the program's life. The lambdas capture nothing, so they
    // convert to Handler. Those that return a bool, text or number declare -> json so their type
    // matches.
    static const std::map<std::string_view, Handler> handlers = {
        {"window.scaleFactor",
         [](BridgeWindow& w, const json&) -> json { return w.scale_factor(); }},
        {"window.innerPosition",
         [](BridgeWindow& w, const json&) { return point_json(w.inner_position()); }},
        {"window.outerPosition",
         [](BridgeWindow& w, const json&) { return point_json(w.outer_position()); }},
        {"window.innerSize",
         [](BridgeWindow& w, const json&) { return size_json(w.inner_size()); }},
        {"window.outerSize",
         [](BridgeWindow& w, const json&) { return size_json(w.outer_size()); }},
        {"window.isFullscreen",
         [](BridgeWindow& w, const json&) -> json { return w.is_fullscreen(); }},
        {"window.isMinimized",
         [](BridgeWindow& w, const json&) -> json { return w.is_minimized(); }},
        {"window.isMaximized",
         [](BridgeWindow& w, const json&) -> json { return w.is_maximized(); }},
        {"window.isFocused", [](BridgeWindow& w, const json&) -> json { return w.is_focused(); }},
        {"window.isDecorated",
         [](BridgeWindow& w, const json&) -> json { return w.is_decorated(); }},
        {"window.isResizable",
         [](BridgeWindow& w, const json&) -> json { return w.is_resizable(); }},
        {"window.isMaximizable",
         [](BridgeWindow& w, const json&) -> json { return w.is_maximizable(); }},
        {"window.isMinimizable",
         [](BridgeWindow& w, const json&) -> json { return w.is_minimizable(); }},
        {"window.isClosable", [](BridgeWindow& w, const json&) -> json { return w.is_closable(); }},
        {"window.isVisible", [](BridgeWindow& w, const json&) -> json { return w.is_visible(); }},
        {"window.isEnabled", [](BridgeWindow& w, const json&) -> json { return w.is_enabled(); }},
        {"window.isAlwaysOnTop",
         [](BridgeWindow& w, const json&) -> json { return w.is_always_on_top(); }},
        {"window.title", [](BridgeWindow& w, const json&) -> json { return w.title(); }},
        {"window.theme",
         [](BridgeWindow& w, const json&) -> json {
             auto theme = w.theme();
             return theme ? json(*theme) : json(nullptr);
         }},
        {"window.currentMonitor",
         [](BridgeWindow& w, const json&) { return monitor_json(w.current_monitor()); }},
        {"window.primaryMonitor",
         [](BridgeWindow& w, const json&) { return monitor_json(w.primary_monitor()); }},
        {"window.monitorFromPoint",
         [](BridgeWindow& w, const json& a) {
             // Unlike setPosition, the point here is two untagged top-level numbers, rounded and
             // range-checked the same way as a position.
             Point p{coordinate(number(a, "x"), "x"), coordinate(number(a, "y"), "y")};
             return monitor_json(monitor_at(w.monitors(), p));
         }},
        {"window.monitors",
         [](BridgeWindow& w, const json&) {
             json list = json::array();
             for (const auto& m : w.monitors()) {
                 list.push_back(monitor_json(m));
             }
             return list;
         }},
        {"window.cursorPosition",
         [](BridgeWindow& w, const json&) { return point_json(w.cursor_position()); }},
        {"window.setSize",
         [](BridgeWindow& w, const json& a) -> json {
             // The scale is the window's scale factor at the moment of the call. It converts a
             // logical size and also scales the minimum.
             w.set_inner_size(read_size(a, w.scale_factor()));
             return nullptr;
         }},
        {"window.setPosition",
         [](BridgeWindow& w, const json& a) -> json {
             w.set_outer_position(read_position(a, w.scale_factor()));
             return nullptr;
         }},
        {"window.center", [](BridgeWindow& w, const json&) -> json { return w.center(), nullptr; }},
        {"window.minimize",
         [](BridgeWindow& w, const json&) -> json { return w.minimize(), nullptr; }},
        {"window.unminimize",
         [](BridgeWindow& w, const json&) -> json { return w.unminimize(), nullptr; }},
        {"window.show", [](BridgeWindow& w, const json&) -> json { return w.show(), nullptr; }},
        {"window.hide", [](BridgeWindow& w, const json&) -> json { return w.hide(), nullptr; }},
        {"window.close", [](BridgeWindow& w, const json&) -> json { return w.close(), nullptr; }},
        {"window.setFocus",
         [](BridgeWindow& w, const json&) -> json { return w.set_focus(), nullptr; }},
        {"window.setAlwaysOnTop",
         [](BridgeWindow& w, const json& a) -> json {
             w.set_always_on_top(boolean(a, "value"));
             return nullptr;
         }},
        {"window.setSkipTaskbar",
         [](BridgeWindow& w, const json& a) -> json {
             w.set_skip_taskbar(boolean(a, "value"));
             return nullptr;
         }},
        {"window.startDragging",
         [](BridgeWindow& w, const json&) -> json {
             // A false return becomes OperationFailed, which run answers with this text alone,
             // without the invalid args prefix.
             if (!w.start_dragging()) {
                 throw OperationFailed{"no pointer press to drag the window from"};
             }
             return nullptr;
         }},
        {"window.toggleMaximize",
         [](BridgeWindow& w, const json&) -> json { return toggle_maximize(w), nullptr; }},
    };
    return handlers;
}

// Leaves callback empty; handle fills it with the failure id when both ids were readable.
Reply failure(std::string text) {
    return Reply{false, json(std::move(text)), std::nullopt};
}

}  // namespace

Size physical_size(double logical_width, double logical_height, double scale) {
    // For example, 400 by 50 logical at scale 2 gives 800 by 184, because 50 × 2 = 100 is below
    // the scaled minimum of 92 × 2.
    return Size{clamp_side(logical_width * scale, kMinimumLogicalSize.width * scale),
                clamp_side(logical_height * scale, kMinimumLogicalSize.height * scale)};
}

// Keeps a reference to windows, so the BridgeWindows object must outlive the dispatcher.
Dispatcher::Dispatcher(BridgeWindows& windows, std::string key,
                       std::function<void(const std::string&)> diagnostic)
    : windows_(windows), key_(std::move(key)), diagnostic_(std::move(diagnostic)) {}

std::optional<Reply> Dispatcher::handle(const Envelope& request) {
    // A wrong key gets no reply at all, not a failure. The logged command is cut to 100
    // characters.
    if (!key_matches(key_, request.key)) {
        // The key itself stays out of the log: it is what a stray sender lacks.
        diagnostic_("bridge: dropped request for command `" + request.command.substr(0, 100) +
                    "` with a wrong request key");
        return std::nullopt;
    }
    // The ids are parsed before any other check, so each later failure can still be routed to the
    // page's failure callback.
    auto success = parse_callback_id(request.success_id);
    auto failed = parse_callback_id(request.failure_id);
    Reply reply;
    // The checks run in a fixed order: readable ids, an envelope already marked rejected, the
    // grant, then the body. The first check that fails gives the reply.
    if (!success || !failed) {
        reply =
            failure("bridge request for command " + request.command + " has no valid callback ids");
    } else if (!request.rejected.empty()) {
        reply = failure(request.rejected);
    } else if (!grant_allows(request.window_label, request.origin, request.command)) {
        reply = failure("Command " + request.command + " not allowed by ACL");
    } else if (request.body_kind == BodyKind::Parsed) {
        reply = run(request.command, request.args);
    } else if (request.body_kind == BodyKind::Bytes) {
        // A raw body is wrapped as a JSON binary value, which is not an object. So only
        // window.list, which ignores its arguments, can succeed with it.
        reply =
            run(request.command,
                json::binary(std::vector<std::uint8_t>(request.body.begin(), request.body.end())));
    } else {
        // Any other body kind is read as JSON text with exceptions off, so a parse failure yields
        // a discarded value instead of throwing.
        json args = json::parse(request.body, nullptr, false);
        if (args.is_discarded()) {
            reply = failure("invalid args for command " + request.command + ": body is not JSON");
        } else {
            reply = run(request.command, args);
        }
    }
    if (success && failed) {
        reply.callback = reply.ok ? *success : *failed;
    }
    return reply;
}

Reply Dispatcher::run(const std::string& command, const json& args) {
    // window.list is answered before the table lookup and the label check, so it needs no
    // arguments.
    if (command == "window.list") {
        return Reply{true, windows_.labels(), std::nullopt};
    }
    const auto& handlers = window_handlers();
    auto handler = handlers.find(command);
    // Granted commands with no entry in the table, such as state.save or app.name, end in this
    // reply.
    if (handler == handlers.end()) {
        return failure("Command " + command + " not found");
    }
    try {
        // Every table command needs an object with a text `label`, which selects the window the
        // handler acts on.
        if (!args.is_object()) {
            throw BadArgs{"expected a JSON object"};
        }
        const json& label = member(args, "label");
        if (!label.is_string()) {
            throw BadArgs{"`label` must be text"};
        }
        BridgeWindow* window = windows_.find(label.get_ref<const std::string&>());
        if (window == nullptr) {
            return failure("window `" + label.get<std::string>() + "` not found");
        }
        return Reply{true, handler->second(*window, args), std::nullopt};
    } catch (const BadArgs& e) {
        return failure("invalid args for command " + command + ": " + e.what);
    } catch (const OperationFailed& e) {
        return failure(e.what);
    }
}

}  // namespace zelkora::bridge
