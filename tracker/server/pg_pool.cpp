/*
 * Gives each request one libpq connection from a fixed set of slots. busy_ is guarded by mutex_.
 * acquire takes the lowest free slot, marks it busy and then, outside the lock, checks or opens
 * that slot's connection. Ending the Lease calls release, which clears busy_ and wakes one waiter;
 * only the holder of a slot touches its conns_ entry.
 */
#include "pg_pool.hpp"

namespace zelkora::tracker {

PgPool::PgPool(std::string conninfo, std::size_t size)
    : conninfo_(std::move(conninfo)), conns_(size, nullptr), busy_(size, false) {}

PgPool::~PgPool() {
    for (PGconn* c : conns_) {
        if (c != nullptr) {
            PQfinish(c);
        }
    }
}

PgPool::Lease::~Lease() {
    if (pool_ != nullptr) {
        pool_->release(slot_);
    }
}

PGconn* PgPool::Lease::get() const {
    return pool_->conns_[slot_];
}

void PgPool::Lease::discard() {
    // Only the lease holder touches its slot's connection, so no lock is needed here.
    PQfinish(pool_->conns_[slot_]);
    pool_->conns_[slot_] = nullptr;
}

void PgPool::release(std::size_t slot) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_[slot] = false;
    }
    freed_.notify_one();
}

Result<PgPool::Lease> PgPool::acquire(std::chrono::milliseconds wait) {
    std::size_t slot = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto free_slot = [&] {
            for (std::size_t i = 0; i < busy_.size(); ++i) {
                if (!busy_[i]) {
                    slot = i;
                    return true;
                }
            }
            return false;
        };
        // With a predicate, wait_for returns false only when the wait ends with every slot still
        // busy. The predicate also stores the lowest free index in slot.
        if (!freed_.wait_for(lock, wait, free_slot)) {
            return ApiError{503, "PGRST003", "Timed out acquiring connection from connection pool.",
                            std::nullopt, std::nullopt};
        }
        busy_[slot] = true;
    }
    // The lease exists before connecting, so each early return below frees the slot through its
    // destructor.
    Lease lease(this, slot);
    PGconn*& conn = conns_[slot];
    if (conn != nullptr && PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        conn = nullptr;
    }
    if (conn == nullptr) {
        conn = PQconnectdb(conninfo_.c_str());
        if (PQstatus(conn) != CONNECTION_OK) {
            std::string message = PQerrorMessage(conn);
            // libpq ends its error text with a newline; trimming keeps the details field to one
            // clean line.
            while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
                message.pop_back();
            }
            PQfinish(conn);
            conn = nullptr;
            return ApiError{503, "PGRST001", "Database client error. Retrying the connection.",
                            message, std::nullopt};
        }
    }
    return lease;
}

}  // namespace zelkora::tracker
