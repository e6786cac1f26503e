/*
 * Connects the HTTP library to the connection pool and the catalog. A pre-routing handler answers
 * preflights and checks the key before any route runs. The three routes each parse the request,
 * look every name up in the catalog, reloading it on a miss, build a statement with rpc_sql,
 * insert_sql or select_sql, and run it through execute in one pipelined transaction as the
 * configured role. The cached catalog is shared by all workers behind catalog_mutex_, and every
 * failure leaves as an ApiError JSON body.
 */
#include "rest_server.hpp"

#include <sys/socket.h>

#include <cstdio>
#include <ctime>
#include <set>
#include <vector>

#include "key_check.hpp"
#include "request_body.hpp"

namespace zelkora::tracker {

namespace {

constexpr const char* json_type = "application/json; charset=utf-8";

// Set when a request enters routing, read when its log line is written (same worker thread).
thread_local std::chrono::steady_clock::time_point request_started;

void send_error(httplib::Response& res, const ApiError& err) {
    res.status = err.status;
    res.set_content(err.to_json(), json_type);
}

// Keeps an absent header apart from an empty one. key_accepted treats them differently: an empty
// Authorization fails the Bearer check, while a missing one is allowed.
std::optional<std::string> header(const httplib::Request& req, const char* name) {
    if (!req.has_header(name)) {
        return std::nullopt;
    }
    return req.get_header_value(name);
}

std::string trim_message(const char* text) {
    std::string out = text == nullptr ? "" : text;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) {
        out.pop_back();
    }
    return out;
}

// With no result or no SQLSTATE field, the code falls back to "08006", whose "08" class maps to
// 503. The message falls back to the connection's own error text.
ApiError error_from(PGresult* result, PGconn* conn) {
    auto field = [&](int code) -> std::optional<std::string> {
        const char* v = result == nullptr ? nullptr : PQresultErrorField(result, code);
        return v == nullptr ? std::nullopt : std::optional<std::string>(v);
    };
    ApiError err;
    err.code = field(PG_DIAG_SQLSTATE).value_or("08006");
    err.message = field(PG_DIAG_MESSAGE_PRIMARY).value_or(trim_message(PQerrorMessage(conn)));
    err.details = field(PG_DIAG_MESSAGE_DETAIL);
    err.hint = field(PG_DIAG_MESSAGE_HINT);
    err.status = status_for_sqlstate(err.code);
    return err;
}

// The duration relies on request_started, which the pre-routing handler set on this same worker
// thread.
void log_line(const httplib::Request& req, const httplib::Response& res) {
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                              request_started)
                        .count();
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
    // Headers are never logged: they carry the key. The path is decoded client text, so
    // control bytes are masked to keep one request on one line.
    std::string path = req.path.substr(0, 200);
    for (char& c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = '?';
        }
    }
    std::fprintf(stderr, "%s %s %s %d %.1fms\n", stamp, req.method.c_str(), path.c_str(),
                 res.status, ms);
}

}  // namespace

// Routes are installed at construction, so callers only need bind and then run.
RestServer::RestServer(Config config)
    : config_(std::move(config)), pool_(config_.conninfo, config_.pool_size) {
    install_routes();
}

// Binding apart from run lets main report a taken port and exit with status 1 before it starts the
// signal-waiting thread.
bool RestServer::bind(std::string& error) {
    if (!http_.bind_to_port("127.0.0.1", config_.port)) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(config_.port);
        return false;
    }
    return true;
}

void RestServer::run() {
    // Blocks until stop() is called or the listening socket fails.
    http_.listen_after_bind();
}

void RestServer::stop() {
    http_.stop();
}

void RestServer::install_routes() {
    const std::size_t threads = config_.threads;
    // Each open connection holds a worker, so config_.threads also limits how many clients are
    // served at once.
    http_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    http_.set_payload_max_length(config_.max_body);
    // Headers and body go out in separate writes; without this, delayed ACKs add ~40 ms.
    http_.set_tcp_nodelay(true);
    // The library's default also sets SO_REUSEPORT, which lets a second front bind the same
    // port and silently take half of the requests; only SO_REUSEADDR, so a taken port fails.
    http_.set_socket_options([](int sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http_.set_keep_alive_timeout(5);
    // A kept-alive connection holds a worker; handing it back now and then keeps busy
    // clients from starving the ones queued behind them.
    http_.set_keep_alive_max_count(100);
    http_.set_default_headers({{"Access-Control-Allow-Origin", "*"}});
    http_.set_logger(log_line);

    // This runs before route matching, so every non-OPTIONS request, including one to an unknown
    // path, must pass the key check. Handled sends res as it stands, and Unhandled moves on to
    // routing.
    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        request_started = std::chrono::steady_clock::now();
        if (req.method == "OPTIONS") {
            // The preflight carries no key by design; it only says what may be sent.
            res.status = 200;
            res.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
            res.set_header(
                "Access-Control-Allow-Headers",
                preflight_allowed_headers(req.get_header_value("Access-Control-Request-Headers")));
            // Browsers may reuse this preflight answer for 86400 seconds, one day.
            res.set_header("Access-Control-Max-Age", "86400");
            return httplib::Server::HandlerResponse::Handled;
        }
        const auto apikey = header(req, "apikey");
        const auto authorization = header(req, "Authorization");
        if (!key_accepted(config_.key, apikey, authorization)) {
            send_error(res, ApiError{401, "PGRST301", "Invalid API key", std::nullopt,
                                     "Send the project's publishable key in the apikey header."});
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    // The pattern [^/]+ matches one path segment only, so /rest/v1/rpc/f reaches only this route,
    // and the plain table routes never see a slash in the name.
    http_.Post(R"(/rest/v1/rpc/([^/]+))", [this](const httplib::Request& req,
                                                 httplib::Response& res) { handle_rpc(req, res); });
    http_.Post(R"(/rest/v1/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        handle_insert(req, res);
    });
    http_.Get(R"(/rest/v1/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        handle_select(req, res);
    });

    // Answers httplib produces on its own (no route, body too large, bad request line) get the
    // same JSON error shape; a body over the limit is the client's error like any bad body.
    http_.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request& req, httplib::Response& res) {
            // A body already written by a handler is left untouched.
            if (!res.body.empty()) {
                return httplib::Server::HandlerResponse::Unhandled;
            }
            ApiError err{res.status, "PGRST000", "Bad request", std::nullopt, std::nullopt};
            if (res.status == 413) {
                err = {400, "PGRST102", "Request body too large", std::nullopt, std::nullopt};
            } else if (res.status == 404) {
                // A path under /rest/v1/ that matched no route is treated as a method not
                // supported there. For example, DELETE /rest/v1/items gives 405 PGRST117, while
                // /other gives 404 PGRST125.
                const bool known = req.path.rfind("/rest/v1/", 0) == 0;
                err = {known ? 405 : 404, known ? "PGRST117" : "PGRST125",
                       known ? "Unsupported HTTP method: " + req.method
                             : "Invalid path specified in request URL",
                       std::nullopt, std::nullopt};
            }
            send_error(res, err);
            return httplib::Server::HandlerResponse::Handled;
        }));
    // The exception text goes only to the log; the client gets a generic 500.
    http_.set_exception_handler([](const httplib::Request&, httplib::Response& res,
                                   std::exception_ptr ep) {
        std::string what = "unknown error";
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        std::fprintf(stderr, "request failed: %s\n", what.c_str());
        send_error(res,
                   ApiError{500, "PGRST000", "Internal server error", std::nullopt, std::nullopt});
    });
}

// A cached catalog is returned unless a refresh is asked for and the last load is at least one
// second old, so a burst of lookups for unknown names reloads at most once a second. The lock is
// held across the query, so concurrent callers wait for one load rather than each running their
// own.
Result<std::shared_ptr<const Catalog>> RestServer::catalog(bool refresh) {
    std::lock_guard<std::mutex> lock(catalog_mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (catalog_ && (!refresh || now - catalog_loaded_ < std::chrono::seconds(1))) {
        return catalog_;
    }
    auto lease = pool_.acquire();
    if (!lease) {
        return lease.error();
    }
    const char* params[] = {config_.schema.c_str(), config_.role.c_str()};
    PGresult* result = PQexecParams(lease->get(), Catalog::catalog_query(), 2, nullptr, params,
                                    nullptr, nullptr, 0);
    // The query builds one JSON value, so anything but exactly one row is an error.
    if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) {
        ApiError err = error_from(result, lease->get());
        PQclear(result);
        // A broken connection is discarded so that the slot reconnects on its next lease.
        if (PQstatus(lease->get()) != CONNECTION_OK) {
            lease->discard();
        }
        std::fprintf(stderr, "cannot load the schema cache: %s\n", err.message.c_str());
        return ApiError{503, "PGRST002", "Could not query the database for the schema cache.",
                        err.message, std::nullopt};
    }
    auto loaded = Catalog::from_json(PQgetvalue(result, 0, 0));
    PQclear(result);
    if (!loaded) {
        return loaded.error();
    }
    // Requests still holding the previous shared_ptr keep that catalog alive until they finish.
    catalog_ = std::make_shared<const Catalog>(std::move(*loaded));
    catalog_loaded_ = now;
    return catalog_;
}

Result<RestServer::Cell> RestServer::execute(const Statement& statement, const std::string& body) {
    // Pooled connections die with a database restart; that shows before anything ran, so the
    // request goes out again, at worst once per pooled connection and then on a fresh one.
    for (std::size_t attempt = 0;; ++attempt) {
        auto lease = pool_.acquire();
        if (!lease) {
            return lease.error();
        }
        bool unsent = false;
        auto outcome = execute_on(*lease, statement, body, unsent);
        // Retries only when execute_on reports that nothing ran. attempt may reach pool_size, so
        // with 8 connections there are at most 9 tries.
        if (!unsent || attempt >= config_.pool_size) {
            return outcome;
        }
    }
}

Result<RestServer::Cell> RestServer::execute_on(PgPool::Lease& lease, const Statement& statement,
                                                const std::string& body, bool& unsent) {
    PGconn* conn = lease.get();

    // One transaction per request, as the request role, so that the grants decide. The five
    // statements go out as one pipeline: one round trip to the database instead of four.
    const std::string set_role = "SET LOCAL ROLE " + quote_ident(config_.role);
    // The body is the only parameter, bound as $1 when the statement says it uses one.
    const char* params[] = {body.c_str()};
    const bool sent =
        PQenterPipelineMode(conn) == 1 &&
        PQsendQueryParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
        PQsendQueryParams(conn, set_role.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
        PQsendQueryParams(conn, "SET LOCAL statement_timeout = '15s'", 0, nullptr, nullptr, nullptr,
                          nullptr, 0) == 1 &&
        PQsendQueryParams(conn, statement.sql.c_str(), statement.uses_body ? 1 : 0, nullptr,
                          statement.uses_body ? params : nullptr, nullptr, nullptr, 0) == 1 &&
        PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
        PQpipelineSync(conn) == 1 && PQflush(conn) == 0;
    // The connection is in an unknown state after a failed send, so it is dropped. unsent tells
    // execute that it may retry on another connection.
    if (!sent) {
        ApiError err = error_from(nullptr, conn);
        err.code = "08006";
        err.status = 503;
        lease.discard();
        unsent = true;
        return err;
    }

    // Pipeline order: BEGIN 0, SET ROLE 1, statement_timeout 2, the statement 3, COMMIT 4.
    constexpr int statement_index = 3;
    constexpr int statements = 5;
    std::optional<ApiError> error;
    Cell cell;
    bool in_step = true;
    // After a failure, libpq reports the later statements in the pipeline as aborted. Those
    // results are neither fatal nor tuples, so only the first error is kept.
    for (int i = 0; i < statements && in_step; ++i) {
        PGresult* result = PQgetResult(conn);
        if (result == nullptr) {
            in_step = false;
            break;
        }
        const auto status = PQresultStatus(result);
        if (status == PGRES_FATAL_ERROR && !error) {
            error = error_from(result, conn);
            // A server that closed the connection before BEGIN ran (a restart) ran nothing.
            const char* severity = PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED);
            // Only a FATAL error on BEGIN counts as nothing having run; later failures are never
            // retried.
            unsent = i == 0 && severity != nullptr && std::string_view(severity) == "FATAL";
        } else if (i == statement_index && status == PGRES_TUPLES_OK && PQntuples(result) > 0 &&
                   PQnfields(result) > 0 && !PQgetisnull(result, 0, 0)) {
            // Only the first column of the first row is kept, byte-exact by its length. SQL NULL
            // leaves cell empty.
            cell = std::string(PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0));
        }
        PQclear(result);
        // Each statement's results end with a null result.
        while ((result = PQgetResult(conn)) != nullptr) {
            PQclear(result);
        }
    }
    // After the five statements, the sync result must follow. Anything else means the reads and
    // the server are out of step.
    PGresult* sync = in_step ? PQgetResult(conn) : nullptr;
    in_step = sync != nullptr && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    if (!in_step || PQexitPipelineMode(conn) != 1) {
        // The conversation with the server is out of step: start afresh next time.
        if (!error) {
            error = error_from(nullptr, conn);
        }
        lease.discard();
        return *error;
    }
    if (error) {
        // The failed statement left the transaction open and aborted; the commit never ran.
        PQclear(PQexec(conn, "ROLLBACK"));
        if (PQstatus(conn) != CONNECTION_OK) {
            lease.discard();
        }
        return *error;
    }
    return cell;
}

// The body's top-level keys are the argument names that pick the overload; their values go to SQL
// only as the $1 body.
void RestServer::handle_rpc(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    auto args = parse_object_body(req.body, true);
    if (!args) {
        return send_error(res, args.error());
    }
    std::set<std::string> keys;
    for (const auto& item : args->items()) {
        keys.insert(item.key());
    }
    auto cat = catalog(false);
    if (!cat) {
        return send_error(res, cat.error());
    }
    auto fn = (*cat)->function_for(config_.schema, name, keys);
    // Only a 404 triggers a reload, since the function may have been created after the last load.
    // An ambiguous 300 is answered as it stands.
    if (!fn && fn.error().status == 404) {
        if (cat = catalog(true); !cat) {
            return send_error(res, cat.error());
        }
        fn = (*cat)->function_for(config_.schema, name, keys);
    }
    if (!fn) {
        return send_error(res, fn.error());
    }
    const Function& function = **fn;
    // An empty body goes out as "{}" so that $1 is always the same object parse_object_body
    // accepted.
    const std::string body =
        req.body.find_first_not_of(" \t\r\n") == std::string::npos ? "{}" : req.body;
    auto cell = execute(rpc_sql(config_.schema, function, {keys.begin(), keys.end()}), body);
    if (!cell) {
        return send_error(res, cell.error());
    }
    // A void function answers 204 with no body.
    if (function.returns == Returns::Nothing) {
        res.status = 204;
        return;
    }
    res.status = 200;
    // A NULL result becomes [] for a set-returning function and null for one returning a single
    // value.
    res.set_content(cell->value_or(function.returns == Returns::Rows ? "[]" : "null"), json_type);
}

// holder keeps the catalog alive while the returned Relation pointer, which points into it, is in
// use.
Result<const Relation*> RestServer::find_relation(const std::string& name,
                                                  std::shared_ptr<const Catalog>& holder) {
    auto cat = catalog(false);
    // A reload happens only when a catalog was loaded and lacks the name; if the reloaded one
    // still lacks it, the answer is 404.
    if (cat && (*cat)->relation(name) == nullptr) {
        cat = catalog(true);
    }
    if (!cat) {
        return cat.error();
    }
    holder = *cat;
    const Relation* rel = holder->relation(name);
    if (rel == nullptr) {
        return ApiError{
            404, "PGRST205",
            "Could not find the table '" + config_.schema + "." + name + "' in the schema cache",
            std::nullopt, std::nullopt};
    }
    return rel;
}

void RestServer::handle_insert(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    auto row = parse_object_body(req.body, false);
    if (!row) {
        return send_error(res, row.error());
    }
    std::shared_ptr<const Catalog> cat;
    auto found = find_relation(name, cat);
    if (!found) {
        return send_error(res, found.error());
    }
    const Relation* rel = *found;
    std::vector<std::string> columns;
    for (const auto& item : row->items()) {
        // Every key must be a catalog column, so only names the database defined reach insert_sql.
        if (!rel->has_column(item.key())) {
            return send_error(res, ApiError{400, "PGRST204",
                                            "Could not find the '" + item.key() + "' column of '" +
                                                name + "' in the schema cache",
                                            std::nullopt, std::nullopt});
        }
        columns.push_back(item.key());
    }
    // An empty object {} names no column to insert and is refused.
    if (columns.empty()) {
        return send_error(res, ApiError{400, "PGRST102", "Empty or invalid json",
                                        "The row names no column.", std::nullopt});
    }
    auto cell = execute(insert_sql(config_.schema, *rel, columns), req.body);
    if (!cell) {
        return send_error(res, cell.error());
    }
    // A successful insert answers 201 with no body; the statement's result is not returned.
    res.status = 201;
}

void RestServer::handle_select(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    std::shared_ptr<const Catalog> cat;
    auto found = find_relation(name, cat);
    if (!found) {
        return send_error(res, found.error());
    }
    const Relation* rel = *found;
    // A multimap keeps repeated query parameters, such as two filters on one column.
    std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
    auto statement = select_sql(config_.schema, *rel, params);
    if (!statement) {
        return send_error(res, statement.error());
    }
    auto cell = execute(*statement, {});
    if (!cell) {
        return send_error(res, cell.error());
    }
    res.status = 200;
    // No rows give a NULL cell, which goes out as an empty JSON array.
    res.set_content(cell->value_or("[]"), json_type);
}

}  // namespace zelkora::tracker
