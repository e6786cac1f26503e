#pragma once

// One running copy per user: an flock'ed lock file decides which process is the first copy, and
// a Unix socket beside it carries the hand-over from later starts to that first copy.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "core/handover.hpp"

namespace zelkora {

struct InstancePaths {
    std::string lock_path;    // <runtime folder>/<identifier>-sim
    std::string socket_path;  // <runtime folder>/<identifier>-siw
};
InstancePaths instance_paths(const std::string& runtime_dir, const std::string& identifier);

struct GuardTiming {
    // How long a later start keeps trying while the lock is taken but nobody listens yet (the
    // first copy is between taking the lock and opening its socket, or its answer was lost).
    std::chrono::milliseconds connect_window{2000};
    std::chrono::milliseconds retry_pause{10};
    // How long a later start waits for the first copy's answer once it has sent the hand-over;
    // the first copy answers from its main loop, which may still be starting.
    std::chrono::milliseconds answer_timeout{20000};
};

struct GuardStart;

enum class InstanceRole {
    first_copy,     // holds the lock and listens for hand-overs
    handed_over,    // another copy runs and has the message: end with exit code 0
    ordinary_copy,  // the lock is taken but nobody answered in time: run without the guard
};

class InstanceGuard {
  public:
    InstanceGuard() = default;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    InstanceGuard(InstanceGuard&& other) noexcept;
    InstanceGuard& operator=(InstanceGuard&& other) noexcept;
    ~InstanceGuard() { release(); }

    // The listening socket (non-blocking), or -1 when this process is not the first copy.
    int listen_fd() const { return listen_fd_; }

    // Removes the socket and then gives up the lock, in that order so that a copy starting right
    // now cannot have its fresh socket removed by us. Only what this process made is touched.
    void release();

  private:
    friend GuardStart start_instance_guard(const InstancePaths&, std::string_view,
                                           const GuardTiming&);
    int lock_fd_ = -1;
    int listen_fd_ = -1;
    std::string socket_path_;
};

struct GuardStart {
    InstanceRole role = InstanceRole::ordinary_copy;
    InstanceGuard guard;  // holds the lock and socket for the first copy
    std::string error;    // non-empty when the guard could not work at all (fatal at start-up)
};

// Claims the lock atomically; when another copy holds it, sends `payload` and waits for its answer.
GuardStart start_instance_guard(const InstancePaths& paths, std::string_view payload,
                                const GuardTiming& timing = {});

// Outcome of one attempt to hand over to the first copy.
enum class SendOutcome { answered, sent_no_answer, not_delivered };
SendOutcome send_handover(const std::string& socket_path, std::uint32_t mark,
                          std::string_view payload, std::chrono::milliseconds answer_timeout);

// First-copy side. Accepts one waiting peer as a non-blocking descriptor; returns -1 when
// nobody waits, and closes at once (returning -1, with `refused` set) a peer of another uid.
int accept_handover_peer(int listen_fd, uid_t allowed_uid, bool* refused = nullptr);

enum class ReadStep { need_more, complete, failed };
// Reads whatever the peer has sent so far into `reader`.
ReadStep read_handover(int fd, HandoverReader& reader);
bool send_handover_answer(int fd);

}  // namespace zelkora
