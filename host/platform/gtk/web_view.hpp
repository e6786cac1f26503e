// The web view of a window and the web context it runs in: persistent profile, page scheme,
// settings from the window configuration, and the rules that keep the page where it belongs.
#pragma once

#include <string>

#include <webkit2/webkit2.h>

#include "core/app_context.hpp"
#include "core/page_server.hpp"
#include "core/result.hpp"

namespace zelkora::gtk {

// A web context whose profile (local storage, cache) persists under the user's data and cache
// folders, in folders named after the identifier, with the page scheme served by server. The
// server must outlive the context.
Result<WebKitWebContext*> create_web_context(const AppIdentity& identity, PageServer& server);

// A web view configured after config: transparent, script on, developer tools, zoom keys and
// page drops off, hardware acceleration as configured, no navigation away from the page origin.
WebKitWebView* create_web_view(const WindowConfig& config, WebKitWebContext* context);

}  // namespace zelkora::gtk
