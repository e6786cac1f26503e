// A fixed number of libpq connections shared by the HTTP worker threads. Connections are made
// on first use and made again when the server dropped them, so the front outlives a database
// restart.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "result.hpp"

namespace zelkora::tracker {

class PgPool {
  public:
    PgPool(std::string conninfo, std::size_t size);
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // One connection, held by one request; returned to the pool when the lease ends.
    class Lease {
      public:
        Lease(PgPool* pool, std::size_t slot) : pool_(pool), slot_(slot) {}
        Lease(Lease&& other) noexcept : pool_(other.pool_), slot_(other.slot_) {
            other.pool_ = nullptr;
        }
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        PGconn* get() const;
        // Closes the connection, so the next lease of the slot connects afresh.
        void discard();

      private:
        PgPool* pool_;
        std::size_t slot_;
    };

    // Waits up to `wait` for a free connection; 503 when none frees up or connecting fails.
    Result<Lease> acquire(std::chrono::milliseconds wait = std::chrono::seconds(10));

  private:
    void release(std::size_t slot);

    std::string conninfo_;
    std::vector<PGconn*> conns_;
    std::vector<bool> busy_;
    std::mutex mutex_;
    std::condition_variable freed_;
};

}  // namespace zelkora::tracker
