/*
 * Fills a 64-bit value from getrandom, retrying after signals and going on after short reads until
 * all 8 bytes are set; any other failure returns an Error with the system message.
 */
#include "core/os_random.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include <sys/random.h>

namespace zelkora {

Result<std::uint64_t> random_u64() {
    std::uint64_t value = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&value);
    size_t filled = 0;
    while (filled < sizeof value) {
        ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Error{std::string("reading the system random generator: ") +
                         std::strerror(errno)};
        }
        filled += static_cast<size_t>(got);
    }
    return value;
}

}  // namespace zelkora
