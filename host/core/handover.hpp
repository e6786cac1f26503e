#pragma once

// The hand-over message a second copy sends to the running copy: its working directory and
// command line, and the small frame that carries it over the per-user socket.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelkora {

// The mark of a hand-over; the running copy answers frames with any other mark and ignores them.
inline constexpr std::uint32_t kHandoverMark = 1542;

// The running copy reads at most this many payload bytes; a longer frame is refused. A command
// line on Linux stays well below this unless the stack limit was raised on purpose.
inline constexpr std::uint32_t kHandoverMaxPayload = 16u * 1024u * 1024u;

// Frame: the mark and the payload length as two 32-bit integers in host byte order (both ends
// run on the same machine), then the payload. The answer is one 32-bit integer, 1.
inline constexpr std::size_t kHandoverHeaderSize = 8;
inline constexpr std::uint32_t kHandoverAnswer = 1;

struct Handover {
    std::string working_dir;
    std::vector<std::string> arguments;
    bool operator==(const Handover&) const = default;
};

// Working directory, "|", the arguments joined by "|", and one NUL byte. The working directory
// is left empty when it is not valid UTF-8; arguments are passed on as they are, and the
// receiver's lossy decoding deals with any invalid bytes.
std::string encode_handover_payload(std::string_view working_dir,
                                    const std::vector<std::string>& arguments);

// Up to the first NUL (all of it when there is none), invalid UTF-8 replaced by U+FFFD, split at
// every "|": the first piece is the working directory, the rest are the arguments.
Handover decode_handover_payload(std::string_view payload);

bool is_valid_utf8(std::string_view bytes);

std::string encode_handover_frame(std::uint32_t mark, std::string_view payload);

// Collects one frame from a byte stream that may arrive in pieces.
class HandoverReader {
  public:
    enum class State { need_more, complete, too_large };

    // Takes bytes and returns how many it used; bytes after a complete frame are left unused.
    std::size_t feed(std::string_view bytes);
    State state() const { return state_; }
    std::uint32_t mark() const { return mark_; }
    const std::string& payload() const { return payload_; }

  private:
    State state_ = State::need_more;
    std::string header_;
    std::uint32_t mark_ = 0;
    std::uint32_t length_ = 0;
    std::string payload_;
};

}  // namespace zelkora
