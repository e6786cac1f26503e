/*
 * Drives SingleInstance through a FakeApplication whose thread polls registered descriptors the
 * way the main loop does. Each test points XDG_RUNTIME_DIR at a fresh folder, so the guard's files
 * stay private. A first instance keeps running, and a later one with the same id returns exit code
 * 0 once its arguments reach the first, whose minimized main window is restored. Other tests check
 * that bringing the window forward survives refusals and a missing window, and that a lock that
 * cannot be opened makes start-up throw.
 */
#include "core/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_window.hpp"

namespace zelkora {
namespace {

using namespace std::chrono_literals;

// Runs the file watches the way the main loop does, on a thread of its own.
class FakeApplication : public Application {
  public:
    ~FakeApplication() override { stop(); }
    Window* find_window(std::string_view label) override {
        // Only a window labelled main exists, and only while has_main is true.
        return has_main && label == "main" ? &main : nullptr;
    }
    void watch_readable(int fd, std::function<bool()> on_ready) override {
        std::lock_guard lock(mutex_);
        watches_.push_back({fd, std::move(on_ready)});
    }
    void start() {
        // Each pass takes all watches out under the lock and runs the callbacks without holding
        // it, so a callback can register new watches without deadlocking.
        thread_ = std::thread([this] {
            while (!stopping_) {
                std::vector<Watch> watches;
                {
                    std::lock_guard lock(mutex_);
                    watches.swap(watches_);
                }
                std::vector<Watch> keep;
                for (Watch& watch : watches) {
                    pollfd p{watch.fd, POLLIN, 0};
                    // A ready watch whose callback returns false is dropped. Watches still wanted,
                    // or not ready within 5ms, are put back after any that were added meanwhile.
                    if (poll(&p, 1, 5) > 0 && !watch.on_ready()) {
                        continue;
                    }
                    keep.push_back(std::move(watch));
                }
                std::lock_guard lock(mutex_);
                watches_.insert(watches_.end(), keep.begin(), keep.end());
            }
        });
    }
    // Joins only if the thread was started, so the destructor can call it again after an explicit
    // stop.
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    testing::FakeWindow main;
    bool has_main = true;

  private:
    struct Watch {
        int fd;
        std::function<bool()> on_ready;
    };
    std::mutex mutex_;
    std::vector<Watch> watches_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/zk-single-XXXXXX";
        dir_ = mkdtemp(name);
        // Records whether XDG_RUNTIME_DIR was set, and its value, so TearDown can restore or unset
        // it; the variable belongs to the whole process and would otherwise leak into later tests.
        const char* old = getenv("XDG_RUNTIME_DIR");
        had_old_ = old != nullptr;
        old_ = had_old_ ? old : "";
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (had_old_) {
            setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        std::filesystem::remove_all(dir_);
    }
    std::string dir_, old_;
    bool had_old_ = false;
};

TEST_F(SingleInstanceTest, LaterStartEndsWithZeroAndTheMinimizedMainComesBack) {
    FakeApplication first_app;
    first_app.main.minimized = true;
    first_app.main.visible = false;
    std::vector<Handover> received;
    SingleInstance first("id", {"prog"}, [&](Application& app, const Handover& handover) {
        received.push_back(handover);
        bring_main_forward(app, handover);
    });
    // nullopt means the first copy keeps running.
    ASSERT_EQ(first.on_startup(first_app), std::nullopt);
    first_app.start();

    FakeApplication later_app;
    SingleInstance later("id", {"prog", "a|b"}, bring_main_forward);
    // A later start that handed over gets 0 as its exit code.
    EXPECT_EQ(later.on_startup(later_app), 0);
    // Stopping joins the loop thread, so the checks below do not race with the callback.
    first_app.stop();

    EXPECT_EQ(first_app.main.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_FALSE(first_app.main.minimized);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].working_dir, current_working_dir());
    // "a|b" arrives as two arguments.
    EXPECT_EQ(received[0].arguments, (std::vector<std::string>{"prog", "a", "b"}));
    // The later instance never touches its own window.
    EXPECT_TRUE(later_app.main.calls.empty());

    first.on_exit(first_app);
    // The file <dir>/id-siw must be gone after on_exit.
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/id-siw"));
}

TEST_F(SingleInstanceTest, BringingMainForwardIgnoresRefusalsAndAMissingWindow) {
    FakeApplication app;
    app.main.fail = true;
    // Even when every call fails, all three are still tried in order.
    bring_main_forward(app, {});
    EXPECT_EQ(app.main.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
    app.has_main = false;
    bring_main_forward(app, {});  // nothing to do, nothing thrown
}

TEST_F(SingleInstanceTest, AGuardThatCannotWorkIsAStartUpFailure) {
    // A folder where the lock file belongs: the lock cannot be opened.
    std::filesystem::create_directory(dir_ + "/id-sim");
    FakeApplication app;
    SingleInstance guard("id", {}, bring_main_forward);
    EXPECT_THROW(guard.on_startup(app), std::runtime_error);
}

}  // namespace
}  // namespace zelkora
