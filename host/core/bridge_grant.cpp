/*
 * Holds the fixed list of commands the page may send and decides whether a request is allowed,
 * given a window label, an origin and a command name. The list is only searched or exposed, never
 * changed. A command passes only when both the window and the origin match the single grant
 * exactly.
 */
#include "core/bridge_grant.hpp"

#include <algorithm>
#include <array>

namespace zelkora::bridge {
namespace {

// Command names are "<group>.<operation>". Anything not listed here is refused, which is how
// window creation, titles, decorations, size limits, full screen, cursors, effects, icons and
// hiding or showing the whole application stay out of the page's reach.
constexpr auto kGranted = std::to_array<std::string_view>({
    // Window, queries.
    "window.list",
    "window.scaleFactor",
    "window.innerPosition",
    "window.outerPosition",
    "window.innerSize",
    "window.outerSize",
    "window.isFullscreen",
    "window.isMinimized",
    "window.isMaximized",
    "window.isFocused",
    "window.isDecorated",
    "window.isResizable",
    "window.isMaximizable",
    "window.isMinimizable",
    "window.isClosable",
    "window.isVisible",
    "window.isEnabled",
    "window.isAlwaysOnTop",
    "window.title",
    "window.theme",
    "window.currentMonitor",
    "window.primaryMonitor",
    "window.monitorFromPoint",
    "window.monitors",
    "window.cursorPosition",
    "window.activityName",
    "window.sceneIdentifier",
    // Window, changes.
    "window.setSize",
    "window.setPosition",
    "window.center",
    "window.minimize",
    "window.unminimize",
    "window.show",
    "window.hide",
    "window.close",
    "window.setFocus",
    "window.setAlwaysOnTop",
    "window.setSkipTaskbar",
    "window.startDragging",
    "window.toggleMaximize",
    // Window geometry store.
    "state.filename",
    "state.save",
    "state.restore",
    // Application.
    "app.name",
    "app.version",
    "app.identifier",
    "app.bundleType",
    "app.frameworkVersion",
    "app.supportsMultipleWindows",
    "app.addListener",
    "app.removeListener",
    // Events.
    "event.emit",
    "event.emitTo",
    "event.listen",
    "event.unlisten",
    // Web views.
    "webview.list",
    "webview.position",
    "webview.size",
    "webview.toggleDevtools",
    // Images.
    "image.fromBytes",
    "image.fromPath",
    "image.new",
    "image.rgba",
    "image.size",
    // Menus.
    "menu.new",
    "menu.default",
    "menu.append",
    "menu.prepend",
    "menu.insert",
    "menu.remove",
    "menu.removeAt",
    "menu.items",
    "menu.text",
    "menu.isChecked",
    "menu.isEnabled",
    "menu.setText",
    "menu.setIcon",
    "menu.setAccelerator",
    "menu.setChecked",
    "menu.setEnabled",
    "menu.setAsAppMenu",
    "menu.setAsWindowMenu",
    "menu.setAsHelpMenu",
    "menu.popup",
    // Tray icon.
    "tray.new",
    "tray.getById",
    "tray.removeById",
    "tray.setIcon",
    "tray.setIconAsTemplate",
    "tray.setMenu",
    "tray.setTooltip",
    "tray.setTitle",
    "tray.setVisible",
    "tray.setShowMenuOnLeftClick",
    "tray.setTempDir",
    // Paths.
    "path.resolveDirectory",
    "path.resolve",
    "path.normalize",
    "path.join",
    "path.dirname",
    "path.extname",
    "path.basename",
    "path.isAbsolute",
    // Resources.
    "resources.close",
});

}  // namespace

// The span views the constant array itself, so it stays valid for the whole run.
std::span<const std::string_view> granted_commands() {
    return kGranted;
}

bool grant_allows(std::string_view window_label, std::string_view origin,
                  std::string_view command) {
    if (window_label != kGrantedWindow || origin != kGrantedOrigin) {
        return false;
    }
    // A linear, case-sensitive search. Being granted does not mean being carried out: names like
    // state.save pass here, and the dispatcher then answers that the command is not found.
    return std::find(kGranted.begin(), kGranted.end(), command) != kGranted.end();
}

}  // namespace zelkora::bridge
