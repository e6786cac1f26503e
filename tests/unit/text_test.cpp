/*
 * Checks the lossy text helpers. percent_decode_lossy decodes %XX escapes and lets only
 * well-formed UTF-8 through, and utf8_lossy does the same for raw bytes; both put the fffd
 * sequence in place of what is invalid.
 */
#include <gtest/gtest.h>

#include "core/text.hpp"

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(Text, PercentDecodingReplacesWhatIsInvalid) {
    const std::string fffd = "\xEF\xBF\xBD";
    // A broken escape yields one fffd and its remaining characters stay literal (%zz.js gives fffd
    // then zz.js). A cut sequence yields one fffd, while overlong, surrogate and too-large forms
    // yield one per byte, e.g. %C0%AF gives two.
    const Case cases[] = {
        {"plain", "app.js", "app.js"},
        {"escape", "%61pp.js", "app.js"},
        {"upper and lower hex", "%2f%2F", "//"},
        {"utf-8 escapes", "a%C3%A7%C3%A3o", "a\xC3\xA7\xC3\xA3o"},
        {"raw utf-8 kept", "a\xC3\xA7", "a\xC3\xA7"},
        {"bad hex", "%zz.js", fffd + "zz.js"},
        {"cut escape at end", "x%4", "x" + fffd + "4"},
        {"lone percent", "%", fffd},
        {"escaped invalid byte", "%FF", fffd},
        {"cut sequence", "%E2%82", fffd},
        {"overlong slash", "%C0%AF", fffd + fffd},
        {"surrogate", "%ED%A0%80", fffd + fffd + fffd},
        {"above U+10FFFF", "%F4%90%80%80", fffd + fffd + fffd + fffd},
        {"stray continuation", "a%80b", "a" + fffd + "b"},
        {"four-byte ok", "%F0%9F%93%8C", "\xF0\x9F\x93\x8C"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zelkora::percent_decode_lossy(c.input), c.expected) << c.name;
    }
}

TEST(Text, Utf8LossyKeepsValidTextAndReplacesInvalidBytes) {
    EXPECT_EQ(zelkora::utf8_lossy("Revis\xC3\xA3o"), "Revis\xC3\xA3o");
    // A NUL byte is valid UTF-8 and is kept; the explicit length keeps it in the string.
    EXPECT_EQ(zelkora::utf8_lossy(std::string("a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(zelkora::utf8_lossy("\xC3"), "\xEF\xBF\xBD");
    EXPECT_EQ(zelkora::utf8_lossy("\xFE\xFF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
