/*
 * Picks the folder for the per-user lock and socket: $XDG_RUNTIME_DIR when it passes the owner
 * check, else a private folder under the temporary root that it creates if needed and then
 * inspects with lstat before accepting it.
 */
#include "core/runtime_dir.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelkora {

namespace {

// Uses lstat, so a symbolic link fails S_ISDIR even when it points to a folder; st is filled in
// for the caller.
bool owned_folder(const std::string& path, uid_t uid, struct stat& st) {
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid;
}

}  // namespace

RuntimeDir resolve_runtime_dir(const char* xdg_runtime_dir, uid_t uid,
                               const std::string& identifier, const std::string& tmp_root) {
    struct stat st {};
    if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/' &&
        owned_folder(xdg_runtime_dir, uid, st)) {
        return {xdg_runtime_dir, {}};
    }

    const std::string path = tmp_root + "/" + identifier + "-" + std::to_string(uid);
    // EEXIST is accepted so that a folder left by an earlier run is reused; the lstat checks below
    // decide whether it may be.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return {{}, "create runtime folder " + path + ": " + std::strerror(errno)};
    }
    if (lstat(path.c_str(), &st) != 0) {
        return {{}, "inspect runtime folder " + path + ": " + std::strerror(errno)};
    }
    // Anyone can create names under /tmp: a folder someone else made, or one that others may
    // enter, would let them take over or spy on the socket.
    if (!S_ISDIR(st.st_mode)) {
        return {{}, "runtime folder " + path + " is not a folder (or is a symbolic link)"};
    }
    if (st.st_uid != uid) {
        return {{},
                "runtime folder " + path + " belongs to uid " + std::to_string(st.st_uid) +
                    ", not to uid " + std::to_string(uid)};
    }
    if ((st.st_mode & 077) != 0) {
        char mode[8];
        // Prints only the permission bits, e.g. a st_mode of 040755 gives "755".
        std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
        return {{}, "runtime folder " + path + " is open to other users (mode " + mode + ")"};
    }
    return {path, {}};
}

}  // namespace zelkora
