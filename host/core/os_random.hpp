// The operating system's random generator.
#pragma once

#include <cstdint>

#include "core/result.hpp"

namespace zelkora {

// 8 bytes from getrandom(2), read as an unsigned 64-bit number.
Result<std::uint64_t> random_u64();

}  // namespace zelkora
