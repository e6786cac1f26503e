/*
 * Turns one Brotli stream into a string of exactly the announced size; a damaged, short or long
 * stream becomes an Error.
 */
#include "core/brotli.hpp"

#include <brotli/decode.h>

namespace zelkora {

Result<std::string> brotli_decompress(std::span<const unsigned char> stream,
                                      std::size_t plain_size) {
    // One byte more than expected, so a stream that is longer than announced is noticed.
    std::string plain(plain_size + 1, '\0');
    size_t decoded_size = plain.size();
    BrotliDecoderResult result = BrotliDecoderDecompress(
        stream.size(), stream.data(), &decoded_size, reinterpret_cast<uint8_t*>(plain.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS) {
        return Error{"decompressing a page file: the Brotli stream is damaged or longer than " +
                     std::to_string(plain_size) + " bytes"};
    }
    // With plain_size 100, a stream that decodes to 101 bytes fits the spare byte and is caught
    // here, while one that decodes to 150 overflows the buffer and fails above.
    if (decoded_size != plain_size) {
        return Error{"decompressing a page file: expected " + std::to_string(plain_size) +
                     " bytes, got " + std::to_string(decoded_size)};
    }
    plain.resize(decoded_size);
    return plain;
}

}  // namespace zelkora
