#pragma once

// The per-user runtime folder that holds the single-instance lock and socket.

#include <sys/types.h>
#include <string>

namespace zelkora {

struct RuntimeDir {
    std::string path;   // empty on failure
    std::string error;  // what went wrong, naming the folder and the system error
    bool ok() const { return !path.empty(); }
};

// $XDG_RUNTIME_DIR when it is set, absolute and a real folder owned by `uid`; otherwise
// "<tmp_root>/<identifier>-<uid>", created 0700 when missing and accepted only when it is a real
// folder (not a symlink) owned by `uid` with no group or other permission bits.
RuntimeDir resolve_runtime_dir(const char* xdg_runtime_dir, uid_t uid,
                               const std::string& identifier, const std::string& tmp_root = "/tmp");

}  // namespace zelkora
