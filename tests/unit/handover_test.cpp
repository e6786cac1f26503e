/*
 * Tests the handover payload and the frame that carries it. The payload is a working directory and
 * an argument list joined by bars and ended by one NUL. Encoding leaves out a working directory
 * that is not valid UTF-8 and copies arguments byte for byte. Decoding reads up to the first NUL,
 * replaces invalid UTF-8 with U+FFFD and splits at every bar, so the two round-trip only when no
 * argument contains a bar. HandoverReader accepts a frame in any pieces and reports completion or
 * an oversized length.
 */
#include "core/handover.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelkora {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(HandoverPayload, EncodesWorkingDirectoryThenArgumentsAndOneNul) {
    struct Case {
        const char* name;
        std::string working_dir;
        std::vector<std::string> arguments;
        std::string expected;
    };
    // Explicit lengths are needed because construction from a C string would stop at the embedded
    // NUL; the first row is 9 + 1 + 19 + 1 + 3 bytes plus the NUL, 34.
    const Case cases[] = {
        {"plain",
         "/home/ana",
         {"/usr/bin/zeridizora", "--x"},
         std::string("/home/ana|/usr/bin/zeridizora|--x\0", 34)},
        {"no arguments", "/", {}, std::string("/|\0", 3)},
        {"bar inside an argument", "/w", {"a|b"}, std::string("/w|a|b\0", 7)},
        {"working directory not UTF-8 is left empty", "/w\xFF", {"p"}, std::string("|p\0", 3)},
        {"arguments pass unchanged", "/w", {"\xC3\xA9\xFF"}, std::string("/w|\xC3\xA9\xFF\0", 7)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_handover_payload(c.working_dir, c.arguments), c.expected) << c.name;
    }
}

TEST(HandoverPayload, DecodesUpToNulLossilyAndSplitsAtEveryBar) {
    struct Case {
        const char* name;
        std::string payload;
        Handover expected;
    };
    // The first piece is always the working directory and every later piece is an argument, so a
    // payload without a bar yields no arguments and two bars yield two empty arguments.
    const Case cases[] = {
        {"usual",
         std::string("/home/ana|/usr/bin/zeridizora|x\0", 32),
         {"/home/ana", {"/usr/bin/zeridizora", "x"}}},
        {"a bar inside an argument splits it",
         std::string("/w|prog|a|b\0", 12),
         {"/w", {"prog", "a", "b"}}},
        {"empty working directory", std::string("|prog\0", 6), {"", {"prog"}}},
        {"stops at the first NUL", std::string("/w|p\0junk|more\0", 15), {"/w", {"p"}}},
        {"missing NUL takes everything", "/w|p", {"/w", {"p"}}},
        {"empty payload", "", {"", {}}},
        {"lone NUL", std::string("\0", 1), {"", {}}},
        {"no bar at all", std::string("/only\0", 6), {"/only", {}}},
        {"empty pieces kept", std::string("||\0", 3), {"", {"", ""}}},
        {"accents survive", std::string("/r\xC3\xA9|p\0", 7), {"/r\xC3\xA9", {"p"}}},
        {"invalid byte becomes U+FFFD", std::string("/w\xFF|p\0", 7), {"/w" + kFffd, {"p"}}},
        {"truncated sequence is one U+FFFD", std::string("/\xE2\x82|p\0", 7), {"/" + kFffd, {"p"}}},
        {"surrogate bytes are three U+FFFD",
         std::string("\xED\xA0\x80|\0", 5),
         {kFffd + kFffd + kFffd, {""}}},
        {"overlong slash does not split", std::string("\xC0\xAF|a\0", 5), {kFffd + kFffd, {"a"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_handover_payload(c.payload), c.expected) << c.name;
    }
}

TEST(HandoverPayload, RoundTripsArgumentsWithoutBars) {
    const std::vector<std::string> arguments = {"/usr/bin/zeridizora", "", "Revis\xC3\xA3o"};
    // The empty argument survives because decoding keeps empty pieces.
    const Handover back = decode_handover_payload(encode_handover_payload("/tmp", arguments));
    EXPECT_EQ(back, (Handover{"/tmp", arguments}));
}

TEST(HandoverFrame, ReaderCollectsAFrameFedInPieces) {
    const std::string payload("/w|p\0", 5);
    const std::string frame = encode_handover_frame(kHandoverMark, payload) + "extra";
    HandoverReader reader;
    std::size_t used = 0;
    // Feeding one byte at a time checks that the reader keeps partial header and payload state
    // between calls and stops once complete.
    for (std::size_t i = 0; i < frame.size() && reader.state() == HandoverReader::State::need_more;
         ++i) {
        used += reader.feed(frame.substr(i, 1));
    }
    ASSERT_EQ(reader.state(), HandoverReader::State::complete);
    // feed returns how many bytes it took, so the five bytes of the trailing text are left
    // unconsumed.
    EXPECT_EQ(used, frame.size() - 5);
    EXPECT_EQ(reader.mark(), kHandoverMark);
    EXPECT_EQ(reader.payload(), payload);
    EXPECT_EQ(reader.feed("more"), 0u);
}

TEST(HandoverFrame, ReaderHandlesEmptyAndOversizedPayloads) {
    HandoverReader empty;
    // An empty payload completes from the header alone.
    empty.feed(encode_handover_frame(7, ""));
    EXPECT_EQ(empty.state(), HandoverReader::State::complete);
    EXPECT_EQ(empty.mark(), 7u);

    std::string header = encode_handover_frame(kHandoverMark, "");
    const std::uint32_t huge = kHandoverMaxPayload + 1;
    // Bytes 4 to 7 of the header hold the payload length. Writing kHandoverMaxPayload + 1 there in
    // host byte order makes the reader reject the frame from the header alone.
    header.replace(4, 4, reinterpret_cast<const char*>(&huge), 4);
    HandoverReader oversized;
    oversized.feed(header);
    EXPECT_EQ(oversized.state(), HandoverReader::State::too_large);
}

}  // namespace
}  // namespace zelkora
