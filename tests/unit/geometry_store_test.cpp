/*
 * Tests how GeometryStore restores saved window records onto a newly created window and keeps them
 * current from moves, resizes, close requests and the final save. A derived fake window starts
 * hidden at (5, 6) beside two monitors and can refuse one named request. It reports each
 * successful move or resize straight back to the store, so the store also sees its own restore
 * steps. The cases fix which saved positions are trusted, the order of restore steps, when events
 * are ignored and what is written to disk.
 */
#include "core/geometry_store.hpp"

#include <gtest/gtest.h>

#include "fake_window.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace zelkora {
namespace {

// The shared fake window, plus a refusal of one named request and moves/resizes reported to the
// store at once, as a windowing layer that answers synchronously would.
class FakeWindow : public testing::FakeWindow {
  public:
    FakeWindow() {
        position = {5, 6};
        visible = false;
        // The second monitor starts at x 1920, to the right of the first, and spans 1280 by 1024.
        monitor_list = {{{0, 0}, {1920, 1080}, 1}, {{1920, 0}, {1280, 1024}, 1}};
    }
    Status set_outer_position(PhysicalPosition p) override {
        return step(
            "set_outer_position", [&] { return testing::FakeWindow::set_outer_position(p); },
            [&] { store->moved(*this, p); });
    }
    Status set_inner_size(PhysicalSize s) override {
        return step(
            "set_inner_size", [&] { return testing::FakeWindow::set_inner_size(s); },
            [&] { store->resized(*this, s); });
    }

    std::string refuse;
    GeometryStore* store = nullptr;

  private:
    // A refused request is recorded here once and returns an error without reaching the base
    // class. Otherwise the base change records itself, and the store hears of it only when the
    // change succeeded and a store is attached.
    template <class Change, class Report>
    Status step(const std::string& name, Change change, Report report) {
        if (name == refuse) {
            calls.push_back(name);
            return Error{name + " refused"};
        }
        Status status = change();
        if (status && store != nullptr) {
            report();
        }
        return status;
    }
};

// The previous position 100, 200 differs from every current position used below. 540 by 207 stays
// above the fake's 360 by 92 minimum, so the restored size is never clamped.
WindowRecord saved(std::int32_t x, std::int32_t y, std::uint32_t w = 540, std::uint32_t h = 207) {
    WindowRecord r;
    r.width = w;
    r.height = h;
    r.x = x;
    r.y = y;
    r.prev_x = 100;
    r.prev_y = 200;
    r.decorated = false;
    return r;
}

TEST(GeometryRestore, PositionIsUsedOnlyWhenACornerLiesOnAMonitor) {
    struct Case {
        const char* name;
        WindowRecord record;
        PhysicalPosition expected;
    };
    // With a 540 by 207 window, (-539, -206) gives left plus width 1 and top plus height 1, inside
    // the first monitor. At (3200, 0) the left edge sits on the second monitor's right edge, 1920
    // + 1280. In the last row x plus width exceeds the 32-bit range and must not wrap onto a
    // monitor.
    const Case cases[] = {
        {"fully on the first monitor", saved(50, 60), {50, 60}},
        {"on the second monitor", saved(2000, 500), {2000, 500}},
        {"partly off screen, top-left corner on", saved(1900, 1000), {1900, 1000}},
        {"only the bottom-right corner on", saved(-539, -206), {-539, -206}},
        {"right edge is outside: left + width is not on", saved(3200, 0), {5, 6}},
        {"bottom edge is outside", saved(0, 1080 + 1024), {5, 6}},
        {"corners on no monitor: system placement stays", saved(-5000, -5000), {5, 6}},
        {"far past the 32-bit limit does not wrap", saved(2147483000, 0, 4294967295u), {5, 6}},
    };
    for (const Case& c : cases) {
        FakeWindow window;
        GeometryStore store({{"main", c.record}});
        store.window_created(window);
        EXPECT_EQ(window.position.x, c.expected.x) << c.name;
        EXPECT_EQ(window.position.y, c.expected.y) << c.name;
        EXPECT_EQ(window.size.width, c.record.width) << c.name << ": size always restored";
        EXPECT_EQ(window.size.height, c.record.height) << c.name;
    }
}

TEST(GeometryRestore, AppliesStepsInOrderAndMaximizedUsesThePreviousPosition) {
    // A maximized record places the window at its previous position, 100 and 200, before
    // maximizing.
    WindowRecord record = saved(0, 0, 1920, 1080);
    record.maximized = true;
    FakeWindow window;
    GeometryStore store({{"main", record}});
    store.window_created(window);
    EXPECT_EQ(window.position.x, 100);
    EXPECT_EQ(window.position.y, 200);
    EXPECT_TRUE(window.maximized);
    EXPECT_FALSE(window.decorated);
    EXPECT_EQ(window.calls, (std::vector<std::string>{
                                "set_decorated", "set_outer_position", "set_outer_position",
                                "set_inner_size", "maximize", "set_fullscreen", "show", "focus"}))
        << "one move per monitor holding a corner";
}

TEST(GeometryRestore, AFailingStepSkipsTheRest) {
    FakeWindow window;
    window.refuse = "set_inner_size";
    GeometryStore store({{"main", saved(50, 60)}});
    store.window_created(window);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"set_decorated", "set_outer_position", "set_inner_size"}));
    EXPECT_EQ(store.records().at("main"), saved(50, 60)) << "the record itself is kept";
}

TEST(GeometryRestore, NoRecordOrTheDefaultRecordRecordsTheWindowAsItIs) {
    // An empty map and a default-constructed record must behave alike: nothing is restored, the
    // window is only shown and focused, and its current geometry becomes the record.
    for (const WindowRecords& start : {WindowRecords{}, WindowRecords{{"main", WindowRecord{}}}}) {
        FakeWindow window;
        GeometryStore store(start);
        store.window_created(window);
        EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "focus"}));
        WindowRecord expected;
        expected.width = 360;
        expected.height = 138;
        expected.x = 5;
        expected.y = 6;
        expected.visible = false;  // as the window was when recorded, before being shown
        expected.decorated = false;
        EXPECT_EQ(store.records().at("main"), expected);
    }
}

TEST(GeometryEvents, MovesShiftIntoPreviousAndResizesFollowUnlessIgnored) {
    FakeWindow window;
    GeometryStore store({{"main", saved(50, 60)}});
    window.store = &store;
    store.window_created(window);
    // The store is attached before window_created, so the restore's own moves and resize reach it,
    // yet the record stays as loaded.
    EXPECT_EQ(store.records().at("main"), saved(50, 60)) << "moves made by the restore ignored";

    store.moved(window, {50, 60});  // where it already is: not a move
    EXPECT_EQ(store.records().at("main"), saved(50, 60));
    // Each real move shifts the current position into prev: after 70,80 and then 90,95, prev is
    // 70,80.
    store.moved(window, {70, 80});
    store.moved(window, {90, 95});
    store.resized(window, {600, 300});
    WindowRecord r = store.records().at("main");
    EXPECT_EQ((std::vector<std::int32_t>{r.prev_x, r.prev_y, r.x, r.y}),
              (std::vector<std::int32_t>{70, 80, 90, 95}));
    EXPECT_EQ(r.width, 600u);

    // Moves and resizes while minimized are dropped, and so are resizes while maximized. A
    // maximized move still shifts prev, giving prev 90,95 and current 0,0.
    window.minimized = true;
    store.moved(window, {-32000, -32000});
    store.resized(window, {1, 1});
    window.minimized = false;
    window.maximized = true;
    store.resized(window, {1920, 1080});
    store.moved(window, {0, 0});  // a maximized window's move is still recorded
    r = store.records().at("main");
    EXPECT_EQ((std::vector<std::int32_t>{r.prev_x, r.prev_y, r.x, r.y}),
              (std::vector<std::int32_t>{90, 95, 0, 0}));
    EXPECT_EQ(r.width, 600u);
    EXPECT_EQ(r.height, 300u);
}

TEST(GeometryEvents, CloseAndExitUpdateFromTheWindowExceptWhileMinimized) {
    // The directory is removed first, so save must succeed without its parent directories
    // existing.
    const std::string dir = std::filesystem::temp_directory_path() / "zk-geometry-save";
    const std::string path = dir + "/id/.window-state.json";
    std::filesystem::remove_all(dir);

    FakeWindow window;
    GeometryStore store({{"main", saved(50, 60)}, {"gone", saved(1, 2)}});
    store.window_created(window);
    window.position = {300, 310};
    window.size = {540, 138};
    // close_requested copies the window's current position and size into the record and leaves
    // prev as restored.
    store.close_requested(window);
    WindowRecord r = store.records().at("main");
    EXPECT_EQ((std::vector<std::int32_t>{r.x, r.y, r.prev_x, r.prev_y}),
              (std::vector<std::int32_t>{300, 310, 100, 200}));
    EXPECT_EQ(r.height, 138u);

    // Minimized at exit: the flags follow the window, the geometry from before stays.
    window.minimized = true;
    window.position = {-32000, -32000};
    window.size = {0, 0};
    // save returns an empty string on success and uses the lookup to find each label's live
    // window; a null result keeps that label's record as stored.
    ASSERT_EQ(store.save(path,
                         [&](std::string_view label) -> Window* {
                             return label == "main" ? &window : nullptr;
                         }),
              "");
    const WindowRecords written = load_window_state(path);
    EXPECT_EQ(written.at("main").x, 300);
    EXPECT_EQ(written.at("main").height, 138u);
    EXPECT_EQ(written.at("gone"), saved(1, 2)) << "labels without a window are written back";

    // A zero size is not taken, the position still is.
    window.minimized = false;
    window.position = {7, 8};
    store.close_requested(window);
    // The size is still 0 by 0 from the minimized case, so height stays 138 while x follows the
    // window to 7.
    EXPECT_EQ(store.records().at("main").height, 138u);
    EXPECT_EQ(store.records().at("main").x, 7);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelkora
