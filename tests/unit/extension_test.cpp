/*
 * Checks the extension list that runs start-up, window event and exit hooks. A Recorder extension
 * appends each hook it receives to a journal shared by all recorders, so the journal shows the
 * exact order of calls across extensions. Flags let a recorder end start-up with an exit code or
 * throw from a window event. The file also checks two parts of the app context: the clamping of
 * requested window sizes to a minimum, and the built-in identity and main window settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/extension.hpp"
#include "fake_window.hpp"

namespace {

using zelkora::Application;
using zelkora::Extension;
using zelkora::ExtensionList;
using zelkora::Window;
using zelkora::WindowEvent;

// An Application stub with no windows and no readable watches, enough for hooks that never call
// back into it.
class NoApplication : public Application {
  public:
    Window* find_window(std::string_view) override { return nullptr; }
    void watch_readable(int, std::function<bool()>) override {}
};

// Records every hook it sees in a shared journal; can end start-up or throw on demand.
class Recorder : public Extension {
  public:
    // journal is held by reference and must outlive the recorder.
    Recorder(std::string name, std::vector<std::string>& journal)
        : name_(std::move(name)), journal_(journal) {}

    // Returned from on_startup; a value asks the list to stop start-up with that exit code.
    std::optional<int> exit_at_startup;
    bool throw_on_event = false;

    std::string_view name() const override { return name_; }
    std::optional<int> on_startup(Application&) override {
        journal_.push_back(name_ + ":startup");
        return exit_at_startup;
    }
    void on_window_event(Application&, Window&, const WindowEvent&) override {
        journal_.push_back(name_ + ":event");
        if (throw_on_event) {
            throw std::runtime_error("broken");
        }
    }
    void on_exit(Application&) override { journal_.push_back(name_ + ":exit"); }

  private:
    std::string name_;
    std::vector<std::string>& journal_;
};

TEST(Extensions, HooksRunInInstallationOrder) {
    std::vector<std::string> journal;
    ExtensionList extensions;
    extensions.install(std::make_unique<Recorder>("guard", journal));
    auto store = std::make_unique<Recorder>("store", journal);
    store->throw_on_event = true;
    extensions.install(std::move(store));
    extensions.install(std::make_unique<Recorder>("third", journal));
    NoApplication app;

    // No recorder asks to exit, so start-up runs all three and returns no exit code.
    EXPECT_EQ(extensions.run_startup(app), std::nullopt);
    // A throwing hook after start-up is logged and does not keep the others from running.
    zelkora::testing::FakeWindow window;
    extensions.run_window_event(app, window, {WindowEvent::Kind::Moved, {10, 20}, {}});
    extensions.run_exit(app);
    EXPECT_EQ(journal, (std::vector<std::string>{"guard:startup", "store:startup", "third:startup",
                                                 "guard:event", "store:event", "third:event",
                                                 "guard:exit", "store:exit", "third:exit"}));
}

TEST(Extensions, StartupThatEndsTheProcessStopsLaterHooks) {
    std::vector<std::string> journal;
    ExtensionList extensions;
    auto guard = std::make_unique<Recorder>("guard", journal);
    guard->exit_at_startup = 0;
    extensions.install(std::move(guard));
    extensions.install(std::make_unique<Recorder>("store", journal));
    NoApplication app;

    EXPECT_EQ(extensions.run_startup(app), 0);
    // Exit hooks run only for extensions whose start-up ran, so only the guard's exit appears.
    extensions.run_exit(app);
    // The store never started, so it neither loads nor writes anything.
    EXPECT_EQ(journal, (std::vector<std::string>{"guard:startup", "guard:exit"}));
}

TEST(AppContext, RequestedSizesKeepTheMinimum) {
    struct Case {
        zelkora::LogicalSize requested, expected;
    };
    const zelkora::LogicalSize minimum{360, 92};
    // A dimension below the minimum is raised to it, NaN falls back to the minimum, and huge
    // values are capped at 16384.
    const Case cases[] = {
        {{360, 138}, {360, 138}},
        {{360, 92}, {360, 92}},
        {{200, 50}, {360, 92}},
        {{800, 600}, {800, 600}},
        {{std::nan(""), std::nan("")}, {360, 92}},
        {{1e9, 1e9}, {16384, 16384}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zelkora::clamp_to_minimum(c.requested, minimum), c.expected)
            << c.requested.width << "x" << c.requested.height;
    }
}

TEST(AppContext, IdentityAndMainWindow) {
    // The built context must hold exactly one window, the main one, which loads index.html through
    // the zelkora scheme.
    zelkora::AppContext context = zelkora::build_app_context();
    EXPECT_EQ(context.identity.product_name, "Zeridizora ZELKORA");
    EXPECT_EQ(context.identity.version, "0.1.5");
    EXPECT_EQ(context.identity.identifier, "top.zelkora.zeridizora");
    ASSERT_EQ(context.windows.size(), 1u);
    const zelkora::WindowConfig& main = context.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "zelkora://app/index.html");
    EXPECT_EQ(main.initial_size, (zelkora::LogicalSize{360, 138}));
    EXPECT_EQ(main.minimum_size, (zelkora::LogicalSize{360, 92}));
    EXPECT_EQ(context.window_icon_rgba.size(), 4096u);
}

}  // namespace
