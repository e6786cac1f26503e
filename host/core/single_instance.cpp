/*
 * Runs the single-instance check at startup and, in the first copy, serves later copies'
 * hand-overs on the main loop. on_startup resolves the runtime folder, encodes the working
 * directory and arguments, and starts the guard; only the first copy keeps the guard and watches
 * its listening socket. accept_peers takes the pending connections and gives each one its own
 * watch, which reads the payload as it arrives, runs the callback for a complete, correctly marked
 * payload and answers. on_exit releases the guard, after which the listening watch finds no socket
 * and removes itself.
 */
#include "core/single_instance.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "core/log.hpp"
#include "core/runtime_dir.hpp"

namespace zelkora {

SingleInstance::SingleInstance(std::string identifier, std::vector<std::string> arguments,
                               Callback callback, GuardTiming timing)
    : identifier_(std::move(identifier)),
      arguments_(std::move(arguments)),
      callback_(std::move(callback)),
      timing_(timing) {}

std::optional<int> SingleInstance::on_startup(Application& app) {
    const RuntimeDir dir =
        resolve_runtime_dir(std::getenv("XDG_RUNTIME_DIR"), getuid(), identifier_);
    if (!dir.ok()) {
        throw std::runtime_error("single-instance guard: " + dir.error);
    }
    const std::string payload = encode_handover_payload(current_working_dir(), arguments_);
    GuardStart start =
        start_instance_guard(instance_paths(dir.path, identifier_), payload, timing_);
    if (!start.error.empty()) {
        throw std::runtime_error("single-instance guard: " + start.error);
    }
    // A returned 0 ends this copy with exit code 0; nullopt lets startup go on, with the guard
    // only in the first copy.
    switch (start.role) {
        case InstanceRole::handed_over:
            log::debug("single-instance: handed over to the running copy");
            return 0;
        case InstanceRole::ordinary_copy:
            log::error(
                "single-instance: another copy holds the lock but does not answer; "
                "starting anyway");
            return std::nullopt;
        case InstanceRole::first_copy:
            break;
    }
    guard_ = std::move(start.guard);
    // The watch's result decides whether it stays: accept_peers gives true to keep listening and
    // false once the guard has been released.
    app.watch_readable(guard_.listen_fd(), [this, &app] { return accept_peers(app); });
    return std::nullopt;
}

bool SingleInstance::accept_peers(Application& app) {
    const int listen_fd = guard_.listen_fd();
    if (listen_fd < 0) {
        return false;  // released at exit
    }
    for (;;) {
        bool refused = false;
        // Takes connections until none is pending; a peer of another user is refused and the loop
        // goes on to the next one.
        const int fd = accept_handover_peer(listen_fd, getuid(), &refused);
        if (refused) {
            log::error("single-instance: refused a connection from another user");
            continue;
        }
        if (fd < 0) {
            return true;
        }
        // Each peer is read on the main loop as its bytes arrive, so a slow or silent peer
        // never blocks the window.
        auto reader = std::make_shared<HandoverReader>();
        app.watch_readable(fd, [this, &app, fd, reader] {
            const ReadStep step = read_handover(fd, *reader);
            if (step == ReadStep::need_more) {
                return true;
            }
            if (step == ReadStep::complete) {
                if (reader->mark() == kHandoverMark) {
                    try {
                        callback_(app, decode_handover_payload(reader->payload()));
                    } catch (const std::exception& e) {
                        log::error(std::string("single-instance: callback failed: ") + e.what());
                    } catch (...) {
                        log::error("single-instance: callback failed with an unknown exception");
                    }
                }
                // The answer goes out after any complete read, even when the mark does not match;
                // a read that fails closes the peer unanswered.
                send_handover_answer(fd);
            }
            close(fd);
            return false;
        });
    }
}

void SingleInstance::on_exit(Application&) {
    guard_.release();
}

void bring_main_forward(Application& app, const Handover&) {
    Window* window = app.find_window("main");
    if (window == nullptr) {
        return;
    }
    (void)window->unminimize();
    (void)window->show();
    (void)window->focus();
}

std::string current_working_dir() {
    std::string buffer(PATH_MAX, '\0');
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        return {};
    }
    // getcwd leaves NULs after the path; cutting at the first one keeps just the path.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

}  // namespace zelkora
