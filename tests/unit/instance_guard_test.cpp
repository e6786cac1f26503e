/*
 * Exercises the single-copy guard end to end over real Unix sockets in private temporary folders.
 * A first start takes the lock and listens, and a later start connects and sends its hand-over
 * payload. FirstCopyLoop plays the main loop on a thread: it accepts a peer, reads the framed
 * message, records it and answers. The tests cover peer uid checks, foreign marks, a lock held
 * with nobody listening, lock release, a socket file left by a killed copy and the error text. The
 * last two tests check how resolve_runtime_dir picks and vets the folder those files live in.
 */
#include "core/instance_guard.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "core/runtime_dir.hpp"

namespace zelkora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fresh private folder standing in for the runtime folder.
class TempFolder {
  public:
    // mkdtemp rewrites the XXXXXX in the buffer itself, which is why a writable char array is
    // used, and creates the folder with owner-only access.
    TempFolder() {
        char name[] = "/tmp/zk-guard-XXXXXX";
        path_ = mkdtemp(name);
    }
    // remove_all also deletes any sockets and lock files a test left inside.
    ~TempFolder() { fs::remove_all(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The first value is the connect_window that a later start waits through when the lock is held but
// nobody answers; the no-listener test checks it took at least these 200ms.
const GuardTiming kQuick{200ms, 5ms, 2000ms};

// Serves hand-overs on a thread the way the main loop does: accept, read, call back, answer.
class FirstCopyLoop {
  public:
    // listen_fd, allowed_uid and answer are captured by value. The thread uses stop_, refusals_,
    // mutex_ and received_, which are declared before thread_, so they already exist when the
    // thread starts.
    FirstCopyLoop(int listen_fd, uid_t allowed_uid, bool answer = true) {
        thread_ = std::thread([=, this] {
            // Each poll waits at most 20ms, so the destructor's stop_ is noticed within about that
            // long.
            while (!stop_) {
                pollfd p{listen_fd, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0) {
                    continue;
                }
                bool refused = false;
                // A refusal is counted whether or not a connection comes back; only a non-negative
                // fd goes on to be read.
                const int fd = accept_handover_peer(listen_fd, allowed_uid, &refused);
                refusals_ += refused ? 1 : 0;
                if (fd < 0) {
                    continue;
                }
                HandoverReader reader;
                ReadStep step;
                // The reader keeps partial input across calls. On need_more the loop waits up to
                // 100ms for more bytes, then reads again until it gets complete or any other step.
                while ((step = read_handover(fd, reader)) == ReadStep::need_more) {
                    pollfd in{fd, POLLIN, 0};
                    poll(&in, 1, 100);
                }
                // Only messages carrying kHandoverMark are decoded and recorded, so a foreign mark
                // is read but never passed on.
                if (step == ReadStep::complete && reader.mark() == kHandoverMark) {
                    std::lock_guard lock(mutex_);
                    received_.push_back(decode_handover_payload(reader.payload()));
                }
                // Every complete message is answered, whatever its mark, when answer is true; with
                // answer false the connection is closed without an answer.
                if (step == ReadStep::complete && answer) {
                    send_handover_answer(fd);
                }
                close(fd);
            }
        });
    }
    // Setting stop_ before join ends the loop at its next poll timeout. The join finishes before
    // any member is destroyed, because the thread still uses them.
    ~FirstCopyLoop() {
        stop_ = true;
        thread_.join();
    }
    // Returns a copy taken under the lock, so callers can index it while the thread keeps
    // appending.
    std::vector<Handover> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int refusals() const { return refusals_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<int> refusals_{0};
    std::mutex mutex_;
    std::vector<Handover> received_;
    std::thread thread_;
};

TEST(InstanceGuard, FirstCopyListensAndALaterStartHandsOver) {
    TempFolder dir;
    const InstancePaths paths = instance_paths(dir.path(), "top.zelkora.zeridizora");
    GuardStart first = start_instance_guard(paths, "unused", kQuick);
    ASSERT_EQ(first.role, InstanceRole::first_copy) << first.error;

    struct stat st {};
    ASSERT_EQ(lstat(paths.socket_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Masking with 077 keeps only the group and other permission bits, and all of them must be
    // clear.
    EXPECT_EQ(st.st_mode & 077, 0u) << "socket reachable by other users";

    // The loop accepts peers with this process's uid, which the later start in the same process
    // has.
    FirstCopyLoop loop(first.guard.listen_fd(), getuid());
    // After the round trip the argument "a|b" comes back as the two arguments "a" and "b", as the
    // check below expects.
    const std::string payload = encode_handover_payload("/w", {"prog", "a|b"});
    GuardStart second = start_instance_guard(paths, payload, kQuick);
    EXPECT_EQ(second.role, InstanceRole::handed_over);
    // A start that handed over owns no listening socket, so listen_fd reports -1.
    EXPECT_EQ(second.guard.listen_fd(), -1);
    // The send is synchronous: by the time the later start returns, the callback has run.
    ASSERT_EQ(loop.received().size(), 1u);
    EXPECT_EQ(loop.received()[0], (Handover{"/w", {"prog", "a", "b"}}));
}

TEST(InstanceGuard, OtherMarksAreAnsweredButNotPassedOn) {
    TempFolder dir;
    const InstancePaths paths = instance_paths(dir.path(), "id");
    GuardStart first = start_instance_guard(paths, "", kQuick);
    ASSERT_EQ(first.role, InstanceRole::first_copy);
    FirstCopyLoop loop(first.guard.listen_fd(), getuid());
    // Sends a hand-built payload under mark 99. The loop still answers it, since it answers every
    // complete message, so the outcome is answered while nothing is recorded.
    EXPECT_EQ(send_handover(paths.socket_path, 99, std::string("/w|p\0", 5), 2000ms),
              SendOutcome::answered);
    EXPECT_TRUE(loop.received().empty());
}

TEST(InstanceGuard, PeerOfAnotherUidIsRefused) {
    TempFolder dir;
    const InstancePaths paths = instance_paths(dir.path(), "id");
    GuardStart first = start_instance_guard(paths, "", kQuick);
    ASSERT_EQ(first.role, InstanceRole::first_copy);
    // Allowing getuid() + 1 makes the test's own connection the peer of another uid, and the
    // sender then sees not_delivered.
    FirstCopyLoop loop(first.guard.listen_fd(), getuid() + 1);
    EXPECT_EQ(send_handover(paths.socket_path, kHandoverMark, std::string("|\0", 2), 2000ms),
              SendOutcome::not_delivered);
    EXPECT_TRUE(loop.received().empty());
    // The refusal is counted just after the connection is closed; give the thread a moment.
    for (int i = 0; i < 200 && loop.refusals() == 0; ++i) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(loop.refusals(), 1);
}

TEST(InstanceGuard, LockTakenButNobodyListeningRunsAsAnOrdinaryCopyAfterTheWindow) {
    TempFolder dir;
    const InstancePaths paths = instance_paths(dir.path(), "id");
    GuardStart first = start_instance_guard(paths, "", kQuick);
    ASSERT_EQ(first.role, InstanceRole::first_copy);
    // Remove the socket but keep the lock: the state of a first copy that has not listened yet.
    unlink(paths.socket_path.c_str());

    const auto started = std::chrono::steady_clock::now();
    GuardStart later = start_instance_guard(paths, "", kQuick);
    EXPECT_EQ(later.role, InstanceRole::ordinary_copy);
    // With kQuick the later start keeps trying to connect for at least 200ms before it runs as an
    // ordinary copy.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kQuick.connect_window);
    // Running as an ordinary copy is not a failure, so no error text is set.
    EXPECT_TRUE(later.error.empty());
}

TEST(InstanceGuard, LaterStartWaitingForAListenerBecomesFirstWhenTheLockFrees) {
    TempFolder dir;
    const InstancePaths paths = instance_paths(dir.path(), "id");
    // Held in a unique_ptr so the test can destroy the first guard at a chosen moment while the
    // later start is still waiting on another thread.
    auto first = std::make_unique<GuardStart>(start_instance_guard(paths, "", kQuick));
    ASSERT_EQ(first->role, InstanceRole::first_copy);
    auto later = std::async(std::launch::async, [&] {
        // A 5000ms window outlasts the 50ms sleep below, so the later start is still waiting when
        // the lock frees.
        return start_instance_guard(paths, "", GuardTiming{5000ms, 5ms, 2000ms}).role;
    });
    std::this_thread::sleep_for(50ms);
    first.reset();  // exit hook: socket removed, lock released
    // The lock freed during its wait, so the later start takes it and becomes the first copy.
    EXPECT_EQ(later.get(), InstanceRole::first_copy);
}

TEST(InstanceGuard, ReleaseRemovesTheSocketAndFreesTheLock) {
    TempFolder dir;
    const InstancePaths paths = instance_paths(dir.path(), "id");
    GuardStart first = start_instance_guard(paths, "", kQuick);
    ASSERT_EQ(first.role, InstanceRole::first_copy);
    // release removes the socket and frees the lock right away, without waiting for destruction,
    // so the next start becomes the first copy.
    first.guard.release();
    EXPECT_FALSE(fs::exists(paths.socket_path));
    EXPECT_EQ(start_instance_guard(paths, "", kQuick).role, InstanceRole::first_copy);
}

TEST(InstanceGuard, StaleSocketFileFromACrashedCopyIsReplaced) {
    TempFolder dir;
    const InstancePaths paths = instance_paths(dir.path(), "id");
    // A killed first copy leaves its socket file behind; the kernel drops its lock.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        GuardStart crashed = start_instance_guard(paths, "", kQuick);
        _exit(crashed.role == InstanceRole::first_copy ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A status of 0 means the child did become the first copy.
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(fs::exists(paths.socket_path));
    // The leftover socket file has no listener and the lock is free, so this start must replace
    // the file and listen on a new socket.
    GuardStart next = start_instance_guard(paths, "", kQuick);
    ASSERT_EQ(next.role, InstanceRole::first_copy) << next.error;
    FirstCopyLoop loop(next.guard.listen_fd(), getuid());
    // The hand-over reaching the new loop shows that the replaced socket is the one being served.
    EXPECT_EQ(start_instance_guard(paths, std::string("|\0", 2), kQuick).role,
              InstanceRole::handed_over);
}

TEST(InstanceGuard, ErrorsNameThePath) {
    const InstancePaths missing = instance_paths("/nonexistent-zk-folder", "id");
    const GuardStart start = start_instance_guard(missing, "", kQuick);
    // The lock file lives at <folder>/<id>-sim, and the error must name that full path when the
    // folder does not exist.
    EXPECT_NE(start.error.find("/nonexistent-zk-folder/id-sim"), std::string::npos) << start.error;
}

TEST(RuntimeDir, UsesXdgRuntimeDirOnlyWhenItIsTheUsersOwnFolder) {
    TempFolder root;
    const uid_t uid = getuid();
    const std::string fallback = root.path() + "/app-" + std::to_string(uid);

    // The temporary root belongs to the running uid, so given as XDG_RUNTIME_DIR it is used as it
    // is.
    EXPECT_EQ(resolve_runtime_dir(root.path().c_str(), uid, "app", root.path()).path, root.path());

    // Not set, relative, or somebody else's: the private folder under the temporary root.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/dir"}) {
        // Both fall back to <root>/app-<uid>, which the first pass creates.
        const RuntimeDir dir = resolve_runtime_dir(xdg, uid, "app", root.path());
        EXPECT_EQ(dir.path, fallback) << dir.error;
    }
    EXPECT_EQ(resolve_runtime_dir(root.path().c_str(), uid + 1, "app", root.path()).error.empty(),
              false);  // the folder it creates for `uid + 1` still belongs to the running uid

    struct stat st {};
    ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
    // The fallback folder created above must be open to its owner only, mode 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeDir, RefusesAFallbackFolderOthersCouldUse) {
    TempFolder root;
    const uid_t uid = getuid();
    const std::string fallback = root.path() + "/app-" + std::to_string(uid);

    // The chmod is needed because mkdir applies the umask, which can clear the group and other
    // bits asked for.
    ASSERT_EQ(mkdir(fallback.c_str(), 0777), 0);
    chmod(fallback.c_str(), 0777);
    EXPECT_NE(resolve_runtime_dir(nullptr, uid, "app", root.path()).error.find("open to other"),
              std::string::npos);
    rmdir(fallback.c_str());

    // A symbolic link in place of the fallback folder is refused, even though it points at a
    // folder the same user owns.
    ASSERT_EQ(symlink(root.path().c_str(), fallback.c_str()), 0);
    EXPECT_NE(resolve_runtime_dir(nullptr, uid, "app", root.path()).error.find("symbolic link"),
              std::string::npos);
}

}  // namespace
}  // namespace zelkora
