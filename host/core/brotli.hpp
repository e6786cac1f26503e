// Decompression of the packed page files (one Brotli stream each).
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "core/result.hpp"

namespace zelkora {

// Decompresses one stream that must give exactly plain_size bytes; anything else is an error.
Result<std::string> brotli_decompress(std::span<const unsigned char> stream,
                                      std::size_t plain_size);

}  // namespace zelkora
