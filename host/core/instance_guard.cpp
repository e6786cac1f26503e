/*
 * Keeps one running copy per user with a lock file and a Unix socket. start_instance_guard tries a
 * non-blocking flock: the winner opens the socket and becomes first_copy, while a loser sends its
 * frame and waits for the answer, retrying until connect_window runs out. The first copy accepts
 * peers of its own uid, feeds their bytes to a HandoverReader through read_handover, and replies
 * with send_handover_answer. The guard owns both descriptors.
 */
#include "core/instance_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

namespace zelkora {

namespace {

using Clock = std::chrono::steady_clock;

// Must be called right after the failing call, since it reads errno as that call left it.
std::string system_error(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

bool socket_address(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path and its NUL must fit in sun_path; the >= leaves room for the terminator, which the
    // +1 copy below writes.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Clamps to 0 once the deadline has passed, so poll then checks without waiting.
int remaining_ms(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE; a zero return, a
// timed-out poll or any other error gives false.
bool write_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, remaining_ms(deadline)) > 0) {
                continue;
            }
        }
        return false;
    }
    return true;
}

// Opens the listening socket. Any socket file already there is stale: only the holder of the
// lock creates one, and we hold it now.
int listen_on(const std::string& path, std::string& error) {
    sockaddr_un address;
    if (!socket_address(path, address)) {
        error = "socket path " + path + " is too long for a Unix socket";
        return -1;
    }
    // ENOENT only means nothing was left behind; any other failure stops here, since bind fails on
    // an existing path.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = system_error("remove stale socket", path);
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = system_error("create socket for", path);
        return -1;
    }
    // The socket file must never be reachable by other users, whatever the folder allows.
    const mode_t old_mask = umask(0077);
    const int bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // bind's errno is kept before umask runs and restored before system_error reads it.
    const int bind_errno = errno;
    umask(old_mask);
    if (bound != 0) {
        errno = bind_errno;
        error = system_error("bind socket", path);
        close(fd);
        return -1;
    }
    if (listen(fd, SOMAXCONN) != 0) {
        error = system_error("listen on socket", path);
        close(fd);
        // A failed listen also removes the file that bind just created.
        unlink(path.c_str());
        return -1;
    }
    return fd;
}

}  // namespace

InstancePaths instance_paths(const std::string& runtime_dir, const std::string& identifier) {
    // For example, runtime_dir "/run/user/1000" with identifier "app" gives
    // "/run/user/1000/app-sim" for the lock and "/run/user/1000/app-siw" for the socket.
    return {runtime_dir + "/" + identifier + "-sim", runtime_dir + "/" + identifier + "-siw"};
}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(std::exchange(other.lock_fd_, -1)),
      listen_fd_(std::exchange(other.listen_fd_, -1)),
      socket_path_(std::move(other.socket_path_)) {}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
    if (this != &other) {
        // Gives up what this guard holds before taking the other's; the other is left at -1, so
        // its destructor touches nothing.
        release();
        lock_fd_ = std::exchange(other.lock_fd_, -1);
        listen_fd_ = std::exchange(other.listen_fd_, -1);
        socket_path_ = std::move(other.socket_path_);
    }
    return *this;
}

void InstanceGuard::release() {
    if (listen_fd_ >= 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        // The socket file is unlinked only when this guard was listening, so a guard that never
        // bound leaves the path alone.
        unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) {
        close(lock_fd_);  // closing the only descriptor gives up the flock
        lock_fd_ = -1;
    }
}

SendOutcome send_handover(const std::string& socket_path, std::uint32_t mark,
                          std::string_view payload, std::chrono::milliseconds answer_timeout) {
    sockaddr_un address;
    if (!socket_address(socket_path, address)) {
        return SendOutcome::not_delivered;
    }
    // Unlike the listener, this socket blocks; SO_SNDTIMEO below limits how long connect and send
    // can wait.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return SendOutcome::not_delivered;
    }
    // A single deadline covers both writing the frame and waiting for the answer.
    const auto deadline = Clock::now() + answer_timeout;
    // A full backlog makes a blocking connect wait; the send timeout bounds that wait.
    timeval tv{static_cast<time_t>(answer_timeout.count() / 1000),
               static_cast<suseconds_t>(answer_timeout.count() % 1000 * 1000)};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !write_all(fd, encode_handover_frame(mark, payload), deadline)) {
        close(fd);
        return SendOutcome::not_delivered;
    }
    // The synchronous part: the first copy answers after its callback has run.
    std::uint32_t answer = 0;
    std::size_t got = 0;
    // Stays sent_no_answer when the deadline passes, or poll fails, before four bytes have
    // arrived.
    auto outcome = SendOutcome::sent_no_answer;
    while (got < sizeof answer) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        const ssize_t n = recv(fd, reinterpret_cast<char*>(&answer) + got, sizeof answer - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Closed without an answer: the first copy refused us or ended before handling it.
            outcome = SendOutcome::not_delivered;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    // Any four received bytes count as answered, whatever their value.
    if (got == sizeof answer) {
        outcome = SendOutcome::answered;
    }
    close(fd);
    return outcome;
}

GuardStart start_instance_guard(const InstancePaths& paths, std::string_view payload,
                                const GuardTiming& timing) {
    GuardStart result;
    // O_NOFOLLOW refuses a symlink at the lock path; the 0600 mode applies only when the file is
    // created.
    const int lock_fd =
        open(paths.lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) {
        result.error = system_error("open lock file", paths.lock_path);
        return result;
    }
    const auto deadline = Clock::now() + timing.connect_window;
    for (;;) {
        // With LOCK_NB, a lock held elsewhere fails at once with EWOULDBLOCK, and the loop tries a
        // hand-over instead of waiting.
        if (flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            result.guard.lock_fd_ = lock_fd;
            result.guard.listen_fd_ = listen_on(paths.socket_path, result.error);
            if (result.guard.listen_fd_ < 0) {
                // Closes only the lock descriptor, since listen_fd_ is -1, and leaves role at
                // ordinary_copy with error set.
                result.guard.release();
                return result;
            }
            result.guard.socket_path_ = paths.socket_path;
            result.role = InstanceRole::first_copy;
            return result;
        }
        // EINTR is retried just like a held lock.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            result.error = system_error("lock", paths.lock_path);
            close(lock_fd);
            return result;
        }
        // Sent but unanswered still counts as handed over: the first copy lives (it holds the
        // lock) and has the message, so a second window would be wrong.
        if (send_handover(paths.socket_path, kHandoverMark, payload, timing.answer_timeout) !=
            SendOutcome::not_delivered) {
            result.role = InstanceRole::handed_over;
            break;
        }
        // The deadline is checked after each attempt, so at least one hand-over is tried even with
        // a zero window.
        if (Clock::now() >= deadline) {
            result.role = InstanceRole::ordinary_copy;
            break;
        }
        std::this_thread::sleep_for(timing.retry_pause);
    }
    // Reached only for handed_over and ordinary_copy; closing the descriptor here leaves the guard
    // in the result empty.
    close(lock_fd);
    return result;
}

int accept_handover_peer(int listen_fd, uid_t allowed_uid, bool* refused) {
    if (refused != nullptr) {
        *refused = false;
    }
    // On the non-blocking listener, accept4 fails with EAGAIN when no peer is waiting, which gives
    // -1.
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    ucred cred{};
    socklen_t size = sizeof cred;
    // SO_PEERCRED reports the peer's credentials from when it connected; a failed query is refused
    // just like a wrong uid.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || cred.uid != allowed_uid) {
        close(fd);
        if (refused != nullptr) {
            *refused = true;
        }
        return -1;
    }
    return fd;
}

ReadStep read_handover(int fd, HandoverReader& reader) {
    char buffer[8192];
    // Reads until the socket would block, so a frame that arrives in pieces is completed over
    // several calls with the same reader.
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return ReadStep::need_more;
        }
        // n == 0 means the peer closed before sending a full frame.
        if (n <= 0) {
            return ReadStep::failed;
        }
        // The count of used bytes is dropped, so any bytes after a complete frame in this buffer
        // are discarded.
        reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (reader.state() == HandoverReader::State::complete) {
            return ReadStep::complete;
        }
        if (reader.state() == HandoverReader::State::too_large) {
            return ReadStep::failed;
        }
    }
}

bool send_handover_answer(int fd) {
    // Sends kHandoverAnswer's bytes in host order, with a one-second limit.
    const std::string answer(reinterpret_cast<const char*>(&kHandoverAnswer),
                             sizeof kHandoverAnswer);
    return write_all(fd, answer, Clock::now() + std::chrono::seconds(1));
}

}  // namespace zelkora
