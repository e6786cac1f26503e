/*
 * Writes diagnostic lines and start-up timing marks to stderr, each line through a single fwrite.
 * Debug lines and timing marks are each switched on by an environment variable that is read once,
 * on first use; error lines are always written.
 */
#include "core/log.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <unistd.h>

namespace zelkora::log {
namespace {

bool debug_enabled() {
    // Only the exact value "debug" turns debug output on; "DEBUG" or "1" leave it off.
    static const bool enabled = [] {
        const char* level = std::getenv("ZELKORA_LOG");
        return level != nullptr && std::strcmp(level, "debug") == 0;
    }();
    return enabled;
}

void write_line(std::string_view prefix, std::string_view message) {
    std::string line;
    line.reserve(prefix.size() + message.size() + 1);
    line.append(prefix).append(message).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// Milliseconds since the process started, from the kernel's record of the start time, so the
// first mark also counts the time spent loading shared libraries.
double millis_since_process_start() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    double now_ms = double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    // Computed once, on the first call; when /proc cannot be read or parsed, times count from that
    // first call instead.
    static const double start_ms = [now_ms] {
        std::FILE* stat = std::fopen("/proc/self/stat", "r");
        if (stat == nullptr) {
            return now_ms;
        }
        char buffer[1024] = {};
        size_t length = std::fread(buffer, 1, sizeof buffer - 1, stat);
        std::fclose(stat);
        buffer[length] = '\0';
        // Field 22 (starttime, in clock ticks since boot) follows the ")" that ends the name.
        const char* cursor = std::strrchr(buffer, ')');
        if (cursor == nullptr) {
            return now_ms;
        }
        unsigned long long start_ticks = 0;
        // The name ends field 2, and each space after it starts the next field, so the 20th space
        // leads to field 22.
        int field = 2;
        for (const char* p = cursor + 1; *p != '\0'; ++p) {
            if (*p == ' ') {
                ++field;
                if (field == 22) {
                    start_ticks = std::strtoull(p + 1, nullptr, 10);
                    break;
                }
            }
        }
        timespec boot{};
        clock_gettime(CLOCK_BOOTTIME, &boot);
        double boot_ms = double(boot.tv_sec) * 1e3 + double(boot.tv_nsec) / 1e6;
        // For example, 1000 ticks at 100 per second is 10000 ms after boot; with boot_ms at 10500
        // the process started 500 ms ago, so start_ms is now_ms - 500.
        double started_ago = boot_ms - double(start_ticks) * 1e3 / double(sysconf(_SC_CLK_TCK));
        return started_ago > 0 ? now_ms - started_ago : now_ms;
    }();
    return now_ms - start_ms;
}

}  // namespace

void debug(std::string_view message) {
    if (debug_enabled()) {
        write_line("zeridizora: debug: ", message);
    }
}

void error(std::string_view message) {
    write_line("zeridizora: error: ", message);
}

void timing_mark(std::string_view name) {
    static const bool enabled = [] {
        const char* value = std::getenv("ZELKORA_TIMING");
        return value != nullptr && value[0] != '\0';
    }();
    if (!enabled) {
        return;
    }
    char millis[32];
    std::snprintf(millis, sizeof millis, " %.1f", millis_since_process_start());
    std::string line = "zelkora-timing ";
    line.append(name).append(millis).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace zelkora::log
