#include "platform/gtk/web_view.hpp"

#include <exception>
#include <string_view>

#include "core/log.hpp"
#include "core/origins.hpp"

namespace zelkora::gtk {
namespace {

std::string folder_for(const char* base, std::string_view identifier) {
    gchar* path = g_build_filename(base, std::string(identifier).c_str(), nullptr);
    std::string folder(path);
    g_free(path);
    return folder;
}

// Answers one request under the page origin. WebKit may ask for the same file more than once
// per load; the server decompresses each file only once.
void serve_page_request(WebKitURISchemeRequest* request, gpointer data) {
    try {
        auto* server = static_cast<PageServer*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        Result<PageAnswer> answer = server->answer(uri != nullptr ? uri : "");
        if (!answer) {
            log::error(answer.error().message);
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                                answer.error().message.c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        PageAnswer& page = answer.value();
        GBytes* bytes = g_bytes_new(page.body.data(), page.body.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(page.body.size()));
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        webkit_uri_scheme_response_set_content_type(response, page.content_type.c_str());
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_replace(headers, "Content-Type", page.content_type.c_str());
        for (const auto& [name, value] : page.headers) {
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    } catch (const std::exception& e) {
        log::error(std::string("serving a page request: ") + e.what());
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } catch (...) {
        log::error("serving a page request: unknown exception");
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "page request failed");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

bool under_page_origin(const char* uri) {
    std::string_view text = uri != nullptr ? uri : "";
    return text == kPageOrigin || text.starts_with(std::string(kPageOrigin) + "/") ||
           text.starts_with(std::string(kPageOrigin) + "?") ||
           text.starts_with(std::string(kPageOrigin) + "#");
}

// The panel never leaves its page: a link or a script cannot navigate the window to another
// site, and no second window is opened (the content policy does not cover navigation).
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    try {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(navigation);
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            if (!under_page_origin(uri)) {
                log::debug(std::string("refused navigation to ") + (uri != nullptr ? uri : ""));
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
        }
    } catch (const std::exception& e) {
        log::error(std::string("deciding a navigation: ") + e.what());
    } catch (...) {
        log::error("deciding a navigation: unknown exception");
    }
    return FALSE;
}

// The page draws its own menus; the web view's menu (reload, back, ...) has no place here.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return TRUE;
}

WebKitHardwareAccelerationPolicy acceleration_policy(HardwareAcceleration policy) {
    switch (policy) {
        case HardwareAcceleration::Always:
            return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
        case HardwareAcceleration::OnDemand:
            return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
        case HardwareAcceleration::Never:
            break;
    }
    return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
}

}  // namespace

Result<WebKitWebContext*> create_web_context(const AppIdentity& identity, PageServer& server) {
    const std::string data = folder_for(g_get_user_data_dir(), identity.identifier);
    const std::string cache = folder_for(g_get_user_cache_dir(), identity.identifier);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    if (manager == nullptr) {
        return Error{"creating the web profile under " + data};
    }
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);

    const std::string scheme(kPageScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so the page is a secure context (clipboard); CORS-enabled, so its fetches carry
    // and honour cross-origin headers.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_request, &server,
                                           nullptr);
    return context;
}

WebKitWebView* create_web_view(const WindowConfig& config, WebKitWebContext* context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* web_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", content, nullptr));
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, config.developer_tools);
    webkit_settings_set_hardware_acceleration_policy(
        settings, acceleration_policy(config.hardware_acceleration));
    // The page copies commands to the clipboard with the "copy" editing command.
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Page console lines help when debugging the page inside the host.
    const char* level = g_getenv("ZELKORA_LOG");
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, level != nullptr && g_str_equal(level, "debug"));

    if (config.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(web_view, &clear);
    }
    if (!config.page_receives_drops) {
        // Files dropped on the panel are not handed to the page as browser drops.
        gtk_drag_dest_unset(GTK_WIDGET(web_view));
    }
    // WebKitGTK binds no zoom keys of its own; the zoom level stays at 1 (config.zoom_keys).
    g_signal_connect(web_view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    return web_view;
}

}  // namespace zelkora::gtk
