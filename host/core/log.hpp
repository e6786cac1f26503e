// The host's log: diagnostics for developers, on the standard error stream. Debug lines are
// written only when ZELKORA_LOG=debug is set, so a normal run stays quiet.
#pragma once

#include <string_view>

namespace zelkora::log {

void debug(std::string_view message);
void error(std::string_view message);

// Timing marks for the start-up benchmark: "zelkora-timing NAME MILLISECONDS" with the time
// since the process started, written only when ZELKORA_TIMING is set to a non-empty value.
void timing_mark(std::string_view name);

}  // namespace zelkora::log
