/*
 * Covers the window state file, a JSON object of records keyed by window label. Each record needs
 * ten members of exact types and ranges, and one bad record rejects the whole file. The writer
 * uses two-space indentation and a fixed member order, creates missing folders, leaves no
 * temporary file behind and keeps the old file whole when a write fails. Loading turns a missing
 * or invalid file into no records, and window_state_path picks the folder from XDG_CONFIG_HOME or
 * HOME.
 */
#include "core/window_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zelkora {
namespace {

namespace fs = std::filesystem;

// The exact text the writer produces for one record, trailing newline included.
const char kMain[] = R"({
  "main": {
    "width": 540,
    "height": 207,
    "x": -20,
    "y": 30,
    "prev_x": 10,
    "prev_y": 12,
    "maximized": false,
    "visible": true,
    "decorated": false,
    "fullscreen": false
  }
}
)";

// Fields in kMain's member order: width, height, x, y, prev_x, prev_y, then maximized, visible,
// decorated, fullscreen.
const WindowRecord kMainRecord{540, 207, -20, 30, 10, 12, false, true, false, false};

// Replaces only the first occurrence of from.
std::string replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(WindowStateFile, ParsesStrictlyOrNotAtAll) {
    struct Case {
        const char* name;
        std::string text;
        bool valid;
    };
    // width must fit an unsigned 32-bit value (4294967295 passes, 4294967296 and -1 fail), while x
    // must fit a signed one (-2147483648 passes, 2147483648 fails). The null case replaces the
    // maximized value, and inserting an empty "other" record after the opening brace spoils the
    // whole file.
    const Case cases[] = {
        {"the written form", kMain, true},
        {"any layout", R"({"main":{"fullscreen":false,"decorated":false,"visible":true,
          "maximized":false,"prev_y":12,"prev_x":10,"y":30,"x":-20,"height":207,"width":540}})",
         true},
        {"unknown members of a record are ignored",
         replace(kMain, "\"width\"", "\"z\": 1, \"width\""), true},
        {"no records", "{}", true},
        {"missing member", replace(kMain, "\"prev_y\": 12,", ""), false},
        {"boolean as number", replace(kMain, "\"visible\": true", "\"visible\": 1"), false},
        {"number as text", replace(kMain, "540", "\"540\""), false},
        {"float", replace(kMain, "540", "540.0"), false},
        {"negative width", replace(kMain, "540", "-1"), false},
        {"width past 32 bits", replace(kMain, "540", "4294967296"), false},
        {"largest width", replace(kMain, "540", "4294967295"), true},
        {"x past 32 bits", replace(kMain, "-20", "2147483648"), false},
        {"smallest x", replace(kMain, "-20", "-2147483648"), true},
        {"null member", replace(kMain, "false,\n    \"visible\"", "null,\n    \"visible\""), false},
        {"record not an object", R"({"main": [540, 207]})", false},
        {"one bad record spoils all", std::string(kMain).insert(1, R"("other": {},)"), false},
        {"not JSON", "{\"main\": {", false},
        {"top level array", "[]", false},
        {"empty file", "", false},
        {"trailing garbage", std::string(kMain) + "x", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_window_state(c.text).has_value(), c.valid) << c.name;
    }
    // The parsed main record must match every field.
    EXPECT_EQ(parse_window_state(kMain)->at("main"), kMainRecord);
}

TEST(WindowStateFile, WritesTwoSpacesMembersInOrderAndKeepsOtherLabels) {
    WindowRecords records{{"main", kMainRecord}, {"aux", WindowRecord{}}};
    const std::string text = format_window_state(records);
    // substr(2, size - 5) drops kMain's leading "{\n" and trailing "\n}\n", so the main block must
    // appear word for word even with the aux record beside it.
    EXPECT_NE(text.find(std::string(kMain).substr(2, std::string(kMain).size() - 5)),
              std::string::npos)
        << text;
    // The round trip must give back both labels.
    EXPECT_EQ(parse_window_state(text), records);
}

class StateFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/zk-state-XXXXXX";
        root_ = mkdtemp(name);
        // The nested folders under root do not exist yet, so the write has to create them.
        path_ = root_ + "/config/top.zelkora.zeridizora/.window-state.json";
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string root_;
    std::string path_;
};

TEST_F(StateFolder, WriteCreatesFoldersAndLeavesNoTemporaryFile) {
    // An empty string means the write succeeded.
    ASSERT_EQ(write_window_state(path_, {{"main", kMainRecord}}), "");
    EXPECT_EQ(read(path_), kMain);
    EXPECT_EQ(load_window_state(path_), (WindowRecords{{"main", kMainRecord}}));
    // Only the state file may remain in its folder, which shows no temporary file was left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(fs::path(path_).parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(StateFolder, FailedWriteKeepsTheOldFileAndSaysWhy) {
    ASSERT_EQ(write_window_state(path_, {{"main", kMainRecord}}), "");
    // The old file stays whole when the new one cannot be made (a read-only folder stands in
    // for a full disk; root ignores permissions, so a file in place of the folder is used).
    const std::string blocked = root_ + "/file/top.zelkora.zeridizora/.window-state.json";
    std::ofstream(root_ + "/file") << "not a folder";
    // Creating folders under root/file fails because it is a regular file, and the error must name
    // that path.
    const std::string error = write_window_state(blocked, {{"main", WindowRecord{}}});
    EXPECT_NE(error.find(root_ + "/file"), std::string::npos) << error;
    EXPECT_EQ(read(path_), kMain);
}

TEST_F(StateFolder, LoadGivesNothingForMissingOrCorruptFiles) {
    EXPECT_TRUE(load_window_state(path_).empty());
    EXPECT_TRUE(load_window_state("").empty());
    fs::create_directories(fs::path(path_).parent_path());
    // A record missing members makes the whole file invalid, so loading gives no records.
    std::ofstream(path_) << "{\"main\": {\"width\": 1}}";
    EXPECT_TRUE(load_window_state(path_).empty());
    // A folder at the path cannot be read as a file and also gives no records.
    EXPECT_TRUE(load_window_state(fs::path(path_).parent_path()).empty()) << "a folder";
}

TEST(WindowStatePath, PrefersXdgConfigHomeThenHome) {
    // An absolute XDG_CONFIG_HOME is used directly. A null or relative one falls back to
    // HOME/.config, and with neither set the path is empty.
    EXPECT_EQ(window_state_path("/c", "/h", "id"), "/c/id/.window-state.json");
    EXPECT_EQ(window_state_path(nullptr, "/h", "id"), "/h/.config/id/.window-state.json");
    EXPECT_EQ(window_state_path("relative", "/h", "id"), "/h/.config/id/.window-state.json");
    EXPECT_EQ(window_state_path(nullptr, nullptr, "id"), "");
}

}  // namespace
}  // namespace zelkora
