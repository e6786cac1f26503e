/*
 * Connects a GtkHostWindow's web view to the bridge dispatcher over two channels: POSTs to a
 * custom URI scheme and JSON strings sent to a script message handler. attach_page_bridge draws a
 * request key, writes it and the window label into the bridge script injected at document start,
 * registers the scheme once per web context, and stores a PageBridge on the web view as GObject
 * data. Each PageBridge enters itself in one process-wide AttachedWindows list, which every
 * dispatcher searches by label. Both channels build an Envelope, set its origin and window label
 * on the host side, pass it to Dispatcher::handle, and return the Reply as an HTTP response or as
 * an evaluated script call.
 */
#include "platform/gtk/page_bridge.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bridge_script.hpp"
#include "core/bridge_dispatch.hpp"
#include "core/bridge_protocol.hpp"
#include "core/log.hpp"
#include "core/origins.hpp"
#include "platform/gtk/bridge_window_gtk.hpp"

namespace zelkora::gtk {
namespace {

// kBridgeData is the GObject data key that holds a web view's PageBridge; kSchemeData flags a web
// context whose bridge scheme is already registered.
constexpr const char* kBridgeData = "zelkora-page-bridge";
constexpr const char* kSchemeData = "zelkora-bridge-scheme";
// A request body larger than this is refused unread; the window operations need a few bytes.
constexpr gsize kMaxBody = 1 << 20;

// Declared ahead because AttachedWindows keeps PageBridge pointers; find and labels are defined
// after PageBridge so they can call its members.
class PageBridge;

// Every bridge's window, so a request may name any window by its label.
class AttachedWindows : public bridge::BridgeWindows {
  public:
    // The PageBridge constructor calls add and its destructor calls remove, so the list holds
    // exactly the live bridges; std::erase drops every equal entry.
    void add(PageBridge* bridge) { bridges_.push_back(bridge); }
    void remove(PageBridge* bridge) { std::erase(bridges_, bridge); }
    bridge::BridgeWindow* find(std::string_view label) override;
    std::vector<std::string> labels() const override;

  private:
    std::vector<PageBridge*> bridges_;
};

// A function-local static, built on first use and shared by every PageBridge and its dispatcher.
AttachedWindows& attached() {
    static AttachedWindows windows;
    return windows;
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again: replacing "@K@" with "x@K@" in "@K@" finds it at 0, then searches from 4 and
// stops.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

std::string json_text(const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

class PageBridge {
  public:
    // The label is copied here, and the bridge registers itself only after all members, the
    // dispatcher included, are built.
    PageBridge(GtkHostWindow& window, std::string key)
        : label_(window.label()),
          adapter_(window),
          dispatcher_(attached(), std::move(key),
                      [](const std::string& line) { log::error(line); }) {
        attached().add(this);
    }
    ~PageBridge() { attached().remove(this); }
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    const std::string& label() const { return label_; }
    GtkBridgeWindow& adapter() { return adapter_; }

    // The origin of the content shown now, taken from the web view, never from the request.
    std::string page_origin(WebKitWebView* web_view) const {
        // When nothing is loaded yet there is no URI and the empty string is passed on.
        const char* uri = webkit_web_view_get_uri(web_view);
        return bridge::origin_of(uri != nullptr ? uri : "");
    }

    std::optional<bridge::Reply> handle(const bridge::Envelope& request) {
        return dispatcher_.handle(request);
    }

  private:
    std::string label_;
    GtkBridgeWindow adapter_;
    bridge::Dispatcher dispatcher_;
};

// Returns the first bridge with that label; the pointer lives as long as that bridge.
bridge::BridgeWindow* AttachedWindows::find(std::string_view label) {
    for (PageBridge* bridge : bridges_) {
        if (bridge->label() == label) {
            return &bridge->adapter();
        }
    }
    return nullptr;
}

std::vector<std::string> AttachedWindows::labels() const {
    std::vector<std::string> list;
    for (const PageBridge* bridge : bridges_) {
        list.push_back(bridge->label());
    }
    return list;
}

// Null when attach_page_bridge never ran on this web view or the view is gone.
PageBridge* bridge_of(WebKitWebView* web_view) {
    return web_view != nullptr
               ? static_cast<PageBridge*>(g_object_get_data(G_OBJECT(web_view), kBridgeData))
               : nullptr;
}

// Ends the request with a GError, so the page's fetch fails without any HTTP status.
void finish_dropped(WebKitURISchemeRequest* request, const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The CORS headers admit only kPageOrigin, POST and the bridge's own request headers, and expose
// the result header so the page script can read it. The response takes the headers; the local
// references are dropped after finishing.
void finish_with(WebKitURISchemeRequest* request, int status, const std::string& content_type,
                 const std::string& body, const char* result) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    const std::string origin(kPageOrigin);
    soup_message_headers_replace(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_replace(headers, "Access-Control-Allow-Methods", "POST");
    const std::string allowed = "Content-Type, " + std::string(bridge::kHeaderSuccessId) + ", " +
                                std::string(bridge::kHeaderFailureId) + ", " +
                                std::string(bridge::kHeaderKey);
    soup_message_headers_replace(headers, "Access-Control-Allow-Headers", allowed.c_str());
    const std::string result_header(bridge::kHeaderResult);
    soup_message_headers_replace(headers, "Access-Control-Expose-Headers", result_header.c_str());
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    if (!content_type.empty()) {
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
        soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    }
    // Null for a preflight answer, which carries no result.
    if (result != nullptr) {
        soup_message_headers_replace(headers, result_header.c_str(), result);
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Reads the whole request body, or fails when it is larger than kMaxBody.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    std::string body;
    if (stream == nullptr) {
        return body;
    }
    // Reads 16 KiB chunks and stops on a read error, on a short read (end of stream), or once the
    // body passes kMaxBody. A body of 1048577 bytes reads 64 full chunks (exactly kMaxBody), then
    // a 1-byte short read, so it ends up over the limit and nullopt is returned. After a read
    // error the partial body is returned as it stands.
    char chunk[16384];
    for (;;) {
        gsize got = 0;
        gboolean read =
            g_input_stream_read_all(stream, chunk, sizeof chunk, &got, nullptr, nullptr);
        body.append(chunk, got);
        if (!read || got < sizeof chunk || body.size() > kMaxBody) {
            break;
        }
    }
    // The body stream is released here once reading ends.
    g_object_unref(stream);
    if (body.size() > kMaxBody) {
        return std::nullopt;
    }
    return body;
}

// An absent header, or no header object at all, gives the empty string, which the callers treat as
// not sent.
std::string header(SoupMessageHeaders* headers, std::string_view name) {
    const char* value = headers != nullptr
                            ? soup_message_headers_get_one(headers, std::string(name).c_str())
                            : nullptr;
    return value != nullptr ? value : "";
}

// Both outcomes use status 200; the result header ("ok" or "error") tells them apart. A string
// error goes out as raw text, any other value as JSON.
void answer_request(WebKitURISchemeRequest* request, const bridge::Reply& reply) {
    if (reply.ok) {
        finish_with(request, 200, "application/json", json_text(reply.value), "ok");
    } else {
        std::string text =
            reply.value.is_string() ? reply.value.get<std::string>() : json_text(reply.value);
        finish_with(request, 200, "text/plain; charset=utf-8", text, "error");
    }
}

// The bridge endpoint: every request the page's script POSTs to zelkora-ipc://localhost/<name>.
void serve_bridge_request(WebKitURISchemeRequest* request, gpointer) {
    try {
        WebKitWebView* web_view = webkit_uri_scheme_request_get_web_view(request);
        PageBridge* bridge = bridge_of(web_view);
        if (bridge == nullptr) {
            finish_dropped(request, "no bridge on this web view");
            return;
        }
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        std::string_view verb = method != nullptr ? method : "GET";
        // A CORS preflight gets 204 with the CORS headers and no result, before any key or body is
        // examined.
        if (verb == "OPTIONS") {
            finish_with(request, 204, "", "", nullptr);
            return;
        }
        if (verb != "POST") {
            finish_with(request, 405, "text/plain; charset=utf-8", "bridge requests are POSTs",
                        "error");
            return;
        }
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        bridge::Envelope envelope;
        const char* path = webkit_uri_scheme_request_get_path(request);
        // An unreadable path does not end the request: the raw path and the rejection go to the
        // dispatcher, which forms the reply.
        auto command = bridge::command_from_path(path != nullptr ? path : "");
        if (command) {
            envelope.command = command.value();
        } else {
            envelope.command = path != nullptr ? path : "";
            envelope.rejected = command.error().message;
        }
        envelope.key = header(headers, bridge::kHeaderKey);
        envelope.success_id = header(headers, bridge::kHeaderSuccessId);
        envelope.failure_id = header(headers, bridge::kHeaderFailureId);
        std::string type = header(headers, "Content-Type");
        // A prefix match, so a type with parameters after it still counts as bytes.
        envelope.body_kind = type.starts_with("application/octet-stream") ? bridge::BodyKind::Bytes
                                                                          : bridge::BodyKind::Json;
        std::string origin = header(headers, "Origin");
        // The request's Origin header is used when present; otherwise the origin of the page the
        // web view shows now.
        envelope.origin = origin.empty() ? bridge->page_origin(web_view) : origin;
        envelope.window_label = bridge->label();
        auto body = read_body(request);
        // An oversized body is recorded as a rejection rather than dropped, so the dispatcher
        // still answers.
        if (!body) {
            envelope.rejected =
                "bridge request body is larger than " + std::to_string(kMaxBody) + " bytes";
        } else {
            envelope.body = std::move(*body);
        }
        // No reply means the dispatcher chose not to answer, and the page sees a failed request.
        auto reply = bridge->handle(envelope);
        if (!reply) {
            finish_dropped(request, "request dropped");
            return;
        }
        answer_request(request, *reply);
    } catch (const std::exception& e) {
        log::error(std::string("serving a bridge request: ") + e.what());
        finish_dropped(request, "bridge failure");
    } catch (...) {
        log::error("serving a bridge request: unknown exception");
        finish_dropped(request, "bridge failure");
    }
}

// The secondary channel: one JSON text per request from the page's script message handler.
void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    try {
        // The web view given as signal data in attach_page_bridge.
        auto* web_view = static_cast<WebKitWebView*>(data);
        PageBridge* bridge = bridge_of(web_view);
        JSCValue* value =
            result != nullptr ? webkit_javascript_result_get_js_value(result) : nullptr;
        if (bridge == nullptr || value == nullptr || !jsc_value_is_string(value)) {
            log::error("bridge: dropped a message that is not a request");
            return;
        }
        gchar* text = jsc_value_to_string(value);
        auto envelope = bridge::envelope_from_message(text != nullptr ? text : "");
        g_free(text);
        if (!envelope) {
            log::error("bridge: dropped a message: " + envelope.error().message);
            return;
        }
        // The origin is always taken from the web view, so a message cannot name its own.
        envelope.value().origin = bridge->page_origin(web_view);
        envelope.value().window_label = bridge->label();
        auto reply = bridge->handle(envelope.value());
        if (!reply) {
            return;
        }
        // Without a callback id there is no way to address an answer in the page.
        if (!reply->callback) {
            log::error("bridge: a message with unreadable callback ids got no answer");
            return;
        }
        // Builds window.<kAnswerFunction>(id, value); the evaluation is not waited for and its
        // result is ignored.
        std::string script = "window." + std::string(bridge::kAnswerFunction) + "(" +
                             std::to_string(*reply->callback) + ", " + json_text(reply->value) +
                             ");";
        webkit_web_view_evaluate_javascript(web_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    } catch (const std::exception& e) {
        log::error(std::string("handling a bridge message: ") + e.what());
    } catch (...) {
        log::error("handling a bridge message: unknown exception");
    }
}

void register_scheme_once(WebKitWebContext* context) {
    // Several windows may share a context; the flag, set before registering, makes only the first
    // attach register the scheme.
    if (g_object_get_data(G_OBJECT(context), kSchemeData) != nullptr) {
        return;
    }
    g_object_set_data(G_OBJECT(context), kSchemeData, GINT_TO_POINTER(1));
    const std::string scheme(kBridgeScheme);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure, so a secure page may reach it; CORS-enabled, so the page's cross-origin POST is
    // allowed by the answer's Access-Control-Allow-Origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    // No user data: the handler finds the bridge through the request's web view.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_bridge_request, nullptr,
                                           nullptr);
}

}  // namespace

Status attach_page_bridge(GtkHostWindow& window) {
    WebKitWebView* web_view = window.web_view();
    if (web_view == nullptr) {
        return Error{"attaching the page bridge: the window " + window.label() +
                     " has no web view"};
    }
    // One key for the run of this web view, written into the script that is injected anew at
    // every page load.
    auto key = bridge::make_request_key();
    // A failed key draw returns before anything is registered, leaving the web view untouched.
    if (!key) {
        return key.error();
    }
    std::string script =
        replace_all(std::string(kBridgeScript), "@ZELKORA_BRIDGE_KEY@", key.value());
    script = replace_all(std::move(script), "@ZELKORA_WINDOW_LABEL@", window.label());

    register_scheme_once(webkit_web_view_get_context(web_view));
    auto* bridge = new PageBridge(window, std::move(key.value()));
    // The web view owns the bridge: its destroy notify deletes it when the view is finalized or
    // the data is replaced, and the destructor takes it out of the shared list.
    g_object_set_data_full(G_OBJECT(web_view), kBridgeData, bridge,
                           [](gpointer data) { delete static_cast<PageBridge*>(data); });

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(web_view);
    // Injected into the top frame only and at document start, so it runs before the page's own
    // scripts.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);

    const std::string handler(bridge::kMessageHandler);
    // The handler must be registered for the detailed signal to fire; the web view is passed as
    // data so on_script_message can find its bridge.
    webkit_user_content_manager_register_script_message_handler(content, handler.c_str());
    const std::string signal = "script-message-received::" + handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), web_view);
    return {};
}

}  // namespace zelkora::gtk
