// Fuzzes the state file reader: any text either gives no records or records that are written
// back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/window_state.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto records = zelkora::parse_window_state(text);
    if (records && zelkora::parse_window_state(zelkora::format_window_state(*records)) != records) {
        std::abort();
    }
    return 0;
}
