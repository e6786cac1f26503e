// The HTTP side: CORS, the key check, and the three request kinds (call a function, insert a
// row, read a relation), each run in one transaction as the request role.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "catalog.hpp"
#include "config.hpp"
#include "pg_pool.hpp"
#include "sql_builder.hpp"

namespace zelkora::tracker {

class RestServer {
  public:
    explicit RestServer(Config config);

    // Binds 127.0.0.1:port; false with `error` set when that fails.
    bool bind(std::string& error);
    // Serves until stop() is called.
    void run();
    void stop();

  private:
    // The text of the single result cell, or nullopt for SQL NULL / no row.
    using Cell = std::optional<std::string>;

    void install_routes();
    void handle_rpc(const httplib::Request& req, httplib::Response& res);
    void handle_insert(const httplib::Request& req, httplib::Response& res);
    void handle_select(const httplib::Request& req, httplib::Response& res);

    // The relation of that name; `holder` keeps the catalog it belongs to alive.
    Result<const Relation*> find_relation(const std::string& name,
                                          std::shared_ptr<const Catalog>& holder);
    Result<Cell> execute(const Statement& statement, const std::string& body);
    // `unsent` tells that the request never reached the database (safe to send again).
    Result<Cell> execute_on(PgPool::Lease& lease, const Statement& statement,
                            const std::string& body, bool& unsent);
    // The catalog, loaded on first use; `refresh` reloads it (at most once a second) so that
    // objects created after the front started are found.
    Result<std::shared_ptr<const Catalog>> catalog(bool refresh);

    Config config_;
    PgPool pool_;
    httplib::Server http_;
    std::mutex catalog_mutex_;
    std::shared_ptr<const Catalog> catalog_;
    std::chrono::steady_clock::time_point catalog_loaded_{};
};

}  // namespace zelkora::tracker
